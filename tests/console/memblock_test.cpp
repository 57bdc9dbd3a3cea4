// Block operations: the edge cases, reload and cstore, and a differential test that runs random
// copies and fills both through the block operations and through a reference loop of
// mirl6_peek/mirl6_poke (read everything first, as through a temporary buffer) and compares the
// whole machine afterwards.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "lua/lnum.h"
#include "console/machine/random.h"
#include "tests/console/machine.h"
#include "vell/core/vell.h"
#include "console/machine/video.h"

using namespace mt;

// The running machine, named after the module so a failure names it.
using BlockMemory = Machine;

namespace {

void ref_memcpy(int32_t dst, int32_t src, int32_t len) {
  if (len <= 0) return;
  len = std::min(len, 0x10000);
  static uint8_t tmp[0x10000];
  for (int32_t i = 0; i < len; i++) tmp[i] = uint8_t(peek(src + i));
  const bool ascending = (dst & 0xffff) < (src & 0xffff);
  for (int32_t k = 0; k < len; k++) {
    const int32_t i = ascending ? k : len - 1 - k;
    poke(dst + i, tmp[i]);
  }
}

void ref_memset(int32_t addr, int32_t value, int32_t len) {
  len = std::min(len, 0x10000);
  for (int32_t i = 0; i < len; i++) poke(addr + i, value);
}

// Reload as the plain rule: byte by byte from the loaded cart, nothing into 0x4300-0x5eff while
// the reset glitch plays.
void ref_reload(int32_t dst, int32_t src, int32_t len) {
  if (len > 32767) return;
  for (int32_t i = 0; i < len; i++) {
    const int32_t s = (src + i) & 0xffff, d = (dst + i) & 0xffff;
    if (pstate.reset_glitch > 0 && d >= 0x4300 && d < 0x5f00) continue;
    poke(d, mirl6_peek(nullptr, loaded_cart(), s));
  }
}

// Everything a block operation can change: the console state, the live cart record, the pixels and
// clip rectangles of every console bitmap, the map window, the page formats and the generator.
struct snapshot {
  std::vector<uint8_t> state, cart, pixels, records;
  int32_t map[3];
  std::array<uint8_t, 256> sections;
  uint32_t rand[2];
};

std::vector<vell_bitmap*> machine_bitmaps() {
  std::vector<vell_bitmap*> v = {live()->sprite_sheet, live()->map, pstate.display_bitmap[0]};
  for (auto* b : pstate.bank_bitmap) v.push_back(b);
  return v;
}

size_t pixel_bytes(const vell_bitmap* b) { return size_t(b->width) * size_t(b->height); }

void save(snapshot& s) {
  auto bytes = [](std::vector<uint8_t>& out, const void* p, size_t n) {
    out.resize(n);
    std::memcpy(out.data(), p, n);
  };
  bytes(s.state, &pstate, sizeof pstate);
  bytes(s.cart, live(), sizeof(cart_record));
  const auto bitmaps = machine_bitmaps();
  size_t total = 0;
  for (auto* b : bitmaps) total += pixel_bytes(b);
  s.pixels.resize(total);
  s.records.resize(bitmaps.size() * sizeof(vell_bitmap));
  size_t at = 0, rec = 0;
  for (auto* b : bitmaps) {
    std::memcpy(s.pixels.data() + at, b->pixels, pixel_bytes(b));
    at += pixel_bytes(b);
    std::memcpy(s.records.data() + rec, static_cast<const void*>(b), sizeof(vell_bitmap));
    rec += sizeof(vell_bitmap);
  }
  s.map[0] = map_addr;
  s.map[1] = map_w;
  s.map[2] = map_h;
  s.sections = mem_section;
  s.rand[0] = qv_m_high;
  s.rand[1] = qv_m_low;
}

void load(const snapshot& s) {
  std::memcpy(static_cast<void*>(&pstate), s.state.data(), sizeof pstate);
  std::memcpy(static_cast<void*>(live()), s.cart.data(), sizeof(cart_record));
  size_t at = 0, rec = 0;
  for (auto* b : machine_bitmaps()) {
    std::memcpy(b->pixels, s.pixels.data() + at, pixel_bytes(b));
    at += pixel_bytes(b);
    std::memcpy(static_cast<void*>(b), s.records.data() + rec, sizeof(vell_bitmap));
    rec += sizeof(vell_bitmap);
  }
  map_addr = s.map[0];
  map_w = s.map[1];
  map_h = s.map[2];
  mem_section = s.sections;
  qv_m_high = s.rand[0];
  qv_m_low = s.rand[1];
}

// Index of the first differing byte of two blocks, or -1.
long first_difference(const uint8_t* a, const uint8_t* b, size_t n) {
  if (std::memcmp(a, b, n) == 0) return -1;
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return long(i);
  return -1;
}

// The first difference between two machines, "" when they agree. The raw bytes behind pixel and
// map pages (and behind upper banks held as bitmaps) are not storage and may differ, unless
// whole_memory asks for every byte (a reload stores each byte as mirl6_poke does, raw byte too).
std::string difference(const snapshot& a, const snapshot& b, bool whole_memory = false) {
  const size_t mem = offsetof(console_state, memory);
  const auto* st = reinterpret_cast<const console_state*>(a.state.data());
  std::vector<std::pair<size_t, size_t>> spans = {{0, mem}, {mem + 0x4300, mem + 0x6000},
                                                  {mem + 0x10000, a.state.size()}};
  if (whole_memory) spans = {{0, a.state.size()}};
  for (uint32_t bank = 0; bank < 4 && !whole_memory; bank++)
    if (!st->bank_is_bitmap[bank]) spans.push_back({mem + 0x8000 + 0x2000 * bank, mem + 0xa000 + 0x2000 * bank});
  for (auto [lo, hi] : spans) {
    const long i = first_difference(a.state.data() + lo, b.state.data() + lo, hi - lo);
    if (i < 0) continue;
    const size_t at = lo + size_t(i);
    if (at >= mem && at < mem + 0x10000) return "raw memory " + std::to_string(at - mem);
    return "console state byte " + std::to_string(at);
  }
  if (a.cart != b.cart) return "cart record";
  if (long i = first_difference(a.pixels.data(), b.pixels.data(), a.pixels.size()); i >= 0)
    return "pixel byte " + std::to_string(i);
  if (a.records != b.records) return "bitmap records (clip)";
  if (std::memcmp(a.map, b.map, sizeof a.map) != 0) return "map window";
  if (a.sections != b.sections) return "page formats";
  if (a.rand[0] != b.rand[0] || a.rand[1] != b.rand[1]) return "random generator";
  return "";
}

struct op {
  int kind;  // 0 memcpy, 1 memset, 2 reload
  int32_t dst, src, len, glitch;
  std::string text() const {
    static constexpr const char* kNames[] = {"memcpy", "memset", "reload"};
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s(0x%04x, 0x%04x, %d) glitch %d", kNames[kind], dst, src, len, glitch);
    return buf;
  }
};

void apply(const op& o, bool reference) {
  pstate.reset_glitch = o.glitch;
  if (o.kind == 0) {
    if (reference) ref_memcpy(o.dst, o.src, o.len);
    else mirl6_memcpy(&pstate, live(), o.dst, o.src, o.len);
  } else if (o.kind == 1) {
    if (reference) ref_memset(o.dst, o.src, o.len);
    else mirl6_memset(&pstate, live(), o.dst, o.src, o.len);
  } else {
    if (reference) ref_reload(o.dst, o.src, o.len);
    else mirl6_reload(&pstate, live(), o.dst, o.src, o.len);
  }
  pstate.reset_glitch = 0;
}

// Addresses near the places where formats, regions and pages change, or anywhere.
int32_t pick_address(rng& r) {
  static constexpr int32_t kEdges[] = {0x0000, 0x1000, 0x2000, 0x3000, 0x3100, 0x3200, 0x4300, 0x5e00,
                                       0x5f00, 0x5f54, 0x5f80, 0x6000, 0x8000, 0xa000, 0xe000, 0xff00};
  switch (r.below(4)) {
    case 0: return int32_t(r.below(0x10000));
    case 1: return (kEdges[r.below(16)] + int32_t(r.below(64)) - 32) & 0xffff;
    case 2: return int32_t(r.below(256) << 8) | int32_t(r.below(2) ? 0 : r.below(256));
    default: return (0x6000 + int32_t(r.below(0x2000))) & 0xffff;
  }
}

int32_t pick_length(rng& r) {
  switch (r.below(40)) {
    case 0: return int32_t(r.below(0x4000)) + 1;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: return int32_t(r.below(0x600)) + 1;
    case 7:
    case 8: return int32_t(r.below(3)) - 1;  // -1, 0, 1
    default: return int32_t(r.below(0x120)) + 1;
  }
}

// Steers the video mapping: registers 0x5f54-0x5f57 through the translation.
void remap(rng& r) {
  static constexpr int32_t kCodes[] = {0x00, 0x60, 0x80, 0xa0, 0xc0, 0xe0, 0x20, 0x60};
  static constexpr int32_t kBases[] = {0x20, 0x20, 0x20, 0x10, 0x28, 0x80, 0xa0, 0xe0};
  poke(0x5f54, kCodes[r.below(8)]);
  poke(0x5f55, kCodes[r.below(8)]);
  poke(0x5f57, r.below(2) ? 0x80 : int32_t(r.below(256)));
  poke(0x5f56, kBases[r.below(8)]);
}

void randomise_machine(rng& r) {
  for (int32_t a = 0x4300; a < 0x5e00; a++) pstate.memory[a] = uint8_t(r.next());
  for (int32_t a = 0x8000; a < 0x10000; a++) pstate.memory[a] = uint8_t(r.next());
  for (auto* b : machine_bitmaps())
    for (size_t i = 0; i < pixel_bytes(b); i++) b->pixels[i] = uint8_t(r.next() & (b == live()->map ? 0xff : 15));
  for (int32_t a = 0x3000; a < 0x4300; a++) poke(a, int32_t(r.next()));
  for (auto& w : pstate.cart_data) w = r.next();
  for (int32_t a = 0; a < 0x4300; a++) mirl6_poke(nullptr, loaded_cart(), a, int32_t(r.next()));
}

}  // namespace

