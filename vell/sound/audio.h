// The nested audio lock, the open audio device's close, and the volume setters. The mixer, the
// playback operations and music are declared in mixer.h and playback.h beside this.
#pragma once

#include <cstdint>

extern int32_t vell_audio_is_locked;  // nesting count; main thread only
extern int32_t vell_sound_inited;

void vell_lock_audio();
void vell_unlock_audio();

// RAII guard for one level of the audio lock.
struct vell_audio_lock {
  vell_audio_lock() { vell_lock_audio(); }
  ~vell_audio_lock() { vell_unlock_audio(); }
  vell_audio_lock(const vell_audio_lock&) = delete;
  vell_audio_lock& operator=(const vell_audio_lock&) = delete;
};

// The audio device's thread reads vell_state, vconfig and the channel records: the device is closed
// (its thread joined) before any of them is reset or goes away. The platform that opened it hands
// over how to close it; vell_close_audio_device closes it (once; nothing when none is open). It runs
// when the library starts again and when the process ends, so a run's own end leaves the device open.
void vell_audio_device_opened(void (*close)());
void vell_close_audio_device();

void vell_set_sound_volume(int32_t v);
void vell_set_music_volume(int32_t v);
