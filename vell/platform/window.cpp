// Screen set-up, full-screen state, window placement, the destination rectangle and scaling
// decisions, the frame counter and presentation's pixel conversions: everything of the window
// that needs no SDL. The SDL2 layer installs the window maker (vell_set_window_ops).
#include "vell/platform/window.h"

#include <algorithm>
#include <cstring>

#include "vell/gfx/blit.h"
#include "vell/input/events.h"
#include "vell/input/mouse.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/platform/clock.h"
#include "vell/platform/video.h"

// 1 means full screen and 0 windowed, as vell_get_windowed reads it; start-up assumes full screen.
int32_t vell_screen_mode = 1;
int32_t desktop_w = 0, desktop_h = 0;
// The last windowed rectangle, saved when going full screen so that going back restores it;
// UNDEFINED means nothing is saved yet.
int32_t last_win_x = VELL_WINDOWPOS_UNDEFINED, last_win_y = VELL_WINDOWPOS_UNDEFINED;
int32_t last_win_w = 0, last_win_h = 0;
int32_t last_fullscreen = 0;
int32_t vell_system_active = 1;
int32_t vell_video_inited = 0;
vell_bitmap* window_icon_bmp = nullptr;

vell_bitmap* bmp32 = nullptr;
// Palette index to opaque 32-bit colour (0xFF in the top byte), filled by calculate_emucol and
// read by both 8-to-32 conversions.
uint32_t emucol[256];

// Frames per second in 16.16 fixed point.
int32_t smoothed_fps = 60 << 16;
uint32_t frame_start_t = 0;

namespace {

const vell_window_ops no_window{};
const vell_window_ops* window_ops = &no_window;

// Headless and framebuffer output both skip window changes.
bool video_off() { return vconfig.headless || vconfig.framebuffer; }

}  // namespace

void vell_set_window_ops(const vell_window_ops* ops) { window_ops = ops ? ops : &no_window; }

// ---------------------------------------------------------------------------------------------
// Start-up and screen set-up.

