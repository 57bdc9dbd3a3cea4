// Block operations on console memory: copy, fill, reload from the loaded cart and store into a cart.
// Blocks are cut into runs that never cross a 256-byte page on either side; a run between pixel or
// byte pages is copied straight in the storage, anything else byte by byte through the translation,
// so every operation behaves as the loop of mirl6_peek/mirl6_poke over its bytes.
#include <algorithm>
#include <cstring>
#include <optional>

#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "vell/sound/audio.h"
#include "console/machine/hooks.h"

namespace {

constexpr int32_t kMaxRun = 32767;
constexpr int32_t kSpace = 0x10000;

inline uint32_t page_of(uint32_t a) { return (a >> 8) & 0xff; }

// Direct stores into user memory honour the reset-glitch guard as the byte path does.
inline bool glitch_drops(const console_state* state, int32_t format) {
  return format == MEM_USER_BYTES && state && state->reset_glitch > 0;
}

// Does the circular range [start, start + len) meet [lo, hi)?
bool range_meets(uint32_t start, int32_t len, uint32_t lo, uint32_t hi) {
  return ((lo - start) & 0xffff) < uint32_t(len) || ((start - lo) & 0xffff) < hi - lo;
}

// Sound effects and patterns (0x3100-0x42ff) are read by the mixer: a block that writes them holds
// the audio lock once for the whole block rather than once per byte.
void lock_if_sound(std::optional<vell_audio_lock>& lock, uint32_t dst, int32_t len) {
  if (range_meets(dst, len, 0x3100, 0x4300)) lock.emplace();
}

// After a direct store into sprite pages 0x1000-0x1fff the map rows there follow the pixels.
void resync_shared_map(cart_record* cart, uint32_t a, int32_t n) {
  if (!cart || a + uint32_t(n) <= 0x1000 || a >= 0x2000) return;
  const uint32_t lo = std::max<uint32_t>(a, 0x1000), hi = std::min<uint32_t>(a + uint32_t(n), 0x2000);
  uint8_t* pairs = get_memcpy_byte(nullptr, cart, MEM_SPRITE_PIXELS, int32_t(lo));
  uint8_t* cells = get_memcpy_byte(nullptr, cart, MEM_MAP_BYTES, int32_t(lo + 0x2000));  // map offset lo
  if (!pairs || !cells) return;
  mem_pairs_to_bytes(cells, pairs, hi - lo);
}

void byte_loop(console_state* state, cart_record* cart, uint32_t dst, uint32_t src, int32_t n, bool ascending) {
  for (int32_t k = 0; k < n; k++) {
    const int32_t i = ascending ? k : n - 1 - k;
    mirl6_poke(state, cart, int32_t(dst + uint32_t(i)), mirl6_peek(state, cart, int32_t(src + uint32_t(i))));
  }
}

// The pixel bitmap behind a region of pixel pages, or null.
vell_bitmap* region_bitmap(console_state* state, cart_record* cart, int32_t region) {
  if (region == 0) return cart ? cart->sprite_source : nullptr;
  if (region == 1) return state ? state->draw_target : nullptr;
  const int32_t bank = region - 2;
  return state && state->bank_is_bitmap[bank] ? state->bank_bitmap[bank] : nullptr;
}

uint32_t regions_met(uint32_t start, int32_t len) {
  static constexpr uint32_t kLo[6] = {0x0000, 0x6000, 0x8000, 0xa000, 0xc000, 0xe000};
  static constexpr uint32_t kHi[6] = {0x2000, 0x8000, 0xa000, 0xc000, 0xe000, 0x10000};
  uint32_t mask = 0;
  for (int32_t r = 0; r < 6; r++)
    if (range_meets(start, len, kLo[r], kHi[r])) mask |= 1u << r;
  return mask;
}

// Whether the run-by-run walk could read a byte after the copy has already overwritten it: the
// blocks overlap across the 0xffff wrap, two regions show one bitmap (registers 0x5f54/0x5f55 can
// make the sprite sheet, the screen and a bank one bitmap), or the copy rewrites the registers that
// remap the regions it reads.
bool needs_buffer(console_state* state, cart_record* cart, uint32_t dst, uint32_t src, int32_t len) {
  if (len >= kSpace) return true;
  const uint32_t gap = dst < src ? (dst - src) & 0xffff : (src - dst) & 0xffff;
  if (gap != 0 && gap < uint32_t(len)) return true;
  if (range_meets(dst, len, 0x5f54, 0x5f58)) return true;
  const uint32_t from = regions_met(src, len), to = regions_met(dst, len);
  for (int32_t r1 = 0; r1 < 6; r1++) {
    if (!(from & (1u << r1))) continue;
    vell_bitmap* b = region_bitmap(state, cart, r1);
    if (!b) continue;
    for (int32_t r2 = 0; r2 < 6; r2++)
      if (r2 != r1 && (to & (1u << r2)) && region_bitmap(state, cart, r2) == b) return true;
  }
  return false;
}

// Reads n bytes of one page as mirl6_peek would.
void read_run(console_state* state, cart_record* cart, uint32_t a, int32_t n, uint8_t* out) {
  const int32_t f = mem_section[page_of(a)];
  const uint8_t* p = f != MEM_STRUCTURED ? get_memcpy_byte(state, cart, f, int32_t(a)) : nullptr;
  if (!p || (!state && a >= 0x4300)) {
    for (int32_t i = 0; i < n; i++) out[i] = uint8_t(mirl6_peek(state, cart, int32_t(a + uint32_t(i))));
  } else if (mem_format_is_bytes(f)) {
    std::memcpy(out, p, size_t(n));
  } else if (f == MEM_SPRITE_PIXELS) {
    for (int32_t i = 0; i < n; i++) out[i] = uint8_t((p[2 * i + 1] << 4) + p[2 * i]);
  } else {
    mem_pairs_to_bytes(out, p, size_t(n));
  }
}

// Writes n bytes into one page as mirl6_poke would (in the given order on translated pages).
void write_run(console_state* state, cart_record* cart, uint32_t a, int32_t n, const uint8_t* in, bool ascending) {
  const int32_t f = mem_section[page_of(a)];
  uint8_t* p = f != MEM_STRUCTURED && state ? get_memcpy_byte(state, cart, f, int32_t(a)) : nullptr;
  if (!p) {
    for (int32_t k = 0; k < n; k++) {
      const int32_t i = ascending ? k : n - 1 - k;
      mirl6_poke(state, cart, int32_t(a + uint32_t(i)), in[i]);
    }
    return;
  }
  if (glitch_drops(state, f)) return;
  if (mem_format_is_bytes(f)) {
    std::memcpy(p, in, size_t(n));
  } else {
    mem_bytes_to_pairs(p, in, size_t(n));
    if (f == MEM_SPRITE_PIXELS) resync_shared_map(cart, a, n);
  }
}

// One run of a reload stored as mirl6_poke stores each byte: the raw memory byte too, and nothing
// into 0x4300-0x5eff while the reset glitch plays.
void reload_run(console_state* state, cart_record* cart, uint32_t a, int32_t n, const uint8_t* in) {
  const int32_t f = mem_section[page_of(a)];
  uint8_t* p = f != MEM_STRUCTURED && state ? get_memcpy_byte(state, cart, f, int32_t(a)) : nullptr;
  if (!p) {
    for (int32_t i = 0; i < n; i++) mirl6_poke(state, cart, int32_t(a + uint32_t(i)), in[i]);
    return;
  }
  if (state->reset_glitch > 0 && a >= 0x4300 && a < 0x5f00) return;
  std::memcpy(state->memory + a, in, size_t(n));
  if (mem_format_is_bytes(f)) {
    if (p != state->memory + a) std::memcpy(p, in, size_t(n));
  } else {
    mem_bytes_to_pairs(p, in, size_t(n));
    if (f == MEM_SPRITE_PIXELS) resync_shared_map(cart, a, n);
  }
}

void copy_through_buffer(console_state* state, cart_record* cart, uint32_t dst, uint32_t src, int32_t len) {
  static uint8_t buffer[kSpace];  // main thread only
  for (int32_t done = 0; done < len;) {
    const uint32_t a = (src + uint32_t(done)) & 0xffff;
    const int32_t n = std::min<int32_t>(256 - int32_t(a & 0xff), len - done);
    read_run(state, cart, a, n, buffer + done);
    done += n;
  }
  // The writes go in the order of the run walk, so register side effects come in the same order.
  if (dst < src) {
    for (int32_t done = 0; done < len;) {
      const uint32_t a = (dst + uint32_t(done)) & 0xffff;
      const int32_t n = std::min<int32_t>(256 - int32_t(a & 0xff), len - done);
      write_run(state, cart, a, n, buffer + done, true);
      done += n;
    }
  } else {
    for (int32_t left = len; left > 0;) {
      const uint32_t end = dst + uint32_t(left);
      const int32_t n = std::min<int32_t>(int32_t((end - 1) & 0xff) + 1, left);
      left -= n;
      write_run(state, cart, (dst + uint32_t(left)) & 0xffff, n, buffer + left, false);
    }
  }
}

}  // namespace

