// Editor picture backups and the selection area. Backups live in memory; a restore swaps, so the
// copy it replaces is kept and a second restore brings the edit back.
#include "console/tools/dbmp.h"

#include <algorithm>
#include <cstring>

#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "vell/core/mem.h"
#include "vell/gfx/bitmap.h"
#include "vell/sound/audio.h"

namespace {

// Tolerates null: both bitmaps need pixels and equal width, height and depth, so the byte-wise
// copies and swaps below can use one byte count for both.
bool same_shape(const vell_bitmap* a, const vell_bitmap* b) {
  return a && b && a->pixels && b->pixels && a->width == b->width && a->height == b->height &&
         a->depth == b->depth;
}

// The byte count comes from width, height and depth: a 128 x 128 picture at depth 8 gives 16384.
int64_t pixel_bytes(const vell_bitmap* b) { return int64_t(b->width) * b->height * (b->depth / 8); }

// Callers check same_shape first. Swapping instead of copying keeps the replaced picture, so a
// second restore undoes the first.
void swap_pixels(vell_bitmap* a, vell_bitmap* b) {
  const int64_t n = pixel_bytes(a);
  for (int64_t i = 0; i < n; i++) std::swap(a->pixels[i], b->pixels[i]);
}

// Only this dbmp carries sprite flags along with its pixels.
bool is_sprite_editor_dbmp(const dbmp* d) { return d && d == pstate.editor.gfx_dbmp[1]; }

}  // namespace

dbmp* create_dbmp(int32_t w, int32_t h) {
  // The memory is zeroed, so on the partial-failure path destroy_dbmp sees null for any bitmap not
  // yet made and frees only what exists.
  auto* d = static_cast<dbmp*>(vell_calloc(int32_t(sizeof(dbmp))));
  if (!d) return nullptr;
  d->selection = vell_create_bitmap(w, h, 8);
  d->work = vell_create_bitmap(w, h, 8);
  d->backup = vell_create_bitmap(w, h, 8);
  d->selection_backup = vell_create_bitmap(w, h, 8);
  if (!d->selection || !d->work || !d->backup || !d->selection_backup) {
    destroy_dbmp(d);
    return nullptr;
  }
  return d;
}

void destroy_dbmp(dbmp* d) {
  if (!d) return;
  vell_destroy_bitmap(d->selection);
  vell_destroy_bitmap(d->work);
  vell_destroy_bitmap(d->backup);
  vell_destroy_bitmap(d->selection_backup);
  vell_free(d);
}

void backup_bmp(vell_bitmap* picture, dbmp* d) {
  // Both pairs are checked before anything is copied, so a mismatch leaves the old backup whole
  // rather than half replaced.
  if (!d || !same_shape(picture, d->backup) || !same_shape(d->selection, d->selection_backup)) return;
  std::memcpy(d->backup->pixels, picture->pixels, size_t(pixel_bytes(picture)));
  std::memcpy(d->selection_backup->pixels, d->selection->pixels, size_t(pixel_bytes(d->selection)));
  cart_record* cart = loaded_cart();
  if (is_sprite_editor_dbmp(d) && cart) std::memcpy(d->flag_backup, cart->sprite_flags, sizeof d->flag_backup);
}

void restore_bmp(vell_bitmap* picture, dbmp* d) {
  if (!d || !same_shape(picture, d->backup)) return;
  swap_pixels(picture, d->backup);
  cart_record* cart = loaded_cart();
  // The flags are swapped too, all 256 entries of flag_backup, so they follow the pixels back and
  // forth.
  if (is_sprite_editor_dbmp(d) && cart)
    for (int32_t i = 0; i < 256; i++) std::swap(cart->sprite_flags[i], d->flag_backup[i]);
  // The selection backup is not swapped back; only the live mask is emptied.
  if (d->selection) vell_clear_bitmap(d->selection);
}

int selection_active(const vell_bitmap* bitmap) {
  if (!bitmap || !bitmap->pixels) return 0;
  const int64_t n = pixel_bytes(bitmap);
  for (int64_t i = 0; i < n; i++)
    if (bitmap->pixels[i]) return 1;
  return 0;
}

