// The browser's lists: entries, cleaning, matching, sort orders and the folder reader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/state.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/host.h"

// Slot 1 is the favourites list and slot 7 the search list. current_browse_list only reaches the
// first BROWSE_LISTS slots.
browse_list_record browse_list[BROWSE_LIST_SLOTS];
int32_t browse_lists = 0;
int32_t list_index = 0;
const char* const list_name[BROWSE_LISTS] = {"local", "fav", "new", "top", "wip", "jam", "lucky", "search"};
const char* const list_title[BROWSE_LISTS] = {"local", "favourites", "new", "featured", "work in progress",
                                              "jam", "lucky draw", "search"};
// The BBS query for each list by index: local and favourites have none.
const char* const list_req[BROWSE_LISTS] = {"", "", "cat=7&sub=2", "cat=7&sub=2&orderby=rating", "cat=7&sub=3",
                                            "cat=7&sub=8", "cat=7&orderby=lucky", "cat=7&search=blah"};
// Handed out when a list, index or allocation fails. Callers detect failure by comparing with its
// address, and because it is zeroed on every hand-out, writes into it are thrown away.
browse_item dummy_browse_item;
browse_item running_item;
int32_t browse_inited = 0;

namespace {

// Key code c types something (not escape, nothing at or below 15 as a signed byte).
bool input_char(int c) { return c != 27 && int8_t(c) > 15; }

browse_item* dummy() {
  std::memset(&dummy_browse_item, 0, sizeof dummy_browse_item);
  return &dummy_browse_item;
}

// The favourites list is recognised by its slot address, not by its name.
bool is_favourites_list(const browse_list_record* list) { return list == &browse_list[1]; }

// The favourite match: by lid, or for an entry without lid and mid, by file.
bool favourite_match(const browse_item& e, const char* lid, const char* file) {
  // A matching lid wins. A file name matches only entries that have neither lid nor mid, so a BBS
  // cart is never matched by its cache path.
  if (lid && lid[0] && std::strcmp(e.lid, lid) == 0) return true;
  return file && file[0] && !e.lid[0] && !e.mid[0] && std::strcmp(e.file, file) == 0;
}

// Entries whose title starts with '[' (such as "[cache]" or "[refresh]") come first, then folders
// such as "..". A 0 leaves the order to the caller's next comparison.
int compare_head(const browse_item* a, const browse_item* b) {
  const bool ab = a->title[0] == '[', bb = b->title[0] == '[';
  if (ab != bb) return ab ? -1 : 1;
  const bool af = a->kind == BROWSE_FOLDER, bf = b->kind == BROWSE_FOLDER;
  if (af != bf) return af ? -1 : 1;
  return 0;
}

int compare_titles(const browse_item* a, int32_t ia, const browse_item* b, int32_t ib) {
  const int c = std::strcmp(a->title, b->title);
  if (c) return c;
  // Distinct positions make the order strict even for equal titles, as std::sort needs.
  return ia > ib ? -1 : ia < ib ? 1 : 0;  // the later position first
}

void copy_field(char* to, const char* from) { vell_copy_text(to, BROWSE_TEXT, from ? from : ""); }

}  // namespace

browse_list_record* current_browse_list() {
  if (list_index < 0 || list_index >= BROWSE_LISTS) return nullptr;
  return &browse_list[list_index];
}

// The capacity doubles from 8 and grows only when the list is full. Growing can move the buffer,
// so pointers into it become stale. With insert set, the new entry goes before the first cart,
// after the head and folder entries, or at the end when there is no cart. The entry comes back
// zeroed.
browse_item* add_browse_item(browse_list_record* list, int insert) {
  if (!list) return dummy();
  if (list->count >= list->item_capacity) {
    const int32_t cap = list->item_capacity ? list->item_capacity * 2 : 8;
    // The byte count is checked in 64 bits before the 32-bit multiplication below, which would
    // overflow past 1 GiB.
    if (int64_t(cap) * int32_t(sizeof(browse_item)) > 0x40000000) return dummy();
    auto* grown = static_cast<browse_item*>(
        list->items ? vell_realloc(list->items, cap * int32_t(sizeof(browse_item)))
                    : vell_malloc(cap * int32_t(sizeof(browse_item))));
    if (!grown) return dummy();
    list->items = grown;
    list->item_capacity = cap;
  }
  int32_t at = list->count;
  if (insert) {
    for (int32_t i = 0; i < list->count; i++)
      if (list->items[i].kind == BROWSE_CART) {
        at = i;
        break;
      }
    // Moves count-at entries up one place: the growth step above guarantees room for one more.
    std::memmove(&list->items[at + 1], &list->items[at], size_t(list->count - at) * sizeof(browse_item));
  }
  list->count++;
  std::memset(&list->items[at], 0, sizeof(browse_item));
  return &list->items[at];
}

browse_item* get_browse_item(browse_list_record* list, int32_t i) {
  // An out-of-range index gives the zeroed dummy, so a read sees empty fields.
  if (!list || i < 0 || i >= list->count) return dummy();
  return &list->items[i];
}

