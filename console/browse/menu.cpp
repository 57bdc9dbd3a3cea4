// The browser's cart menu: run, favourite, searches around a cart, the system settings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/machine/app_state.h"
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/state.h"
#include "console/machine/buttons.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/text/font.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/platform/platform.h"
#include "vell/window/window.h"
#include "console/capture/video.h"
#include "console/machine/video.h"
#include "console/runtime/slice.h"
#include "console/machine/hooks.h"

// At most 8 entries. cart_menu is the open menu (0 none, 1 cart, 4, 5). draw_cart_menu draws only
// when cart_menu_tt and cart_menu_y1 are nonzero, and clips to rows cart_menu_y0+1 up to
// cart_menu_y1.
cart_menu_entry cart_menu_item[8];
int32_t cart_menu = 0;
int32_t cart_menu_items = 0;
int32_t cart_menu_index = 0;
int32_t cart_menu_tt = 0, cart_menu_y0 = 0, cart_menu_y1 = 0;

namespace {

void add_item(uint32_t action, const char* text) {
  // Entries past the eighth are dropped without notice.
  if (cart_menu_items >= 8) return;
  cart_menu_item[cart_menu_items].action = action;
  vell_copy_text(cart_menu_item[cart_menu_items].text, 64, text);
  cart_menu_items++;
}

browse_item* selected_entry() {
  browse_list_record* list = current_browse_list();
  // A missing list gives index -1, and so the zeroed dummy entry.
  return get_browse_item(list, list ? list->selection : -1);
}

// Actions 19-21: a search of the BBS from the selected cart.
void search_from_entry(const char* form, bool by_author) {
  const browse_item* e = selected_entry();
  char text[64];
  // The form takes the author, or the lid with its version stripped. Text is cut to 63 characters.
  std::snprintf(text, sizeof text, form, by_author ? e->author : strip_lid_version(e->lid));
  list_index = 7;
  browse_list_record* list = &browse_list[7];
  vell_copy_text(list->search_text, sizeof list->search_text, text);
  update_list_favourites(list);
  validate_current_list();
  reset_browse_animation();
  char escaped[200];
  // If escaping fails, the list keeps its previous request, which download_list then sends.
  if (bbs_escape_query(text, escaped, sizeof escaped))
    std::snprintf(list->request, sizeof list->request, "cat=7&search=%s&max=32", escaped);
  download_list(list->name, list->request, 0);
  vell_copy_text(list->title, sizeof list->title, text);
  list->text_entry = 0;
  block_buttons();
  cart_menu_pop();
}

}  // namespace

// Menu 1 holds exactly 8 entries for a BBS cart (run, options, favourite, four BBS actions, back),
// filling cart_menu_item. Other carts and entries get four.
void generate_cart_menu(int32_t menu) {
  cart_menu = menu;
  cart_menu_items = 0;
  cart_menu_index = 0;
  std::memset(cart_menu_item, 0, sizeof cart_menu_item);
  if (menu == 1) {
    add_item(1, "run cart");
    add_item(5, "options");
    // In the favourites list, the same action removes the entry instead.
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

// Menus 4 and 5 return to menu 1, and menu 1 closes to 0. Any other open menu is rebuilt as it is.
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
      // In the favourites list the toggle removes the selected entry, so the menu about it is
      // closed.
      if (list_index == 1) generate_cart_menu(0);
      break;
    case 4: generate_cart_menu(4); break;
    case 5: generate_cart_menu(5); break;
    case 6: cart_menu_pop(); break;
    case 16:
      set_console_submode(0);
      update_window_title();
      reset_runtime_state();
      machine_hook.set_view(1);
      generate_cart_menu(0);
      // Zeroing cart_menu_tt stops draw_cart_menu from drawing after the view changes.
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
      // Toggles between 0 and the stored app volume, or 256 when that is 0.
      vell_config_store_word(vconfig.sound_volume, now != 0 ? 0 : (app.volume ? app.volume : 256));
      break;
    }
    case 33: vell_toggle_fullscreen(); break;
    case 34: vell_quit = 1; break;
    default: break;
  }
}

void draw_cart_menu() {
  vell_bitmap* screen = pstate.draw_target;
  if (!screen || !cart_menu_tt || !cart_menu_y1 || cart_menu_items <= 0) return;
  draw_state& ds = pstate.draw_state;
  // Items scrolled past the menu's edges must not spill over the list around it.
  ds.clip_x0 = 0;
  ds.clip_x1 = 128;
  // The clip is clamped to the 128-pixel screen whatever the menu's recorded edges.
  ds.clip_y0 = std::clamp(cart_menu_y0 + 1, 0, 128);
  ds.clip_y1 = std::clamp(cart_menu_y1, 0, 128);
  update_gfx_clipping();
  auto* pointer = pstate.resource_pod ? static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, 245, VPOD_BITMAP)) : nullptr;
  const int32_t items = std::min(cart_menu_items, 8);
  // The selection stays in view: past the third item the list moves up a row per item.
  int32_t y = cart_menu_y0 + 4 - 8 * (std::max(cart_menu_index, 2) - 2);
  for (int32_t i = 0; i < items; i++, y += 8) {
    const cart_menu_entry& item = cart_menu_item[i];
    const char* text = item.text;
    if (item.action == 32) text = vell_config_load_word(vconfig.sound_volume) != 0 ? "sound:on" : "sound:off";
    if (item.action == 33) text = vell_get_windowed() ? "fullscreen:off" : "fullscreen:on";
    const bool selected = i == cart_menu_index;
    // Resource item 245 is drawn as a 7x7 pointer, only when its depth matches the screen.
    if (selected && pointer && pointer->depth == screen->depth) vell_draw_sprite(pointer, screen, 0, 0, 14, y - 1, 7, 7);
    if (pstate.font_pod) vell_draw_text_ex(screen, text, pstate.font_pod, selected ? 25 : 24, y, VELL_TEXT_MASK, 7);
  }
  // The clip returns to the whole 128x128 screen for the drawing that follows.
  ds.clip_x0 = ds.clip_y0 = 0;
  ds.clip_x1 = ds.clip_y1 = 128;
  update_gfx_clipping();
}
