// The favourites: list slot 1 and favourites.txt in the app-data folder, one "|"-separated line per
// cart. Written whole beside the old file and renamed over it, so a failed save keeps the old text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/files/string_table.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/host.h"

namespace {

// Longest line the reader takes: longer than any the writer writes, so a line is read whole or
// skipped whole, never split into pieces that might read as lines of their own.
constexpr size_t kMaxLine = 1000;
// The most bytes read from favourites.txt; anything past this is cut off before parsing.
constexpr int32_t kMaxFileBytes = 4 << 20;

// The favourites are slot 1 of browse_list.
browse_list_record* favourites() { return &browse_list[1]; }

// Any of '|', CR or LF would split a field or a line when the file is read back.
bool has_separator(const char* text) { return text && std::strpbrk(text, "|\r\n") != nullptr; }

const char* favourites_path() {
  // A static buffer, rebuilt on each call.
  static char path[1024];
  vell_prefix_with_appdata_path("favourites.txt", path);
  return path;
}

// Splits one line (without its line break) into an entry at the end of the list.
void read_favourite_line(browse_list_record* list, const char* line, size_t n) {
  // Lines that do not start with '|' are ignored, empty lines included.
  if (n == 0 || line[0] != '|') return;
  // Only the favourites list stops at MAX_FAVOURITES; other lists are not capped here.
  if (list == favourites() && list->count >= MAX_FAVOURITES) return;
  std::string fields[6];
  size_t start = 1;
  // Five fields end at the next '|' and the sixth takes the rest, so a title may contain '|'.
  // Fields keep the writer's padding: "|abc |m |7 |me |f |T" gives "abc ", "m ", "7 ", "me ", "f "
  // and "T".
  for (int f = 0; f < 6 && start <= n; f++) {
    size_t end = start;
    if (f < 5)
      while (end < n && line[end] != '|') end++;
    else
      end = n;
    fields[f].assign(line + start, end - start);
    start = end + 1;
  }
  browse_item* e = add_browse_item(list, 0);
  if (e == &dummy_browse_item) return;
  e->kind = BROWSE_CART;
  vell_copy_text(e->lid, BROWSE_TEXT, fields[0].c_str());
  vell_copy_text(e->mid, BROWSE_TEXT, fields[1].c_str());
  char* end = nullptr;
  const long catsub = std::strtol(fields[2].c_str(), &end, 10);
  // strtol skips leading spaces and stops at the padding. Text that is not a number, or a value
  // outside int32, gives 0.
  e->catsub = end != fields[2].c_str() && catsub >= INT32_MIN && catsub <= INT32_MAX ? int32_t(catsub) : 0;
  vell_copy_text(e->author, BROWSE_TEXT, fields[3].c_str());
  vell_copy_text(e->file, BROWSE_TEXT, fields[4].c_str());
  vell_copy_text(e->title, BROWSE_TEXT, fields[5].c_str());
  sanitise_browse_item(e);
  const int32_t self = list->count - 1;
  // The new entry is kept only if find_item_index finds it first, so a repeated id or file keeps
  // the earlier entry. An entry with neither id nor file is always dropped.
  const int32_t first = (e->lid[0] || e->file[0]) ? find_item_index(list, e->lid, e->file) : -1;
  if (first == self) {
    e->icon = get_icon_for_item(e);
  } else {
    std::memset(e, 0, sizeof *e);
    list->count--;
  }
}

}  // namespace

void populate_browse_list_from_text(browse_list_record* list, const char* text, int32_t length) {
  if (!list || !text || length <= 0) return;
  int32_t lines = 0;
  size_t pos = 0;
  const size_t total = size_t(length);
  // Every line counts towards MAX_FAVOURITES, read or not, so at most that many lines are looked
  // at. Lines over kMaxLine are skipped whole, and a trailing CR is removed from each line.
  while (pos < total && lines < MAX_FAVOURITES) {
    size_t end = pos;
    while (end < total && text[end] != '\n') end++;
    size_t n = end - pos;
    if (n > 0 && text[pos + n - 1] == '\r') n--;
    lines++;
    if (n <= kMaxLine) read_favourite_line(list, text + pos, n);
    pos = end + 1;
  }
}

void populate_browse_list_from_text_file(browse_list_record* list, const char* path) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  // A missing file is logged and leaves the list as it was.
  if (!f) {
    vell_debugf("could not load favourites file: %s\n", path ? path : "");
    return;
  }
  // 2048 lines of the longest kind fit well inside this; more is never read.
  std::string text;
  char piece[65536];
  size_t got;
  while (text.size() < size_t(kMaxFileBytes) && (got = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, got);
  std::fclose(f);
  if (text.size() > size_t(kMaxFileBytes)) text.resize(size_t(kMaxFileBytes));
  populate_browse_list_from_text(list, text.data(), int32_t(text.size()));
}

void reload_favourites() { populate_browse_list_from_text_file(favourites(), favourites_path()); }

int save_browse_list_to_file(browse_list_record* list, const char* path) {
  // Null arguments return 1 without writing; otherwise the result of vell_save_file_safely is
  // returned.
  if (!list || !path) return 1;
  std::string out;
  char line[1024];
  for (int32_t i = 0; i < list->count; i++) {
    const browse_item& e = list->items[i];
    if (e.kind != BROWSE_CART) continue;
    // Non-cart entries, and entries whose fields would break the format, are left out of the file.
    // The title may hold '|' because the reader's last field takes the rest of the line.
    if (has_separator(e.lid) || has_separator(e.mid) || has_separator(e.file) || has_separator(e.author) ||
        std::strpbrk(e.title, "\r\n"))
      continue;
    // Each field is left-aligned and padded, then followed by a space: an id of "abc" is written
    // as "abc" plus 17 spaces, a space and the next '|'.
    std::snprintf(line, sizeof line, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", e.lid, e.mid, e.catsub, e.author,
                  e.file, e.title);
    out += line;
  }
  return vell_save_file_safely(path, out.data(), int32_t(out.size()));
}

