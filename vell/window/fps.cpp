// The frames-per-second counter, from the last frame's length.
#include <algorithm>

#include "vell/core/clock.h"
#include "vell/window/window.h"

// Keeps the rate of the last frame only, in 16.16 fixed point; each end call also restarts the
// timing for the next frame.
int32_t smoothed_fps = 60 << 16;
uint32_t frame_start_t = 0;

void vell_register_frame_start_for_fps() { frame_start_t = vell_get_time(); }

void vell_register_frame_end_for_fps() {
  const uint32_t now = vell_get_time();
  const uint32_t d = now - frame_start_t;
  frame_start_t = now;
  // A frame of 16 ticks gives 1000 / 16 = 62; a zero-length frame counts as 1000, and a frame over
  // 1000 ticks is capped at 1000, giving 1.
  smoothed_fps = d > 0 ? int32_t((1000 / std::min<uint32_t>(d, 1000)) << 16) : (1000 << 16);
}

int32_t vell_get_fps() { return smoothed_fps >> 16; }
