// Video memory modes and displays.
#include "console/video.h"

int set_high_vidmem_mode(int32_t, int32_t) { return 0; }
int set_draw_display(int32_t) { return 0; }
