// The mixer's cost: 8 busy channels (4 sound effects with effects, filters and custom instruments,
// 4 music columns) mixed through vell_mixer_callback_0 in 1024-sample buffers for 60 s of audio at
// 22050 Hz. Prints the CPU time as a percentage of the audio's real time, beside a loop in the same
// run that only knee-mixes 8 int16 buffers of the same length (the floor any mixer pays).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "vell/core/mem.h"
#include "vell/core/numeric.h"
#include "vell/core/vell.h"
#include "vell/sound/playback.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

cart_sound* busy_cart() {
  auto* cart = static_cast<cart_sound*>(vell_calloc(int32_t(sizeof(cart_sound))));
  for (int n = 0; n < 64; n++) {
    sfx_record& s = cart->sfx[n];
    s.speed = 4 + n % 9;
    s.filters = (n % 8) << 1 | ((n % 27) << 3);
    s.loop_start = n < 8 ? 0 : 8;
    s.loop_end = n < 8 ? 0 : 24;
    for (int i = 0; i < 32; i++)
      s.notes[i] = {20 + (i * 7 + n) % 40, (i + n) % 8, 3 + i % 5, (i + n) % 8, n >= 8 && i % 3 == 0 ? 128 : 0};
  }
  cart->sfx[1].loop_start = 128;  // a waveform instrument among the custom ones
  for (int p = 0; p < 64; p++)
    for (int c = 0; c < 4; c++) cart->music_channels[p][c] = uint32_t(8 + (p + c * 5) % 50);
  cart->music_flags[63] = 2;
  return cart;
}

}  // namespace

int main() {
  vconfig.headless = 0;
  vell_config_store_word(vconfig.sound_volume, 256);
  vell_config_store_word(vconfig.music_volume, 256);
  vell_config_store_word(vconfig.mixer_console_mode, 1);
  vell_sound_init(22050, 1);
  vell_state.requested_audio_rate = 22050;
  vell_state.requested_audio_channels = 1;
  vell_random_set_seeds(1, 2);
  cart_sound* cart = busy_cart();
  vell_play_mirl6_song(cart, 0, 0);

  constexpr int rate = 22050, buffer = 1024, seconds = 60;
  const int buffers = rate * seconds / buffer;
  std::vector<int16_t> out(buffer);
  long sounding = 0;
  const double t0 = cpu_seconds();
  for (int b = 0; b < buffers; b++) {
    for (int c = 0; c < 4; c++)
      if (!ms0[c].sfx) vell_play_sfx_ex(&cart->sfx[8 + (b * 4 + c) % 56], 0, 0, cart, c);
    vell_mixer_callback_0(nullptr, out.data(), buffer * 2);
    for (int c = 0; c < 8; c++) sounding += ms0[c].sfx != nullptr;
  }
  const double mixer = cpu_seconds() - t0;

  // The floor: 8 buffers knee-mixed pairwise, the same number of times.
  std::vector<std::vector<int16_t>> bufs(8, std::vector<int16_t>(buffer));
  for (int k = 0; k < 8; k++)
    for (int i = 0; i < buffer; i++) bufs[k][i] = int16_t((i * (k + 3) * 97) % 20000 - 10000);
  long check = 0;
  const double t1 = cpu_seconds();
  for (int b = 0; b < buffers; b++) {
    for (int s = 2; s <= 8; s *= 2)
      for (int j = 0; j < 8; j += s) mix_down(bufs[j].data(), bufs[j + s / 2].data(), buffer);
    check += bufs[0][b % buffer];
    bufs[0][0] = int16_t(b);
  }
  const double knee = cpu_seconds() - t1;

  std::printf("sound_bench: %d s of audio in %d buffers of %d samples, %.1f of 8 channels sounding on average\n",
              seconds, buffers, buffer, double(sounding) / buffers);
  std::printf("mixer:      %.3f s CPU = %.3f %% of real time (target <= 0.5 %%)\n", mixer, 100.0 * mixer / seconds);
  std::printf("knee floor: %.3f s CPU = %.4f %% of real time (8 buffers mixed, checksum %ld)\n", knee,
              100.0 * knee / seconds, check);
  vell_stop_all_sounds();
  vell_free(cart);
  return 0;
}