int32_t find_item_index(browse_list_record* list, const char* lid, const char* file) {
  if (!list) return -1;
  for (int32_t i = 0; i < list->count; i++)
    if (favourite_match(list->items[i], lid, file)) return i;
  return -1;
}

// Frees each label but keeps the item buffer and its capacity for the next fill.
void clear_browse_list(browse_list_record* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; i++) {
    vell_destroy_bitmap(list->items[i].label);
    list->items[i].label = nullptr;
  }
  list->count = 0;
}

void update_list_favourites(browse_list_record* list) {
  if (!list || is_favourites_list(list)) return;
  for (int32_t i = 0; i < list->count; i++) {
    browse_item& e = list->items[i];
    // Recomputed for every entry, so removing a favourite also clears its flag here.
    e.favourite = browse_list[1].count > 0 && find_item_index(&browse_list[1], e.lid, e.file) >= 0 ? 1 : 0;
  }
}

int32_t get_icon_for_item(const browse_item* item) {
  if (!item) return 0;
  if (item->kind != BROWSE_CART) return item->icon;
  if (item->lid[0] || item->mid[0]) return ICON_BBS_CART;
  // Non-cart entries keep their stored icon. A cart with a lid or mid is a BBS cart, whatever its
  // file name.
  return vell_strcasestr(item->file, ".png") ? ICON_PNG_CART : ICON_LOCAL_CART;
}

void trim_trailing_space(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

// Lowercases ASCII letters and turns anything that does not type into a space. For example, a tab
// (9) becomes a space, and so does any byte of 128 or more, because it is negative as a signed
// byte.
void clean_mirl6_string(char* text) {
  if (!text) return;
  for (char* p = text; *p; p++) {
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
    if (!input_char(*p)) *p = ' ';
  }
}

void sanitise_title_string(char* text) {
  if (!text) return;
  trim_trailing_space(text);
  clean_mirl6_string(text);
  for (char* p = text; *p; p++)
    if (*p == '|') *p = '_';
}

// For example, "Zep Dev!" becomes "zep_dev_". Only lowercase letters and digits survive, and the
// result is cut to 16 characters.
void sanitise_author_string(char* text) {
  if (!text) return;
  trim_trailing_space(text);
  for (char* p = text; *p; p++) {
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
    if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'))) *p = '_';
  }
  if (std::strlen(text) > 16) text[16] = 0;
}

void sanitise_browse_item(browse_item* item) {
  if (!item) return;
  // Each field is forced to end within its buffer before any string function reads it.
  item->lid[BROWSE_TEXT - 1] = item->mid[BROWSE_TEXT - 1] = item->file[BROWSE_TEXT - 1] = 0;
  item->title[BROWSE_TEXT - 1] = item->author[BROWSE_TEXT - 1] = 0;
  trim_trailing_space(item->lid);
  trim_trailing_space(item->mid);
  trim_trailing_space(item->file);
  sanitise_author_string(item->author);
  sanitise_title_string(item->title);
  // Ids enter cache names, addresses and favourites.txt: one that breaks the id rule is no id.
  if (!bbs_lid_ok(item->lid)) item->lid[0] = 0;
  if (!bbs_lid_ok(item->mid)) item->mid[0] = 0;
  // A file name never carries a field separator or a line break into favourites.txt.
  if (std::strpbrk(item->file, "|\r\n")) item->file[0] = 0;
}

// Fills only an empty title. For example, "games/tin_rocket.qv.png" gives "tin_rocket.qv" after
// the last dot, then "tin_rocket".
void get_title_from_filename(browse_item* item, const char* path) {
  if (!item || !path || item->title[0]) return;
  copy_field(item->title, vell_get_filename_without_path(path));
  if (char* dot = std::strrchr(item->title, '.')) *dot = 0;
  // ".qv.png" leaves ".qv" behind.
  const size_t n = std::strlen(item->title);
  // Any dot three places from the end is cut, so a two-letter suffix of a title of four or more
  // characters goes too.
  if (n >= 4 && item->title[n - 3] == '.') item->title[n - 3] = 0;
}

int compare_alphabetical(const browse_item* a, int32_t ia, const browse_item* b, int32_t ib) {
  if (const int h = compare_head(a, b)) return h;
  return compare_titles(a, ia, b, ib);
}

int compare_ts(const browse_item* a, int32_t ia, const browse_item* b, int32_t ib) {
  if (const int h = compare_head(a, b)) return h;
  // A larger time sorts earlier, and is compared directly instead of subtracted, so 64-bit times
  // cannot overflow an int result.
  if (a->time != b->time) return a->time > b->time ? -1 : 1;  // newer first, in 64 bits
  return compare_titles(a, ia, b, ib);
}

// Sorts positions rather than items, because the comparators need each entry's original position
// to break ties. The items are then copied back in the new order, and each label pointer moves
// with its entry.
void sort_browse_list(browse_list_record* list, int by_time) {
  if (!list || list->count < 2) return;
  std::vector<int32_t> order(size_t(list->count));
  for (int32_t i = 0; i < list->count; i++) order[size_t(i)] = i;
  browse_item* items = list->items;
  std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    const int c = by_time ? compare_ts(&items[x], x, &items[y], y) : compare_alphabetical(&items[x], x, &items[y], y);
    return c < 0;
  });
  std::vector<browse_item> sorted(size_t(list->count));
  for (size_t i = 0; i < order.size(); i++) sorted[i] = items[order[i]];
  std::memcpy(items, sorted.data(), sorted.size() * sizeof(browse_item));
}

