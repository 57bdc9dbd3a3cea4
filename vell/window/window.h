// The window's state and the platform-free half of the window and presentation: screen set-up,
// full-screen toggling, the icon, the cursor's picture, window placement on a display, the
// destination rectangle, the pixel-perfect and pre-blit decisions, the frame counter and the pixel
// conversions of presentation (one file each in this folder). The SDL2 layer
// (vell/sdl2/windows.cpp) makes the window from what these decide.
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

constexpr int32_t VELL_WINDOWPOS_UNDEFINED = 0x1FFF0000;

// SDL's window flags, as the window table uses them.
enum : uint32_t {
  VELL_WINDOW_FULLSCREEN = 0x1,
  VELL_WINDOW_SHOWN = 0x4,
  VELL_WINDOW_BORDERLESS = 0x10,
  VELL_WINDOW_RESIZABLE = 0x20,
  VELL_WINDOW_MAXIMIZED = 0x80,
  VELL_WINDOW_INPUT_GRABBED = 0x100,
  VELL_WINDOW_FULLSCREEN_DESKTOP = 0x1001,
};

extern int32_t vell_screen_mode;  // 0 windowed, 1 full screen (the start value)
extern int32_t desktop_w, desktop_h;
// Windowed geometry remembered on leaving windowed mode (last_win_x undefined: none).
extern int32_t last_win_x, last_win_y, last_win_w, last_win_h;
extern int32_t last_fullscreen;
extern int32_t vell_system_active;  // the program counts as in the foreground
extern int32_t vell_video_inited;
extern vell_bitmap* window_icon_bmp;  // not owned

struct vell_rect32 {
  int32_t x, y, w, h;
};

// ---------------------------------------------------------------------------------------------
// Screen set-up (the library's side; the window itself is made by the platform).
int vell_video_init();
int vell_video_exit();
int vell_set_screen(int32_t width, int32_t height, int32_t depth, int32_t flags);
void vell_set_window_size(int32_t w, int32_t h);
void vell_toggle_fullscreen();
void vell_set_windowed(int32_t windowed);
int vell_get_windowed();
int32_t vell_get_desktop_width();
int32_t vell_get_desktop_height();
int32_t vell_get_window_width();
int32_t vell_get_window_height();
int vell_flip_screen();
// Ignored unless the bitmap is 32-bit; kept (not owned) and given to every window made from now on.
void vell_set_window_icon(vell_bitmap* bitmap);
// 1 in framebuffer mode, while the program counts as in the foreground, or while the window (or
// the second one) has the keyboard focus.
int vell_is_app_active();
// Hands the back page to vell_blit with vell_screen as destination (once per drawn host frame).
void vell_blit_back_page();

// The platform's window maker and its video start/stop (the SDL2 layer installs them; without,
// no window is made).
struct vell_window_ops {
  int (*video_init_plat)();
  void (*video_exit_plat)();
  int (*set_screen_plat)(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t depth, int32_t flags);
  void (*apply_icon)();  // gives the window, when there is one, the icon in window_icon_bmp
};
void vell_set_window_ops(const vell_window_ops* ops);

// ---------------------------------------------------------------------------------------------
// The cursor's picture: the library's 33x33 crosshair or one the program sets, drawn with its
// focus on the pointer (vell_draw_mouse_cursor, vell/input/mouse.h).
extern vell_bitmap* vell_mouse_bmp;          // the crosshair, owned
extern vell_bitmap* vell_current_mouse_bmp;  // the picture drawn, not owned
extern int32_t vell_mouse_focus_x, vell_mouse_focus_y;
extern int32_t mouse_visible;
vell_bitmap* vell_create_mouse_bmp();
void vell_set_mouse_bmp(vell_bitmap* bitmap);
void vell_set_mouse_focus(int32_t x, int32_t y);
void vell_show_mouse();
void vell_hide_mouse();
// Destroys the crosshair (video shut-down).
void vell_mouse_release();