int vell_video_init() {
  // A second call does nothing until vell_video_exit clears the flag.
  if (vell_video_inited) return 0;
  vell_gfx_init();
  // The palette starts as a grey ramp, entry i = (i, i, i).
  if (vell_palette)
    for (int i = 0; i < 256; i++) vell_palette->entry[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  if (!vconfig.headless && window_ops->video_init_plat) window_ops->video_init_plat();
  vell_video_inited = 1;
  return 0;
}

int vell_video_exit() {
  if (!vell_video_inited) return 0;
  // The back page and the presentation bitmaps go before the platform exit, so no cached frame
  // outlives the window it was made for.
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
  // A zero size asks for the desktop size, which is itself 0 until a display query has filled
  // desktop_w and desktop_h.
  if (width == 0 || height == 0) {
    width = desktop_w;
    height = desktop_h;
    vell_debugf("retrieving desktop resolution: %d %d\n", width, height);
  }
  int32_t ww, wh;
  // An explicit window size is kept apart from the page size; a size under 32 in either direction
  // is replaced by 640x540 and written back. Without one, the window follows the page size.
  if (vell_state.window_size_set == 1) {
    ww = vconfig.window_size[0];
    wh = vconfig.window_size[1];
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
  // With 0x100 set, only a windowed setting in the configuration can switch to windowed. Otherwise
  // 4 asks for windowed and 8 for full screen, and 8 wins when both are set.
  if (flags & 0x100) {
    if (vconfig.windowed) vell_screen_mode = 0;
  } else {
    if (flags & 4) vell_screen_mode = 0;
    if (flags & 8) vell_screen_mode = 1;
  }
  // Reached when the desktop size was still 0: the page falls back to 384x216.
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
  // The page is set before the window, so the platform call already sees the new page size.
  if (!video_off() && window_ops->set_screen_plat) window_ops->set_screen_plat(ww, wh, width, height, depth, flags);
  vell_set_screen_record(ww, wh, depth);
  vell_debugf(" desktop size: %d %d\n", desktop_w, desktop_h);
  vell_debug("ok\n");
  return 0;
}

namespace {

void remake_window() {
  // The window is remade at the stored window size and the current page size, with no flags, so
  // only the new vell_screen_mode changes.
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
// Full screen reports the desktop size, windowed the size of vell_screen.
int32_t vell_get_window_width() { return vell_screen_mode ? desktop_w : vell_screen->width; }
int32_t vell_get_window_height() { return vell_screen_mode ? desktop_h : vell_screen->height; }
int vell_flip_screen() { return vconfig.headless ? vconfig.headless : 0; }

// ---------------------------------------------------------------------------------------------
// Placement.

uint32_t vell_window_flags(int32_t fullscreen, int32_t fullscreen_method, int32_t frameless) {
  // Windowed: always shown and resizable, borderless only when frameless. For full screen, method
  // 0 is a maximized borderless window with input grabbed, 2 is exclusive full screen, and any
  // other value is full screen at desktop size.
  if (!fullscreen) return VELL_WINDOW_SHOWN | VELL_WINDOW_RESIZABLE | (frameless ? uint32_t(VELL_WINDOW_BORDERLESS) : 0u);
  switch (fullscreen_method) {
    case 0: return VELL_WINDOW_SHOWN | VELL_WINDOW_BORDERLESS | VELL_WINDOW_MAXIMIZED | VELL_WINDOW_INPUT_GRABBED;
    case 2: return VELL_WINDOW_FULLSCREEN;
    default: return VELL_WINDOW_FULLSCREEN_DESKTOP;
  }
}

vell_window_placement vell_place_window(int32_t ww, int32_t wh, const vell_display_query& q,
                                        const vell_rect32* current) {
  const bool fullscreen = vell_screen_mode != 0;
  // A configured -1 leaves the position to the window system; full screen always starts at 0,0
  // before the display offset.
  int32_t x = vconfig.window_position[0] == -1 ? VELL_WINDOWPOS_UNDEFINED : vconfig.window_position[0];
  int32_t y = vconfig.window_position[1] == -1 ? VELL_WINDOWPOS_UNDEFINED : vconfig.window_position[1];
  if (fullscreen) x = y = 0;

  int32_t d = vconfig.display;
  // With no display configured, an existing window stays on the display it is on.
  if (d == -1 && current && q.window_display) d = q.window_display();
  const int32_t displays = q.count ? q.count() : 0;
  vell_rect32 b{};
  // Only a valid display whose bounds can be read moves the window. Undefined coordinates become
  // 0, so the configured position is an offset from the centred spot. For example, a 1280x720
  // window on a 2560x1440 display at x 1920 gets x = 0 + 1920 + 640 = 2560.
  if (d >= 0 && d < displays && q.bounds && q.bounds(d, &b) == 0) {
    if (x == VELL_WINDOWPOS_UNDEFINED) x = 0;
    if (y == VELL_WINDOWPOS_UNDEFINED) y = 0;
    vell_debugf("adding display boundary offset: %d %d (%d %d)\n", b.x, b.y, b.w, b.h);
    // The position settings are unchecked: far offsets saturate rather than wrap.
    auto offset = [](int32_t at, int64_t by) { return vell_clamp_int32(at + by); };
    if (!fullscreen) {
      x = offset(x, b.x + (int64_t(b.w) - ww) / 2);
      y = offset(y, b.y + (int64_t(b.h) - wh) / 2);
    } else {
      x = offset(x, b.x);
      y = offset(y, b.y);
      int32_t mw = 0, mh = 0;
      // Entering full screen takes the desktop size from the display's current mode, which then
      // sizes the window below.
      if (q.current_mode && q.current_mode(d, &mw, &mh) == 0) {
        desktop_w = mw;
        desktop_h = mh;
        vell_debugf("fullscreen; updated desktop of display %d to %d %d\n", d, mw, mh);
      }
    }
  }

  vell_window_placement p{x, y, ww, wh, 0, fullscreen ? 1 : 0};
  if (!fullscreen) {
    // A saved windowed rectangle overrides the centred placement; a saved size under 1 falls back
    // to the requested size.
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
    // The window rectangle is saved only on the switch from windowed to full screen, and only when
    // a window exists, so repeated full-screen calls do not overwrite it with the full-screen
    // size.
    if (current && !last_fullscreen) {
      last_win_x = current->x;
      last_win_y = current->y;
      last_win_w = current->w;
      last_win_h = current->h;
    }
  }
  // Recorded on every call, so the next call can tell whether this one was full screen.
  last_fullscreen = fullscreen ? 1 : 0;
  p.flags = vell_window_flags(p.fullscreen, vconfig.fullscreen_method, vconfig.frameless);
  return p;
}

int32_t vell_choose_display(const vell_display_query& q, const char* name, int32_t width, int32_t height) {
  const int32_t n = q.count ? q.count() : 0;
  // With fewer than two displays there is nothing to choose, and -1 keeps the default.
  if (n < 2) return -1;
  // A configured external display is returned as it is, without checking its modes or its range.
  if (vconfig.ext_display > 0) return vconfig.ext_display;
  // Only displays that offer the requested mode are candidates.
  auto offers = [&](int32_t d) { return q.has_mode && q.has_mode(d, width, height); };
  if (name && name[0]) {
    char wanted[256];
    vell_copy_text(wanted, sizeof wanted, name);
    vell_lowercase(wanted);
    // "looking" also matches displays whose names contain "lkg", "holoplay" or "generic pnp
    // monitor". Names are compared lower-case, and a match may be any part of the name.
    const bool looking = std::strcmp(wanted, "looking") == 0;
    // The scan runs from the highest index down, so the last matching display wins.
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
  // Without a name match, the highest-numbered display that offers the mode is chosen.
  for (int32_t d = n - 1; d >= 0; d--)
    if (offers(d)) return d;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Presentation maths.

vell_rect32 vell_compute_dest_rect(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t pixel_perfect,
                                   int32_t keep_aspect, const int32_t draw_rect[4]) {
  // A configured draw rectangle with positive width and height overrides every scaling rule.
  if (draw_rect && draw_rect[2] > 0 && draw_rect[3] > 0) return {draw_rect[0], draw_rect[1], draw_rect[2], draw_rect[3]};
  vell_rect32 r{0, 0, 0, 0};
  if (ww < 1 || wh < 1 || pw < 1 || ph < 1) return r;
  // Integer scaling takes the largest whole factor that fits and centres the result. For example,
  // window 1280x720 and page 320x200 give k = min(4, 3) = 3, so 960x600 at (160, 60). A page
  // larger than the window is shown unscaled and centred, which gives negative offsets.
  if (pixel_perfect == 1) {
    if (pw <= ww && ph <= wh) {
      int32_t k = std::min(ww / pw, wh / ph);
      r.w = k * pw;
      r.h = k * ph;
    } else {
      r.w = pw;
      r.h = ph;
    }
    r.x = (ww - r.w) / 2;
    r.y = (wh - r.h) / 2;
  } else if (keep_aspect) {
    // Keeping the aspect fills the limiting side. For example, window 1280x720 and page 320x240:
    // 1.33 is not above 1.78, so height 720, width 960, x 160.
    if (float(pw) / float(ph) > float(ww) / float(wh)) {
      r.w = ww;
      r.h = int32_t(float(ph) * float(ww) / float(pw));
      r.y = (wh - r.h) / 2;
    } else {
      r.h = wh;
      r.w = int32_t(float(pw) * float(wh) / float(ph));
      r.x = (ww - r.w) / 2;
    }
  } else {
    r = {0, 0, ww, wh};
  }
  return r;
}

int32_t vell_decide_pixel_perfect(int32_t setting, int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t windowed) {
  // A setting of 0 or more is used as it is; only a negative setting decides by itself.
  if (setting >= 0) return setting;
  // A page wider than 719 always uses linear scaling.
  if (pw > 719) return 0;
  if (ww < 1 || wh < 1 || pw == 0 || ph == 0) return 0;
  // A windowed page that fits is always scaled by whole factors.
  if (ww >= pw && wh >= ph && windowed) return 1;
  // Otherwise whole factors are used only if they cover at least 90% of the limiting side, with
  // ratios compared ×256 in integers. For example, window 1366x768 and page 320x180: the ratios
  // are equal (455), so heights decide: 180·4 = 720 ≥ 691 gives 1.
  if ((int64_t(pw) * 256) / ph > (int64_t(ww) * 256) / wh) return int64_t(pw) * (ww / pw) >= (int64_t(ww) * 9) / 10;
  return int64_t(ph) * (wh / ph) >= (int64_t(wh) * 9) / 10;
}

int32_t vell_decide_preblit_scale(int32_t setting, int32_t sw, int32_t sh, int32_t pw, int32_t ph) {
  // A positive setting is used, capped at 8. Otherwise the factor grows as the page shrinks
  // against the screen. For example, screen 1920x1080 and page 320x180: 320 < 480 gives 4.
  if (setting > 0) return std::min(setting, 8);
  if (pw < sw / 4 || ph < sh / 4) return 4;
  if (pw < sw / 3 || ph < sh / 3) return 3;
  if (pw < sw / 2 || ph < sh / 2) return 2;
  return 1;
}

int32_t vell_get_pixel_perfect_plat() {
  if (!vell_back_page) return 0;
  int32_t ww, wh;
  vell_get_window_size(&ww, &wh);
  return vell_decide_pixel_perfect(vconfig.pixel_perfect, ww, wh, vell_back_page->width, vell_back_page->height,
                                   vell_get_windowed());
}

int32_t vell_pixel_perfect_now() {
  // Software blits and framebuffer output always scale by whole factors and never pre-enlarge.
  if (vconfig.software_blit || vconfig.framebuffer) return 1;
  return vell_get_pixel_perfect_plat();
}

int32_t vell_preblit_scale_now() {
  if (vconfig.software_blit || vconfig.framebuffer) return 1;
  // Integer scaling needs no pre-enlarged copy.
  if (vell_pixel_perfect_now() == 1) return 1;
  if (!vell_back_page) return 1;
  return vell_decide_preblit_scale(vconfig.preblit_scale, vell_screen->width, vell_screen->height,
                                   vell_back_page->width, vell_back_page->height);
}

void get_dest_rect(int32_t rect[4]) {
  int32_t ww, wh;
  vell_get_window_size(&ww, &wh);
  const int32_t pw = vell_back_page ? vell_back_page->width : 0, ph = vell_back_page ? vell_back_page->height : 0;
  vell_rect32 r = vell_compute_dest_rect(ww, wh, pw, ph, vell_pixel_perfect_now(), vconfig.keep_aspect,
                                         vconfig.draw_rect);
  rect[0] = r.x;
  rect[1] = r.y;
  rect[2] = r.w;
  rect[3] = r.h;
}

// ---------------------------------------------------------------------------------------------
// Pixel conversions.

void calculate_emucol(uint32_t* table, int32_t divisor) {
  // A divisor under 1 becomes 1, to avoid dividing by zero; the divisor darkens each channel, for
  // example 2 halves it.
  if (divisor < 1) divisor = 1;
  for (int i = 0; i < 256; i++) {
    const vell_rgb e = vell_palette ? vell_palette->entry[i] : vell_rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    table[i] = 0xFF000000u | uint32_t(e.r / divisor) << 16 | uint32_t(e.g / divisor) << 8 | uint32_t(e.b / divisor);
  }
}

// The table is not rebuilt here, so calculate_emucol must have run for the current palette. The
// destination offsets are ignored, and pitch is in bytes.
void blit_from_8_to_32(const vell_bitmap* bitmap, uint32_t* out, int32_t sx, int32_t sy, int32_t, int32_t, int32_t w,
                       int32_t h, int32_t pitch) {
  if (!bitmap || !out || bitmap->depth != 8) return;
  for (int32_t j = 0; j < h; j++) {
    const uint8_t* s = bitmap->rows[sy + j] + sx;
    uint32_t* d = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(j) * size_t(pitch));
    for (int32_t i = 0; i < w; i++) d[i] = emucol[s[i]];
  }
}

vell_bitmap* vell_frame_to_32(const vell_bitmap* frame) {
  if (!frame || frame->depth != 8) return nullptr;
  // The 32-bit copy is kept between frames and remade only when the frame size changes.
  if (!bmp32 || bmp32->width != frame->width || bmp32->height != frame->height) {
    vell_destroy_bitmap(bmp32);
    bmp32 = vell_create_bitmap(frame->width, frame->height, 32);
    if (!bmp32) return nullptr;
  }
  // The table is rebuilt on every call, so palette changes show up on the next frame.
  calculate_emucol(emucol, 1);
  for (int32_t j = 0; j < frame->height; j++) {
    const uint8_t* s = frame->rows[j];
    uint32_t* d = vell_row32(bmp32, j);
    for (int32_t i = 0; i < frame->width; i++) d[i] = emucol[s[i]];
  }
  return bmp32;
}

void vell_scale_into_surface(const vell_bitmap* frame, uint8_t* surface, int32_t sw, int32_t sh, int32_t pitch,
                             const vell_rect32& rect) {
  if (!frame || frame->depth != 32 || !surface || sw < 1 || sh < 1) return;
  // The whole surface is cleared first, so anything outside the rectangle stays black.
  std::memset(surface, 0, size_t(pitch) * size_t(sh));
  // The rectangle is clipped to the surface; an origin outside is pulled onto the nearest edge.
  const int32_t x0 = std::clamp(rect.x, 0, sw - 1), y0 = std::clamp(rect.y, 0, sh - 1);
  const int32_t dw = std::min(rect.w, sw - x0), dh = std::min(rect.h, sh - y0);
  if (dw < 1 || dh < 1) return;
  // Horizontal step in 16.16. For example, frame width 320 and dw 960 give 21845, so each source
  // column repeats about three times.
  const uint32_t step = uint32_t((uint64_t(frame->width) << 16) / uint64_t(dw));
  int32_t previous = -1;
  for (int32_t j = 0; j < dh; j++) {
    uint32_t* d = reinterpret_cast<uint32_t*>(surface + size_t(y0 + j) * size_t(pitch)) + x0;
    const int32_t row = int32_t(int64_t(frame->height) * j / dh);
    // A destination row that maps to the same source row as the one before copies that finished
    // row instead of sampling it again.
    if (row == previous) {
      std::memcpy(d, reinterpret_cast<uint32_t*>(surface + size_t(y0 + j - 1) * size_t(pitch)) + x0, size_t(dw) * 4);
      continue;
    }
    previous = row;
    const uint32_t* s = vell_row32(frame, row);
    uint32_t pos = 0;
    for (int32_t i = 0; i < dw; i++, pos += step) d[i] = s[std::min<uint32_t>(pos >> 16, uint32_t(frame->width - 1))];
  }
}

void vell_release_presentation_bitmaps() {
  vell_destroy_bitmap(bmp32);
  bmp32 = nullptr;
  vell_video_release_fattened();
}

// ---------------------------------------------------------------------------------------------
// Frames per second.

void vell_register_frame_start_for_fps() { frame_start_t = vell_get_time(); }

void vell_register_frame_end_for_fps() {
  const uint32_t now = vell_get_time();
  // Unsigned subtraction keeps the difference right across a wrap of the millisecond clock.
  const uint32_t d = now - frame_start_t;
  frame_start_t = now;
  // The rate comes from this one interval, with no averaging. For example, 16 ms gives 1000/16 =
  // 62; an interval over 1000 ms counts as 1000 and gives 1, and 0 ms counts as 1000 fps.
  smoothed_fps = d > 0 ? int32_t((1000 / std::min<uint32_t>(d, 1000)) << 16) : (1000 << 16);
}

int32_t vell_get_fps() { return smoothed_fps >> 16; }
