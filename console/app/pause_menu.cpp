// The pause menu's entries, keys and drawing.
#include "console/app/pause_menu.h"

#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/app/boot.h"
#include "console/app/keyconfig.h"
#include "console/machine/runner_state.h"
#include "console/gfx/gfx.h"
#include "console/machine/buttons.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "vell/core/numeric.h"
#include "vell/core/vell.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/text/font.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "vell/window/window.h"
#include "vell/sound/audio.h"
#include "console/runtime/run_chain.h"
#include "console/runtime/slice.h"

// Keeps the pause menu as a table of up to sixteen text entries, each tied to an action code, plus
// the selected row. build_paused_menu fills the table for app.pause_state,
// process_paused_keypresses moves the selection and runs confirmed codes through choose, and
// draw_paused_menu renders the list or hands off to the key-config and controls screens.
// update_paused_menu runs on running frames and opens the menu on the pause button or replaces it
// with the update prompt. Codes 257 to 261 stand for the cart's items 1 to 5 and report pressed
// buttons back through runner.menu_selected.
paused_menu_entry paused_menu_item[16];
int32_t paused_menu_count = 0;
int32_t paused_menu_selection = 0;
int32_t update_available = 0;
int32_t stop_origin = 0;

namespace {

constexpr int32_t kNoSoundDevice = 20;  // an entry code no action answers

// Zeroes player 0's buttons from..to and marks them blocked, so the press that just acted on the
// menu is not left standing in the button state.
void release_and_block(int32_t from, int32_t to) {
  for (int32_t b = from; b <= to; b++) {
    pstate.button_state[0][b] = 0;
    pstate.button_blocked[0][b] = 1;
  }
}

void close_menu() { set_paused_menu_state(0); }

// Builds eight marks, one filled per 32 of app.volume, e.g. volume 160 gives 5 filled and 3
// dashes; the filled glyph is 16 while the stored sound volume is non-zero and 18 while muted. The
// loop stops a byte short of size so the terminator always fits.
void volume_line(char* out, size_t size) {
  const bool on = vell_config_load_word(vconfig.sound_volume) != 0;
  int32_t len = std::snprintf(out, size, "volume: ");
  const int32_t n = app.volume / 32;
  for (int32_t k = 1; k <= 8 && size_t(len) + 1 < size; k++) out[len++] = k <= n ? char(on ? 16 : 18) : '-';
  out[len] = '\0';
}

void sprite(vell_bitmap* page, int32_t item, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!pstate.resource_pod) return;
  auto* s = static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, item, VPOD_BITMAP));
  if (s && s->depth == page->depth) vell_draw_sprite(s, page, 0, 0, x, y, w, h);
}

void text(vell_bitmap* page, const char* t, int32_t x, int32_t y) {
  if (pstate.font_pod) vell_draw_text_ex(page, t, pstate.font_pod, x, y, VELL_TEXT_MASK, 7);
}

// Runs a confirmed entry code. Codes 8 and 11 switch between options and main, rebuild and put the
// cursor on the first row; 9 and 10 rebuild only to relabel their own row and keep the cursor.
// Codes without a case do nothing.
void choose(int32_t code) {
  switch (code) {
    case 0: close_menu(); break;
    case 1:
      close_menu();
      pstate.reset_glitch = 1;
      break;
    case 3:
      close_menu();
      stop_origin = 2;
      runner.pending_request = REQUEST_STOP;
      break;
    case 4:
      close_menu();
      suspend_program();
      runner.machine_mode = MODE_CONSOLE;
      pstate.draw_state.pen_colour = 6;
      break;
    case 5: follow_current_breadcrumb(); break;
    case 6: vell_quit = 1; break;
    case 8:
      app.pause_state = 4;
      build_paused_menu();
      paused_menu_selection = 0;
      break;
    case 9:
      // A non-zero stored volume becomes 0 (muted); a zero one is restored from app.volume, or 256
      // when app.volume is itself 0.
      vell_config_store_word(vconfig.sound_volume,
                             vell_config_load_word(vconfig.sound_volume) ? 0 : (app.volume ? app.volume : 256));
      build_paused_menu();
      break;
    case 10:
      vell_toggle_fullscreen();
      build_paused_menu();
      break;
    case 11:
      app.pause_state = 1;
      build_paused_menu();
      paused_menu_selection = 0;
      break;
    case 12:
      keyconfig_init();
      app.pause_state = 2;
      block_buttons();
      break;
    case 13: app.pause_state = 3; break;
    default: break;
  }
}

}  // namespace

