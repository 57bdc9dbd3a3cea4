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

// The loaded cart's code is its one text until the runner's code tabs exist.
void split_code_to_tabs() {}
void merge_code_from_tabs() {}

void mirl_print_col(const char* text, int32_t) { mirl_print(text); }

void show_message(const char* text, int32_t) { mirl_print(text); }

// Reported as a console line; the runner's version raises the error on the script.
int mirl6_runtime_error(const char* message) {
  char line[512];
  std::snprintf(line, sizeof line, "runtime error: %s", message ? message : "");
  mirl_print(line);
  return 0;
}

int32_t mirl6_flatten_includes(const char* source, char* output) {
  constexpr size_t kOut = 262144;
  output[0] = 0;
  if (!source) return 0;
  size_t o = 0;
  for (const char* line = source; *line;) {
    const char* end = std::strchr(line, '\n');
    const size_t n = end ? size_t(end - line) + 1 : std::strlen(line);
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (std::strncmp(p, "#include ", 9) == 0) {
      mirl_print("can not #include");
      return 1;
    }
    const size_t take = std::min(n, kOut - 1 - o);
    std::memcpy(output + o, line, take);
    o += take;
    output[o] = 0;
    line += n;
  }
  return 0;
}

int is_sandboxed_cart_file(const char*) { return 1; }
void init_editor_state() {}
void set_code_tab(int32_t) {}
void map_deselect() {}
void update_window_title() {}

const char* get_embedded_cart_title() {
  static char title[64];
  vell_file* f = pstate.resource_pod ? static_cast<vell_file*>(vpod_get_item(pstate.resource_pod, 4, VPOD_FILE)) : nullptr;
  if (f && f->data && f->size > 0) {
    const int32_t n = std::min<int32_t>(f->size, int32_t(sizeof title) - 1);
    std::memcpy(title, f->data, size_t(n));
    title[n] = 0;
  } else {
    std::snprintf(title, sizeof title, "%s", "mirl-6");
  }
  return title;
}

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
