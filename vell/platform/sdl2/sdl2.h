// The SDL2 platform: the window and renderer, presentation, the real input source, displays,
// joysticks and controller mappings, the audio device, the clipboard, key names and the fatal
// error exit. Declarations only: SDL's own headers stay inside vell/platform/sdl2/.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

// Installs the SDL2 platform table, presentation, window maker and input source. The process
// entry calls it before vell_main.
void vell_use_sdl2();
extern const vell_platform_ops vell_sdl2_platform;

// ---------------------------------------------------------------------------------------------
// Start-up, window and renderer.
int vell_system_init();
int vell_system_exit();
int vell_set_screen_plat(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t depth, int32_t flags);
int vell_set_screen_software(int32_t ww, int32_t wh, int32_t depth, int32_t flags);
void vell_set_window_icon(vell_bitmap* bitmap);
void update_sdl_window_title(const char* text);
int vell_is_app_active();
int32_t vell_num_video_displays();
int32_t vell_choose_display(const char* name, int32_t width, int32_t height);
int vell_open_display(int32_t display, int32_t width, int32_t height);
// Whether a window exists, its position and size (0s without one), its title.
int vell_sdl2_window_geometry(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
const char* vell_sdl2_window_title();
// 1 when the window was made without a renderer (presentation into the window surface).
int vell_sdl2_has_renderer();
// The platform report at start-up (video and render drivers, displays and their modes).
void log_system_info();

// Key names and errors.
const char* vell_get_key_name(int32_t scancode);
void checkSDLError();
[[noreturn]] void vell_fatal_error(const char* message);

// ---------------------------------------------------------------------------------------------
// Joysticks and controller mappings.
int vell_joystick_init();
int vell_joystick_exit();
void add_sdl_controllers();
void connect_joystick(int32_t index);
int32_t vell_count_joysticks();
// Slots holding an open controller or joystick (0 before init and headless): a device in no slot
// always reads at rest.
int32_t vell_joysticks_open();
int32_t vell_count_joystick_buttons(int32_t pad);
void vell_get_joystick_axes(int32_t pad, int32_t axis_a, int32_t axis_b, int32_t* a, int32_t* b);
void vell_get_joystick(int32_t pad, int32_t* x, int32_t* y, uint32_t* buttons);
void debug_metacon_state();
void repack_metacon();
// The slot of the pad with this instance id, closed and cleared; -1 when no slot holds it.
int32_t vell_disconnect_joystick(int32_t instance_id);
extern int32_t vell_joystick_inited;

// ---------------------------------------------------------------------------------------------
// Audio device. It plays what vell_mixer_callback (vell/audio.h) fills.
int vell_sound_init_plat(int32_t rate, int32_t channels);
int vell_sound_exit_plat();
void vell_lock_audio_plat();
void vell_unlock_audio_plat();
// The device's own lock, which the nesting count in vell/audio.cpp takes at 0 -> 1 and releases at 1 -> 0.
void vell_lock_audio_device();
void vell_unlock_audio_device();

// ---------------------------------------------------------------------------------------------
// Clipboard.
void vell_set_clipboard_text(const char* text);
int vell_set_clipboard_text_preemptive(const char* text);
// A new text from vell_malloc (the caller frees it), empty when the clipboard holds none.
char* vell_get_clipboard_text();
int vell_has_clipboard_text();
int vell_load_clipboard_from_file(const char* path);
int vell_save_clipboard_to_file(const char* path);