TEST_F(BlockMemory, BlockOperationsMatchTheByteLoop) {
  constexpr int kOps = 100000;
  constexpr int kBatch = 8;  // ops between comparisons; a failing batch is replayed op by op
  rng r(2024);
  randomise_machine(r);
  snapshot start, reference, result;
  // Runs a batch both ways from the same machine; "" when they agree, else the first op that does not.
  auto compare = [&](const op (&batch)[kBatch], bool whole_memory) -> std::string {
    save(start);
    for (const op& o : batch) apply(o, true);
    save(reference);
    load(start);
    for (const op& o : batch) apply(o, false);
    save(result);
    std::string diff = difference(reference, result, whole_memory);
    if (diff.empty()) return "";
    load(start);
    for (const op& o : batch) {
      snapshot before, ref_one, got;
      save(before);
      apply(o, true);
      save(ref_one);
      load(before);
      apply(o, false);
      save(got);
      diff = difference(ref_one, got, whole_memory);
      if (!diff.empty())
        return o.text() + ": " + diff + " (0x5f54=" + std::to_string(pstate.memory[0x5f54]) +
               " 0x5f55=" + std::to_string(pstate.memory[0x5f55]) + " 0x5f56=" + std::to_string(pstate.memory[0x5f56]) +
               ")";
    }
    return "batch differs but no single op does: " + diff;
  };
  int compared = 0;
  for (int done = 0; done < kOps; done += kBatch) {
    if (r.below(4) == 0) remap(r);
    if (r.below(64) == 0) randomise_machine(r);
    op batch[kBatch];
    for (op& o : batch) {
      o.kind = r.below(3) == 0 ? 1 : 0;
      o.dst = pick_address(r);
      o.src = o.kind ? int32_t(r.next() & 0x1ff) : pick_address(r);  // memset: any value, also > 255
      o.len = pick_length(r);
      o.glitch = r.below(16) == 0;
    }
    if (done == 0) batch[0] = {0, 0x4300, 0x0000, 40000, 0};  // longer than half the space
    ASSERT_EQ(compare(batch, false), "");
    compared += kBatch;
    // Every other turn a batch of reloads from the loaded cart, compared byte for byte, raw memory
    // included: a reload stores each byte as mirl6_poke does.
    if (done != 0 && r.below(2) == 0) continue;
    for (op& o : batch) o = {2, pick_address(r), pick_address(r), pick_length(r), r.below(16) == 0};
    if (done == 0) batch[0] = {2, 0x0000, 0x0000, 0x4300, 0};  // the reload that starts every run
    if (done == 0) batch[1] = {2, 0x0000, 0x0000, 32768, 0};   // too long: nothing
    ASSERT_EQ(compare(batch, true), "");
  }
  EXPECT_GE(compared, kOps);
}

