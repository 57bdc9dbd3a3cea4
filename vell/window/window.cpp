// Screen set-up and full-screen state, the icon, whether the program counts as active and the back
// page's way to the window: everything of the window that needs no SDL. The SDL2 layer installs the
// window maker (vell_set_window_ops); the rest of the window room has files of its own beside this one.
#include "vell/window/window.h"

#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/platform/input_source.h"

// Keeps the library's screen state and routes window work through a table of platform functions
// installed with vell_set_window_ops. vell_video_init runs before vell_set_screen, which sizes the
// back page and the window; the toggles flip vell_screen_mode and remake the window from the
// stored window size and page. vell_video_exit frees the back page, cursor and presentation copies
// before the platform shuts down.
int32_t vell_screen_mode = 1;
int32_t desktop_w = 0, desktop_h = 0;
int32_t last_win_x = VELL_WINDOWPOS_UNDEFINED, last_win_y = VELL_WINDOWPOS_UNDEFINED;
int32_t last_win_w = 0, last_win_h = 0;
int32_t last_fullscreen = 0;
int32_t vell_system_active = 1;
int32_t vell_video_inited = 0;
vell_bitmap* window_icon_bmp = nullptr;

namespace {

// All members are null: every call through window_ops checks its pointer first, so without a
// platform layer no window is made.
const vell_window_ops no_window{};
const vell_window_ops* window_ops = &no_window;

// Headless and framebuffer modes make no window.
bool video_off() { return vconfig.headless || vconfig.framebuffer; }

}  // namespace

void vell_set_window_ops(const vell_window_ops* ops) { window_ops = ops ? ops : &no_window; }

// ---------------------------------------------------------------------------------------------
// Start-up and screen set-up.

int vell_video_init() {
  // A second call does nothing until vell_video_exit resets the flag.
  if (vell_video_inited) return 0;
  vell_gfx_init();
  // The palette starts as a grey ramp, with entry i holding (i, i, i).
  if (vell_palette)
    for (int i = 0; i < 256; i++) vell_palette->entry[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  if (!vconfig.headless && window_ops->video_init_plat) window_ops->video_init_plat();
  vell_video_inited = 1;
  return 0;
}

int vell_video_exit() {
  if (!vell_video_inited) return 0;
  vell_destroy_bitmap(vell_back_page);
  vell_back_page = nullptr;
  vell_mouse_release();
  vell_release_presentation_bitmaps();
  if (!vconfig.headless && window_ops->video_exit_plat) window_ops->video_exit_plat();
  vell_gfx_exit();
  vell_video_inited = 0;
  return 0;
}

void vell_set_window_size(int32_t w, int32_t h) {
  vconfig.window_size[0] = w;
  vconfig.window_size[1] = h;
  vell_state.window_size_set = 1;
}

int vell_set_screen(int32_t width, int32_t height, int32_t depth, int32_t flags) {
  vell_debugf("vell_set_screen %d %d %d %x\n", width, height, depth, unsigned(flags));
  // A zero width or height takes the desktop size, which placement fills in only in full screen.
  if (width == 0 || height == 0) {
    width = desktop_w;
    height = desktop_h;
    vell_debugf("retrieving desktop resolution: %d %d\n", width, height);
  }
  int32_t ww, wh;
  if (vell_state.window_size_set == 1) {
    ww = vconfig.window_size[0];
    wh = vconfig.window_size[1];
    // A stored window size under 32 on either side resets to 640x540 and is written back.
    if (ww < 32 || wh < 32) {
      ww = 640;
      wh = 540;
      vconfig.window_size[0] = ww;
      vconfig.window_size[1] = wh;
    }
    vell_debugf(" window size: %d %d\n", ww, wh);
  } else {
    ww = width;
    wh = height;
    vconfig.window_size[0] = ww;
    vconfig.window_size[1] = wh;
  }
  // Flag 0x100 defers to the windowed setting; otherwise bit 4 selects windowed and bit 8 full
  // screen, and with both set bit 8 wins.
  if (flags & 0x100) {
    if (vconfig.windowed) vell_screen_mode = 0;
  } else {
    if (flags & 4) vell_screen_mode = 0;
    if (flags & 8) vell_screen_mode = 1;
  }
  // This is reached when the desktop size is still 0, giving a 384x216 page and window.
  if (vell_state.window_size_set != 1 && (width == 0 || height == 0)) {
    width = ww = 384;
    height = wh = 216;
  }
  // The page keeps its content only when nothing about it changes.
  if (!vell_back_page || vell_back_page->width != width || vell_back_page->height != height ||
      vell_back_page->depth != depth) {
    vell_destroy_bitmap(vell_back_page);
    vell_back_page = vell_create_bitmap(width, height, depth);  // made zeroed
  }
  // The back page is made even without a window, so headless drawing still has a target.
  if (!video_off() && window_ops->set_screen_plat) window_ops->set_screen_plat(ww, wh, width, height, depth, flags);
  vell_set_screen_record(ww, wh, depth);
  vell_debugf(" desktop size: %d %d\n", desktop_w, desktop_h);
  vell_debug("ok\n");
  return 0;
}

namespace {

void remake_window() {
  // Without a back page there is no size to remake the window from.
  if (!vell_back_page || !window_ops->set_screen_plat) return;
  window_ops->set_screen_plat(vconfig.window_size[0], vconfig.window_size[1], vell_back_page->width,
                              vell_back_page->height, vell_screen->depth, 0);
}

}  // namespace

void vell_toggle_fullscreen() {
  if (video_off()) return;
  vell_screen_mode = !vell_screen_mode;
  remake_window();
}

void vell_set_windowed(int32_t windowed) {
  if (video_off()) return;
  vell_screen_mode = windowed ? 0 : 1;
  remake_window();
}

int vell_get_windowed() { return vell_screen_mode ? 0 : 1; }
int32_t vell_get_desktop_width() { return desktop_w; }
int32_t vell_get_desktop_height() { return desktop_h; }
// In full screen the window is reported at desktop size.
int32_t vell_get_window_width() { return vell_screen_mode ? desktop_w : vell_screen->width; }
int32_t vell_get_window_height() { return vell_screen_mode ? desktop_h : vell_screen->height; }
// Returns the headless setting itself, so headless runs report a nonzero result.
int vell_flip_screen() { return vconfig.headless ? vconfig.headless : 0; }

void vell_set_window_icon(vell_bitmap* bitmap) {
  if (!bitmap || bitmap->depth != 32) return;
  window_icon_bmp = bitmap;
  if (window_ops->apply_icon) window_ops->apply_icon();
}

int vell_is_app_active() {
  // Framebuffer mode and the system-active flag count as active before the input source is asked
  // for focus.
  if (vconfig.framebuffer || vell_system_active) return 1;
  const vell_input_source* source = vell_input();
  return source->has_focus && source->has_focus() ? 1 : 0;
}

void vell_blit_back_page() {
  if (vell_back_page) vell_blit(vell_back_page, vell_screen, 0, 0, 0, 0, vell_screen->width, vell_screen->height);
}
