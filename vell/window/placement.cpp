// Window placement: where and how big the next window is on which display, and its flags.
#include <cstring>

#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/window/window.h"

// Turns the display settings and what the platform reports about its displays into the next
// window's position, size and flags. vell_place_window starts from the configured position,
// offsets it onto the chosen display, then swaps in the remembered windowed geometry or the
// desktop size, sharing desktop_w/h and the last_win_* record with the window code.
// vell_choose_display_in picks a display offering a given mode.
uint32_t vell_window_flags(int32_t fullscreen, int32_t fullscreen_method, int32_t frameless) {
  if (!fullscreen) return VELL_WINDOW_SHOWN | VELL_WINDOW_RESIZABLE | (frameless ? uint32_t(VELL_WINDOW_BORDERLESS) : 0u);
  // Method 0 gives a maximised borderless window that grabs input, 2 asks for exclusive full
  // screen, and any other value asks for full screen at desktop size.
  switch (fullscreen_method) {
    case 0: return VELL_WINDOW_SHOWN | VELL_WINDOW_BORDERLESS | VELL_WINDOW_MAXIMIZED | VELL_WINDOW_INPUT_GRABBED;
    case 2: return VELL_WINDOW_FULLSCREEN;
    default: return VELL_WINDOW_FULLSCREEN_DESKTOP;
  }
}

vell_window_placement vell_place_window(int32_t ww, int32_t wh, const vell_display_query& q,
                                        const vell_rect32* current) {
  const bool fullscreen = vell_screen_mode != 0;
  int32_t x = vconfig.window_position[0] == -1 ? VELL_WINDOWPOS_UNDEFINED : vconfig.window_position[0];
  int32_t y = vconfig.window_position[1] == -1 ? VELL_WINDOWPOS_UNDEFINED : vconfig.window_position[1];
  if (fullscreen) x = y = 0;

  int32_t d = vconfig.display;
  // Display -1 follows the display of the existing window, when there is one.
  if (d == -1 && current && q.window_display) d = q.window_display();
  const int32_t displays = q.count ? q.count() : 0;
  vell_rect32 b{};
  // Offsets apply only when the display index is in range and its bounds are known; an undefined
  // position then becomes 0.
  if (d >= 0 && d < displays && q.bounds && q.bounds(d, &b) == 0) {
    if (x == VELL_WINDOWPOS_UNDEFINED) x = 0;
    if (y == VELL_WINDOWPOS_UNDEFINED) y = 0;
    vell_debugf("adding display boundary offset: %d %d (%d %d)\n", b.x, b.y, b.w, b.h);
    // The position settings are unchecked: far offsets saturate rather than wrap.
    auto offset = [](int32_t at, int64_t by) { return vell_clamp_int32(at + by); };
    if (!fullscreen) {
      // The window is centred on the display: bounds x 1920, width 1920 and a 640-wide window give
      // 1920 + 640 = 2560, plus the configured x.
      x = offset(x, b.x + (int64_t(b.w) - ww) / 2);
      y = offset(y, b.y + (int64_t(b.h) - wh) / 2);
    } else {
      x = offset(x, b.x);
      y = offset(y, b.y);
      int32_t mw = 0, mh = 0;
      if (q.current_mode && q.current_mode(d, &mw, &mh) == 0) {
        desktop_w = mw;
        desktop_h = mh;
        vell_debugf("fullscreen; updated desktop of display %d to %d %d\n", d, mw, mh);
      }
    }
  }

  vell_window_placement p{x, y, ww, wh, 0, fullscreen ? 1 : 0};
  if (!fullscreen) {
    if (last_win_x != VELL_WINDOWPOS_UNDEFINED) {
      p.x = last_win_x;
      p.y = last_win_y;
      p.w = last_win_w >= 1 ? last_win_w : ww;
      p.h = last_win_h >= 1 ? last_win_h : wh;
    }
  } else {
    p.w = desktop_w;
    p.h = desktop_h;
    vell_debugf("setting fullscreen window size to %d %d\n", p.w, p.h);
    // Only the switch from windowed to full screen records the window, so repeated full-screen
    // placements keep the windowed geometry.
    if (current && !last_fullscreen) {
      last_win_x = current->x;
      last_win_y = current->y;
      last_win_w = current->w;
      last_win_h = current->h;
    }
  }
  last_fullscreen = fullscreen ? 1 : 0;
  p.flags = vell_window_flags(p.fullscreen, vconfig.fullscreen_method, vconfig.frameless);
  return p;
}

int32_t vell_choose_display_in(const vell_display_query& q, const char* name, int32_t width, int32_t height) {
  const int32_t n = q.count ? q.count() : 0;
  // Fewer than two displays give -1; a positive ext_display setting is returned as it is.
  if (n < 2) return -1;
  if (vconfig.ext_display > 0) return vconfig.ext_display;
  auto offers = [&](int32_t d) { return q.has_mode && q.has_mode(d, width, height); };
  if (name && name[0]) {
    char wanted[256];
    vell_copy_text(wanted, sizeof wanted, name);
    vell_lowercase(wanted);
    const bool looking = std::strcmp(wanted, "looking") == 0;
    // The search runs from the highest index down, so later displays win; "looking" also matches
    // names holding lkg, holoplay or generic pnp monitor.
    for (int32_t d = n - 1; d >= 0; d--) {
      if (!offers(d)) continue;
      char display_name[256] = "";
      if (q.name && q.name(d)) vell_copy_text(display_name, sizeof display_name, q.name(d));
      vell_lowercase(display_name);
      if (looking && std::strstr(display_name, "lkg")) return d;
      if (std::strstr(display_name, wanted)) return d;
      if (looking && (std::strstr(display_name, "holoplay") || std::strstr(display_name, "generic pnp monitor")))
        return d;
    }
  }
  for (int32_t d = n - 1; d >= 0; d--)
    if (offers(d)) return d;
  return -1;
}
