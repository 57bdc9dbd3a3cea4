// The presentation seam and its headless default.
#include "vell/platform/video.h"

#include <algorithm>

const vell_video_ops vell_headless_video = {nullptr, nullptr, nullptr};

namespace {
const vell_video_ops* video_ops = &vell_headless_video;
}

// A null table falls back to the headless one, so every call below can use video_ops without a
// null check; only the function pointers inside may be null.
void vell_set_video_ops(const vell_video_ops* ops) { video_ops = ops ? ops : &vell_headless_video; }

void vell_blit_to_video_plat(vell_bitmap* frame, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                             int32_t dy, int32_t w, int32_t h, int32_t flag) {
  if (video_ops->blit_to_video) video_ops->blit_to_video(frame, destination, sx, sy, dx, dy, w, h, flag);
}

int32_t vell_get_preblit_scale() {
  // A scale from the table is clamped to 1..8, so a table that reports 0 or a huge factor still
  // gives a usable enlargement; no function gives 1.
  return video_ops->get_preblit_scale ? std::clamp(video_ops->get_preblit_scale(), 1, 8) : 1;
}

// Without a function the answer is 1, integer scaling.
int32_t vell_get_pixel_perfect() { return video_ops->get_pixel_perfect ? video_ops->get_pixel_perfect() : 1; }