namespace {
void fill_screen_rows() {
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) pstate.display_bitmap[0]->rows[y][x] = uint8_t((x + 3 * y) & 15);
}
}  // namespace

TEST_F(BlockMemory, OverlappingScreenCopiesBothWays) {
  for (auto [dst, src] : {std::pair{0x6040, 0x6000}, std::pair{0x6000, 0x6040}, std::pair{0x6001, 0x6000}}) {
    fill_screen_rows();
    std::vector<int> expect(0x2000);
    for (int32_t a = 0; a < 0x2000; a++) expect[size_t(a)] = peek(0x6000 + a);
    for (int32_t i = 0; i < 0x80; i++) expect[size_t(dst - 0x6000 + i)] = peek(src + i);
    mirl6_memcpy(&pstate, live(), dst, src, 0x80);
    for (int32_t a = 0; a < 0x2000; a++) ASSERT_EQ(peek(0x6000 + a), expect[size_t(a)]) << std::hex << dst << " " << a;
  }
}

TEST_F(BlockMemory, OneBitmapBehindTwoRegionsCopiesAsThroughABuffer) {
  // 0x5f55 = 0: the screen region is the sprite sheet too. Copying the sheet one row up through
  // the screen addresses must not smear row 1 down the sheet.
  poke(0x5f55, 0x00);
  ASSERT_EQ(pstate.draw_target, live()->sprite_sheet);
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) live()->sprite_sheet->rows[y][x] = uint8_t((y + x / 8) & 15);
  mirl6_memcpy(&pstate, live(), 0x6000, 0x0040, 0x400);
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 128; x++) ASSERT_EQ(pixel(live()->sprite_sheet, x, y), (y + 1 + x / 8) & 15) << x << "," << y;
  // The same through a bank: 0x5f54 = 0x80 makes bank 0 the sprite source.
  poke(0x5f55, 0x60);
  poke(0x5f54, 0x80);
  ASSERT_EQ(live()->sprite_source, pstate.bank_bitmap[0]);
  for (int32_t a = 0; a < 0x2000; a++) poke(0x8000 + a, a & 0xff);
  mirl6_memcpy(&pstate, live(), 0x8000, 0x0001, 0x1000);
  for (int32_t a = 0; a < 0x1000; a++) ASSERT_EQ(peek(0x8000 + a), (a + 1) & 0xff) << a;
}

