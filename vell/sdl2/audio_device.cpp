// The SDL2 platform's audio device with its lock.
#include "vell/sdl2/sdl_api.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "vell/core/vell.h"
#include "vell/sdl2/sdl2.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"

namespace {

// The audio device: open, and its lock held by the main thread.
std::atomic<bool> audio_open{false};
bool lock_held = false;

// Joins SDL's audio thread. The lock is let go first: the thread takes it to see that it must end.
void close_device() {
  if (!audio_open) return;
  if (lock_held) SDL_UnlockAudio();
  lock_held = false;
  SDL_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_open = false;
}

}  // namespace

int vell_sound_init_plat(int32_t rate, int32_t channels) {
  if (vconfig.mix_buffer_size <= 0 || vconfig.headless) return 0;
  // A device still open from an earlier start goes first: SDL has only the one.
  vell_close_audio_device();
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  vell_debug("vell_sound_init\n");
  if (started) {
    vell_debug("SDL_INIT_AUDIO ok\n");
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = uint8_t(channels);
    // The mixer's channel buffers hold 4096 samples: never ask the device for more frames.
    want.samples = uint16_t(std::min(vconfig.mix_buffer_size, int32_t(4096)));
    want.callback = vell_mixer_callback;
    want.userdata = nullptr;
    if (SDL_OpenAudio(&want, nullptr) < 0) {
      vell_debug("SDL_OpenAudio failed\n");
      vell_debugf(" %s\n", SDL_GetError());
    } else {
      vell_debug("SDL_OpenAudio ok\n");
      vell_state.audio_rate = want.freq ? want.freq : rate;
      vell_state.audio_channels = want.channels ? want.channels : channels;
      // One line: a message's second line would get no time stamp.
      vell_debugf(" freq:%d channels:%d\n", vell_state.audio_rate, vell_state.audio_channels);
      audio_open = true;
      vell_audio_device_opened(close_device);
      SDL_PauseAudio(0);
      vell_sound_inited = 1;
    }
    const int n = SDL_GetNumAudioDrivers();
    if (n > 0) {
      char line[1024] = "Built-in audio drivers:";
      for (int i = 0; i < n; i++) {
        size_t used = std::strlen(line);
        std::snprintf(line + used, sizeof line - used, " %d %s", i, SDL_GetAudioDriver(i));
      }
      vell_debugf("%s\n", line);
    } else {
      vell_debug("No built-in audio drivers\n");
    }
    const char* current = SDL_GetCurrentAudioDriver();
    vell_debugf("Current audio driver: %s\n", current ? current : "(none)");
  }
  vell_set_sound_volume(vell_config_load_word(vconfig.sound_volume));
  vell_set_music_volume(vell_config_load_word(vconfig.music_volume));
  return 0;
}

int vell_sound_exit_plat() { return 0; }

void vell_lock_audio_device() {
  if (!audio_open) return;
  SDL_LockAudio();
  lock_held = true;
}

void vell_unlock_audio_device() {
  if (!audio_open || !lock_held) return;
  lock_held = false;
  SDL_UnlockAudio();
}

void vell_lock_audio_plat() { vell_lock_audio(); }
void vell_unlock_audio_plat() { vell_unlock_audio(); }
