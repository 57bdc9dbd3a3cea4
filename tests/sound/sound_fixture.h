// A mixer on a plain buffer: the sound system zeroed at 22050 Hz mono in console mode, a fake
// clock, a seeded generator and a cart record of our own, rendered through vell_mixer_callback_0.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/vell/app_hooks.h"
#include "tests/vell/test_support.h"
#include "vell/sound/audio.h"
#include "vell/core/numeric.h"
#include "vell/sound/sound.h"
#include "vell/sound/playback.h"
#include "vell/sound/xm.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"

namespace st {

// A cart's sound as the console makes it for a new cart.
inline cart_sound* new_cart() {
  auto* cart = static_cast<cart_sound*>(vell_calloc(int32_t(sizeof(cart_sound))));
  for (int32_t n = 0; n < CART_SFX_COUNT; n++) cart->sfx[n].speed = n == 0 ? 1 : 16;
  for (auto& pattern : cart->music_channels)
    for (uint32_t c = 0; c < 4; c++) pattern[c] = 0x41 + c;
  return cart;
}

// Stops what the cart plays, then frees it, as the console's destroy does.
inline void free_cart(cart_sound* cart) {
  if (!cart) return;
  vell_audio_lock lock;
  vell_stop_mirl6_song(cart);
  for (auto& sfx : cart->sfx) vell_stop_sfx(&sfx);
  vell_free(cart);
}

inline void set_note(sfx_record& s, int i, int pitch, int wave, int volume, int effect = 0, int custom = 0) {
  s.notes[i] = {pitch, wave, volume, effect, custom};
}

// Every note the same.
inline void fill_notes(sfx_record& s, int pitch, int wave, int volume, int effect = 0) {
  for (int i = 0; i < 32; i++) set_note(s, i, pitch, wave, volume, effect);
}

inline void reset_sound_globals() {
  fade_vol = 0;
  fade0 = fade1 = fade_len = fade_start_t = 0;
  vell_state.recording = 0;
  vell_state.paused = 0;
  vell_state.audio_silenced = 0;
  vell_state.song_state[0] = 0;
  vell_state.song_state[1] = 0;
  ps0 = {};
  vell_current_music = nullptr;
  vell_set_post_mix_func(nullptr);
}

struct sound_fixture : ::testing::Test {
  std::unique_ptr<vt::fake_clock> clock;
  cart_sound* cart = nullptr;

  void SetUp() override {
    vt::reset_app();
    clock = std::make_unique<vt::fake_clock>(100000);  // after the reset, which restores the real clock
    vconfig.headless = 0;
    vell_config_store_word(vconfig.sound_volume, 256);
    vell_config_store_word(vconfig.music_volume, 256);
    vell_config_store_word(vconfig.mixer_console_mode, 1);
    reset_sound_globals();
    vell_sound_init(22050, 1);  // no platform device: only the offline mixer
    vell_state.audio_rate = 22050;
    vell_state.audio_channels = 1;
    vell_random_set_seeds(0x12345678, 0x9abcdef0);
    cart = new_cart();
  }

  void TearDown() override {
    free_cart(cart);
    vell_stop_all_sounds();
    reset_sound_globals();
    vell_config_store_word(vconfig.mixer_console_mode, 0);
    EXPECT_EQ(vell_audio_is_locked, 0);
  }

  // n samples of the mix through the callback's mixing step.
  std::vector<int16_t> render(int32_t n) {
    std::vector<int16_t> out(size_t(n), 0);
    vell_mixer_callback_0(nullptr, out.data(), 2 * n);
    return out;
  }

  static void set_register(int i, uint32_t v) { vt::audio_registers[i & 3] = v; }
};

}  // namespace st
