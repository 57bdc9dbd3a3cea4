// The SDL2 platform's presentation: the frame through the renderer's texture (with the frame
// counter in a corner), or scaled into the window surface on the software path.
#include <cstdio>
#include <cstring>
#include <vector>

#include "vell/sdl2/sdl2_shared.h"
#include "vell/core/vell.h"
#include "vell/text/font.h"
#include "vell/core/clock.h"

using namespace sdl2_shared;

namespace sdl2_shared {

bool sdl_repaint_due = true;

}  // namespace sdl2_shared

namespace {

// What the window shows now: the last frame presented, where, and when.
struct shown_frame {
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  SDL_Rect dest{};
  uint32_t at_ms = 0;
};
shown_frame shown;

// True when the window already shows this 32-bit frame at `dest`: an idle cart then costs no
// texture upload and no swap. A window event (uncovered, resized, shown) or five seconds without a
// present always presents; so does the frame counter. Otherwise notes the frame as shown.
bool already_shown(const vell_bitmap* f, const SDL_Rect& dest) {
  const size_t bytes = size_t(f->width) * size_t(f->height) * 4;
  const uint32_t now = vell_get_time();
  if (!sdl_repaint_due && !vconfig.show_fps && f->width == shown.w && f->height == shown.h && dest.x == shown.dest.x &&
      dest.y == shown.dest.y && dest.w == shown.dest.w && dest.h == shown.dest.h && now - shown.at_ms < 5000 &&
      std::memcmp(shown.pixels.data(), f->pixels, bytes) == 0)
    return true;
  sdl_repaint_due = false;
  shown.pixels.assign(f->pixels, f->pixels + bytes);
  shown.w = f->width;
  shown.h = f->height;
  shown.dest = dest;
  shown.at_ms = now;
  return false;
}

void present_fps_overlay(const SDL_Rect& dest) {
  if (dest.w < 128 || dest.h < 8 || !vconfig.show_fps || !fps_bmp || !fps_texture) return;
  char text[32];
  std::snprintf(text, sizeof text, "%03d fps", vell_get_fps());
  // The strip is transparent and the texture blends by alpha; a sprite copy keeps the strip's
  // alpha of 0, so the text goes on as a mask in opaque white.
  vell_clear_bitmap(fps_bmp);
  vell_draw_text_ex(fps_bmp, text, vell_font2, 1, 1, VELL_TEXT_MASK, 0xFFFFFFFFu);
  SDL_UpdateTexture(fps_texture, nullptr, fps_bmp->pixels, fps_bmp->width * 4);
  SDL_Rect corner{0, 0, 128, 8};
  SDL_RenderCopy(sdl_renderer, fps_texture, nullptr, &corner);
}

void sdl_blit_to_video(vell_bitmap* frame, vell_bitmap*, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t,
                       int32_t, int32_t) {
  if (sx || sy || dx || dy || !frame || !sdl_window) return;
  vell_bitmap* f = frame->depth == 8 ? vell_frame_to_32(frame) : frame;
  if (!f || f->depth != 32) return;
  int32_t r[4];
  if (!vconfig.software_blit) {
    if (!sdl_renderer) return;
    if (!sdl_texture || f->width != sdl_texture_w || f->height != sdl_texture_h) {
      if (sdl_texture) SDL_DestroyTexture(sdl_texture);
      sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f->width,
                                      f->height);
      sdl_texture_w = sdl_texture ? f->width : 0;
      sdl_texture_h = sdl_texture ? f->height : 0;
      sdl_repaint_due = true;
    }
    get_dest_rect(r);
    const SDL_Rect dest{r[0], r[1], r[2], r[3]};
    if (already_shown(f, dest)) return;
    SDL_RenderClear(sdl_renderer);
    if (sdl_texture) {
      // The window may have been resized since the texture was made: sample as the rule says now.
      SDL_SetTextureScaleMode(sdl_texture, vell_get_pixel_perfect() == 1 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
      SDL_UpdateTexture(sdl_texture, nullptr, f->pixels, f->width * 4);
      if (dest.w > 0 && dest.h > 0) {
        SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &dest);
        present_fps_overlay(dest);
      }
    }
    SDL_RenderPresent(sdl_renderer);
    return;
  }
  // The counter is drawn into the frame presented: the converted copy of an 8-bit page, a 32-bit
  // page itself.
  if (vconfig.show_fps) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", vell_get_fps());
    vell_draw_text_phat(f, text, vell_font1, 1, 1, 1, 0, 0xFFFFFF);
  }
  SDL_Surface* s = SDL_GetWindowSurface(sdl_window);
  if (!s) return;
  get_dest_rect(r);
  if (already_shown(f, {r[0], r[1], r[2], r[3]})) return;
  if (SDL_LockSurface(s) != 0) return;
  if (s->pixels && s->format && s->format->BytesPerPixel == 4) {
    vell_scale_into_surface(f, static_cast<uint8_t*>(s->pixels), s->w, s->h, s->pitch, {r[0], r[1], r[2], r[3]});
  }
  SDL_UnlockSurface(s);
  SDL_UpdateWindowSurface(sdl_window);
}

int32_t sdl_pixel_perfect() { return vell_pixel_perfect_now(); }
int32_t sdl_preblit_scale() { return vell_preblit_scale_now(); }

}  // namespace

namespace sdl2_shared {

const vell_video_ops sdl_video = {sdl_blit_to_video, sdl_preblit_scale, sdl_pixel_perfect};

}  // namespace sdl2_shared