// Once sixteen entries exist further calls are ignored. At most 16 bytes of text are copied into
// the 64-byte field, so a 20-character cart label shows only its first 16.
void add_paused_menu_item(const char* t, int32_t code) {
  if (paused_menu_count >= 16) return;
  paused_menu_entry& e = paused_menu_item[paused_menu_count++];
  std::memset(&e, 0, sizeof e);
  if (t) std::memcpy(e.text, t, strnlen(t, 16));  // the entry is zeroed: the text stays terminated
  e.code = code;
}

void set_paused_menu_state(int32_t state) {
  // The key buffer is emptied only when an open menu closes, dropping keys typed while paused.
  if (app.pause_state && state == 0) runner.key_buffer_count = 0;
  app.pause_state = state;
}

// States 0 and 1 build the main list (continue, up to five cart items, options, reset, an optional
// run-chain entry, quit, and a second quit labelled shutdown when a cart file was run), at most
// eleven rows; state 4 builds the five options rows; any other state leaves the list empty.
void build_paused_menu() {
  paused_menu_count = 0;
  if (app.pause_state == 0 || app.pause_state == 1) {
    add_paused_menu_item("continue", 0);
    // Cart item i gets code 256 + i and is skipped when its label is empty, so codes 257..261 map
    // back to runner.menu_label indexes.
    for (int32_t i = 1; i <= 5; i++)
      if (runner.menu_label[i][0]) add_paused_menu_item(runner.menu_label[i], 256 + i);
    add_paused_menu_item("options", 8);
    add_paused_menu_item("reset cart", 1);
    if (run_chain_items > 0) add_paused_menu_item(get_run_chain_label(), 5);
    add_paused_menu_item("quit", 6);
    if (app.run_cart_file) add_paused_menu_item("shutdown", 6);
  } else if (app.pause_state == 4) {
    // Without an audio device there is no sound to turn on or off: the entry says so and does nothing.
    if (!vell_sound_inited) add_paused_menu_item("sound:no device", kNoSoundDevice);
    else add_paused_menu_item(vell_config_load_word(vconfig.sound_volume) ? "sound:on" : "sound:off", 9);
    char line[32];
    volume_line(line, sizeof line);
    add_paused_menu_item(line, 19);
    add_paused_menu_item(vell_get_windowed() ? "fullscreen:off" : "fullscreen:on", 10);
    add_paused_menu_item("controls", 13);
    add_paused_menu_item("back", 11);
  }
  if (paused_menu_selection >= paused_menu_count) paused_menu_selection = 0;
  pstate.pause_menu_items = paused_menu_count;
}

void open_paused_menu(int32_t state, int32_t clear_selection) {
  app.pause_state = state;
  build_paused_menu();
  if (clear_selection) paused_menu_selection = 0;
  block_vellkey[41] = 1;
  block_buttons();
}

void update_paused_menu() {
  if (update_available) {
    update_available = 0;
    app.pause_state = 1;
    paused_menu_count = 0;
    add_paused_menu_item("update cart", 7);
    add_paused_menu_item("skip", 0);
    paused_menu_selection = 0;
    block_vellkey[41] = 1;
    block_buttons();
  }
  if (pstate.button_state[0][6] && runner.cart_running && app.pause_state == 0) {
    // When the cart has stored 1 at 0x5f30, this press is swallowed: the value is reset to 0 and
    // the menu stays closed, so only a later press opens it.
    if (mirl6_peek(&pstate, pstate.live_cart, 0x5f30) == 1) {
      mirl6_poke(&pstate, pstate.live_cart, 0x5f30, 0);
    } else {
      app.pause_state = 1;
      build_paused_menu();
      paused_menu_selection = 0;
    }
    block_vellkey[41] = 1;
    block_buttons();
  }
}

void update_emergency_paused_menu() {}

