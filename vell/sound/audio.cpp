// The nested audio lock and the volume setters. The mixer, playback and music are in vell/sound/.
#include "vell/sound/audio.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "vell/core/vell.h"
#include "vell/platform/platform.h"

int32_t vell_audio_is_locked = 0;
int32_t vell_sound_inited = 0;

namespace {

void (*close_open_device)() = nullptr;

}  // namespace

void vell_audio_device_opened(void (*close)()) {
  close_open_device = close;
  // Handlers run before the statics made earlier are destroyed, so the thread is gone first.
  static const bool at_exit = std::atexit(vell_close_audio_device) == 0;
  (void)at_exit;
}

void vell_close_audio_device() {
  auto close = std::exchange(close_open_device, nullptr);
  if (!close) return;
  close();
  vell_sound_inited = 0;
}

void vell_lock_audio() {
  if (vell_audio_is_locked++ == 0 && vell_platform->lock_audio_device) vell_platform->lock_audio_device();
}

void vell_unlock_audio() {
  if (vell_audio_is_locked <= 0) return;  // unpaired: never below 0
  if (--vell_audio_is_locked == 0 && vell_platform->unlock_audio_device) vell_platform->unlock_audio_device();
}

void vell_set_sound_volume(int32_t v) {
  if (vell_sound_inited) vell_config_store_word(vconfig.sound_volume, std::clamp(v, 0, 256));
}

void vell_set_music_volume(int32_t v) { vell_config_store_word(vconfig.music_volume, std::clamp(v, 0, 256)); }
