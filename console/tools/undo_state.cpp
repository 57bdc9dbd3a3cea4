// Undo snapshots. Every read checks the room left in the snapshot first, and a snapshot is parsed
// whole before anything is changed, so a short or foreign buffer changes nothing.
#include "console/tools/undo_state.h"

#include <cstring>

#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "console/tools/dbmp.h"
#include "vell/core/mem.h"
#include "vell/files/undo.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/sound/audio.h"
#include "console/machine/hooks.h"

namespace {

// read_bitmap rejects a side longer than this, which also keeps w*h within int32.
constexpr int32_t kMaxBitmapSide = 4096;
// Each sfx is stored as 170 little words, the first 680 bytes of its record.
constexpr int32_t kSfxWords = 680 / 4;

bool is_memory(const vell_file* f) { return f && f->kind == VELL_FILE_MEMORY && (f->data || f->size == 0); }

// A bounded reader over a memory buffer from its position.
struct reader {
  vell_file* f;
  bool ok = true;
  int32_t left() const { return f->size - f->position; }
  bool bytes(void* out, int32_t n) {
    if (!ok || n < 0 || n > left()) return ok = false;
    if (n) std::memcpy(out, f->data + f->position, size_t(n));
    f->position += n;
    return true;
  }
  int32_t i32() {
    uint8_t b[4] = {};
    if (!bytes(b, 4)) return 0;
    // The bytes are assembled little-endian whatever the host's byte order.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  void words(int32_t* out, int32_t n) {
    for (int32_t i = 0; i < n; i++) out[i] = i32();
  }
};

void put_i32(vell_file* out, int32_t v) { vell_fwrite_int32(v, out); }
void put_words(vell_file* out, const int32_t* v, int32_t n) {
  for (int32_t i = 0; i < n; i++) put_i32(out, v[i]);
}

bool pixels_8(const vell_bitmap* b) { return b && b->pixels && b->depth == 8; }
int32_t pixel_count(const vell_bitmap* b) { return b->width * b->height; }

// Rows only, width bytes each, with no size header. The reader must already know the size.
void write_pixels(const vell_bitmap* b, vell_file* out) {
  for (int32_t y = 0; y < b->height; y++) vell_fwrite_bytes(b->rows[y], b->width, out);
}

// The selection mask of the sprite editor's dbmp, when it has one of the sheet's size.
vell_bitmap* sprite_selection(const vell_bitmap* sheet) {
  dbmp* d = pstate.editor.gfx_dbmp[1];
  vell_bitmap* mask = d ? d->selection : nullptr;
  // The mask is used only when it is 8-bit and exactly the sheet's size, so its bytes line up with
  // the pixel bytes.
  return pixels_8(mask) && mask->width == sheet->width && mask->height == sheet->height ? mask : nullptr;
}

enum class picture_kind { other, map, sheet };

// The bitmap's identity decides which editor section its snapshot carries. Any bitmap other than
// the loaded cart's map or sprite sheet gets none.
picture_kind kind_of(const vell_bitmap* bmp) {
  const cart_record* cart = loaded_cart();
  if (cart && bmp == cart->map) return picture_kind::map;
  if (cart && bmp == cart->sprite_sheet) return picture_kind::sheet;
  return picture_kind::other;
}

// The bytes of the patch's changed middle whose mask bit is set, as positions of the state.
template <typename F>
bool for_each_patched(const vell_file* patch, F&& f) {
  if (!is_memory(patch) || patch->size < 12) return false;
  uint32_t header[3];
  std::memcpy(header, patch->data, 12);
  // The header holds three native-order words. The changed middle is length minus the unchanged
  // prefix and suffix, with one mask bit per middle byte, lowest bit first. For example, length
  // 100, prefix 10 and suffix 80 give a middle of 10 and 2 mask bytes, and mask bit 3 calls f(13).
  const int64_t length = header[0], prefix = header[1], suffix = header[2];
  const int64_t middle = length - prefix - suffix;
  // An empty middle means nothing changed. Returning true here stops the caller from falling back
  // to a full copy.
  if (middle <= 0) return true;
  const int64_t mask_bytes = (middle + 7) / 8;
  if (12 + mask_bytes > patch->size) return false;
  for (int64_t i = 0; i < middle; i++)
    if (patch->data[12 + i / 8] & (1u << (i % 8))) f(prefix + i);
  return true;
}

void sanitise(sfx_record& sfx) {
  // Only the ranges console memory can hold reach the mixer.
  sfx.filters &= 0xfe;
  sfx.editor_mode &= 1;
  sfx.speed &= 255;
  sfx.loop_start &= 255;
  sfx.loop_end &= 255;
  for (sfx_note& n : sfx.notes) {
    n.pitch &= 63;
    n.waveform &= 7;
    n.volume &= 7;
    n.effect &= 7;
    n.custom = n.custom ? 128 : 0;
  }
  std::memset(sfx.reserved, 0, sizeof sfx.reserved);
}

}  // namespace

