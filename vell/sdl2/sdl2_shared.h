// What the SDL2 files of this folder share: the windows with the renderer and its textures, and
// the helpers and tables one file makes for the others. Only this folder includes it.
#pragma once

#include "vell/sdl2/sdl_api.h"

#include <cstdint>

#include "vell/gfx/bitmap.h"
#include "vell/platform/input_source.h"
#include "vell/platform/video.h"
#include "vell/window/window.h"

namespace sdl2_shared {

// The window and its renderer (windows.cpp). The renderer's textures go with it.
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern int32_t sdl_texture_w, sdl_texture_h;
extern SDL_Texture* fps_texture;
extern vell_bitmap* fps_bmp;
// The borderless second window on another display, with its GL context.
extern SDL_Window* sdl_window_display;
extern SDL_GLContext vell_ctx_display;
void destroy_renderer();
// Gives the window the icon in window_icon_bmp (a slot of sdl_window_ops).
void apply_icon();
// The window needs its frame presented again though the frame did not change (present.cpp; set
// by every window event).
extern bool sdl_repaint_due;

// SDL's video subsystem is running (system.cpp).
bool video_running();

// The renderer's report to the log (report.cpp); null: the current renderer.
void print_renderer(const SDL_RendererInfo* given);

// The slots of the platform table and the input source that live in their own files: key names
// (input_source.cpp), the clipboard (clipboard.cpp), the pads (joysticks.cpp).
const char* key_name(int32_t scancode);
void set_clipboard_text(const char* text);
char* get_clipboard_text();
int has_clipboard_text();
int32_t count_joysticks();
int32_t joysticks_open();
void read_joystick(int32_t pad, int32_t* x, int32_t* y, uint32_t* buttons);

// Displays, as the placement maths asks for them (displays.cpp).
int32_t display_count();
extern const vell_display_query sdl_displays;

// The tables vell_use_sdl2 installs (present.cpp, video_start.cpp, input_source.cpp).
extern const vell_video_ops sdl_video;
extern const vell_window_ops sdl_window_ops;
extern const vell_input_source sdl_source;

}  // namespace sdl2_shared
