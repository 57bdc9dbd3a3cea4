// The cursor's picture over the window: the library's crosshair (made at mouse start-up, destroyed
// with the video), the picture drawn, its focus and whether it shows. The mouse places it.
#include "vell/gfx/bitmap.h"
#include "vell/window/window.h"

vell_bitmap* vell_mouse_bmp = nullptr;
vell_bitmap* vell_current_mouse_bmp = nullptr;
int32_t vell_mouse_focus_x = 16, vell_mouse_focus_y = 16;
int32_t mouse_visible = 1;

vell_bitmap* vell_create_mouse_bmp() {
  vell_bitmap* b = vell_create_bitmap(33, 33, 32);
  if (!b) return nullptr;  // made zeroed: transparent
  vell_rectfill(b, 15, 8, 17, 24, 0xFFFFFFFF);
  vell_rectfill(b, 8, 15, 24, 17, 0xFFFFFFFF);
  vell_rectfill(b, 16, 9, 16, 23, 0xFFA0A0A0);
  vell_rectfill(b, 9, 16, 23, 16, 0xFFA0A0A0);
  vell_rectfill(b, 11, 11, 21, 21, 0);
  vell_rectfill(b, 16, 11, 16, 21, 0xFFFFFFFF);
  vell_rectfill(b, 11, 16, 21, 16, 0xFFFFFFFF);
  vell_rectfill(b, 14, 14, 18, 18, 0);
  return b;
}

void vell_mouse_release() {
  if (vell_current_mouse_bmp == vell_mouse_bmp) vell_current_mouse_bmp = nullptr;
  vell_destroy_bitmap(vell_mouse_bmp);
  vell_mouse_bmp = nullptr;
}

void vell_set_mouse_bmp(vell_bitmap* bitmap) { vell_current_mouse_bmp = bitmap; }

void vell_set_mouse_focus(int32_t x, int32_t y) {
  vell_mouse_focus_x = x;
  vell_mouse_focus_y = y;
}

void vell_show_mouse() { mouse_visible = 1; }
void vell_hide_mouse() { mouse_visible = 0; }