void process_paused_keypresses() {
  if (paused_menu_count <= 0) build_paused_menu();
  const int32_t n = paused_menu_count;
  if (n <= 0) return;
  if (button_pressed(2, 0)) paused_menu_selection--;
  if (button_pressed(3, 0)) paused_menu_selection++;
  // Wraps both ways; with n = 5, -1 becomes ((-1 % 5) + 5) % 5 = 4 and 5 becomes 0. The code below
  // is read after the move, so a confirm in the same frame acts on the new row.
  paused_menu_selection = ((paused_menu_selection % n) + n) % n;
  const int32_t code = paused_menu_item[paused_menu_selection].code;
  const bool left = button_pressed(0, 0), right = button_pressed(1, 0);
  if (left || right) {
    // Left sends bit 1 and right bit 2 for cart item i; a bit set in runner.menu_filter[i]
    // disables that direction and the menu stays open.
    if (code >= 257 && code <= 261) {
      const int32_t i = code - 256, bit = left ? 1 : 2;
      if (!(runner.menu_filter[i] & bit)) {
        runner.menu_selected[i] = uint8_t(bit);
        app.menu_callback_pending = 1;
        close_menu();
        release_and_block(0, 1);
      }
    } else if (code == 19) {
      // Steps by 32 and clamps to 8..256, e.g. 250 + 32 gives 256. Storing v also unmutes, since
      // muted means a stored volume of 0.
      int32_t v = app.volume;
      if (left) v -= 32;
      if (right) v += 32;
      v = v < 8 ? 8 : v > 256 ? 256 : v;
      app.volume = v;
      vell_config_store_word(vconfig.sound_volume, v);
      release_and_block(0, 1);
      build_paused_menu();
    }
  }
  if (button_pressed(4, 0) || button_pressed(5, 0) || button_pressed(6, 0)) {
    release_and_block(4, 6);
    if (code >= 0 && code <= 13) {
      choose(code);
    } else if (code >= 257 && code <= 261) {
      const int32_t i = code - 256;
      // Confirm sends bits 0x10, 0x20 and 0x40 minus any the filter masks; when all three are
      // masked the entry does nothing.
      const int32_t bits = 0x70 & ~runner.menu_filter[i];
      if (bits) {
        runner.menu_selected[i] = uint8_t(bits);
        app.menu_callback_pending = 1;
        close_menu();
        block_buttons();
      }
    }
  }
  if (app.pause_state == 0) block_buttons();
}

// The list box is centred near row 64 with half-height h = 4 per entry plus 4; e.g. 7 entries give
// h = 32, a tinted box from y 31 to 96 and rows at y 38, 46 and on.
void draw_paused_menu(vell_bitmap* page) {
  if (!page) return;
  if (app.pause_state == 2) {
    keyconfig_draw(page);
    return;
  }
  if (app.pause_state == 3) {
    draw_paused_controls_menu(page);
    return;
  }
  const int32_t n = paused_menu_count;
  const int32_t h = 4 * n + 4;
  // The update prompt is recognised by code 7 in the first entry; it pushes the list down 22
  // pixels to leave room for the notice box above.
  const int32_t o = n > 0 && paused_menu_item[0].code == 7 ? 22 : 0;
  draw_tinted_rect_adaptive(page, 23, 63 - h + o, 104, 64 + h + o, 1);
  vell_rect(page, 24, 64 - h + o, 103, 63 + h + o, 7);
  if (o) {
    draw_tinted_rect_adaptive(page, 10, 25, 118, 55, 1);
    vell_rect(page, 11, 26, 117, 54, 7);
    text(page, "a new version of this", 22, 34);
    text(page, "cartridge is available", 20, 42);
    const int32_t now = int32_t(vell_get_time());
    // Both sprites follow fcos of the clock, the second with 0x8000 added to the angle. Below
    // -1999 a sprite rests on item 212 at its base x; otherwise its item steps with c / 8000 and
    // its x moves by c / 2000, one right of 63, the other left of 56.
    const int32_t c1 = fcos(int32_t(uint32_t(now) * 50u));
    const int32_t c2 = fcos(int32_t(uint32_t(now) * 50u + 0x8000u));
    sprite(page, c1 < -1999 ? 212 : 212 + (c1 / 8000) % 10, c1 < -1999 ? 63 : 63 + c1 / 2000, 59, 10, 10);
    sprite(page, c2 < -1999 ? 212 : 212 + (c2 / 8000) % 10, c2 < -1999 ? 56 : 56 - c2 / 2000, 59, 10, 10);
  }
  for (int32_t i = 0; i < n; i++) {
    const int32_t y = 70 - h + o + 8 * i;
    text(page, paused_menu_item[i].text, i == paused_menu_selection ? 35 : 34, y);
    if (i == paused_menu_selection) sprite(page, 245, 25, y - 1, 7, 7);
  }
}
