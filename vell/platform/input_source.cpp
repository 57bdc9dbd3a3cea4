// The input seam's installed source (the empty one by default) and the reads made through it.
#include "vell/platform/input_source.h"

namespace {

// Value-initialised, so every entry is null and each read below falls back to zeros.
const vell_input_source empty_source{};
const vell_input_source* source = &empty_source;

}  // namespace

// Only the pointer is stored, so the caller's table must stay alive while installed.
void vell_set_input_source(const vell_input_source* s) { source = s ? s : &empty_source; }

const vell_input_source* vell_input() { return source; }

void vell_get_window_size(int32_t* w, int32_t* h) {
  int32_t ww = 0, wh = 0;
  // The outputs start at 0, so callers see 0, 0 without a window_size entry; either output pointer
  // may be null.
  if (source->window_size) source->window_size(&ww, &wh);
  if (w) *w = ww;
  if (h) *h = wh;
}

int32_t vell_count_joysticks() { return source->count_joysticks ? source->count_joysticks() : 0; }

int32_t vell_joysticks_open() { return source->joysticks_open ? source->joysticks_open() : 0; }

void vell_get_joystick(int32_t pad, int32_t* x, int32_t* y, uint32_t* buttons) {
  int32_t ax = 0, ay = 0;
  uint32_t b = 0;
  // The pad number is passed through unchecked; without a reader all three outputs read 0.
  if (source->read_joystick) source->read_joystick(pad, &ax, &ay, &b);
  if (x) *x = ax;
  if (y) *y = ay;
  if (buttons) *buttons = b;
}