void mirl6_memcpy_segment(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len) {
  if (len <= 0 || len > kMaxRun) return;
  const uint32_t d = uint32_t(dst) & 0xffff, s = uint32_t(src) & 0xffff;
  const int32_t df = mem_section[page_of(d)], sf = mem_section[page_of(s)];
  // Direct only when every page of the run on each side has the run's (non-zero) format and the
  // run does not wrap past 0xffff.
  bool direct = df != MEM_STRUCTURED && sf != MEM_STRUCTURED && d + uint32_t(len) <= uint32_t(kSpace) &&
                s + uint32_t(len) <= uint32_t(kSpace) && state != nullptr;
  for (uint32_t pg = page_of(d) + 1; direct && pg <= page_of(d + uint32_t(len) - 1); pg++) direct = mem_section[pg] == df;
  for (uint32_t pg = page_of(s) + 1; direct && pg <= page_of(s + uint32_t(len) - 1); pg++) direct = mem_section[pg] == sf;
  uint8_t* dp = direct ? get_memcpy_byte(state, cart, df, int32_t(d)) : nullptr;
  const uint8_t* sp = direct ? get_memcpy_byte(state, cart, sf, int32_t(s)) : nullptr;
  if (!dp || !sp) {
    byte_loop(state, cart, d, s, len, s > d);
    return;
  }
  if (glitch_drops(state, df)) return;
  const bool from_bytes = mem_format_is_bytes(sf), to_bytes = mem_format_is_bytes(df);
  const auto n = size_t(len);
  if (from_bytes && to_bytes) {
    std::memmove(dp, sp, n);
  } else if (!from_bytes && !to_bytes) {
    std::memmove(dp, sp, 2 * n);  // one bitmap may sit behind both sides
  } else if (from_bytes) {
    mem_bytes_to_pairs(dp, sp, n);
  } else {
    mem_pairs_to_bytes(dp, sp, n);
  }
  if (df == MEM_SPRITE_PIXELS) resync_shared_map(cart, d, len);
}

