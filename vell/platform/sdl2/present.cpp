// The SDL2 platform's presentation: the frame through the renderer's texture (with the frame
// counter in a corner), or scaled into the window surface on the software path.
#include <cstdio>

#include "vell/platform/sdl2/sdl2_shared.h"
#include "vell/core/vell.h"
#include "vell/gfx/text.h"

using namespace sdl2_shared;

namespace {

void present_fps_overlay(const SDL_Rect& dest) {
  if (dest.w < 128 || dest.h < 8 || !vconfig.show_fps || !fps_bmp || !fps_texture) return;
  char text[32];
  std::snprintf(text, sizeof text, "%03d fps", vell_get_fps());
  vell_clear_bitmap(fps_bmp);
  vell_draw_text(fps_bmp, text, vell_font2, 1, 1);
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
    }
    SDL_RenderClear(sdl_renderer);
    if (sdl_texture) {
      // The window may have been resized since the texture was made: sample as the rule says now.
      SDL_SetTextureScaleMode(sdl_texture, vell_get_pixel_perfect() == 1 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
      SDL_UpdateTexture(sdl_texture, nullptr, f->pixels, f->width * 4);
      get_dest_rect(r);
      SDL_Rect dest{r[0], r[1], r[2], r[3]};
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
  if (SDL_LockSurface(s) != 0) return;
  if (s->pixels && s->format && s->format->BytesPerPixel == 4) {
    get_dest_rect(r);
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
