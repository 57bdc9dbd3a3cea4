// The cart record's new state, its destruction (under the audio lock, clearing the live pointer)
// and the pattern helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "vell/sound/audio.h"
#include "vell/gfx/bitmap.h"
#include "vell/files/undo.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/platform/platform.h"

namespace {
// Counts of audio lock and unlock calls. Each test resets them just before the call it measures.
int locks = 0, unlocks = 0;
cart_record* live_at_unlock = nullptr;  // what the mixer finds once the device runs again
// Starts from the headless platform and replaces only the two audio lock hooks, so every other
// platform call behaves as usual.
vell_platform_ops recording_platform() {
  vell_platform_ops ops = vell_headless_platform;
  ops.lock_audio_device = [] { locks++; };
  ops.unlock_audio_device = [] {
    unlocks++;
    // Records the live cart pointer at unlock time. The destroy and clear tests check that it was
    // already null by then.
    live_at_unlock = pstate.live_cart;
  };
  return ops;
}
}  // namespace

TEST(CartRecord, NewRecordState) {
  // The item count is taken before the cart exists. An equal count afterwards means destroying the
  // cart released everything it created.
  const int32_t items = vell_items_created;
  cart_record* cart = vell_create_mirl6_cart();
  ASSERT_NE(cart, nullptr);
  // A new cart's sprite source points at its own sprite sheet.
  EXPECT_EQ(cart->sprite_source, cart->sprite_sheet);
  EXPECT_EQ(cart->sprite_sheet->width, 128);
  EXPECT_EQ(cart->sprite_sheet->height, 128);
  EXPECT_EQ(cart->map->width, 128);
  EXPECT_EQ(cart->map->height, 64);
  EXPECT_EQ(cart->code[0], 0);
  EXPECT_EQ(vell_block_size(cart->code), CART_CODE_BUFFER);
  for (int n = 0; n < 64; n++) {
    EXPECT_EQ(cart->sound.sfx[n].speed, n == 0 ? 1 : 16);
    EXPECT_EQ(cart->sound.sfx[n].loop_end, 0);
    // Every pattern starts with channel values 0x41 to 0x44, one for each of the four channels.
    for (int c = 0; c < 4; c++) EXPECT_EQ(cart->sound.music_channels[n][c], 0x41u + c);
    EXPECT_EQ(cart->sound.music_flags[n], 0u);
  }
  // Every change mask byte starts at 0xff, so every part of a new cart counts as changed.
  for (int i = 0; i < CART_CHANGE_MASK_BYTES; i++) ASSERT_EQ(cart->change_mask[i], 0xff);
  for (auto* stack : cart->undo_stacks) EXPECT_NE(stack, nullptr);
  EXPECT_EQ(cart->label, nullptr);
  EXPECT_EQ(cart->version, 0);
  EXPECT_EQ(cart->meta_count, 0);
  vell_destroy_mirl6_cart(cart);
  EXPECT_EQ(vell_items_created, items);
}

TEST(CartRecord, DestroyReleasesEverythingUnderTheAudioLock) {
  const vell_platform_ops ops = recording_platform();
  vell_set_platform(&ops);
  cart_record* live = vell_create_mirl6_cart();
  cart_record* other = vell_create_mirl6_cart();
  // Only live is the live cart, so destroying other must leave this pointer as it is.
  pstate.live_cart = live;
  other->label = vell_create_bitmap(128, 128, 8);
  other->meta_count = 2;
  // The label, two meta sections and an undo entry give the destroy path each kind of owned item
  // to free.
  other->meta_sections = static_cast<vell_file**>(vell_calloc(2 * int32_t(sizeof(vell_file*))));
  for (int i = 0; i < 2; i++) {
    other->meta_sections[i] = vell_create_buffer(16);
    vbuffer_add_string(other->meta_sections[i], "__meta:x__");
  }
  vell_push_undo_state(vell_create_buffer(8), other->undo_stacks[0], 0);
  // The counts are reset here so that the cart creation above is not counted.
  locks = unlocks = 0;
  vell_destroy_mirl6_cart(other);  // leaks would show under the sanitizer
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(unlocks, 1);
  EXPECT_EQ(vell_audio_is_locked, 0);
  EXPECT_EQ(pstate.live_cart, live);
  vell_destroy_mirl6_cart(live);
  EXPECT_EQ(pstate.live_cart, nullptr);
  // The hook took live_at_unlock inside the unlock, so null here means the pointer was cleared
  // before the audio device ran again.
  EXPECT_EQ(live_at_unlock, nullptr) << "the mixer could still reach the freed live record";
  // Destroying a null record must return without effect.
  vell_destroy_mirl6_cart(nullptr);
  vell_set_platform(nullptr);
}

TEST(CartRecord, PatternHelpers) {
  cart_record* cart = vell_create_mirl6_cart();
  music_pattern p = cart_get_pattern(cart, 10);
  EXPECT_EQ(p.channels[3], 0x44u);
  p.channels[0] = 5;
  p.flags = 6;
  cart_set_pattern(cart, 10, p);
  EXPECT_EQ(cart->sound.music_channels[10][0], 5u);
  EXPECT_EQ(cart->sound.music_flags[10], 6u);
  // Index 64 is past the 64 patterns, so the write is skipped. A read at -1 returns a zeroed
  // pattern.
  cart_set_pattern(cart, 64, p);  // out of range: nothing
  EXPECT_EQ(cart_get_pattern(cart, -1).flags, 0u);
  vell_destroy_mirl6_cart(cart);
}

TEST(ConsoleState, ClearAndAudioRegisters) {
  const vell_platform_ops ops = recording_platform();
  vell_set_platform(&ops);
  cart_record* cart = vell_create_mirl6_cart();
  pstate.live_cart = cart;
  pstate.memory[5] = 1;
  // Register 2 is written through the store helper and read back, so the clear below has something
  // to reset.
  audio_register_store(pstate, 2, 0x77);
  EXPECT_EQ(audio_register_load(pstate, 2), 0x77u);
  locks = unlocks = 0;
  // This is set to a non-null value, so a null reading afterwards shows the unlock hook saw the
  // live cart already cleared.
  live_at_unlock = cart;
  clear_console_state(&pstate);  // the audio thread reads the registers and the live cart
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(unlocks, 1);
  EXPECT_EQ(live_at_unlock, nullptr);
  EXPECT_EQ(pstate.memory[5], 0);
  EXPECT_EQ(audio_register_load(pstate, 2), 0u);
  vell_destroy_mirl6_cart(cart);
  vell_set_platform(nullptr);
}
