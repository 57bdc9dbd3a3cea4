// The mixer on a real device (SDL's dummy driver, which calls back on its own thread in real time):
// for a second the main thread plays, stops, starts music, pokes effects and registers, records and
// destroys a playing cart while SDL mixes. Run under ThreadSanitizer by tools/tsan.sh. A binary of its
// own: the device mixes on until the process ends.
#include <chrono>
#include <thread>

#include "tests/sound/sound_fixture.h"
#include "vell/sdl2/sdl2.h"
#include "vell/platform/video.h"
#include "vell/window/window.h"
#include "vell/input/events.h"
#include "vell/platform/input_source.h"

namespace {

TEST(SoundDevice, MainThreadPlaysWhileTheDeviceMixes) {
  vt::scoped_env audio{"SDL_AUDIODRIVER", "dummy"};
  vt::reset_app();
  vell_use_sdl2();
  vconfig.headless = 0;
  vconfig.mix_buffer_size = 512;
  vell_config_store_word(vconfig.sound_volume, 256);
  vell_config_store_word(vconfig.music_volume, 256);
  vell_config_store_word(vconfig.mixer_console_mode, 1);
  st::reset_sound_globals();
  vell_sound_init(22050, 1);
  ASSERT_EQ(vell_sound_inited, 1) << "the dummy audio device did not open";

  cart_sound* cart = st::new_cart();
  auto fill = [](cart_sound* c) {
    vell_audio_lock lock;
    for (int n = 0; n < 8; n++) {
      c->sfx[n].speed = 2 + n;
      for (int i = 0; i < 32; i++) st::set_note(c->sfx[n], i, 20 + (i * 3 + n) % 40, (i + n) % 8, 5, i % 8, i % 5 == 4 ? 128 : 0);
    }
    for (int p = 0; p < 4; p++)
      for (int col = 0; col < 4; col++) c->music_channels[p][col] = uint32_t((p + col) % 8);
    c->music_flags[3] = 2;
  };
  fill(cart);
  vell_audio_rec();
  vell_play_mirl6_song(cart, 0, 200);

  const uint32_t start = vell_get_time();
  int step = 0;
  bool destroyed = false;
  while (vell_get_time() - start < 1000) {
    switch (step++ % 9) {
      case 0: vell_play_sfx_ex(&cart->sfx[step % 8], 0, 0, cart, -1); break;
      case 1: vell_stop_sfx(&cart->sfx[(step + 3) % 8]); break;
      case 2: vt::audio_registers[step % 4] = uint32_t(step * 37) & 0xff; break;
      case 3: {
        vell_audio_lock lock;  // the memory map's writes of 0x3200-0x42ff take the lock
        cart->sfx[step % 8].notes[step % 32].pitch = step % 64;
        break;
      }
      case 4: vell_update_music_fading(); break;
      case 5:
        vell_get_mirl6_mixer_state(-1, int(vell_get_time()));
        vell_get_mirl6_channel_sfx(step % 4);
        vell_music_is_playing();
        break;
      case 6: vell_release_looping_mirl6_channel(-1); break;
      case 7:
        if (step % 4 == 0) vell_play_mirl6_song(cart, step % 4, 0);
        break;
      default:
        if (!destroyed && vell_get_time() - start > 600) {
          // A cart destroyed while it plays: its channels stop before its memory goes.
          st::free_cart(cart);
          cart = st::new_cart();
          fill(cart);
          vell_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0);
          destroyed = true;
        }
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  vell_file* rec = vell_audio_end();
  EXPECT_TRUE(destroyed);
  ASSERT_NE(rec, nullptr);
  EXPECT_GT(rec->size, 22050);  // most of a second at 2 bytes a sample
  int peak = 0;
  for (int32_t i = 0; i + 1 < rec->size; i += 2) peak = std::max(peak, std::abs(int(int16_t(rec->data[i] | rec->data[i + 1] << 8))));
  EXPECT_GT(peak, 1000) << "the recording is silent";
  EXPECT_EQ(vell_audio_is_locked, 0);

  // The device stays open for the life of the process: leave it mixing silence.
  vell_stop_all_sounds();
  vmusic_stop(nullptr, 0);
  st::free_cart(cart);
  vell_state.audio_silenced = 1;
  vt::reset_app();
  vell_set_video_ops(nullptr);
  vell_set_window_ops(nullptr);
  vell_set_input_source(nullptr);
}

}  // namespace
