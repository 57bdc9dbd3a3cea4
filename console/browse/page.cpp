// BBS list pages: a 1024x544 PNG of 32 cells (a 128x128 label and five text rows under it, one
// character per pixel in the green channel).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/video.h"
#include "vell/core/strings.h"
#include "vell/gfx/image.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/host.h"

namespace {

// 1024 is 8 cells of 128. 544 is 4 rows of 136: a 128-pixel label and the text rows below it.
constexpr int32_t kPageWidth = 1024, kPageHeight = 544;

bool is_search_list(const browse_list_record* list) { return list->name && std::strcmp(list->name, "search") == 0; }
bool is_favourites_list(const browse_list_record* list) { return list == &browse_list[1]; }

// Text row r (0-4) of cell i as a string.
const char* cell_text(const uint32_t* pixels, int32_t cell, int32_t row) {
  // For example, cell 9 is column 1 and row 1, so its text row r sits at x 128, y 264+r.
  const int32_t x = (cell % 8) * 128, y = (cell / 8) * 136 + 128 + row;
  // The green byte of each 0xAARRGGBB pixel is its second byte in memory.
  return get_string_from_rgb(reinterpret_cast<const uint8_t*>(pixels + size_t(y) * kPageWidth + x) + 1);
}

// Reads up to three decimal numbers; missing ones and out-of-range ones are 0.
void read_numbers(const char* text, int32_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  const char* p = text;
  for (int i = 0; i < 3; i++) {
    while (*p == ' ') p++;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return;
    // strtoll saturates out-of-range text, which the range check then turns into 0.
    out[i] = v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : 0;
    p = end;
  }
}

// The search list gets a "[search]" head and every other list an "[update]" head; both are special
// entries that sort first.
void add_head_entry(browse_list_record* list) {
  browse_item* head = add_browse_item(list, 0);
  head->icon = ICON_SPECIAL;
  if (is_search_list(list)) {
    vell_copy_text(head->title, BROWSE_TEXT, "[search]");
    head->kind = BROWSE_SEARCH;
  } else {
    vell_copy_text(head->title, BROWSE_TEXT, "[update]");
    head->kind = BROWSE_UPDATE;
  }
  list->head_flag = 1;
}

}  // namespace

// Reads one byte every 4 bytes, the green channel of 128 pixels, into a static buffer that the
// next call overwrites. Zeroing the buffer ends the text at 128 characters at most, so callers
// copy it at once.
const char* get_string_from_rgb(const uint8_t* pixels) {
  static char text[1024];
  std::memset(text, 0, sizeof text);
  for (int32_t i = 0; i < 128; i++) text[i] = char(pixels[4 * i]);
  return text;
}