void mirl6_memcpy(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len) {
  if (len <= 0) return;
  // Past one whole address space every further byte repeats one already copied.
  len = std::min(len, kSpace);
  const uint32_t d = uint32_t(dst) & 0xffff, s = uint32_t(src) & 0xffff;
  std::optional<vell_audio_lock> lock;
  lock_if_sound(lock, d, len);
  if (needs_buffer(state, cart, d, s, len)) {
    copy_through_buffer(state, cart, d, s, len);
    return;
  }
  if (d < s) {
    for (int32_t done = 0; done < len;) {
      const uint32_t sa = s + uint32_t(done), da = d + uint32_t(done);
      const int32_t n = std::min({256 - int32_t(sa & 0xff), 256 - int32_t(da & 0xff), len - done});
      mirl6_memcpy_segment(state, cart, int32_t(da & 0xffff), int32_t(sa & 0xffff), n);
      done += n;
    }
  } else {
    uint32_t src_end = s + uint32_t(len), dst_end = d + uint32_t(len);
    for (int32_t left = len; left > 0;) {
      const int32_t n = std::min({int32_t((src_end - 1) & 0xff) + 1, int32_t((dst_end - 1) & 0xff) + 1, left});
      src_end -= uint32_t(n);
      dst_end -= uint32_t(n);
      left -= n;
      mirl6_memcpy_segment(state, cart, int32_t(dst_end & 0xffff), int32_t(src_end & 0xffff), n);
    }
  }
}

