// Cart labels: from a PNG cart or text cart, from the BBS caches, into the label cache, and the
// small palette that shows a label's extended colours with 16 screen colours.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/carts/cart_image.h"
#include "console/carts/text_cart.h"
#include "console/machine/cart.h"
#include "console/machine/video.h"
#include "vell/core/strings.h"
#include "vell/gfx/image.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/host.h"

namespace {

// Returns a path held in one static buffer that the next call overwrites, so callers copy it
// before calling again. An id that fails bbs_lid_ok gives the empty string. Both folder levels are
// made on every call, so a save into the returned path finds its folder already there.
const char* label_cache_name(const char* lid) {
  static char path[1024];
  path[0] = 0;
  if (!bbs_lid_ok(lid)) return path;
  char folder[1024], rel[128];
  vell_prefix_with_appdata_path("bbs", folder);
  vell_mkdir(folder);
  vell_prefix_with_appdata_path("bbs/labels/", folder);
  vell_mkdir(folder);
  std::snprintf(rel, sizeof rel, "bbs/labels/%.63s.png", lid);  // bbs_lid_ok allows 63 characters
  vell_prefix_with_appdata_path(rel, path);
  return path;
}

// Decodes a PNG only when its header gives exactly the size wanted.
vell_bitmap* load_png_of_size(const char* path, int32_t width, int32_t height) {
  int32_t w = 0, h = 0;
  // The header is checked before decoding, so a file of any other size is never decoded.
  if (!bbs_png_size(path, &w, &h, 0) || w != width || h != height) return nullptr;
  vell_bitmap* picture = vell_load_png(path);
  // The decoded bitmap is checked again, because only a 32-bit picture of exactly the asked size
  // is accepted, whatever the header said.
  if (picture && (picture->depth != 32 || picture->width != width || picture->height != height)) {
    vell_destroy_bitmap(picture);
    picture = nullptr;
  }
  return picture;
}

}  // namespace

// A path containing ".png" anywhere, in any case, is read as a PNG cart of PNG_CART_WIDTH by
// PNG_CART_HEIGHT and handed to label_from_picture with 16 and 24. Any other path is loaded as a
// text cart. Null, empty or unreadable input gives null.
vell_bitmap* create_label_from_file(const char* path) {
  if (!path || !path[0]) return nullptr;
  if (vell_strcasestr(path, ".png")) {
    vell_bitmap* picture = load_png_of_size(path, PNG_CART_WIDTH, PNG_CART_HEIGHT);
    if (!picture) return nullptr;
    vell_bitmap* label = label_from_picture(picture, 16, 24);
    vell_destroy_bitmap(picture);
    return label;
  }
  cart_record* cart = vell_load_mirl6_cart(path);
  vell_bitmap* label = nullptr;
  // Only an 8-bit 128x128 label is taken. It is copied row by row because the cart record that
  // owns it is destroyed just below.
  if (cart && cart->label && cart->label->depth == 8 && cart->label->width == 128 && cart->label->height == 128) {
    label = vell_create_bitmap(128, 128, 8);
    if (label)
      for (int32_t r = 0; r < 128; r++) std::memcpy(label->rows[r], cart->label->rows[r], 128);
  }
  vell_destroy_mirl6_cart(cart);
  return label;
}

// Tries the downloaded cart file first. If that yields nothing, it falls back to the cached
// 128x128 label PNG, which goes to label_from_picture with offsets 0 and 0.
vell_bitmap* create_label_from_cart_lid(const char* lid) {
  if (!bbs_lid_ok(lid)) return nullptr;
  char cart[1024];
  vell_copy_text(cart, sizeof cart, get_bbs_cart_filename(lid));
  if (vell_bitmap* label = create_label_from_file(cart)) return label;
  vell_bitmap* picture = load_png_of_size(label_cache_name(lid), 128, 128);
  if (!picture) return nullptr;
  vell_bitmap* label = label_from_picture(picture, 0, 0);
  vell_destroy_bitmap(picture);
  return label;
}

void save_bbs_cart_label(browse_item* item) {
  if (!item || !item->label || !bbs_lid_ok(item->lid)) return;
  char path[1024];
  vell_copy_text(path, sizeof path, label_cache_name(item->lid));
  // A label is cached once: an existing file is kept, never rewritten.
  if (!path[0] || vell_file_exists(path)) return;
  // Beside the target first, renamed when whole: a reader never sees half a label.
  char temp[1100];
  // The process id in the temporary name keeps two running processes from writing the same part
  // file.
  std::snprintf(temp, sizeof temp, "%s.%d.part", path, int(getpid()));
  if (!vell_palette) vell_gfx_init();
  if (vell_save_png(temp, item->label) == 0 && std::rename(temp, path) == 0) return;
  // Reached when saving or renaming failed, so no part file is left behind.
  std::remove(temp);
}

// Fits a label's extended colours 128-143 into 16 screen slots. Slot i keeps colour i unless
// extended colour 128+i is used. That colour then takes slot i if colour i is absent from the
// label, or else the least-used free slot. For example, a label with colour 2 fifty times, colour
// 3 never and colour 130 present gets palette[3] = 130 and remap[2] = 3.
void extract_label_palette(browse_item* item) {
  // palette[1] ends up 1 after a run, so a nonzero first or second entry marks the work as already
  // done.
  if (!item || !item->label || item->palette[0] || item->palette[1]) return;
  const vell_bitmap* label = item->label;
  if (label->depth != 8 || label->width != 128 || label->height != 128) return;
  int32_t count[256] = {};
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) count[label->rows[y][x]]++;
  // 16384 is 128*128, the most any index can count, so a slot set to it loses the strict less-than
  // tests below against any slot with fewer pixels.
  const int32_t taken = 16384;
  // Slots 0, 1, 6 and 7 start taken and are never handed to an extended colour.
  count[0] = count[1] = count[6] = count[7] = taken;
  for (int32_t i = 0; i < 16; i++) item->palette[i] = uint8_t(i);
  for (int32_t i = 0; i < 16; i++) {
    if (!count[128 + i]) continue;
    int32_t slot;
    if (count[i] == 0) {
      slot = i;
    } else {
      slot = 0;
      for (int32_t s = 1; s < 15; s++)
        if (count[s] < count[slot]) slot = s;
      if (count[15] < count[slot]) slot = 15;
    }
    item->remap[i] = uint8_t(slot);
    item->palette[slot] = uint8_t(128 + i);
    count[slot] = taken;
  }
}
