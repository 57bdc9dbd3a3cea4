// Ordinary stand-ins for the services the cart files call whose owners (the runner, the
// application, the cart browser) land later. Each does the least that keeps callers sane.
#include <cstdio>
#include <cstring>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/text_cart.h"
#include "console/services.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/files/image.h"
#include "vell/files/pod.h"
#include "vell/core/strings.h"

void set_code_tab(int32_t) {}
void map_deselect() {}

char get_platform_char() { return MIRL6_PLATFORM_CHAR; }

// The PNG half reads the label area of a 160x205 picture back into console colours; any other
// file gives the label of its text cart.
vell_bitmap* create_label_from_file(const char* path) {
  if (!path || !path[0]) return nullptr;
  if (vell_strcasestr(path, ".png")) {
    vell_bitmap* picture = vell_load_png(path);
    vell_bitmap* label = nullptr;
    if (picture && picture->depth == 32 && picture->width == PNG_CART_WIDTH && picture->height == PNG_CART_HEIGHT) {
      vell_bitmap* area = vell_create_bitmap(128, 128, 32);
      label = vell_create_bitmap(128, 128, 8);
      if (area && label) {
        for (int32_t y = 0; y < 128; y++)
          std::memcpy(area->rows[y], picture->rows[24 + y] + 4 * 16, 4 * 128);
        if (!vell_palette) vell_gfx_init();
        mirl6_convert_bitmap(area, label, vell_palette);
      }
      vell_destroy_bitmap(area);
    }
    vell_destroy_bitmap(picture);
    return label;
  }
  cart_record* cart = vell_load_mirl6_cart(path);
  vell_bitmap* label = nullptr;
  if (cart && cart->label && cart->label->depth == 8 && cart->label->width == 128 && cart->label->height == 128) {
    label = vell_create_bitmap(128, 128, 8);
    if (label) std::memcpy(label->pixels, cart->label->pixels, 128 * 128);
  }
  vell_destroy_mirl6_cart(cart);
  return label;
}
