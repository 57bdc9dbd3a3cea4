// The map region.
#include "console/map.h"

// The mapping update and pixel read return 0; the pixel write changes nothing.
int32_t map_addr = 0x2000;
int32_t map_w = 128;
int32_t map_h = 64;

int update_map_mapping() { return 0; }
int map_getpixel(int32_t, int32_t) { return 0; }
void map_putpixel(int32_t, int32_t, int32_t) {}