int get_selected_area(dbmp* selection, int32_t rect[4]) {
  // Nothing selected: the map editor offers the top 128 x 32 cells, the sprite editor its current
  // sprite, any other picture the whole of itself.
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = 127;
  rect[3] = 31;
  if (!selection || !selection->selection || !selection->selection->pixels) return 0;
  const vell_bitmap* mask = selection->selection;
  // The box starts inverted and x1 stays -1 unless some pixel is set. Pixels at (3, 5) and (10, 2)
  // give (3, 2, 10, 5) and a return of 1.
  int32_t x0 = mask->width, y0 = mask->height, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < mask->height; y++)
    for (int32_t x = 0; x < mask->width; x++)
      if (mask->rows[y][x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 >= 0) {
    rect[0] = x0;
    rect[1] = y0;
    rect[2] = x1;
    rect[3] = y1;
    return 1;
  }
  if (is_sprite_editor_dbmp(selection)) {
    // Sprites sit 16 to a row in 8 x 8 cells, so sprite 37 gives (40, 16, 47, 23).
    const int32_t n = pstate.current_sprite & 255;
    rect[0] = (n % 16) * 8;
    rect[1] = (n / 16) * 8;
    rect[2] = rect[0] + 7;
    rect[3] = rect[1] + 7;
  } else if (selection != pstate.editor.gfx_dbmp[0]) {
    // The dbmp in gfx_dbmp[0] keeps the (0, 0, 127, 31) default; any other dbmp gets its full mask
    // size.
    rect[2] = mask->width - 1;
    rect[3] = mask->height - 1;
  }
  return 0;
}

void backup_audio(cart_record* cart, cart_record* backup) {
  // A record copied onto itself is skipped.
  if (!cart || !backup || cart == backup) return;
  // Only the sound section: the rest of the record owns its code, bitmaps and stacks.
  vell_audio_lock lock;
  // The lock object lives until the end of the function, so all three copies happen under it.
  std::memcpy(backup->sound.sfx, cart->sound.sfx, sizeof cart->sound.sfx);
  std::memcpy(backup->sound.music_channels, cart->sound.music_channels, sizeof cart->sound.music_channels);
  std::memcpy(backup->sound.music_flags, cart->sound.music_flags, sizeof cart->sound.music_flags);
}

void restore_audio(cart_record* cart, cart_record* backup) {
  if (!cart || !backup || cart == backup) return;
  vell_audio_lock lock;
  // Whole arrays are swapped rather than copied, so the backup ends up holding what the cart had
  // and a second call brings it back.
  std::swap(cart->sound.sfx, backup->sound.sfx);
  std::swap(cart->sound.music_channels, backup->sound.music_channels);
  std::swap(cart->sound.music_flags, backup->sound.music_flags);
}

// Does nothing.
void backup_sfx() {}

void restore_sfx(sfx_record* sfx, dbmp* d) {
  if (!sfx || !d || !d->backup || !d->backup->pixels) return;
  vell_bitmap* grid = d->backup;
  // The grid must be 8-bit and at least NOTE_GRID_FIELDS wide by SFX_NOTE_COUNT tall, or the notes
  // are left untouched.
  if (grid->depth != 8 || grid->width < NOTE_GRID_FIELDS || grid->height < SFX_NOTE_COUNT) return;
  {
    vell_audio_lock lock;
    for (int32_t n = 0; n < SFX_NOTE_COUNT; n++) {
      const uint8_t* row = grid->rows[n];
      sfx_note& note = sfx->notes[n];
      // Each field is masked into its range: pitch 0 to 63, waveform, volume and effect 0 to 7,
      // and the custom flag becomes 128 or 0.
      note.pitch = (row[0] * 12 + row[1] % 12) & 63;
      note.waveform = row[2] & 7;
      note.volume = row[3] & 7;
      note.effect = row[4] & 7;
      note.custom = row[5] ? 128 : 0;
    }
  }
  // The backup grid is emptied once it has been read, after the audio lock's scope has closed.
  vell_clear_bitmap(grid);
}