// Returns 1 for no list or an absent page, 2 for a page of the wrong size or no pixels, and 0 once
// cells are read. A first page (more unset) clears the list and adds a head, except in favourites;
// an absent page clears it only when it is empty. A following page (more set) appends.
int populate_browse_list_from_page_pixels(browse_list_record* list, const uint32_t* pixels, int32_t width,
                                          int32_t height, int more, int present) {
  if (!list) return 1;
  list->head_flag = 0;
  if (!more && !is_favourites_list(list) && (present || list->count == 0)) {
    clear_browse_list(list);
    add_head_entry(list);
  }
  if (!present) return 1;
  // Drops the trailing "[load more]" entry so the new cells follow the earlier ones directly.
  if (more && list->count > 0 && list->items[list->count - 1].kind == BROWSE_LOAD_MORE) {
    vell_destroy_bitmap(list->items[list->count - 1].label);
    std::memset(&list->items[list->count - 1], 0, sizeof(browse_item));
    list->count--;
  }
  if (!pixels || width != kPageWidth || height != kPageHeight) return 2;
  bool empty_cell = false;
  char lid_cache[1024];
  for (int32_t cell = 0; cell < 32; cell++) {
    int32_t numbers[3];
    read_numbers(cell_text(pixels, cell, 0), numbers);
    // A first number of 0 marks an empty cell, which also ends the offer of more pages below.
    if (numbers[0] == 0) {
      empty_cell = true;
      continue;
    }
    browse_item* e = add_browse_item(list, 0);
    if (e == &dummy_browse_item) break;
    e->catsub = numbers[2];
    vell_copy_text(e->title, BROWSE_TEXT, cell_text(pixels, cell, 1));
    vell_copy_text(e->author, BROWSE_TEXT, cell_text(pixels, cell, 2));
    vell_copy_text(e->lid, BROWSE_TEXT, cell_text(pixels, cell, 3));
    vell_copy_text(e->mid, BROWSE_TEXT, cell_text(pixels, cell, 4));
    // Empty id rows fall back to the first two numbers of row 0.
    if (!e->lid[0]) std::snprintf(e->lid, BROWSE_TEXT, "%d", numbers[0]);
    if (!e->mid[0]) std::snprintf(e->mid, BROWSE_TEXT, "%d", numbers[1]);
    e->kind = BROWSE_CART;
    sanitise_browse_item(e);
    e->icon = get_icon_for_item(e);
    if (bbs_lid_ok(e->lid)) {
      vell_copy_text(lid_cache, sizeof lid_cache, get_bbs_cart_filename(e->lid));
      // Only a cart not yet on disk is fetched ahead.
      if (lid_cache[0] && !vell_file_exists(lid_cache)) prefetch_bbs_cart(e->lid);
    }
    vell_bitmap* area = vell_create_bitmap(128, 128, 32);
    vell_bitmap* label = vell_create_bitmap(128, 128, 8);
    if (area && label) {
      const int32_t x0 = (cell % 8) * 128, y0 = (cell / 8) * 136;
      for (int32_t r = 0; r < 128; r++)
        std::memcpy(area->rows[r], pixels + size_t(y0 + r) * kPageWidth + x0, 4 * 128);
      if (!vell_palette) vell_gfx_init();
      // The cell's 32-bit label is converted into an 8-bit label with the screen palette, which is
      // set up first if needed.
      mirl6_convert_bitmap(area, label, vell_palette);
      e->label = label;
      extract_label_palette(e);
    } else {
      vell_destroy_bitmap(label);
    }
    vell_destroy_bitmap(area);
  }
  // "[load more]" is offered only when the page had entries and all 32 cells were filled.
  if (list->count > 1 && !empty_cell) {
    browse_item* e = add_browse_item(list, 0);
    e->icon = ICON_SPECIAL;
    e->kind = BROWSE_LOAD_MORE;
    vell_copy_text(e->title, BROWSE_TEXT, "[load more]");
    if (e != &dummy_browse_item) e->label = vell_create_bitmap(128, 128, 8);
  }
  list->extra_rows = 0;
  if (!is_favourites_list(list)) update_list_favourites(list);
  return 0;
}

int populate_browse_list_from_png_file(browse_list_record* list, const char* path, int more) {
  // The header decides the size before anything is decoded.
  int32_t w = 0, h = 0;
  const bool present = bbs_png_size(path, &w, &h, 0) != 0;
  if (!present || w != kPageWidth || h != kPageHeight)
    return populate_browse_list_from_page_pixels(list, nullptr, w, h, more, present ? 1 : 0);
  vell_bitmap* page = vell_load_png(path);
  if (!page || page->depth != 32 || page->width != kPageWidth || page->height != kPageHeight) {
    vell_destroy_bitmap(page);
    // A PNG that fails to decode, or decodes to another size or depth, is treated as an absent
    // page.
    return populate_browse_list_from_page_pixels(list, nullptr, 0, 0, more, 0);
  }
  // Rows of a 32-bit bitmap are contiguous from pixels.
  const int r = populate_browse_list_from_page_pixels(list, reinterpret_cast<const uint32_t*>(page->rows[0]),
                                                      kPageWidth, kPageHeight, more, 1);
  vell_destroy_bitmap(page);
  return r;
}
