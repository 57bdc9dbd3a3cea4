// The browser's cart menu: run, favourite, searches around a cart, the system settings.
#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/app/runner.h"
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/state.h"
#include "console/services.h"
#include "console/machine/buttons.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/platform/clock.h"
#include "vell/platform/host.h"
#include "vell/platform/platform.h"
#include "vell/platform/window.h"

cart_menu_entry cart_menu_item[8];
int32_t cart_menu = 0;
int32_t cart_menu_items = 0;
int32_t cart_menu_index = 0;
int32_t cart_menu_tt = 0, cart_menu_y0 = 0, cart_menu_y1 = 0;

namespace {

void add_item(uint32_t action, const char* text) {
  if (cart_menu_items >= 8) return;
  cart_menu_item[cart_menu_items].action = action;
  vell_copy_text(cart_menu_item[cart_menu_items].text, 64, text);
  cart_menu_items++;
}

browse_item* selected_entry() {
  browse_list_record* list = current_browse_list();
  return get_browse_item(list, list ? list->selection : -1);
}

// Actions 19-21: a search of the BBS from the selected cart.
void search_from_entry(const char* form, bool by_author) {
  const browse_item* e = selected_entry();
  char text[64];
  std::snprintf(text, sizeof text, form, by_author ? e->author : strip_lid_version(e->lid));
  list_index = 7;
  browse_list_record* list = &browse_list[7];
  vell_copy_text(list->search_text, sizeof list->search_text, text);
  update_list_favourites(list);
  validate_current_list();
  reset_browse_animation();
  char escaped[200];
  if (bbs_escape_query(text, escaped, sizeof escaped))
    std::snprintf(list->request, sizeof list->request, "cat=7&search=%s&max=32", escaped);
  download_list(list->name, list->request, 0);
  vell_copy_text(list->title, sizeof list->title, text);
  list->text_entry = 0;
  block_buttons();
  cart_menu_pop();
}

}  // namespace

void generate_cart_menu(int32_t menu) {
  cart_menu = menu;
  cart_menu_items = 0;
  cart_menu_index = 0;
  std::memset(cart_menu_item, 0, sizeof cart_menu_item);
  if (menu == 1) {
    add_item(1, "run cart");
    add_item(5, "options");
    add_item(3, list_index == 1 ? "remove from favourites" : "favourite");
    const browse_item* e = selected_entry();
    if (e->kind == BROWSE_CART && e->lid[0]) {
      char text[BROWSE_TEXT + 16];
      std::snprintf(text, sizeof text, "carts by @%s", e->author);
      add_item(19, text);
      add_item(20, "similar carts");
      add_item(21, "search bbs thread");
      add_item(18, "open thread in browser");
    }
    add_item(6, "[back]");
  } else if (menu == 4) {
    add_item(16, "edit cart");
    add_item(17, "re-download");
    add_item(18, "open in browser");
    add_item(6, "back");
  } else if (menu == 5) {
    add_item(32, "volume");
    add_item(33, "fullscreen");
    add_item(34, "shutdown mirl-6");
    add_item(6, "back");
  }
}

void cart_menu_pop() {
  if (cart_menu == 4 || cart_menu == 5)
    generate_cart_menu(1);
  else if (cart_menu == 1)
    generate_cart_menu(0);
  else if (cart_menu != 0)
    generate_cart_menu(cart_menu);
}

void process_cart_menu_action(uint32_t action) {
  switch (action) {
    case 1: action_current_browse_item(); break;
    case 3:
      browse_toggle_favourite();
      if (list_index == 1) generate_cart_menu(0);
      break;
    case 4: generate_cart_menu(4); break;
    case 5: generate_cart_menu(5); break;
    case 6: cart_menu_pop(); break;
    case 16:
      set_console_submode(0);
      update_window_title();
      reset_runtime_state();
      set_view(1);
      generate_cart_menu(0);
      cart_menu_tt = 0;
      break;
    case 18: {
      const char* url = bbs_thread_url(selected_entry()->lid);
      if (url[0]) vell_launch_html(url);
      generate_cart_menu(0);
      break;
    }
    case 19: search_from_entry("by:%s", true); break;
    case 20: search_from_entry("similar:%s", false); break;
    case 21: search_from_entry("thread:%s", false); break;
    case 32: {
      const int32_t now = vell_config_load_word(vconfig.sound_volume);
      vell_config_store_word(vconfig.sound_volume, now != 0 ? 0 : (app.volume ? app.volume : 256));
      break;
    }
    case 33: vell_toggle_fullscreen(); break;
    case 34: vell_quit = 1; break;
    default: break;
  }
}

// The browser's drawing, which would place and animate the menu, is not part of the player.
void draw_cart_menu() {}