TEST_F(BlockMemory, CopiesAcrossFormats) {
  fill_screen_rows();
  mirl6_memcpy(&pstate, live(), 0x1000, 0x6000, 0x100);
  for (int32_t i = 0; i < 0x100; i++) {
    ASSERT_EQ(peek(0x1000 + i), peek(0x6000 + i));
    ASSERT_EQ(pixel(live()->map, i & 127, 32 + i / 128), peek(0x6000 + i)) << i;  // map rows 32-33 follow
  }
  for (int32_t y = 0; y < 4; y++)
    for (int32_t x = 0; x < 128; x++) live()->sprite_sheet->rows[y][x] = uint8_t((x * 7 + y) & 15);
  mirl6_memcpy(&pstate, live(), 0x4300, 0x0000, 0x100);
  EXPECT_EQ(pstate.memory[0x4300], (pixel(live()->sprite_sheet, 1, 0) << 4) | pixel(live()->sprite_sheet, 0, 0));
  vell_clear_bitmap(live()->sprite_sheet);
  mirl6_memcpy(&pstate, live(), 0x0000, 0x4300, 0x100);
  for (int32_t x = 0; x < 128; x++) EXPECT_EQ(pixel(live()->sprite_sheet, x, 3), (x * 7 + 3) & 15);
}

