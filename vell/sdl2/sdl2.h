// The SDL2 platform: the window and renderer, presentation, the real input source, displays,
// joysticks and controller mappings, the audio device, the clipboard, key names and the fatal
// error exit. Everything else reaches it through the tables vell_use_sdl2 installs; only the
// process entry (and the backend's own tests) include this. SDL's own headers stay inside
// vell/sdl2/.
#pragma once

#include <cstdint>

struct vell_platform_ops;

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
void update_sdl_window_title(const char* text);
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

// Errors.
void checkSDLError();
[[noreturn]] void vell_fatal_error(const char* message);

// ---------------------------------------------------------------------------------------------
// Joysticks and controller mappings (read through the input source, vell/platform/input_source.h).
int vell_joystick_init();
int vell_joystick_exit();
void add_sdl_controllers();
void connect_joystick(int32_t index);
int32_t vell_count_joystick_buttons(int32_t pad);
void vell_get_joystick_axes(int32_t pad, int32_t axis_a, int32_t axis_b, int32_t* a, int32_t* b);
void debug_metacon_state();
void repack_metacon();
// The slot of the pad with this instance id, closed and cleared; -1 when no slot holds it.
int32_t vell_disconnect_joystick(int32_t instance_id);
extern int32_t vell_joystick_inited;

// ---------------------------------------------------------------------------------------------
// Audio device. It plays what vell_mixer_callback (vell/sound/mixer.h) fills.
int vell_sound_init_plat(int32_t rate, int32_t channels);
int vell_sound_exit_plat();
void vell_lock_audio_plat();
void vell_unlock_audio_plat();
// The device's own lock, which the nesting count in vell/sound/audio.cpp takes at 0 -> 1 and
// releases at 1 -> 0.
void vell_lock_audio_device();
void vell_unlock_audio_device();
