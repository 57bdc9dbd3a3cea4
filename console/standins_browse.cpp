// Stand-ins for services the cart browser calls whose owners (the frames: sub-modes, buttons) land
// later. Each does the least that keeps the browser sane.
#include "console/services.h"

namespace {
int32_t console_submode = 0;
}

int32_t get_console_submode() { return console_submode; }
void set_console_submode(int32_t submode) { console_submode = submode; }
// No buttons are read yet: nothing pressed, no key bound.
uint32_t button_pressed(int32_t, int32_t) { return 0; }
int32_t is_key_bound(int32_t) { return 0; }