TEST_F(BlockMemory, CopyIntoRegistersRunsTheirSideEffects) {
  extpal_glitch_end = 0;
  for (int32_t i = 0; i < 16; i++) pstate.memory[0x4300 + i] = uint8_t(15 - i);
  for (int32_t i = 0; i < 16; i++) pstate.memory[0x4310 + i] = uint8_t(i == 4 ? 0x81 : i);
  mirl6_memcpy(&pstate, live(), 0x5f00, 0x4300, 0x20);
  EXPECT_EQ(pstate.draw_state.draw_palette[0], 15);
  EXPECT_EQ(pstate.draw_state.draw_palette[15], 0);
  EXPECT_EQ(pstate.draw_state.screen_palette[4], 0x81);
  EXPECT_NE(extpal_glitch_end, 0u);
  extpal_glitch_end = 0;
}

TEST_F(BlockMemory, CopiesAndFillsWrapAtTheTop) {
  for (int32_t i = 0; i < 0x100; i++) pstate.memory[0x4300 + i] = uint8_t(i);
  mirl6_memcpy(&pstate, live(), 0xff80, 0x4300, 0x100);
  EXPECT_EQ(peek(0xffff), 0x7f);
  for (int32_t i = 0; i < 0x80; i++) ASSERT_EQ(peek(i), 0x80 + i);
  mirl6_memset(&pstate, live(), 0xfff0, 0x33, 0x20);
  EXPECT_EQ(peek(0xfff0), 0x33);
  EXPECT_EQ(peek(0x000f), 0x33);
  EXPECT_EQ(peek(0x0010), 0x90);
}

TEST_F(BlockMemory, FillsPixelAndMapPages) {
  mirl6_memset(&pstate, live(), 0x6000, 0xc8, 0x1000);
  vell_bitmap* screen = pstate.display_bitmap[0];
  EXPECT_EQ(pixel(screen, 0, 0), 8);
  EXPECT_EQ(pixel(screen, 1, 0), 12);
  EXPECT_EQ(pixel(screen, 127, 63), 12);
  EXPECT_EQ(pixel(screen, 0, 64), 0);
  mirl6_memset(&pstate, live(), 0x1000, 0x11, 0x100);
  EXPECT_EQ(pixel(live()->sprite_sheet, 0, 64), 1);
  EXPECT_EQ(pixel(live()->sprite_sheet, 127, 67), 1);
  EXPECT_EQ(pixel(live()->map, 0, 32), 0x11);
  EXPECT_EQ(pixel(live()->map, 127, 33), 0x11);
  EXPECT_EQ(pixel(live()->map, 0, 34), 0);
  // Length limits: nothing below 1.
  mirl6_memset(&pstate, live(), 0x4300, 7, 0);
  mirl6_memset(&pstate, live(), 0x4300, 7, -5);
  EXPECT_EQ(pstate.memory[0x4300], 0);
}

