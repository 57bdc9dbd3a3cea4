// The presentation seam: how a blit to vell_screen reaches the window. The SDL2 layer installs
// its own table; the default presents nothing (headless).
#pragma once

#include <cstdint>

struct vell_bitmap;

struct vell_video_ops {
  // Shows a frame (an 8- or 32-bit bitmap, usually the back page or its pre-enlarged copy).
  // Only an area from the origin to the origin counts: other offsets are handed on and dropped.
  // flag is 1 when the frame comes from a sprite draw, 0 from a blit. The frame may be drawn
  // into (the software path's frame counter).
  void (*blit_to_video)(vell_bitmap* frame, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                        int32_t dy, int32_t w, int32_t h, int32_t flag);
  // Factor 1..8 of the pre-enlarged copy that blits to vell_screen make (null: 1).
  int32_t (*get_preblit_scale)();
  // 1 for integer scaling, 0 for linear (null: 1).
  int32_t (*get_pixel_perfect)();
};

extern const vell_video_ops vell_headless_video;
// Null restores the headless table.
void vell_set_video_ops(const vell_video_ops* ops);

void vell_blit_to_video_plat(vell_bitmap* frame, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                             int32_t dy, int32_t w, int32_t h, int32_t flag);
int32_t vell_get_preblit_scale();
int32_t vell_get_pixel_perfect();