void save_browse_favourites() { save_browse_list_to_file(favourites(), favourites_path()); }

// A favourite matches by id, or, for entries with neither id nor mid, by file name.
int is_favourite(const char* lid, const char* file) {
  browse_list_record* list = favourites();
  for (int32_t i = 0; i < list->count; i++) {
    const browse_item& e = list->items[i];
    if (lid && lid[0] && std::strcmp(e.lid, lid) == 0) return 1;
    if (file && file[0] && !e.lid[0] && !e.mid[0] && std::strcmp(e.file, file) == 0) return 1;
  }
  return 0;
}

browse_item* browse_toggle_favourite_0(const char* lid, const char* file) {
  if (!lid) lid = "";
  // Nothing that could break a line of favourites.txt, or an id that is none, is ever stored.
  if (has_separator(lid) || has_separator(file) || (lid[0] && !bbs_lid_ok(lid))) return nullptr;
  if (file && std::strlen(file) >= size_t(BROWSE_TEXT)) return nullptr;
  browse_list_record* list = favourites();
  const int32_t found = (lid[0] || (file && file[0])) ? find_item_index(list, lid, file) : -1;
  if (found >= 0) {
    // Removal frees the label bitmap, moves later entries down one slot and zeroes the freed last
    // slot; nothing is returned.
    vell_destroy_bitmap(list->items[found].label);
    std::memmove(&list->items[found], &list->items[found + 1], size_t(list->count - found - 1) * sizeof(browse_item));
    list->count--;
    std::memset(&list->items[list->count], 0, sizeof(browse_item));
    return nullptr;
  }
  // Neither an id nor a file leaves nothing to add.
  if (!lid[0] && !(file && file[0])) return nullptr;
  if (list->count >= MAX_FAVOURITES) return nullptr;
  browse_item* e = add_browse_item(list, 1);
  if (e == &dummy_browse_item) return nullptr;
  e->kind = BROWSE_CART;
  vell_copy_text(e->lid, BROWSE_TEXT, lid);
  if (file) {
    vell_copy_text(e->file, BROWSE_TEXT, file);
    // The title is taken from the file name.
    if (file[0]) get_title_from_filename(e, file);
  }
  e->icon = get_icon_for_item(e);
  return e;
}

void browse_toggle_favourite_ingame(const char* lid, const char* file) {
  browse_item* added = browse_toggle_favourite_0(lid, file);
  // The running cart's BBS entry fills a new favourite only when it is that cart: an empty or
  // stale entry would leave a favourite without its id (and unwritten).
  if (added && lid && lid[0] && std::strcmp(running_item.lid, lid) == 0 && running_item.kind == BROWSE_CART) {
    copy_browse_item(added, &running_item);
    sanitise_browse_item(added);
    added->icon = get_icon_for_item(added);
  }
  save_browse_favourites();
}

void browse_toggle_favourite() {
  browse_list_record* list = current_browse_list();
  if (!list) return;
  if (list->selection < 0 || list->selection >= list->count) {
    // An out-of-range selection clears dummy_browse_item and toggles nothing.
    std::memset(&dummy_browse_item, 0, sizeof dummy_browse_item);
    return;
  }
  browse_item selected;
  // Copied before the toggle, because removing from the favourites list moves the entry the
  // selection points at.
  copy_browse_item(&selected, &list->items[list->selection]);
  if (selected.kind != BROWSE_CART) return;
  const vell_bitmap* selected_label = list->items[list->selection].label;
  browse_item* added = browse_toggle_favourite_0(selected.lid, selected.file);
  if (added) {
    copy_browse_item(added, &selected);
    // The new favourite gets its own 128 x 128, 8-bit label. The pixels are copied only when the
    // selected label has exactly that shape; otherwise the new label is left as created.
    added->label = vell_create_bitmap(128, 128, 8);
    if (added->label && selected_label && selected_label->depth == 8 && selected_label->width == 128 &&
        selected_label->height == 128)
      std::memcpy(added->label->pixels, selected_label->pixels, 128 * 128);
    if (added->lid[0]) save_bbs_cart_label(added);
    extract_label_palette(added);
  }
  // Fetched again after the toggle before the list is validated.
  list = current_browse_list();
  validate_current_list();
  if (list != favourites() && list->count > 0) update_list_favourites(list);
  save_browse_favourites();
}

// Fills the selected entry of the current list from the record and saves the favourites; an
// unusable id changes nothing.
void mend_local_bbs_favourite_from_nfo(const char* path) {
  vell_stable* record = path ? vell_load_stable_config(path) : nullptr;
  if (!record) return;
  char lid[BROWSE_TEXT];
  vell_copy_text(lid, sizeof lid, vell_sts(record, "lid", 0));
  trim_trailing_space(lid);
  if (bbs_lid_ok(lid)) {
    browse_list_record* list = current_browse_list();
    // With no current list, -1 is passed as the index.
    browse_item* target = get_browse_item(list, list ? list->selection : -1);
    set_item_from_nfo(target, record);
    save_browse_favourites();
  }
  vell_destroy_stable(record);
}