TEST_F(BlockMemory, ReloadFromTheLoadedCart) {
  cart_record* loaded = loaded_cart();
  for (int32_t a = 0; a < 0x4300; a++) mirl6_poke(nullptr, loaded, a, (a * 13) >> 3);
  for (int32_t i = 0; i < 0x100; i++) pstate.memory[0x4300 + i] = 0xee;
  mirl6_reload(&pstate, live(), 0x4300, 0x4300, 0x100);  // beyond the image: zeros
  for (int32_t i = 0; i < 0x100; i++) ASSERT_EQ(pstate.memory[0x4300 + i], 0);
  mirl6_reload(&pstate, live(), 0, 0, 0x4300);
  for (int32_t a = 0; a < 0x4300; a++) ASSERT_EQ(peek(a), ((a * 13) >> 3) & 0xff) << std::hex << a;
  EXPECT_EQ(std::memcmp(live()->sound.sfx, loaded->sound.sfx, sizeof loaded->sound.sfx), 0);
  EXPECT_EQ(pixel(live()->map, 3, 40), pixel(loaded->map, 3, 40));
  // Too long: nothing at all.
  poke(0x0000, 0);
  mirl6_reload(&pstate, live(), 0, 0, 40000);
  EXPECT_EQ(peek(0x0000), 0);
  // A partial reload from another file is forgotten; the running cart waits as after a load.
  std::strcpy(pstate.last_reload_file, "other.qv");
  pstate.recent_load_count = 20;
  mirl6_reload(&pstate, live(), 0, 0, 0);
  EXPECT_EQ(pstate.last_reload_file[0], 0);
  EXPECT_EQ(pstate.loading_delay, 10);
  EXPECT_EQ(pstate.recent_load_count, 150);
  pstate.loading_delay = 0;
  mirl6_reload(&pstate, live(), 0, 0, 1);
  EXPECT_EQ(pstate.loading_delay, 0);
}

TEST_F(BlockMemory, LongCopiesAndRunLimits) {
  for (int32_t a = 0; a < 0x10000; a++) pstate.memory[a] = uint8_t(a >> 3);
  mirl6_memcpy(&pstate, live(), 0x8000, 0x4300, 40000);
  // 40000 bytes from 0x4300 land at 0x8000-0xffff and on into the sprite sheet; the blocks overlap
  // (0x8000-0xdf3f is read and written) and every byte is the one read before the copy.
  EXPECT_EQ(peek(0x8000), (0x4300 >> 3) & 0xff);
  EXPECT_EQ(peek(0x9b00), 0);  // from 0x5e00: cart data
  EXPECT_EQ(peek(0xdf3f), (0xa23f >> 3) & 0xff);
  EXPECT_EQ(peek(0x1c3f), (0xdf3f >> 3) & 0xff);
  EXPECT_EQ(peek(0x1c40), 0);  // one past the end
  poke(0x4300, 1);
  mirl6_memcpy_segment(&pstate, live(), 0x4301, 0x4300, 40000);
  EXPECT_NE(peek(0x4301), 1);
  mirl6_memcpy_simple(&pstate, live(), 0x4301, 0x4300, 40000);
  EXPECT_NE(peek(0x4301), 1);
  mirl6_memcpy_simple(&pstate, live(), 0x4301, 0x4300, 1);
  EXPECT_EQ(peek(0x4301), 1);
  mirl6_memset_simple(&pstate, live(), 0x6000, 0x21, 2);
  EXPECT_EQ(peek(0x6001), 0x21);
}

TEST_F(BlockMemory, CstoreCopiesConsoleMemoryIntoACart) {
  cart_record* target = vell_create_mirl6_cart();
  poke(0x3005, 0x99);
  poke(0x4300, 0x42);
  pstate.loading_delay = 25;
  std::strcpy(pstate.last_reload_file, "x.qv");
  EXPECT_EQ(mirl6_cstore(&pstate, target, 0x3000, 0x3000, 0x10), 0);  // no working file: nothing saved
  EXPECT_EQ(target->sprite_flags[5], 0x99u);
  EXPECT_EQ(pstate.last_reload_file[0], 0);
  EXPECT_EQ(pstate.loading_delay, 40);
  mirl6_cstore(&pstate, target, 0x4300, 0x4300, 1);  // beyond the image: not stored
  EXPECT_EQ(mirl6_peek(nullptr, target, 0x4300), 0);
  vell_destroy_mirl6_cart(target);
}
