// The sound side of the main loop and shut-down, minimal until the synthesiser and mixer land: the
// nested audio lock with its real count, volume setters, music calls with no music to act on, and
// and nothing of the mixer (its callback's stand-in is in vell/standins.cpp).
#include "vell/sound/audio.h"

#include <cstring>

#include "vell/core/vell.h"
#include "vell/platform/platform.h"

int32_t vell_audio_is_locked = 0;
int32_t vell_sound_inited = 0;

void vell_lock_audio() {
  if (vell_audio_is_locked++ == 0 && vell_platform->lock_audio_device) vell_platform->lock_audio_device();
}

void vell_unlock_audio() {
  if (vell_audio_is_locked <= 0) return;  // unpaired: never below 0
  if (--vell_audio_is_locked == 0 && vell_platform->unlock_audio_device) vell_platform->unlock_audio_device();
}

void vmusic_stop(vmusic*, int32_t) {}

void vell_update_music_fading() {}

void vell_sound_exit() {}

void vell_set_sound_volume(int32_t v) {
  if (vell_sound_inited) vell_config_store_word(vconfig.sound_volume, v);
}

void vell_set_music_volume(int32_t v) { vell_config_store_word(vconfig.music_volume, v); }