// ---------------------------------------------------------------------------------------------
// Placement. What the platform knows about its displays.
struct vell_display_query {
  int32_t (*count)();
  int (*bounds)(int32_t display, vell_rect32* out);                      // 0 on success
  int (*current_mode)(int32_t display, int32_t* w, int32_t* h);          // 0 on success
  int32_t (*window_display)();                                           // -1 without a window
  const char* (*name)(int32_t display);                                  // null when unknown
  int (*has_mode)(int32_t display, int32_t w, int32_t h);                // 1 when offered
};

struct vell_window_placement {
  int32_t x, y, w, h;
  uint32_t flags;
  int32_t fullscreen;
};

// Where and how big the next window is, for the mode in vell_screen_mode: the position settings,
// the chosen display (centred on it when windowed), the remembered windowed geometry and the
// desktop size in full screen. `current` is the existing window's geometry (null: none) and is
// remembered when it leaves windowed mode. Updates desktop_w/h, last_win_*, last_fullscreen.
vell_window_placement vell_place_window(int32_t ww, int32_t wh, const vell_display_query& q,
                                        const vell_rect32* current);
uint32_t vell_window_flags(int32_t fullscreen, int32_t fullscreen_method, int32_t frameless);
// A display offering width x height, preferring one whose name holds `name`; -1 when none.
int32_t vell_choose_display_in(const vell_display_query& q, const char* name, int32_t width, int32_t height);

// ---------------------------------------------------------------------------------------------
// Presentation maths.
// The frame's place in a ww x wh window for a pw x ph page. draw_rect (x, y, w, h) wins when its
// w and h are positive.
vell_rect32 vell_compute_dest_rect(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t pixel_perfect,
                                   int32_t keep_aspect, const int32_t draw_rect[4]);
// The automatic rule (setting -1): integer scaling when the window holds the page windowed, or
// when the largest integer multiple fills 90 % of the constraining side.
int32_t vell_decide_pixel_perfect(int32_t setting, int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t windowed);
// Factor of the pre-enlarged copy for a page in a window (vell_screen) of sw x sh.
int32_t vell_decide_preblit_scale(int32_t setting, int32_t sw, int32_t sh, int32_t pw, int32_t ph);

// The live versions: the window through the input source, the back page, the settings.
void get_dest_rect(int32_t rect[4]);
int32_t vell_get_pixel_perfect_plat();
int32_t vell_pixel_perfect_now();  // 1 with software_blit or framebuffer, else the rule above
int32_t vell_preblit_scale_now();

// 8-bit frame to 0xFFRRGGBB through the current palette, into a w x h 32-bit bitmap kept here
// (bmp32); returns it (null without memory).
extern vell_bitmap* bmp32;
extern uint32_t emucol[256];
vell_bitmap* vell_frame_to_32(const vell_bitmap* frame);
void calculate_emucol(uint32_t* table, int32_t divisor);
void blit_from_8_to_32(const vell_bitmap* bitmap, uint32_t* out, int32_t sx, int32_t sy, int32_t, int32_t, int32_t w,
                       int32_t h, int32_t pitch);
// The software path's scaling: the frame (32-bit) drawn into a surface of sw x sh words
// (pitch in bytes) at the rectangle, nearest source pixel, the surface cleared first.
void vell_scale_into_surface(const vell_bitmap* frame, uint8_t* surface, int32_t sw, int32_t sh, int32_t pitch,
                             const vell_rect32& rect);
// Releases bmp32 and the pre-enlarged copy.
void vell_release_presentation_bitmaps();

// ---------------------------------------------------------------------------------------------
// Frames per second (16.16, from the last frame's length).
extern int32_t smoothed_fps;
extern uint32_t frame_start_t;
void vell_register_frame_start_for_fps();
void vell_register_frame_end_for_fps();
int32_t vell_get_fps();
