// Mouse position and buttons in back-page pixels, mouse locking, a set position, the crosshair.
#include "vell/input/mouse.h"

#include "vell/core/vell.h"
#include "vell/gfx/blit.h"
#include "vell/input/events.h"
#include "vell/input/keys.h"
#include "vell/platform/input_source.h"
#include "vell/window/window.h"

// Recorded from the real pointer when the mouse locks, and reported by pointer() as the position
// while locked; unlocking warps the real pointer back to it.
int32_t virtual_mx = 0, virtual_my = 0;
int32_t use_warped_mxy = 0, warped_mx = 0, warped_my = 0, pre_warp_mx = 0, pre_warp_my = 0;

namespace {

// The pointer in window pixels and the platform's buttons.
uint32_t pointer(int32_t* mx, int32_t* my) {
  const vell_input_source* src = vell_input();
  *mx = 0;
  *my = 0;
  // With no mouse_state hook the position stays 0,0 and no buttons are down.
  uint32_t b = src->mouse_state ? src->mouse_state(mx, my) : 0;
  // Only the position is replaced while locked; the buttons are still the platform's.
  if (vell_state.mouse_locked) {
    *mx = virtual_mx;
    *my = virtual_my;
  }
  return b;
}

}  // namespace

void vell_map_window_to_page(int32_t mx, int32_t my, const int32_t rect[4], int32_t pw, int32_t ph, int32_t* x,
                             int32_t* y) {
  // Example: rect {100, 50, 640, 480} on a 320x240 page maps window (420, 290) to (160, 120); the
  // 64-bit product keeps large coordinates from overflowing.
  if (rect[2] > 0 && rect[3] > 0) {
    *x = int32_t((int64_t(mx) - rect[0]) * pw / rect[2]);
    *y = int32_t((int64_t(my) - rect[1]) * ph / rect[3]);
  } else {
    *x = mx;
    *y = my;
  }
}

void vell_get_mouse(int32_t* x, int32_t* y, int32_t* buttons) {
  if (!vell_back_page) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    return;
  }
  int32_t mx, my;
  uint32_t platform_buttons = pointer(&mx, &my);
  bool set_position = false;
  if (use_warped_mxy) {
    // The set position holds while either axis still matches the pointer recorded by
    // vell_set_mouse, so it is dropped only once both have changed.
    if (mx == pre_warp_mx || my == pre_warp_my) {
      mx = warped_mx;
      my = warped_my;
      // Set positions are already page pixels, so the window-to-page mapping below is skipped for
      // them.
      set_position = true;
    } else {
      use_warped_mxy = 0;
    }
  }
  int32_t ww, wh;
  vell_get_window_size(&ww, &wh);
  // A zero-sized window returns here without writing any output.
  if (ww == 0 || wh == 0) return;

  int32_t b = 0;
  if (platform_buttons & VELL_BUTTON_LMASK)
    b |= (vconfig.rmb_key && vell_get_key_state(vconfig.rmb_key)) ? 2 : 1;
  if (platform_buttons & VELL_BUTTON_RMASK) b |= 2;
  if (platform_buttons & VELL_BUTTON_MMASK) b |= 4;
  // Keys bound as buttons add their bits even with no platform button down.
  if (vell_state.left_button_key && vell_get_key_state(vell_state.left_button_key)) b |= 1;
  if (vell_state.right_button_key && vell_get_key_state(vell_state.right_button_key)) b |= 2;

  int32_t px = mx, py = my;
  if (!set_position) {
    int32_t rect[4];
    get_dest_rect(rect);
    vell_map_window_to_page(mx, my, rect, vell_back_page->width, vell_back_page->height, &px, &py);
  }
  if (x) *x = px;
  if (y) *y = py;
  if (buttons) *buttons = b;
}

void vell_get_mouse_deltas(int32_t* dx, int32_t* dy) {
  int32_t x = 0, y = 0;
  vell_get_mouse(&x, &y, nullptr);
  if (dx) *dx = x - vell_last_mouse_x;
  if (dy) *dy = y - vell_last_mouse_y;
}

void vell_lock_mouse_cursor(int32_t lock) {
  const vell_input_source* src = vell_input();
  if (lock && !vell_state.mouse_locked) {
    int32_t mx = 0, my = 0;
    if (src->mouse_state) src->mouse_state(&mx, &my);
    virtual_mx = mx;
    virtual_my = my;
    int32_t w, h;
    vell_get_window_size(&w, &h);
    // The real pointer is centred, while virtual_mx/virtual_my keep the recorded spot; this is
    // skipped for windows 1 pixel wide or tall.
    if (w > 1 && h > 1 && src->warp_mouse) src->warp_mouse(w / 2, h / 2);
  } else if (!lock && vell_state.mouse_locked) {
    if (src->warp_mouse) src->warp_mouse(virtual_mx, virtual_my);
  }
  vell_state.mouse_locked = lock;
}

void vell_set_mouse(int32_t x, int32_t y) {
  int32_t mx, my;
  // The pointer is read in window pixels, or as the virtual pointer while locked.
  pointer(&mx, &my);
  pre_warp_mx = mx;
  pre_warp_my = my;
  warped_mx = x;
  warped_my = y;
  use_warped_mxy = 1;
}

int vell_mouse_init() {
  vell_mouse_release();
  vell_mouse_bmp = vell_create_mouse_bmp();
  vell_current_mouse_bmp = vell_mouse_bmp;
  vell_mouse_focus_x = 16;
  vell_mouse_focus_y = 16;
  return 0;
}

void vell_draw_mouse_cursor(vell_bitmap* destination) {
  if (!mouse_visible || !vell_current_mouse_bmp || !destination) return;
  int32_t x = 0, y = 0;
  vell_get_mouse(&x, &y, nullptr);
  // The sprite's top-left is the pointer minus the focus, so the focus pixel lands on the pointer.
  vell_draw_sprite(vell_current_mouse_bmp, destination, 0, 0, x - vell_mouse_focus_x, y - vell_mouse_focus_y,
                   vell_current_mouse_bmp->width, vell_current_mouse_bmp->height);
}
