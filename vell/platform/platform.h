// The platform seam: the steps of start-up, each host frame and shut-down that need a window,
// input devices or a renderer, with the headless default.
#pragma once

#include <cstdint>

// Every platform-facing step the library's lifetime takes goes through this table. The default,
// vell_headless_platform, is the no-window path: it starts nothing, pumps no events (it only
// sleeps the frame's sleep time), presents nothing. The SDL2 layer supplies its own table and
// installs it with vell_set_platform before vell_main; that table honours the headless setting
// itself. A null entry is skipped (a null get_windowed/get_key_name answers as headless does).
struct vell_platform_ops {
  // Start-up, in the order vell_init calls them (all but video and joystick skipped by a console program).
  int (*system_init)();
  int (*gui_init)();
  int (*keys_init)();
  int (*text_init)();
  int (*video_init)();
  int (*mouse_init)();
  int (*joystick_init)();
  // One host frame.
  int (*handle_system_messages)();  // sleep, then the pending platform events; may set vell_quit
  void (*process_gui)();
  void (*get_mouse)(int32_t* x, int32_t* y, int32_t* buttons);
  void (*register_frame_start_for_fps)();
  void (*blit_back_page)();
  void (*register_frame_end_for_fps)();
  // Window state and key names.
  void (*update_window_title)(const char* text);
  int (*get_windowed)();
  const char* (*get_key_name)(int32_t scancode);  // "?" or empty when the platform has no name
  // Shut-down, in order.
  int (*video_exit)();
  int (*joystick_exit)();
  int (*text_exit)();
  int (*keys_exit)();
  int (*gui_exit)();
  int (*system_exit)();
  // The platform's audio device lock, taken when the nesting count leaves 0 and released when it
  // returns to 0 (vell_lock_audio / vell_unlock_audio in vell/sound/audio.h keep the count).
  void (*lock_audio_device)();
  void (*unlock_audio_device)();
  // The scancode viewer's window (800x480, 32-bit) and one of its frames; without them the
  // viewer prints its list and ends.
  void (*scancode_screen)();
  void (*scancode_frame)();
  // Opens the audio device with the mixer's callback (vell_sound_init); 0 when it opened or was
  // not wanted. Null: no device, the mixer is only driven by hand (offline renders).
  int (*open_audio_device)(int32_t rate, int32_t channels);
  // The system clipboard. Null entries: there is none (nothing is kept, it reads empty).
  void (*set_clipboard_text)(const char* text);
  char* (*get_clipboard_text)();  // a new text from vell_malloc, freed by the caller; null: none
  int (*has_clipboard_text)();
};

extern const vell_platform_ops vell_headless_platform;
extern const vell_platform_ops* vell_platform;
// NULL restores the headless table.
void vell_set_platform(const vell_platform_ops* ops);

// The platform's name of a scancode in capitals (a library-owned text the next call replaces);
// "?" when it has none.
const char* vell_get_key_name(int32_t scancode);
