// The browser's start-up and entry, its typed keys, the search-text entry and its letter wheel,
// the scroll easing and the exit message. The player draws nothing of it.
#include <cstdio>
#include <cstring>

#include "console/machine/app_state.h"
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/state.h"
#include "console/machine/buttons.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "console/capture/video.h"
#include "console/print/console_out.h"
#include "console/runtime/slice.h"

// Whether the exit menu is open, and its item 0..2, as browse_controls reads them.
int32_t browse_exit_menu = 0;
int32_t browse_exit_menu_item = 0;
// Forty wheel characters plus the terminator. Index 0 is the space, a-z are 1-26, digits are
// 27-36, and '_', '-', ':' are 37-39.
const char letter_wheel[41] = " abcdefghijklmnopqrstuvwxyz0123456789_-:";

namespace {

// Scancodes read with vell_get_key_state. SC_F is checked before 'f' toggles a favourite.
constexpr int32_t SC_F = 9, SC_HOME = 74, SC_PAGE_UP = 75, SC_DELETE = 76, SC_END = 77, SC_PAGE_DOWN = 78,
                  SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82;
constexpr int32_t BUTTON_UP = 2, BUTTON_DOWN = 3, BUTTON_O = 4, BUTTON_X = 5, BUTTON_PAUSE = 6;

// The time of the last reset_browse_animation.
uint32_t browse_animation_start = 0;

// Escape and every byte whose signed value is 15 or less are not text. Example: 97 ('a') passes,
// and 200 is -56 as int8_t and fails.
bool input_char(int c) { return c != 27 && int8_t(c) > 15; }

// pressed takes only key state 3; held takes any non-zero state.
bool pressed(int32_t scancode) { return vell_get_key_state(scancode) == 3; }
bool held(int32_t scancode) { return vell_get_key_state(scancode) != 0; }
// Outside the text entry a key counts only when it is no button of player 0.
bool free_held(int32_t scancode) { return held(scancode) && !is_key_bound(scancode); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void leave_browser() {
  set_console_submode(0);
  update_window_title();
  reset_runtime_state();
}

// With key -1 only the arrow keys are read, to move the cursor.
void text_keypress(browse_list_record* list, int32_t key) {
  int32_t n = int32_t(strnlen(list->search_text, BROWSE_SEARCH_MAX));
  list->search_text[n] = 0;
  // State 1 picks the mode from the first input: up or down opens the letter wheel (3), and a
  // printable key or Enter starts typing (2).
  if (list->text_entry == 1) {
    if (pressed(SC_UP) || pressed(SC_DOWN))
      list->text_entry = 3;
    else if ((key >= 0 && input_char(key)) || key == 13)
      list->text_entry = 2;
  }
  if (key == -1) {
    if (pressed(SC_LEFT)) move_search_cursor(-1);
    if (pressed(SC_RIGHT)) move_search_cursor(1);
  }
  // Escape closes the entry in any state and keeps the text.
  if (key == 27) {
    list->text_entry = 0;
    return;
  }
  int32_t& c = list->search_cursor;
  c = clamp(c, 0, n);
  if (list->text_entry == 2) {
    // A character is inserted only while n is at most 21, so the text stays within 22 characters.
    // The memmove shifts the tail with its terminator. Example: "ab" with the cursor at 1 and 'x'
    // gives "axb", cursor 2.
    if (key >= 0 && key != 8 && key != 127 && key != 13 && input_char(key) && n <= BROWSE_SEARCH_MAX - 1) {
      std::memmove(list->search_text + c + 1, list->search_text + c, size_t(n - c) + 1);
      list->search_text[c] = char(key);
      list->search_text[BROWSE_SEARCH_MAX] = 0;
      c++;
      return;
    }
    const bool del_key = pressed(SC_DELETE);
    // Backspace removes the character before the cursor, and delete removes the one at it. Both
    // need the cursor above 0. Example: "abc", cursor 3, backspace gives "ab", cursor 2.
    if ((key == 8 || key == 127 || del_key) && c > 0) {
      const int32_t at = (key == 8 || key == 127) ? c - 1 : c;
      if (at < n) std::memmove(list->search_text + at, list->search_text + at + 1, size_t(n - at));
      if (key == 8 || key == 127) c--;
      return;
    }
    if (key == 13) initiate_search();
    return;
  }
  // The wheel is worked with player 0's buttons, not typed keys.
  if (list->text_entry == 3) {
    if (button_pressed(BUTTON_UP, 0)) spin_letter_wheel(-1);
    if (button_pressed(BUTTON_DOWN, 0)) spin_letter_wheel(1);
    if (button_pressed(BUTTON_O, 0) || button_pressed(BUTTON_X, 0)) {
      initiate_search();
    } else if (button_pressed(BUTTON_PAUSE, 0)) {
      block_buttons();  // this press does not open the pause menu as well
      list->text_entry = 0;
      bbs_show_message("cancelled", 1000);
    }
  }
}

}  // namespace

// Runs its body once. A non-zero browse_lists skips building the lists.
void browse_init() {
  if (browse_inited) return;
  browse_inited = 1;
  std::memset(&running_item, 0, sizeof running_item);
  vell_debug("browse_init\n");
  if (browse_lists) return;
  browse_lists = BROWSE_LISTS;
  // All 16 slots are freed and zeroed before the first eight are filled.
  for (browse_list_record& list : browse_list) {
    clear_browse_list(&list);
    vell_free(list.items);
    std::memset(&list, 0, sizeof list);
  }
  for (int32_t slot = 0; slot < BROWSE_LISTS; slot++) {
    browse_list_record& list = browse_list[slot];
    vell_copy_text(list.title, sizeof list.title, list_title[slot]);
    list.icon = app.kiosk ? ICON_SPECIAL : ICON_FIRST_LIST + slot;
    list.name = list_name[slot];
    // Slot 0 is the local folder with no request. Slot 1 reloads favourites. Every other slot
    // reads its cached page from the app data's bbs folder and takes its request from list_req,
    // except slot 7, whose request is empty.
    if (slot == 0) {
      list.request[0] = 0;
    } else if (slot == 1) {
      reload_favourites();
      vell_copy_text(list.request, sizeof list.request, "cat=7&orderby=favourites&uid=1");
    } else {
      char rel[64], path[1024];
      std::snprintf(rel, sizeof rel, "bbs/%s.pip.png", list.name);
      vell_prefix_with_appdata_path(rel, path);
      populate_browse_list_from_png_file(&list, path, 0);
      vell_copy_text(list.request, sizeof list.request, slot == 7 ? "" : list_req[slot]);
    }
  }
}

// The local folder list is rebuilt on every entry, and the exit menu is closed.
void browse_enter() {
  browse_init();
  clear_browse_list(&browse_list[0]);
  populate_browse_list_from_directory(&browse_list[0], pstate.current_dir);
  browse_list_record* list = current_browse_list();
  validate_current_list();
  if (list && list != &browse_list[1] && list->count > 0) update_list_favourites(list);
  reset_browse_animation();
  browse_exit_menu = 0;
}

int32_t browse_entering_text() {
  browse_list_record* list = current_browse_list();
  return list ? list->text_entry : 0;
}

void browse_cancel_text_entry() {
  browse_list_record* list = current_browse_list();
  if (!list) return;
  list->text_entry = 0;
  list->search_text[0] = 0;
}

void browse_keypress(int32_t key) {
  browse_list_record* list = current_browse_list();
  if (!list || !browse_inited) return;
  if (list->text_entry) {
    text_keypress(list, key);
    return;
  }
  // Escape cancels a running download first. Without start_in_browser, it pops the cart menu or
  // leaves the browser. With start_in_browser, it pops the cart menu or toggles the exit menu at
  // item 0.
  if (key == 27) {
    if (bbs_download.status.load() > 0) {
      cancel_download("download cancelled");
    } else if (!app.start_in_browser) {
      if (cart_menu == 0)
        leave_browser();
      else
        cart_menu_pop();
    } else if (cart_menu) {
      cart_menu_pop();
    } else {
      browse_exit_menu = !browse_exit_menu;
      browse_exit_menu_item = 0;
    }
    // Once the exit menu is open, no other key is handled until it closes.
    if (browse_exit_menu) return;
  } else if (browse_exit_menu) {
    return;
  }
  // 'f' toggles a favourite outside the favourites list, unless F is bound to a button. Backspace
  // or delete toggles it on the favourites list.
  if (key == 'f' && list != &browse_list[1] && !is_key_bound(SC_F)) {
    browse_toggle_favourite();
    reset_browse_animation();
  }
  if ((key == 8 || key == 127 || pressed(SC_DELETE)) && list == &browse_list[1] && cart_menu == 0) {
    browse_toggle_favourite();
    reset_browse_animation();
  }
  list = current_browse_list();
  if (cart_menu == 0) {
    const int32_t last = list->count - 1;
    // Page keys step 6 entries, clamped to the list. An empty list gives 0.
    if (free_held(SC_PAGE_UP)) list->selection = clamp(list->selection - 6, 0, last < 0 ? 0 : last);
    if (free_held(SC_PAGE_DOWN)) list->selection = clamp(list->selection + 6, 0, last < 0 ? 0 : last);
    if (free_held(SC_HOME)) list->selection = 0;
    if (free_held(SC_END)) list->selection = last < 0 ? 0 : last;
  } else {
    if (free_held(SC_PAGE_UP)) {
      // In the cart menu, page up steps 4, stopping at 0. An index past items + 2 goes to the last
      // item instead.
      if (cart_menu_index <= 3)
        cart_menu_index = 0;
      else if (cart_menu_index > cart_menu_items + 2)
        cart_menu_index = cart_menu_items - 1;
      else
        cart_menu_index -= 4;
    }
    if (free_held(SC_PAGE_DOWN)) cart_menu_index = clamp(cart_menu_index + 4, 0, cart_menu_items - 1 < 0 ? 0 : cart_menu_items - 1);
    if (free_held(SC_HOME)) cart_menu_index = 0;
    if (free_held(SC_END)) cart_menu_index = cart_menu_items - 1;
  }
}

void initiate_search() {
  browse_list_record* list = current_browse_list();
  if (!list) return;
  // Three bytes a character leaves room for each one to become a %XX escape.
  char escaped[BROWSE_SEARCH_MAX * 3 + 1];
  // The search text goes into the query escaped: no '&', '=' or '#' of it can add a parameter.
  if (bbs_escape_query(list->search_text, escaped, sizeof escaped))
    std::snprintf(list->request, sizeof list->request, "cat=7&search=%s&max=32", escaped);
  download_list(list->name, list->request, 0);
  vell_copy_text(list->title, sizeof list->title, list->search_text);
  list->text_entry = 0;
  // block_buttons keeps the press that started the search from acting again.
  block_buttons();
}

void move_search_cursor(int32_t step) {
  browse_list_record* list = current_browse_list();
  if (!list) return;
  int32_t n = int32_t(strnlen(list->search_text, BROWSE_SEARCH_MAX));
  int32_t& c = list->search_cursor;
  // Moving right at the end adds a space while the cursor is at most 20, so the wheel has a new
  // character to change. Example: "ab", cursor 2, gives "ab " with cursor 3.
  if (step == 1 && c <= 20 && c == n) {
    list->search_text[n++] = ' ';
    list->search_text[n] = 0;
  }
  c = clamp(c + step, 0, n);
}

void spin_letter_wheel(int32_t step) {
  browse_list_record* list = current_browse_list();
  if (!list) return;
  const int32_t n = int32_t(strnlen(list->search_text, BROWSE_SEARCH_MAX));
  const int32_t c = clamp(list->search_cursor, 0, n);
  // A cursor at the 22-character limit changes nothing.
  if (c >= BROWSE_SEARCH_MAX) return;
  char& at = list->search_text[c];
  if (c == n) {
    // A new character starts at 'a' going up and at ':' going down, the two neighbours of the
    // space.
    at = step < 1 ? 'a' : ':';
    list->search_text[c + 1] = 0;
    return;
  }
  int32_t i = -1;
  for (int32_t k = 0; k < 40; k++)
    if (letter_wheel[k] == at) i = k;
  // Up (step -1) moves forward on the wheel. Example: 'a' at 1 with step 1 becomes the space. A
  // character not on the wheel counts as -1, so up gives the space and down gives '-'.
  at = letter_wheel[((i + 40 - step) % 40 + 40) % 40];
}

void reset_browse_animation() { browse_animation_start = vell_get_time(); }

void update_list_y(browse_list_record* list) {
  if (!list) return;
  const int64_t s = list->selection, c = list->count, e = list->extra_rows, h = list->head_flag;
  // The target row is two above the selection, but no further than count + extra_rows - 6, and
  // never above the smaller of head_flag and selection. Example: selection 10, count 20, no extra
  // rows, head_flag 1 gives row 8.
  int64_t row = (s - 1 <= c + e - 6) ? s - 2 : c + e - 6;
  row = row > (h < s ? h : s) ? row : (h < s ? h : s);
  // Rows are 7 pixels in 16.16 fixed point, plus half a pixel.
  const int64_t target = row * 7 * 65536 + 32768;
  // Each call moves an eighth of the way plus 4096 more, so the target is reached, not just
  // neared. Example: scroll 0 and row 1, target 491520: y is 61440 and scroll becomes 65536.
  const int64_t y = (target + 7 * list->scroll) / 8;
  if (y < target)
    list->scroll = y + 4096 < target ? y + 4096 : target;
  else if (y > target)
    list->scroll = y - 4096 > target ? y - 4096 : target;
  else
    list->scroll = y;
}

// The clip is reset to 128x128 and the cursor to the top. The target is cleared to 0 only when it
// is an 8-bit bitmap, and then the console's greeting lines are printed.
void print_browse_exit_message() {
  draw_state& ds = pstate.draw_state;
  ds.clip_x0 = 0;
  ds.clip_y0 = 0;
  ds.clip_x1 = 128;
  ds.clip_y1 = 128;
  ds.cursor_x = 0;
  ds.cursor_y = 0;
  if (vell_bitmap* screen = pstate.draw_target)
    if (screen->depth == 8) std::memset(screen->pixels, 0, size_t(screen->width) * size_t(screen->height));
  mirl_print_col("::::::  mirl-6 console  ::::::", 7);
  mirl_print_col("", 7);
  mirl_print_col("type browse to return to browse", 13);
  mirl_print_col("type help for help", 13);
  mirl_print_col("", 13);
}

void browse_update() {}
void browse_draw() {}