void write_bitmap(vell_bitmap* bmp, vell_file* out) {
  if (!out) return;
  // A missing or non-8-bit bitmap is written as a single 0 word, which read_bitmap reads back as
  // no bitmap.
  if (!pixels_8(bmp)) {
    put_i32(out, 0);
    return;
  }
  put_i32(out, bmp->width);
  put_i32(out, bmp->height);
  write_pixels(bmp, out);
}

vell_bitmap* read_bitmap(vell_file* in) {
  if (!is_memory(in)) return nullptr;
  reader r{in};
  const int32_t w = r.i32();
  // A width of 0 is the no-bitmap marker. Its 4 bytes are consumed and null is returned.
  if (!r.ok || w == 0) return nullptr;
  const int32_t h = r.i32();
  // The pixel bytes are checked against what is left before allocating, so the row reads below
  // cannot run short.
  if (!r.ok || w < 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide || w * h > r.left()) return nullptr;
  vell_bitmap* b = vell_create_bitmap(w, h, 8);
  if (!b) return nullptr;
  for (int32_t y = 0; y < h; y++) r.bytes(b->rows[y], w);
  return b;
}

vell_file* create_undo_bmp_state(vell_bitmap* bmp, int tag) {
  if (!pixels_8(bmp)) return nullptr;
  // Layout: the pixels, then for the map a 1, two bitmaps and 8 words, or for the sheet a 0, 256
  // flag words, a mask of pixel size (zeros without a mask) and 8 words. Every state then ends
  // with 2 shared words and the tag.
  vell_file* out = vell_create_buffer(2 * pixel_count(bmp) + 1024);
  if (!out) return nullptr;
  write_pixels(bmp, out);
  editor_words& ed = pstate.editor;
  switch (kind_of(bmp)) {
    case picture_kind::map:
      put_i32(out, 1);
      write_bitmap(ed.map_bitmaps[0], out);
      write_bitmap(ed.map_bitmaps[1], out);
      put_words(out, ed.map_record, 2);
      put_words(out, ed.map, 6);
      break;
    case picture_kind::sheet: {
      put_i32(out, 0);
      put_words(out, reinterpret_cast<const int32_t*>(loaded_cart()->sprite_flags), 256);
      if (const vell_bitmap* mask = sprite_selection(bmp)) write_pixels(mask, out);
      else
        for (int32_t i = 0; i < pixel_count(bmp); i++) vell_fwrite_uint8(0, out);
      put_words(out, ed.sprite, 8);
      break;
    }
    case picture_kind::other:
      break;
  }
  put_words(out, ed.shared, 2);
  put_i32(out, tag);
  return out;
}

