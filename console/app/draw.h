// The draw hook's screen composition: display conversion through the screen palette and modes,
// screen-mode transformations, the message bar and the extended-palette glitch.
#pragma once

#include <cstdint>

struct vell_bitmap;

extern int32_t vell_main_draws;
extern uint32_t vell_main_draw_t0;
extern int32_t draw_time_ms;  // what the last draw took (read by the frame-rate control)

// Converts display d (0-3) into the screen bitmap.
void blit_mirl6_display_to_screen(int32_t d);
// Display 0 into the screen bitmap, which it returns.
vell_bitmap* blit_mirl6_back_page_to_mirl6_screen();
// Transforms the top-left 128x128 pixels of a depth-8 bitmap in place (screen modes 1-7,
// transform_screen 129-135).
void apply_draw_mode(vell_bitmap* bitmap, int32_t mode);

void draw_tv_frame(vell_bitmap* back_page);
// The message bar at time now on the page (its slide offset included).
void draw_message_bar(vell_bitmap* page, uint32_t now);
// The bar's vertical offset at time now (0 when settled).
int32_t message_bar_offset(uint32_t now);
// Boot frame rate since the sixth draw, or 0 before then.
int32_t get_boot_fps();
