// The SDL2 platform's table, and the one call that installs it with the presentation, window
// maker and input source.
#include "vell/sdl2/sdl2.h"

#include "vell/input/events.h"
#include "vell/input/gui.h"
#include "vell/input/keys.h"
#include "vell/input/mouse.h"
#include "vell/lifetime/lifetime.h"
#include "vell/platform/platform.h"
#include "vell/sdl2/sdl2_shared.h"
#include "vell/text/font.h"
#include "vell/window/window.h"

using namespace sdl2_shared;

// Built once during static initialisation by an immediately invoked lambda; any operation not
// assigned below stays null from the value-initialisation of ops.
const vell_platform_ops vell_sdl2_platform = [] {
  vell_platform_ops ops{};
  ops.system_init = vell_system_init;
  ops.gui_init = vell_gui_init;
  ops.keys_init = vell_keys_init;
  ops.text_init = vell_text_init;
  ops.text_exit = vell_text_exit;
  ops.video_init = vell_video_init;
  ops.mouse_init = vell_mouse_init;
  ops.joystick_init = vell_joystick_init;
  ops.handle_system_messages = vell_handle_system_messages;
  ops.process_gui = vell_process_gui;
  ops.get_mouse = vell_get_mouse;
  ops.register_frame_start_for_fps = vell_register_frame_start_for_fps;
  ops.blit_back_page = vell_blit_back_page;
  ops.register_frame_end_for_fps = vell_register_frame_end_for_fps;
  ops.update_window_title = update_sdl_window_title;
  ops.get_windowed = vell_get_windowed;
  ops.get_key_name = key_name;
  ops.video_exit = vell_video_exit;
  ops.joystick_exit = vell_joystick_exit;
  ops.keys_exit = vell_keys_exit;
  ops.gui_exit = vell_gui_exit;
  ops.system_exit = vell_system_exit;
  ops.lock_audio_device = vell_lock_audio_device;
  ops.unlock_audio_device = vell_unlock_audio_device;
  // The scancode viewer gets an 800 by 480, 32-bit screen; the last argument is passed on as
  // given.
  ops.scancode_screen = [] { vell_set_screen(800, 480, 32, 4); };
  ops.scancode_frame = vell_scancode_viewer_frame;
  // Opening the audio device uses the same call that initialises sound, which closes any device
  // still open first.
  ops.open_audio_device = vell_sound_init_plat;
  ops.set_clipboard_text = set_clipboard_text;
  ops.get_clipboard_text = get_clipboard_text;
  ops.has_clipboard_text = has_clipboard_text;
  return ops;
}();

// Installs the platform table, presentation, window maker and input source together. All four are
// static objects that live for the whole program, so storing their addresses is valid.
void vell_use_sdl2() {
  vell_set_platform(&vell_sdl2_platform);
  vell_set_video_ops(&sdl_video);
  vell_set_window_ops(&sdl_window_ops);
  vell_set_input_source(&sdl_source);
}