// Returns the stored tag, or 0 when the state does not match this bitmap's kind and size.
int restore_undo_bmp_state(vell_file* state, vell_bitmap* bmp, vell_undo_stack* stack) {
  if (!is_memory(state) || !pixels_8(bmp)) return 0;
  const int32_t n = pixel_count(bmp);
  // The editor section is parsed into locals first, so a failed parse only frees what it read.
  if (state->size < n) return 0;
  // Parse the editor part and tail first.
  state->position = n;
  reader r{state};
  const picture_kind kind = kind_of(bmp);
  vell_bitmap* map_bitmaps[2] = {};
  int32_t map_record[2] = {}, map_words[6] = {}, sprite_words[8] = {}, shared[2] = {};
  uint32_t flags[256] = {};
  vell_bitmap* mask = nullptr;
  int32_t mask_at = 0;
  if (kind == picture_kind::map) {
    // The marker must match the bitmap's current kind: 1 for the map, 0 for the sheet.
    r.ok = r.i32() == 1 && r.ok;
    for (vell_bitmap*& b : map_bitmaps) {
      if (!r.ok) break;
      // Peeks at the word: 0 leaves the slot null, and anything else rewinds so read_bitmap sees
      // the width.
      const int32_t at = state->position;
      if (r.i32() == 0) continue;
      state->position = at;
      b = read_bitmap(state);
      r.ok = b != nullptr;
    }
    r.words(map_record, 2);
    r.words(map_words, 6);
  } else if (kind == picture_kind::sheet) {
    r.ok = r.i32() == 0 && r.ok;
    r.bytes(flags, int32_t(sizeof flags));
    mask = sprite_selection(bmp);
    // The mask bytes are copied only after the whole parse succeeds, so here only their offset is
    // kept and they are skipped.
    mask_at = state->position;
    if (r.ok && r.left() >= n) state->position += n;
    else r.ok = false;
    r.words(sprite_words, 8);
  }
  r.words(shared, 2);
  const int32_t tag = r.i32();
  // Reset so the next use of the state starts reading from the beginning.
  state->position = 0;
  if (!r.ok) {
    vell_destroy_bitmap(map_bitmaps[0]);
    vell_destroy_bitmap(map_bitmaps[1]);
    return 0;
  }
  // The pixels the last step changed, or all of them when the stack has no patch to tell.
  auto copy = [&](int64_t q) {
    // q indexes the pixel grid row by row. For example, with width 128, q = 300 writes row 2,
    // column 44.
    if (q >= 0 && q < n && q < state->size) bmp->rows[q / bmp->width][q % bmp->width] = state->data[q];
  };
  if (!stack || !for_each_patched(stack->last_patch, copy))
    for (int32_t q = 0; q < n; q++) copy(q);
  editor_words& ed = pstate.editor;
  if (kind == picture_kind::map) {
    for (int i = 0; i < 2; i++) {
      // The editor's map bitmaps are freed and replaced, with null where the snapshot had none.
      vell_destroy_bitmap(ed.map_bitmaps[i]);
      ed.map_bitmaps[i] = map_bitmaps[i];
    }
    std::memcpy(ed.map_record, map_record, sizeof map_record);
    std::memcpy(ed.map, map_words, sizeof map_words);
  } else if (kind == picture_kind::sheet) {
    std::memcpy(loaded_cart()->sprite_flags, flags, sizeof flags);
    // Without a matching selection mask, the stored mask bytes are skipped.
    if (mask) std::memcpy(mask->pixels, state->data + mask_at, size_t(n));
    std::memcpy(ed.sprite, sprite_words, sizeof sprite_words);
  }
  std::memcpy(ed.shared, shared, sizeof shared);
  return tag;
}

vell_file* create_undo_sfx64_state(cart_record* cart) {
  if (!cart) return nullptr;
  // Layout: each sfx as words, every pattern's channel words, the music flags, 4 zero words, then
  // 13 editor words.
  vell_file* out = vell_create_buffer(8192);
  if (!out) return nullptr;
  for (const sfx_record& sfx : cart->sound.sfx) {
    int32_t words[kSfxWords];
    std::memcpy(words, &sfx, sizeof words);
    put_words(out, words, kSfxWords);
  }
  for (const auto& pattern : cart->sound.music_channels)
    for (uint32_t c : pattern) put_i32(out, int32_t(c));
  for (uint32_t f : cart->sound.music_flags) put_i32(out, int32_t(f));
  // Four reserved words close the music section.
  for (int i = 0; i < 4; i++) put_i32(out, 0);
  const editor_words& ed = pstate.editor;
  put_i32(out, ed.current_sfx);
  put_words(out, ed.sound, 3);
  put_words(out, ed.sound_more, 4);
  put_words(out, ed.pattern_words, 2);
  put_i32(out, ed.view);
  put_words(out, ed.view_words, 2);
  return out;
}

int restore_undo_sfx64_state(vell_file* state, cart_record* cart) {
  if (!is_memory(state) || !cart) return 0;
  state->position = 0;
  reader r{state};
  // Checks the size up front so none of the reads below can run short, and the cart is not touched
  // when the buffer is too small.
  if (r.left() < UNDO_SFX_BYTES + UNDO_MUSIC_BYTES + 13 * 4) return 0;
  {
    vell_audio_lock lock;
    for (sfx_record& sfx : cart->sound.sfx) {
      int32_t words[kSfxWords];
      r.words(words, kSfxWords);
      std::memcpy(&sfx, words, sizeof words);
      sanitise(sfx);
    }
    for (auto& pattern : cart->sound.music_channels)
      for (uint32_t& c : pattern) c = uint32_t(r.i32()) & 0xff;
    for (uint32_t& f : cart->sound.music_flags) f = uint32_t(r.i32()) & 0xff;
    int32_t reserved[4];
    r.words(reserved, 4);
  }
  editor_words& ed = pstate.editor;
  ed.current_sfx = r.i32() & 63;
  r.words(ed.sound, 3);
  r.words(ed.sound_more, 4);
  r.words(ed.pattern_words, 2);
  ed.view = r.i32();
  r.words(ed.view_words, 2);
  state->position = 0;
  // Runs after every editor word is restored, so the hook sees the restored view.
  machine_hook.set_view(ed.view);
  return 1;
}
