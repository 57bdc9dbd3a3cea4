// Presentation maths: the frame's place in the window and the pixel-perfect and pre-blit decisions.
#include <algorithm>

#include "vell/gfx/bitmap.h"
#include "vell/platform/input_source.h"
#include "vell/core/vell.h"
#include "vell/window/window.h"

// Decides where and how large the back page is drawn in the window, and whether integer scaling or
// a pre-enlarged copy is used. The decision functions take sizes as arguments, while the *_now
// functions and get_dest_rect feed them the live window, back page and settings.
vell_rect32 vell_compute_dest_rect(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t pixel_perfect,
                                   int32_t keep_aspect, const int32_t draw_rect[4]) {
  if (draw_rect && draw_rect[2] > 0 && draw_rect[3] > 0) return {draw_rect[0], draw_rect[1], draw_rect[2], draw_rect[3]};
  vell_rect32 r{0, 0, 0, 0};
  if (ww < 1 || wh < 1 || pw < 1 || ph < 1) return r;
  if (pixel_perfect == 1) {
    if (pw <= ww && ph <= wh) {
      // This is the largest integer factor that fits both sides: 320x180 in 1280x800 gives min(4,
      // 4) = 4, so a 1280x720 frame is drawn at y 40.
      int32_t k = std::min(ww / pw, wh / ph);
      r.w = k * pw;
      r.h = k * ph;
    } else {
      // A page larger than the window stays at its own size, centred at negative offsets.
      r.w = pw;
      r.h = ph;
    }
    r.x = (ww - r.w) / 2;
    r.y = (wh - r.h) / 2;
  } else if (keep_aspect) {
    // A page wider in shape than the window fills the width and is letterboxed top and bottom;
    // otherwise it fills the height.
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
  if (setting >= 0) return setting;
  // Pages wider than 719 pixels never get automatic integer scaling.
  if (pw > 719) return 0;
  if (ww < 1 || wh < 1 || pw == 0 || ph == 0) return 0;
  if (ww >= pw && wh >= ph && windowed) return 1;
  // Comparing aspects in 8.8 fixed point picks the constraining side: 320x180 in 1000x700 gives
  // 455 > 365, so width constrains, and 320 * 3 = 960 reaches 900.
  if ((int64_t(pw) * 256) / ph > (int64_t(ww) * 256) / wh) return int64_t(pw) * (ww / pw) >= (int64_t(ww) * 9) / 10;
  return int64_t(ph) * (wh / ph) >= (int64_t(wh) * 9) / 10;
}

int32_t vell_decide_preblit_scale(int32_t setting, int32_t sw, int32_t sh, int32_t pw, int32_t ph) {
  if (setting > 0) return std::min(setting, 8);
  // Smaller pages get larger factors: a 320-wide page in a 1920-wide window is under a quarter of
  // its width, giving 4.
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
  if (vconfig.software_blit || vconfig.framebuffer) return 1;
  return vell_get_pixel_perfect_plat();
}

int32_t vell_preblit_scale_now() {
  if (vconfig.software_blit || vconfig.framebuffer) return 1;
  // With integer scaling the factor is always 1.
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
