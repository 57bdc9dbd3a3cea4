// Fuzz target: the code text field's handler driven by random key, mouse, wheel, draw and clock
// messages over a random text, with random modifiers and held keys, a random capacity and field
// geometry. After every message the text stays inside its capacity and the cursor, selection,
// scroll and search text inside their bounds; at the end, undoing every step gives back the first
// text, also after redoing them all.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_bytes.h"
#include "tests/support/clipboard.h"
#include "vell/files/undo.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/text/font.h"
#include "vell/input/gui.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/text/vtext.h"

namespace {

uint32_t now_ms = 0;
uint32_t clock_now() { return now_ms; }
void clock_sleep(uint32_t ms) { now_ms += ms; }
const vell_time_source fuzz_clock{clock_now, clock_sleep};

vell_bitmap* page = nullptr;

void setup() {
  if (page) return;
  // A clipboard held in the process, as a platform's would be.
  static mirl6_test::test_clipboard clipboard;
  vell_set_time_source(&fuzz_clock);
  vell_gui_init();
  vell_text_init();
  page = vell_create_bitmap(64, 48, 8);
}

constexpr int32_t kHeld[] = {0, 74, 75, 76, 77, 78, 79, 80, 81, 82};  // none, Home .. Up
constexpr int32_t kMouse[] = {VELL_GUI_PRESS, VELL_GUI_DRAG,         VELL_GUI_RELEASE, VELL_GUI_DOUBLE_CLICK,
                              VELL_GUI_CLICK, VELL_GUI_TRIPLE_CLICK, VELL_GUI_ENTER,   VELL_GUI_HOVER,
                              VELL_GUI_DOUBLE_CLICK_RELEASE, VELL_GUI_DROP, VELL_GUI_LEAVE};
// Codes that mean something to the handler, besides every byte as itself.
constexpr int32_t kCodes[] = {-1, 8, 9, 13, 27, 127, 10, 'z', 'y', 'v', 'c', 'x', 'a', 'f', 'l', 'g', 'd', 'b', '1', '2'};

void set_modifiers(uint8_t bits) {
  vellkey[VELL_SC_LCTRL] = bits & 1;
  vellkey[VELL_SC_LSHIFT] = (bits >> 1) & 1;
  vellkey[VELL_SC_LALT] = (bits >> 2) & 1;
}

void release_all() { std::memset(vellkey, 0, sizeof vellkey); }

void check(const vell_vtext* f) {
  const int32_t len = int32_t(std::strlen(f->text));
  const int32_t search = int32_t(strnlen(f->search_text, sizeof f->search_text));
  const bool ok = len <= f->capacity && f->text[f->capacity] == '\0' && f->cursor >= 0 && f->cursor <= len &&
                  f->select_start >= 0 && f->select_start <= len && f->select_end >= 0 && f->select_end <= len &&
                  f->scroll_x >= 0 && f->scroll_y >= 0 && search <= 255 && f->search_cursor >= 0 &&
                  f->search_cursor <= search;
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 2048) return 0;
  setup();
  fuzz_bytes r{data, size};
  static constexpr int32_t kCapacities[] = {0, 1, 8, 64, 300, 0x10002};
  const int32_t capacity = kCapacities[r.byte() % 6];
  vell_vtext* f = vell_create_vtext(nullptr, capacity);
  if (!f) return 0;
  f->char_width = 1 + r.byte() % 8;
  f->line_height = r.byte() % 10;
  f->tab_width = r.byte() % 20;
  f->keep_capitals = r.byte() & 1;
  f->cursor_colour = 7;
  const int32_t ex = int8_t(r.byte()), ey = int8_t(r.byte());
  const int32_t ew = r.byte(), eh = r.byte();
  std::string text;
  for (int32_t n = r.byte(); n > 0 && r.more(); n--) {
    const uint8_t c = r.byte();
    text += c ? char(c) : '\n';
  }
  vtext_set_text(f, text.c_str());
  // The clipboard lives in the process: left from the input before, it made a paste cost whatever
  // that input had copied (up to the whole 64 KiB field, seven bytes a glyph) and made the input's
  // outcome depend on it. Each input starts with its own text there, raw bytes as another program
  // might leave them.
  vell_set_clipboard_text(text.c_str());
  vell_clear_undo_stack(f->undo);
  vell_backup_vtext(f);
  const std::string first = f->text;

  vell_gui_clear();
  const int32_t slot = vell_gui_add_vtext_field(page, ex, ey, ew, eh, f);
  release_all();
  double_clicked = VTEXT_CLICK_NONE;
  last_vtext_drag_scroll_t = 0;
  last_insert_char_cat = 0;

  while (r.more()) {
    const uint8_t op = r.byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        const uint8_t how = r.byte();
        set_modifiers(how);
        const int32_t held = kHeld[(how >> 3) % 10];
        if (held) vellkey[held] = 3;
        const uint8_t b = r.byte();
        const int32_t code = (op & 8) ? kCodes[b % (sizeof kCodes / sizeof kCodes[0])] : b;
        vell_gui_key_event(code);
        release_all();
        break;
      }
      case 3:
      case 4: {
        const uint8_t how = r.byte();
        set_modifiers(how);
        const int32_t message = kMouse[(how >> 3) % (sizeof kMouse / sizeof kMouse[0])];
        const int32_t x = int8_t(r.byte()) * 2, y = int8_t(r.byte()) * 2;
        vell_gui_message_ex(slot, message, x, y, (op >> 3) & 3);
        release_all();
        break;
      }
      case 5:
        set_modifiers(op >> 3);
        vell_gui_message_ex(slot, VELL_GUI_WHEEL, 0, int8_t(r.byte()), 0);
        release_all();
        break;
      case 6: now_ms += uint32_t(r.byte()) * 4; break;
      default: vell_gui_broadcast(VELL_GUI_DRAW, 0); break;
    }
    check(f);
  }

  // Every step undone gives the first text back; so does every step redone and undone again.
  vell_backup_vtext(f);
  for (int round = 0; round < 2; round++) {
    while (vell_file* state = vell_undo(f->undo)) restore_undo_vtext_state(state, f);
    if (first != f->text) std::abort();
    check(f);
    while (vell_file* state = vell_redo(f->undo)) restore_undo_vtext_state(state, f);
    check(f);
  }

  vell_gui_clear();
  vell_destroy_vtext(f);
  return 0;
}