// Appends to the list without clearing it. An empty folder is the root and gets a "[cache]" head,
// "[cache]/" lists the appdata bbs/carts folder, and any other folder gets ".." and "[refresh]".
// Folder names are relative to pstate.root_path.
void populate_browse_list_from_directory(browse_list_record* list, const char* folder) {
  if (!list) return;
  if (!folder) folder = "";
  const bool cache_view = std::strcmp(folder, "[cache]/") == 0;
  list->head_flag = 0;
  char search[2048];
  if (folder[0] || cache_view) {
    browse_item* up = add_browse_item(list, 0);
    up->icon = ICON_UP;
    up->kind = BROWSE_FOLDER;
    copy_field(up->title, "..");
    browse_item* refresh = add_browse_item(list, 0);
    refresh->icon = ICON_SPECIAL;
    refresh->kind = BROWSE_REFRESH;
    copy_field(refresh->title, "[refresh]");
    if (cache_view) {
      vell_prefix_with_appdata_path("bbs/carts", search);
    } else {
      std::snprintf(search, sizeof search, "%s%s", pstate.root_path, folder);
    }
  } else {
    list->head_flag = 1;
    browse_item* cache = add_browse_item(list, 0);
    cache->icon = ICON_SPECIAL;
    cache->kind = BROWSE_FOLDER;
    copy_field(cache->title, "[cache]");
    std::snprintf(search, sizeof search, "%s", pstate.root_path);
  }
  vell_find_data find{};
  for (int r = vell_find_first(search, "*", &find, 0xffffffffu); r == 0; r = vell_find_next(&find)) {
    if (find.name[0] == '.') continue;
    const bool cart = vell_strcasestr(find.name, ".qv") != nullptr;
    // 0x4000 is the POSIX directory bit of a file mode.
    const bool is_folder = (find.mode & 0x4000) != 0;
    // Keeps carts over 64 bytes, and non-cart folders whose reported size is over 64.
    if (!(cart && find.size > 64) && !(!cart && is_folder && find.size > 64)) continue;
    char file[1024];
    std::snprintf(file, sizeof file, "%s%s", folder, find.name);
    if (std::strlen(file) >= size_t(BROWSE_TEXT) || std::strpbrk(file, "|\r\n")) continue;  // never a cut path
    browse_item* e = add_browse_item(list, 0);
    // The list could not grow, so the rest of the folder is skipped.
    if (e == &dummy_browse_item) break;
    copy_field(e->file, file);
    e->time = find.time;
    e->kind = BROWSE_CART;
    if (cache_view) {
      const size_t n = std::strlen(find.name);
      char lid[BROWSE_TEXT] = {};
      // The cache name less its 7-character suffix is taken as the id. For example, "31407.qv.png"
      // (12 characters) gives "31407", kept only if bbs_lid_ok accepts it.
      if (n > 7 && n - 7 < sizeof lid) std::memcpy(lid, find.name, n - 7);
      if (bbs_lid_ok(lid)) copy_field(e->lid, lid);
    }
    if (is_folder && !cart) {
      e->icon = ICON_FOLDER;
      copy_field(e->title, find.name);
      e->kind = BROWSE_FOLDER;
    }
    get_title_from_filename(e, e->file);
    if (e->kind == BROWSE_CART) e->icon = get_icon_for_item(e);
  }
  vell_find_close(&find);
  // The cache is shown newest first; other folders are shown alphabetically.
  sort_browse_list(list, cache_view ? 1 : 0);
  if (!is_favourites_list(list)) update_list_favourites(list);
}

int32_t validate_current_list() {
  browse_list_record* list = current_browse_list();
  if (!list) return 0;
  // An empty list gives -1 here, and the next line lifts it to 0.
  if (list->selection >= list->count) list->selection = list->count - 1;
  if (list->selection < 0) list->selection = 0;
  return list->selection;
}

void copy_browse_item(browse_item* to, const browse_item* from) {
  if (!to || !from || to == from) return;
  *to = *from;
  // The copy owns no label, so the two entries never free the same bitmap.
  to->label = nullptr;
}

// Frees every slot's labels and items and zeroes the slots, so a later browse_init starts from
// nothing.
void browse_shutdown() {
  for (browse_list_record& list : browse_list) {
    clear_browse_list(&list);
    vell_free(list.items);
    std::memset(&list, 0, sizeof list);
  }
  browse_lists = 0;
  browse_inited = 0;
  list_index = 0;
  std::memset(&running_item, 0, sizeof running_item);
}
