// Video memory modes and displays: upper banks as bitmaps, the choice of draw target and sprite
// source (registers 0x5f54/0x5f55), the display count, and 8<->32-bit console image conversion.
#pragma once

#include <cstdint>

struct vell_bitmap;
struct vell_rgb_palette;

// Switches an upper bank to bitmap form (on != 0) or back to memory form; the bank's state after.
int set_high_vidmem_mode(int32_t bank, int32_t on);
// Selects the display and re-reads 0x5f54/0x5f55; the result of vell_set_clip.
int set_draw_display(int32_t display);
// The bitmap of a selection code (0x00, 0x60, 0x80/0xa0/0xc0/0xe0), else fallback.
vell_bitmap* select_video_memory(int32_t code, vell_bitmap* fallback);
int get_number_of_displays();
// 8->32 (colour 0 transparent), 32->8 (nearest of 0-15 and 128-143) or a whole blit at equal depth.
void mirl6_convert_bitmap(const vell_bitmap* source, vell_bitmap* destination, const vell_rgb_palette* palette);
// 32->8 into screen-palette slots 0-15 by the colours they display.
void mirl6_convert_bitmap_to_screen_pal(const vell_bitmap* source, vell_bitmap* destination,
                                        const vell_rgb_palette* palette);
// The draw target's clip (and the sprite sheet's reset) from the clip registers 0x5f20-0x5f23.
void update_gfx_clipping();

// The extended-palette glitch: armed once per run (the run start clears the end time), drawn over
// the screen and the recorded frames until it ends.
extern uint32_t extpal_glitch_end;  // 0 until armed
// Arms the glitch unless it is armed; returns its end time (ms).
uint32_t activate_extpal_glitch();
// The glitch drawn over the top-left 128x128 pixels of a depth-8 bitmap.
void draw_extpal_glitch(vell_bitmap* bitmap);
