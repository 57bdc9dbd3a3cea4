// The cart record: creation in the new-cart state and destruction (sound stopped first, under the
// audio lock, because the mixer reads a record's effects and patterns on the audio thread).
#include "console/machine/cart.h"

#include <cstring>

#include "console/machine/state.h"
#include "vell/sound/audio.h"
#include "vell/gfx/bitmap.h"
#include "vell/files/undo.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/sound/playback.h"
#include "vell/files/disk.h"

cart_record* pitem[PITEM_SLOTS];

namespace {

// Frees what a record owns, then the record.
void release_cart(cart_record* cart) {
  vell_destroy_bitmap(cart->sprite_sheet);
  vell_destroy_bitmap(cart->map);
  vell_free(cart->code);
  for (int32_t i = 0; i < cart->meta_count && cart->meta_sections; i++) vell_destroy_buffer(cart->meta_sections[i]);
  vell_free(cart->meta_sections);
  for (auto* stack : cart->undo_stacks) vell_destroy_undo_stack(stack);
  vell_destroy_bitmap(cart->label);
  std::memset(static_cast<void*>(cart), 0, sizeof *cart);
  vell_free(cart);
}

}  // namespace

cart_record* vell_create_mirl6_cart() {
  auto* cart = static_cast<cart_record*>(vell_calloc(int32_t(sizeof(cart_record))));
  if (!cart) return nullptr;
  cart->code = static_cast<char*>(vell_calloc(CART_CODE_BUFFER));
  cart->sprite_sheet = vell_create_bitmap(128, 128, 8);
  cart->map = vell_create_bitmap(128, 64, 8);
  bool ok = cart->code && cart->sprite_sheet && cart->map;
  for (auto& stack : cart->undo_stacks) {
    stack = vell_create_undo_stack();
    ok = ok && stack;
  }
  if (!ok) {
    release_cart(cart);
    return nullptr;
  }
  cart->sprite_source = cart->sprite_sheet;
  for (int32_t n = 0; n < CART_SFX_COUNT; n++) cart->sound.sfx[n].speed = n == 0 ? 1 : 16;
  for (auto& pattern : cart->sound.music_channels)
    for (uint32_t c = 0; c < 4; c++) pattern[c] = 0x41 + c;  // every channel silent
  std::memset(cart->change_mask, 0xff, sizeof cart->change_mask);
  vell_items_created++;
  return cart;
}

void vell_destroy_mirl6_cart(cart_record* cart) {
  if (!cart) return;
  {
    // The mixer reads a record's effects and patterns without a lock of its own: its channels are
    // stopped and the memory released while the audio thread is held off.
    // The live pointer is cleared before the lock is let go: the mixer reads the live record's
    // effects and patterns through it.
    vell_audio_lock lock;
    vell_stop_mirl6_song(&cart->sound);
    for (auto& sfx : cart->sound.sfx) vell_stop_sfx(&sfx);
    // Drawing may target the record's sheet (0x5f55 = 0x00): it moves to the display before the
    // sheet is freed, so no later draw writes into released memory.
    if (pstate.draw_target && (pstate.draw_target == cart->sprite_sheet || pstate.draw_target == cart->map))
      pstate.draw_target = pstate.display_bitmap[pstate.display_index & 3];
    release_cart(cart);
    if (pstate.live_cart == cart) pstate.live_cart = nullptr;
  }
  vell_items_created--;
}

music_pattern cart_get_pattern(const cart_record* cart, int32_t n) {
  music_pattern p{};
  if (!cart || n < 0 || n >= CART_PATTERN_COUNT) return p;
  for (int c = 0; c < 4; c++) p.channels[c] = cart->sound.music_channels[n][c];
  p.flags = cart->sound.music_flags[n];
  return p;
}

void cart_set_pattern(cart_record* cart, int32_t n, const music_pattern& pattern) {
  if (!cart || n < 0 || n >= CART_PATTERN_COUNT) return;
  vell_audio_lock lock;
  for (int c = 0; c < 4; c++) cart->sound.music_channels[n][c] = pattern.channels[c];
  cart->sound.music_flags[n] = pattern.flags;
}
