// The library's mouse: position in back-page pixels and buttons, mouse locking with a virtual
// pointer, a position set by the program, and the cursor drawn where it points (its picture is the
// window's, vell/window/window.h).
#pragma once

#include <cstdint>

#include "vell/gfx/bitmap.h"

// While the mouse is locked (vell_state.mouse_locked) the pointer is this, in window pixels.
extern int32_t virtual_mx, virtual_my;
// A position set by vell_set_mouse, reported until the real pointer moves away in both axes.
extern int32_t use_warped_mxy, warped_mx, warped_my, pre_warp_mx, pre_warp_my;

// Outputs may be null. Buttons: bit 0 left, bit 1 right, bit 2 middle.
void vell_get_mouse(int32_t* x, int32_t* y, int32_t* buttons);
void vell_get_mouse_deltas(int32_t* dx, int32_t* dy);
void vell_lock_mouse_cursor(int32_t lock);
void vell_set_mouse(int32_t x, int32_t y);

// Makes the crosshair the cursor, its focus at its centre.
int vell_mouse_init();
// The cursor picture at the mouse, its focus on the pointer (nothing while hidden).
void vell_draw_mouse_cursor(vell_bitmap* destination);

// Window pixels to page pixels through a destination rectangle (x, y, w, h); the window position
// itself when w or h is not positive. Outside the page gives values outside it (no clamping).
void vell_map_window_to_page(int32_t mx, int32_t my, const int32_t rect[4], int32_t pw, int32_t ph, int32_t* x,
                             int32_t* y);
