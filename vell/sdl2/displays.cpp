// The SDL2 platform's displays: what the placement maths asks of them, and the choice of one.
#include "vell/sdl2/sdl2.h"

#include "vell/sdl2/sdl2_shared.h"

namespace sdl2_shared {

// Counts displays only while video is running; a negative SDL count (an error) becomes 0, so
// callers see no displays rather than a failure code.
int32_t display_count() {
  int n = video_running() ? SDL_GetNumVideoDisplays() : 0;
  return n > 0 ? n : 0;
}

}  // namespace sdl2_shared

using namespace sdl2_shared;

namespace {

// Fills out with the display's bounds in desktop coordinates and returns 0; on an SDL failure,
// such as an index past the count, it returns -1 and leaves out untouched.
int display_bounds(int32_t d, vell_rect32* out) {
  SDL_Rect r;
  if (SDL_GetDisplayBounds(d, &r) != 0) return -1;
  *out = {r.x, r.y, r.w, r.h};
  return 0;
}

int display_current_mode(int32_t d, int32_t* w, int32_t* h) {
  SDL_DisplayMode m;
  if (SDL_GetCurrentDisplayMode(d, &m) != 0) return -1;
  *w = m.w;
  *h = m.h;
  return 0;
}

int32_t window_display() { return sdl_window ? SDL_GetWindowDisplayIndex(sdl_window) : -1; }

const char* display_name(int32_t d) { return SDL_GetDisplayName(d); }

// Returns 1 when any mode the display lists is exactly w by h, whatever its refresh rate or pixel
// format; a negative mode count skips the loop and gives 0.
int display_has_mode(int32_t d, int32_t w, int32_t h) {
  const int n = SDL_GetNumDisplayModes(d);
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(d, i, &m) == 0 && m.w == w && m.h == h) return 1;
  }
  return 0;
}

}  // namespace

namespace sdl2_shared {

// The six queries, in the order vell_display_query declares them, that vell_choose_display_in uses
// to pick a display.
const vell_display_query sdl_displays = {display_count,  display_bounds, display_current_mode,
                                         window_display, display_name,   display_has_mode};

}  // namespace sdl2_shared

int32_t vell_num_video_displays() { return display_count(); }

int32_t vell_choose_display(const char* name, int32_t width, int32_t height) {
  return vell_choose_display_in(sdl_displays, name, width, height);
}
