// The SDL2 platform's video start and stop: the desktop size, and everything made for the windows
// released.
#include "vell/sdl2/sdl2.h"

#include "vell/sdl2/sdl2_shared.h"

using namespace sdl2_shared;

namespace {

int video_init_plat() {
  SDL_DisplayMode m;
  if (video_running() && SDL_GetDesktopDisplayMode(0, &m) == 0) {
    desktop_w = m.w;
    desktop_h = m.h;
  } else {
    desktop_w = desktop_h = 0;
  }
  return 0;
}

void video_exit_plat() {
  vell_destroy_bitmap(fps_bmp);
  fps_bmp = nullptr;
  destroy_renderer();
  if (sdl_window) SDL_DestroyWindow(sdl_window);
  sdl_window = nullptr;
  if (vell_ctx_display) SDL_GL_DeleteContext(vell_ctx_display);
  vell_ctx_display = nullptr;
  if (sdl_window_display) SDL_DestroyWindow(sdl_window_display);
  sdl_window_display = nullptr;
}

}  // namespace

namespace sdl2_shared {

const vell_window_ops sdl_window_ops = {video_init_plat, video_exit_plat, vell_set_screen_plat, apply_icon};

}  // namespace sdl2_shared
