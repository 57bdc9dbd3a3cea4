// Screenshots (the screen as a PNG, enlarged by a whole-number scale) and the label capture.
#pragma once

#include <cstdint>

struct cart_record;
struct vell_bitmap;

// 0 when the PNG was written, 1 when it was not (no name, no folder, a failed write: no file then).
// A scale of 1 or more is used up to 32; otherwise the screenshot_scale setting, limited to 1-32.
int save_png_screenshot(const vell_bitmap* screen, int32_t scale, int32_t in_output_folder);
// Replaces the cart's label (the loaded cart when null) by the top-left 128x128 of the screen.
void set_cart_label(cart_record* cart, const vell_bitmap* screen);
