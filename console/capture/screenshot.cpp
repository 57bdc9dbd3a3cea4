// Screenshots and the label capture.
#include "console/machine/app_state.h"
#include "console/capture/screenshot.h"

#include <algorithm>

#include "console/capture/names.h"
#include "console/machine/cart.h"
#include "vell/core/vell.h"
#include "vell/gfx/image.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"

int save_png_screenshot(const vell_bitmap* screen, int32_t scale, int32_t in_output_folder) {
  const int32_t setting = app.screenshot_scale;
  // A scale of 1 or more wins, capped at 32; otherwise the setting is clamped to 1-32. For
  // example, scale 3 gives 3, scale 50 gives 32, and scale 0 with a setting of 40 gives 32.
  const int32_t s = scale >= 1 ? std::min(scale, 32) : std::clamp(setting, 1, 32);
  const char* name = get_output_filename("png", in_output_folder);
  char path[1024];
  std::snprintf(path, sizeof path, "%s", name);
  char tmp[1024];
  // Every exit goes through capture_end_write, with false on each failure, so a failed attempt
  // leaves no file behind.
  if (!screen || screen->depth != 8 || !capture_begin_write(path, tmp)) {
    capture_end_write("", path, false);
    return 1;
  }
  // Each screen pixel becomes an s-by-s block: a 128x128 screen at scale 4 gives a 512x512 bitmap.
  vell_bitmap* big = vell_create_bitmap(screen->width * s, screen->height * s, 8);
  if (!big) {
    capture_end_write(tmp, path, false);
    return 1;
  }
  vell_stretch_blit(screen, big, 0, 0, big->width, big->height, 0);
  // The PNG writer makes index 0 transparent; entry 16 of the palette holds colour 0 opaque.
  for (int32_t y = 0; y < big->height; y++) {
    uint8_t* row = big->rows[y];
    for (int32_t x = 0; x < big->width; x++)
      if (row[x] == 0) row[x] = 16;
  }
  vell_debugf("saving screenshot to: %s\n", path);
  const bool ok = vell_save_png(tmp, big) == 0;
  vell_destroy_bitmap(big);
  // Returns 0 only when both the PNG save and the final capture_end_write succeed.
  return capture_end_write(tmp, path, ok) ? 0 : 1;
}

void set_cart_label(cart_record* cart, const vell_bitmap* screen) {
  if (!cart) cart = loaded_cart();
  if (!cart) return;
  // The old label is destroyed and a fresh 128x128 one made before the screen is checked. A null
  // or non-8-bit screen therefore leaves the new bitmap, not the old label.
  vell_destroy_bitmap(cart->label);
  cart->label = vell_create_bitmap(128, 128, 8);
  if (!cart->label || !screen || screen->depth != 8) return;
  // A 100x200 screen copies 100 columns of the top 128 rows; the rest of the label stays as
  // created.
  const int32_t w = std::min(128, screen->width), h = std::min(128, screen->height);
  for (int32_t y = 0; y < h; y++) std::copy(screen->rows[y], screen->rows[y] + w, cart->label->rows[y]);
}
