// What the browser does with a chosen entry, its buttons, and its own poll of the foreground
// download. The player calls none of it; the download record and cache formats are shared.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/machine/app_state.h"
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/machine/state.h"
#include "console/machine/buttons.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/files/string_table.h"
#include "vell/input/keys.h"
#include "vell/net/thread.h"
#include "vell/core/clock.h"
#include "console/capture/video.h"
#include "console/runtime/run_chain.h"
#include "console/runtime/slice.h"

namespace {

// Button numbers passed to button_pressed for player 0; browse_controls reads only these seven.
constexpr int32_t BUTTON_LEFT = 0, BUTTON_RIGHT = 1, BUTTON_UP = 2, BUTTON_DOWN = 3, BUTTON_O = 4, BUTTON_X = 5,
                  BUTTON_PAUSE = 6;

// Empties the queue of typed keys, so keys already queued are not read by whatever mode comes next
// (the search entry, or the console after leaving).
void drain_keys() {
  while (vell_keypressed()) vell_readkey();
}

// A real path without a trailing '/' ("" when it does not resolve).
std::string real_path(const std::string& path) {
  char out[PATH_MAX];
  // realpath fails on a path that does not exist or can not be resolved; the empty result then
  // makes path_inside refuse it.
  if (!realpath(path.c_str(), out)) return std::string();
  return out;
}

// root holds path when path is root or lies below it, by whole path components.
bool path_inside(const std::string& root, const std::string& path) {
  // An empty root (root_path did not resolve) or an empty path refuses every folder.
  if (root.empty() || path.empty()) return false;
  if (path == root) return true;
  // The slash keeps whole components: with root "/home/u/carts", "/home/u/carts2" does not match
  // the prefix "/home/u/carts/". Root "/" already ends in one, and adding another would give "//",
  // which no resolved path starts with.
  const std::string prefix = root == "/" ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// Rebuilds slot 0, the local folder list, from current_dir; the refresh entry uses it.
void refill_local_list() {
  clear_browse_list(&browse_list[0]);
  populate_browse_list_from_directory(&browse_list[0], pstate.current_dir);
}

// Starts a background record fetch; the poll never times it out.
void fetch_record_in_background(const char* lid, int32_t kind) {
  // An id that fails bbs_lid_ok starts nothing and leaves the download untouched.
  if (!bbs_lid_ok(lid)) return;
  char url[1024], file[1024];
  vell_copy_text(url, sizeof url, bbs_record_url(lid));
  vell_copy_text(file, sizeof file, get_bbs_cart_filename_nfo(lid));
  // A new fetch starts only when no download is running and both names are non-empty.
  // download_set_background below runs either way, so a download that is already running is handed
  // to it too.
  if (bbs_download.status.load() == DOWNLOAD_IDLE && url[0] && file[0]) download_file(url, file, kind);
  download_set_background();
}

// Mends the entry's favourite from the cached .nfo record of lid, when a cache name exists for it.
void refresh_from_cached_record(const char* lid) {
  if (!bbs_lid_ok(lid)) return;
  char path[1024];
  vell_copy_text(path, sizeof path, get_bbs_cart_filename_nfo(lid));
  if (path[0]) mend_local_bbs_favourite_from_nfo(path);
}

// The list a page file is for: its base name is "temp_<name>.pip.png" or "temp_<name>__.pip.png".
int32_t list_for_page(const char* file, bool* more) {
  const char* base = vell_get_filename_without_path(file);
  // Slot 0, the local folder, is never a page's target. Lists are tried from the last slot down
  // and the first match wins. Example: a list named "new" takes "temp_new.pip.png" with more false
  // and "temp_new__.pip.png" with more true; -1 means no list, and the poll then drops the file.
  for (int32_t i = browse_lists - 1; i >= 1; i--) {
    const std::string name = browse_list[i].name ? browse_list[i].name : "";
    if (name.empty()) continue;
    if (base == "temp_" + name + ".pip.png") {
      *more = false;
      return i;
    }
    if (base == "temp_" + name + "__.pip.png") {
      *more = true;
      return i;
    }
  }
  return -1;
}

// Copies a finished page to the list's cached page: beside it first, renamed when whole.
void keep_page(const char* from, const char* to) {
  // The file is read in 64 KiB pieces until it ends or the data passes BBS_PAGE_MAX_BYTES. A page
  // over the limit is not saved at all, so the cached page is left as it was.
  FILE* f = std::fopen(from, "rb");
  if (!f) return;
  std::string data;
  char piece[65536];
  size_t got;
  while (data.size() <= size_t(BBS_PAGE_MAX_BYTES) && (got = std::fread(piece, 1, sizeof piece, f)) > 0)
    data.append(piece, got);
  std::fclose(f);
  if (data.size() <= size_t(BBS_PAGE_MAX_BYTES)) vell_save_file_safely(to, data.data(), int32_t(data.size()));
}

}  // namespace

// Acts on the current list's selection. The root is resolved once up front, and every folder move
// is checked against it.
void action_current_browse_item() {
  const std::string root = real_path(pstate.root_path);
  browse_list_record* list = current_browse_list();
  // With no list, or a selection outside 0..count-1, only dummy_browse_item is cleared; nothing is
  // entered or loaded.
  if (!list || list->selection < 0 || list->selection >= list->count) {
    std::memset(&dummy_browse_item, 0, sizeof dummy_browse_item);
    return;
  }
  browse_item* e = &list->items[list->selection];
  switch (e->kind) {
    case BROWSE_FOLDER: {
      std::string target;
      // There are three folder cases. "[cache]" enters the cache view, whose current_dir is
      // "[cache]/". ".." inside that view goes back to the root, stored as "". Anything else is
      // resolved on disk.
      if (std::strcmp(e->title, "[cache]") == 0) {
        target = "[cache]/";
      } else if (std::strcmp(pstate.current_dir, "[cache]/") == 0 && std::strcmp(e->title, "..") == 0) {
        target = "";
      } else {
        // Inside the cache view the folder name is joined to the root itself, not to the
        // "[cache]/" marker.
        const std::string here = std::strcmp(pstate.current_dir, "[cache]/") == 0 ? "" : pstate.current_dir;
        const std::string resolved = real_path(std::string(pstate.root_path) + here + e->title);
        // Nothing above the root folder, and no link out of it, is ever entered.
        if (!path_inside(root, resolved)) return;
        // current_dir is kept relative to the root with a trailing '/'. Example: root
        // "/home/u/carts" and resolved "/home/u/carts/games" give "games/"; the root itself gives
        // "".
        target = resolved.size() > root.size() ? resolved.substr(root.size() + 1) + "/" : "";
      }
      // A name too long for current_dir is not entered at all rather than cut short.
      if (target.size() >= sizeof pstate.current_dir) return;
      vell_copy_text(pstate.current_dir, sizeof pstate.current_dir, target.c_str());
      clear_browse_list(list);
      populate_browse_list_from_directory(list, pstate.current_dir);
      // The new list's selection starts at head_flag, lowered to count when the list is shorter.
      list->selection = list->count < list->head_flag ? list->count : list->head_flag;
      list->scroll = 0;
      return;
    }
    case BROWSE_CART: {
      copy_browse_item(&running_item, e);
      // An entry without a lid is a file on disk, named from root_path and the entry's file.
      if (!e->lid[0]) {
        char path[2048];
        std::snprintf(path, sizeof path, "%s%s", pstate.root_path, e->file);
        if (std::strcmp(pstate.current_dir, "[cache]/") == 0) {
          // The cache view lists bbs/carts; its files are named from there.
          char cache[1024];
          // The cache folder is found from a cart cache name made by get_bbs_cart_filename:
          // everything after its last '/' is cut, and the entry's base name is put in its place.
          vell_copy_text(cache, sizeof cache, get_bbs_cart_filename("xx"));
          if (char* slash = std::strrchr(cache, '/')) slash[1] = 0;
          std::snprintf(path, sizeof path, "%s%s", cache, vell_get_filename_without_path(e->file));
        }
        const int failed = load_working_cart(path);
        // A BBS cart file starts a kind 2 record fetch even when loading failed; the poll hands
        // kind 2 records to mend_local_bbs_favourite_from_nfo.
        if (is_bbs_cart_file(path)) fetch_record_in_background(get_lid_from_filename(path), 2);
        if (failed) bbs_show_message("could not load", 1500);
        return;
      }
      char lid[BROWSE_TEXT];
      // The lid is copied first, because the refresh can rewrite the list's entries.
      vell_copy_text(lid, sizeof lid, e->lid);
      if (!e->author[0]) refresh_from_cached_record(lid);
      // The list and the entry are looked up again after the refresh. If there is still no author,
      // the record of the lid without its version is tried.
      list = current_browse_list();
      const browse_item* now = get_browse_item(list, list->selection);
      if (!now->author[0] || list->selection >= list->count) refresh_from_cached_record(strip_lid_version(lid));
      char cart[1024];
      vell_copy_text(cart, sizeof cart, get_bbs_cart_filename(lid));
      // With no cache name, or a cached cart that will not load, the cart is downloaded instead.
      if (!cart[0] || load_working_cart(cart) != 0) {
        download_bbs_cart(lid);
        return;
      }
      // Update checks use a kind 1 record, which the poll passes to check_cart_update_nfo. When a
      // download is already running, that download is only moved to the background and no check
      // starts.
      if (app.check_for_cart_updates) {
        char base[256];
        vell_copy_text(base, sizeof base, strip_lid_version(lid));
        if (bbs_download.status.load() != DOWNLOAD_IDLE)
          download_set_background();
        else
          fetch_record_in_background(base, 1);
      }
      return;
    }
    // "Update" asks for the list from offset 0; "load more" asks from count - 2.
    case BROWSE_UPDATE: download_list(list->name, list->request, 0); return;
    case BROWSE_LOAD_MORE: download_list(list->name, list->request, list->count - 2); return;
    // Opens the search entry in state 1 with empty text. Queued keys are dropped so they do not
    // become its first letters.
    case BROWSE_SEARCH:
      list->search_text[0] = 0;
      list->search_cursor = 0;
      list->text_entry = 1;
      drain_keys();
      return;
    case BROWSE_REFRESH: refill_local_list(); return;
    default: return;
  }
}

// Modes are checked in a fixed order: exit menu, running download, search entry, cart menu, then
// the lists. Each returns early, so a press is never handled twice.
void browse_controls() {
  const auto press = [](int32_t b) { return button_pressed(b, 0) != 0; };
  if (browse_exit_menu) {
    // Adding 2 modulo 3 steps back one of the three items without a negative remainder (0 becomes
    // 2). Item 0 quits, item 1 leaves for the console, and item 2 closes the menu.
    if (press(BUTTON_UP)) browse_exit_menu_item = (browse_exit_menu_item + 2) % 3;
    if (press(BUTTON_DOWN)) browse_exit_menu_item = (browse_exit_menu_item + 1) % 3;
    if (press(BUTTON_O) || press(BUTTON_X) || press(BUTTON_PAUSE)) {
      if (browse_exit_menu_item == 0) {
        vell_quit = 1;
      } else if (browse_exit_menu_item == 1) {
        print_browse_exit_message();
        set_console_submode(0);
        update_window_title();
        reset_runtime_state();
        drain_keys();
        browse_exit_menu = 0;
      } else {
        browse_exit_menu = 0;
      }
    }
    return;
  }
  // While a download runs (status above 0), only pause counts, and it cancels that download.
  if (bbs_download.status.load() > 0) {
    if (press(BUTTON_PAUSE)) cancel_download("download cancelled");
    return;
  }
  browse_list_record* list = current_browse_list();
  if (!list) return;
  if (list->text_entry) {
    if (press(BUTTON_PAUSE)) {
      bbs_show_message("cancelled", 1000);
      list->text_entry = 0;
    } else if (press(BUTTON_O) || press(BUTTON_X)) {
      initiate_search();
    } else {
      if (press(BUTTON_UP)) spin_letter_wheel(-1);
      if (press(BUTTON_DOWN)) spin_letter_wheel(1);
      if (press(BUTTON_LEFT)) move_search_cursor(-1);
      if (press(BUTTON_RIGHT)) move_search_cursor(1);
    }
    return;
  }
  if (cart_menu) {
    if (press(BUTTON_UP)) cart_menu_index--;
    if (press(BUTTON_DOWN)) cart_menu_index++;
    if (press(BUTTON_LEFT) || press(BUTTON_RIGHT)) cart_menu_pop();
    // Wraps any index into 0..items-1, negatives included. Example: -1 with 5 items gives ((-1 %
    // 5) + 5) % 5 = 4.
    if (cart_menu_items > 0) cart_menu_index = ((cart_menu_index % cart_menu_items) + cart_menu_items) % cart_menu_items;
    if ((press(BUTTON_O) || press(BUTTON_X) || press(BUTTON_PAUSE)) && cart_menu_items > 0)
      process_cart_menu_action(cart_menu_item[cart_menu_index].action);
    return;
  }
  const int32_t old_list = list_index, old_selection = list->selection;
  bool moved = false;
  if (press(BUTTON_UP)) list->selection--, moved = true;
  if (press(BUTTON_DOWN)) list->selection++, moved = true;
  // Kiosk mode pins the favourites list (slot 1) and ignores left and right.
  if (app.kiosk) {
    list_index = 1;
  } else {
    if (press(BUTTON_LEFT)) list_index = (list_index + BROWSE_LISTS - 1) % BROWSE_LISTS, moved = true;
    if (press(BUTTON_RIGHT)) list_index = (list_index + 1) % BROWSE_LISTS, moved = true;
    // Switching to any list but favourites refreshes that list's favourite marks.
    if (list_index != old_list && list_index != 1) update_list_favourites(current_browse_list());
  }
  list = current_browse_list();
  // validate_current_list runs only when a press moved the selection or the list.
  if (moved) validate_current_list();
  const browse_item* e = get_browse_item(list, list->selection);
  // Pause on a cart opens the cart menu, outside kiosk mode. Otherwise O, X or pause act on the
  // entry.
  if (press(BUTTON_PAUSE) && e->kind == BROWSE_CART && !app.kiosk)
    generate_cart_menu(1);
  else if (press(BUTTON_O) || press(BUTTON_X) || press(BUTTON_PAUSE))
    action_current_browse_item();
  if (list_index != old_list || list->selection != old_selection) reset_browse_animation();
}

void update_browse_download() {
  const int32_t status = bbs_download.status.load();
  // The finished thread is released, but the status stays for the handling below.
  if (bbs_download.thread && (status == DOWNLOAD_DONE || status == DOWNLOAD_FAILED)) {
    vell_destroy_thread(bbs_download.thread);
    bbs_download.thread = nullptr;
  }
  // Unsigned subtraction keeps elapsed right across a wrap of the millisecond clock.
  const uint32_t elapsed = vell_get_time() - uint32_t(bbs_download.start_time);
  // The timeout is in seconds, and 30 is used when the setting is not positive. Example: 0 gives
  // 30000 ms.
  const uint32_t limit = uint32_t(vconfig.timeout > 0 ? vconfig.timeout : 30) * 1000u;
  if (status == DOWNLOAD_RUNNING && elapsed > limit) {
    cancel_download("timeout");
    return;
  }
  // A result is not acted on until at least 500 ms after the download started.
  if (elapsed <= 499) return;
  if (status == DOWNLOAD_FAILED) {
    reset_download();
    bbs_show_message("could not connect to bbs.", 1500);
    return;
  }
  if (status != DOWNLOAD_DONE) return;
  reset_download();
  const char* file = bbs_download.local_file;
  // The result's kind is picked by a case-insensitive search of the name. ".pip" is tried first,
  // then ".nfo", then ".qv.png".
  if (vell_strcasestr(file, ".pip")) {
    bool more = false;
    const int32_t target = list_for_page(file, &more);
    if (target < 0) return;
    // The "__" form of the name is passed as more = 1.
    if (populate_browse_list_from_png_file(&browse_list[target], file, more ? 1 : 0) != 0) {
      bbs_show_message("could not connect to bbs", 1500);
    } else {
      // A page is kept in the list's cache only when it was read and a list_file was named.
      if (bbs_download.list_file[0]) keep_page(file, bbs_download.list_file);
      browse_list_record* list = current_browse_list();
      // After a first page, the selection moves to entry 1 when the list has more than one entry.
      if (!more && list && list->count > 1) list->selection = 1;
    }
    validate_current_list();
    reset_browse_animation();
  } else if (vell_strcasestr(file, ".nfo")) {
    if (bbs_download.kind == 2) mend_local_bbs_favourite_from_nfo(file);
    if (bbs_download.kind == 1) check_cart_update_nfo(file);
  } else if (vell_strcasestr(file, ".qv.png")) {
    cart_record* cart = load_mirl6_cart_png(file);
    if (cart) {
      // A loaded cart goes to prepare_loaded_cart, and no message is shown.
      prepare_loaded_cart(cart, file);
      return;
    }
    static const char* const reasons[6] = {nullptr, "could not connect to bbs", "could not load",
                                           "future version. please update!", "cartridge data is corrupted",
                                           "wrong size for a mirl-6 cart"};
    // png_cart_status 1 to 5 picks the message; any other value shows none.
    const int32_t r = png_cart_status;
    if (r >= 1 && r <= 5) bbs_show_message(reasons[r], 1500);
  }
}

// Reads the downloaded record into the selected entry and saves favourites when on slot 1. It then
// suspends the running program and runs the entry's action, which loads the cart. The record is
// freed only after that.
void browse_update_cartridge_to_newer_version() {
  vell_stable* record = vell_load_stable_config(bbs_download.local_file);
  if (!record) return;
  browse_list_record* list = current_browse_list();
  browse_item* target = get_browse_item(list, list ? list->selection : -1);
  set_item_from_nfo(target, record);
  if (list_index == 1) save_browse_favourites();
  suspend_program();
  action_current_browse_item();
  vell_destroy_stable(record);
}