void mirl6_memset(console_state* state, cart_record* cart, int32_t addr, int32_t value, int32_t len) {
  if (len < 1) return;
  len = std::min(len, kSpace);
  const auto v = uint8_t(value);
  uint32_t a = uint32_t(addr) & 0xffff;
  std::optional<vell_audio_lock> lock;
  lock_if_sound(lock, a, len);
  for (int32_t left = len; left > 0;) {
    const int32_t n = std::min<int32_t>(256 - int32_t(a & 0xff), left);
    // Looked up run by run: a register written earlier in this fill may have remapped the page.
    const int32_t f = mem_section[page_of(a)];
    uint8_t* p = f != MEM_STRUCTURED && state ? get_memcpy_byte(state, cart, f, int32_t(a)) : nullptr;
    if (!p) {
      for (int32_t i = 0; i < n; i++) mirl6_poke(state, cart, int32_t(a + uint32_t(i)), v);
    } else if (!glitch_drops(state, f)) {
      if (mem_format_is_bytes(f)) {
        std::memset(p, v, size_t(n));
      } else {
        for (int32_t i = 0; i < n; i++) {
          p[2 * i] = v & 15;
          p[2 * i + 1] = uint8_t(v >> 4);
        }
        if (f == MEM_SPRITE_PIXELS) resync_shared_map(cart, a, n);
      }
    }
    a = (a + uint32_t(n)) & 0xffff;
    left -= n;
  }
}

void mirl6_reload(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len) {
  if (len > kMaxRun) return;
  cart_record* from = loaded_cart();
  std::optional<vell_audio_lock> lock;
  if (len > 0) lock_if_sound(lock, uint32_t(dst) & 0xffff, len);
  if (from == cart) {
    // Reading the record being written: each byte must see the bytes stored before it.
    for (int32_t i = 0; i < len; i++) {
      const uint32_t s = (uint32_t(src) + uint32_t(i)) & 0xffff, d = (uint32_t(dst) + uint32_t(i)) & 0xffff;
      if (state && state->reset_glitch > 0 && d >= 0x4300 && d < 0x5f00) continue;
      mirl6_poke(state, cart, int32_t(d), mirl6_peek(nullptr, from, int32_t(s)));
    }
  } else {
    // The loaded cart reads the same whatever is written, so each run of bytes within one page on
    // both sides is read whole, then stored; the runs go up in order, as the bytes would.
    uint8_t run[256];
    for (int32_t done = 0; done < len;) {
      const uint32_t s = (uint32_t(src) + uint32_t(done)) & 0xffff, d = (uint32_t(dst) + uint32_t(done)) & 0xffff;
      const int32_t n = std::min({256 - int32_t(s & 0xff), 256 - int32_t(d & 0xff), len - done});
      read_run(nullptr, from, s, n, run);
      reload_run(state, cart, d, n, run);
      done += n;
    }
  }
  // After a partial reload from another file, reading the cart's own image counts as a new load.
  if (state && state->last_reload_file[0]) {
    state->last_reload_file[0] = 0;
    state->loading_delay = std::clamp(30 - state->recent_load_count, 2, 30);
    state->recent_load_count = 150;
  }
}

void mirl6_memcpy_simple(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len) {
  if (len > kMaxRun || len <= 0) return;
  const uint32_t d = uint32_t(dst) & 0xffff, s = uint32_t(src) & 0xffff;
  byte_loop(state, cart, d, s, len, d < s);
}

void mirl6_memset_simple(console_state* state, cart_record* cart, int32_t addr, int32_t value, int32_t len) {
  len = std::min(len, kSpace);
  for (int32_t i = 0; i < len; i++) mirl6_poke(state, cart, int32_t(uint32_t(addr) + uint32_t(i)), value);
}

int32_t mirl6_cstore(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len) {
  const int32_t n = std::min(len, kSpace);
  cart_record* live = state ? state->live_cart : nullptr;
  for (int32_t i = 0; i < n; i++)
    mirl6_poke(nullptr, cart, int32_t(uint32_t(dst) + uint32_t(i)),
               mirl6_peek(state, live, int32_t(uint32_t(src) + uint32_t(i))));
  if (!state) return 0;
  int32_t result = 0;
  if (state->working_file[0]) {
    const char* name = state->working_file;
    bool png = false;
    for (const char* p = name; *p && !png; p++)
      png = (p[0] == '.') && (p[1] | 32) == 'p' && (p[2] | 32) == 'n' && (p[3] | 32) == 'g';
    const int saved = png ? machine_hook.save_cart_png(loaded_cart(), name) : machine_hook.save_text_cart(loaded_cart(), name);
    result = saved == 0 ? len : 0;
  }
  state->last_reload_file[0] = 0;
  state->loading_delay = std::min(state->loading_delay, 20) + 20;
  return result;
}
