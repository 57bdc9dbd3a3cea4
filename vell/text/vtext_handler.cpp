// The code text field's drawing, clipboard, GUI element and its key and mouse handler.
#include <algorithm>
#include <cstring>
#include <string>

#include "vell/core/mem.h"
#include "vell/files/undo.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/text/font.h"
#include "vell/input/gui.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/text/glyphs.h"
#include "vell/text/vtext.h"

// Click state shared by every field: a double click sets it to DOUBLE and a triple click to TRIPLE
// while buttons stay down, and vhand_vtextfield clears it on any message with no buttons, so it
// lasts from the multi-click until the buttons are released.
int32_t double_clicked = VTEXT_CLICK_NONE;
// Clock reading of the last drag step, shared by every field; drag messages arriving sooner than
// kDragStepMs after it are ignored.
uint32_t last_vtext_drag_scroll_t = 0;

namespace {

// Scan codes passed to vell_get_key_state through pressed(), unlike the VELL_KEY_ values that
// held() tests.
enum : int32_t {
  SC_HOME = 74,
  SC_PAGE_UP = 75,
  SC_DELETE = 76,
  SC_END = 77,
  SC_PAGE_DOWN = 78,
  SC_RIGHT = 79,
  SC_LEFT = 80,
  SC_DOWN = 81,
  SC_UP = 82,
};

constexpr uint32_t kBackground = 0x404040;
constexpr uint32_t kInk = 0xFFFFFFFF;  // text: white at 32 bits, the top index at 8
// Smallest gap between two drag steps. The unsigned subtraction in mouse_message gives the right
// gap even when the clock wraps.
constexpr uint32_t kDragStepMs = 50;
// Scroll offsets stay far from int32's end, however far the wheel turns.
constexpr int64_t kScrollMax = int64_t(1) << 30;

int32_t len_of(const vell_vtext* f) { return int32_t(std::strlen(f->text)); }

bool pressed(int32_t scancode) { return vell_get_key_state(scancode) == 3; }
bool held(int32_t pseudo) { return vell_get_key_state(pseudo) != 0; }

// Leaves no selection, with both ends on the cursor.
void collapse(vell_vtext* f) { f->select_start = f->select_end = f->cursor; }

// The application may set any offsets: the handler works on ones inside the text.
void clamp_offsets(vell_vtext* f) {
  const int32_t n = len_of(f);
  f->cursor = std::clamp(f->cursor, 0, n);
  f->select_start = std::clamp(f->select_start, 0, n);
  f->select_end = std::clamp(f->select_end, 0, n);
  f->scroll_x = std::max(f->scroll_x, 0);
  f->scroll_y = std::max(f->scroll_y, 0);
  // Forces a terminator inside the array, so strlen on the search text never reads past its 256
  // bytes.
  f->search_text[255] = '\0';
  f->search_cursor = std::clamp(f->search_cursor, 0, int32_t(std::strlen(f->search_text)));
}

// The selected characters as a text of their own.
std::string selection_of(const vell_vtext* f) {
  // Sorting the ends makes a selection dragged backwards copy the same characters as one dragged
  // forwards.
  const int32_t a = std::min(f->select_start, f->select_end);
  const int32_t b = std::max(f->select_start, f->select_end);
  return std::string(f->text + a, size_t(b - a));
}

void copy_selection(vell_vtext* f, bool preemptive) {
  if (f->select_start == f->select_end) return;
  const std::string s = selection_of(f);
  // The selection holds console glyphs; they become escaped clipboard text, honouring the field's
  // keep_capitals.
  char* out = convert_glyphs_to_escaped_ex(s.c_str(), nullptr, f->keep_capitals);
  if (!out) return;
  if (preemptive) vell_set_clipboard_text_preemptive(out);
  else vell_set_clipboard_text(out);
  vell_free(out);
}

// The clipboard's text in console glyphs (vell_malloc'd), or null when it holds none.
char* clipboard_glyphs(int keep_capitals) {
  if (!vell_has_clipboard_text()) return nullptr;
  char* utf8 = vell_get_clipboard_text();
  if (!utf8) return nullptr;
  char* glyphs = convert_escaped_to_glyphs_ex(utf8, nullptr, keep_capitals);
  vell_free(utf8);
  return glyphs;
}

void paste_at_cursor(vell_vtext* f) {
  char* glyphs = clipboard_glyphs(f->keep_capitals);
  if (!glyphs) return;
  // The backup runs before the insertion, so one undo removes the whole paste; move_cursor 1
  // leaves the cursor after the pasted text.
  vell_backup_vtext_allow_view(f);
  vtext_insert_text_ex(f, glyphs, f->cursor, 1);
  vell_free(glyphs);
}

int32_t offset_under_mouse(const vell_vtext* f, const vell_guie* e, int32_t x, int32_t y) {
  // Screen point to text pixels: subtract the element's origin and add the scroll offsets, in 64
  // bits, then clamp so a far point cannot overflow.
  const int32_t px = vell_clamp_int32(int64_t(x) - e->x + f->scroll_x);
  const int32_t py = vell_clamp_int32(int64_t(y) - e->y + f->scroll_y);
  return vell_get_vtextfield_pos_for_cursor(f, px, py);
}

void drag_step(vell_vtext* f, int32_t pos, uint32_t now) {
  last_vtext_drag_scroll_t = now;
  // Only the cursor and select_end follow the mouse; select_start stays where the press put it, so
  // the selection spans from there.
  f->cursor = f->select_end = pos;
  f->search_active = 0;
  f->preferred_x = get_line_x(f);
}

// Function definitions in text order: every "function " and then each "function\t" after the last of those.
std::basic_string<int32_t> bookmarks(const char* t) {
  std::basic_string<int32_t> at;
  for (const char* p = std::strstr(t, "function "); p; p = std::strstr(p + 1, "function ")) at.push_back(int32_t(p - t));
  // The tab search starts one past the last "function " match, so it never finds a position
  // already in the list.
  const char* from = at.empty() ? t : t + at.back() + 1;
  for (const char* p = std::strstr(from, "function\t"); p; p = std::strstr(p + 1, "function\t"))
    at.push_back(int32_t(p - t));
  return at;
}

void jump_to_bookmark(vell_vtext* f, int32_t dir) {
  const std::basic_string<int32_t> at = bookmarks(f->text);
  int32_t to = -1;
  for (int32_t m : at) {
    // The cursor must be more than two past a match to count. Example with matches at 0, 12 and 40
    // and the cursor at 10: forwards, 12 is not greater than 12, so it goes to 40; backwards, only
    // 0 is at most 8, so it goes to 0.
    if (dir >= 0 && int64_t(m) > int64_t(f->cursor) + 2) {
      to = m;
      break;
    }
    if (dir < 0 && int64_t(m) <= int64_t(f->cursor) - 2) to = m;
  }
  if (to >= 0) f->cursor = to;
}

void open_search(vell_vtext* f, int32_t key) {
  f->search_open = 1;
  f->search_text[0] = '\0';
  f->search_active = 1;
  f->search_cursor = 0;
  // Control+f opens a text search; control+i and control+l open a search by line.
  f->search_by_line = key != 'f';
}

// Key messages while the search bar is open: only the search text changes.
void search_bar_key(vell_vtext* f, int32_t key) {
  char* s = f->search_text;
  const int32_t n = int32_t(std::strlen(s));
  if (held(VELL_KEY_CONTROL)) {
    if (key == 'v') {
      if (char* glyphs = clipboard_glyphs(1)) {
        // Control+v replaces the whole search text with the clipboard, cut to 255 characters, with
        // the cursor after it.
        const size_t m = std::min<size_t>(std::strlen(glyphs), 255);
        std::memcpy(s, glyphs, m);
        s[m] = '\0';
        f->search_cursor = int32_t(m);
        vell_free(glyphs);
      }
    }
    return;
  }
  if (key == 13) {
    f->search_open = 0;
    if (f->search_by_line) vtext_search_for_line(f);
    else if (s[0]) vtext_search_for_string(f, 1);
    return;
  }
  if (key == 27) return;
  const bool backspace = key == 8 || key == 127;
  if (backspace || pressed(SC_DELETE)) {
    if (f->search_cursor >= 1) {
      if (backspace) f->search_cursor--;
      // Closes the gap by moving the rest of the text, terminator included, one place to the left.
      if (f->search_cursor < n) std::memmove(s + f->search_cursor, s + f->search_cursor + 1, size_t(n - f->search_cursor));
    }
    return;
  }
  if (pressed(SC_LEFT)) {
    f->search_cursor = std::max(f->search_cursor - 1, 0);
    return;
  }
  if (pressed(SC_RIGHT)) {
    f->search_cursor = std::min(f->search_cursor + 1, n);
    return;
  }
  // The bar's text keeps at most 255 characters wherever the insertion point is.
  if (key >= 16 && key <= 255 && n < 255) {
    // The + 1 moves the terminator too, opening a one-character gap at the search cursor.
    std::memmove(s + f->search_cursor + 1, s + f->search_cursor, size_t(n - f->search_cursor) + 1);
    s[f->search_cursor++] = char(key);
  }
}

// Control commands; the key is lower case.
void control_command(vell_vtext* f, int32_t key) {
  const int32_t n = len_of(f);
  switch (key) {
    case 'w': f->cursor = vtext_line_start(f->text, f->cursor); break;
    case 'e': f->cursor = vtext_line_end(f->text, f->cursor); break;
    case 'd': vtext_duplicate_line(f); break;
    case 'a':
      f->select_start = 0;
      f->cursor = f->select_end = n;
      break;
    case '1': vtext_move_line(f, -1); break;
    case '2': vtext_move_line(f, 1); break;
    case 'c': copy_selection(f, false); break;
    case 'x':
      copy_selection(f, false);
      vtextfield_delete_selected(f);
      break;
    case 'v':
      vtextfield_delete_selected(f);
      paste_at_cursor(f);
      break;
    case 'z':
    case 'y': {
      vell_file* state;
      // Control+z alone saves the current state and then steps back; control+shift+z and control+y
      // step forward.
      if (key == 'z' && !held(VELL_KEY_SHIFT)) {
        vell_backup_vtext(f);
        state = vell_undo(f->undo);
      } else {
        state = vell_redo(f->undo);
      }
      restore_undo_vtext_state(state, f);
      break;
    }
    case 'b': toggle_block_comment(f); break;
    case 'f':
    case 'i':
    case 'l':
      // The same keys close the bar while it is open.
      if (f->search_open) f->search_open = 0;
      else open_search(f, key);
      break;
    case 'g':
      if (f->search_text[0]) vtext_search_for_string(f, 1);
      break;
    default: break;
  }
}

// Delete (forward) or Backspace.
void delete_key(vell_vtext* f, bool backspace) {
  if (f->select_start != f->select_end) {
    vtextfield_delete_selected(f);
    return;
  }
  // Nothing happens at the start for backspace or at the end for delete.
  if (backspace ? f->cursor <= 0 : f->cursor >= len_of(f)) return;
  const unsigned char here = static_cast<unsigned char>(f->text[f->cursor]);
  // The character at the cursor, before backspace moves it, decides which backup call runs.
  if (here > ' ' && here < 127) vell_backup_vtext_if_editing_newline(f);
  else vell_backup_vtext(f);
  if (backspace) {
    f->cursor--;
    // Backspacing over a newline scrolls up one line and over any other character scrolls left one
    // character, neither below 0.
    if (f->text[f->cursor] == '\n') f->scroll_y = std::max(f->scroll_y - f->line_height, 0);
    else f->scroll_x = std::max(f->scroll_x - f->char_width, 0);
  }
  vtext_remove_text(f, f->cursor, 1);
  collapse(f);
}

// Tab over a selection: every line of it gains a tab, or (shift) loses a leading blank or tab.
void indent_selection(vell_vtext* f, bool outdent) {
  // With the ends in order, select_start is the earliest position, which the line arithmetic below
  // needs.
  if (f->select_start > f->select_end) std::swap(f->select_start, f->select_end);
  vell_backup_vtext(f);
  const int32_t first = vtext_get_line_number_for_pos(f->text, f->select_start);
  // select_end - 1 leaves out a line that the selection only touches at its first position.
  const int32_t last = f->select_end > f->select_start ? vtext_get_line_number_for_pos(f->text, f->select_end - 1) : first;
  // Going from the last line up keeps the start of each earlier line valid after a tab goes in or
  // out further down.
  for (int32_t l = last; l >= first; l--) {
    const int32_t q = vtext_get_pos_for_line_number(f->text, l);
    if (outdent) {
      if (f->text[q] != ' ' && f->text[q] != '\t') continue;
      vtext_remove_text(f, q, 1);
      f->select_end--;
      // An end standing at the line's start stays there rather than slipping onto the line above.
      if (l == first && f->select_start > q) f->select_start--;
    } else {
      const int32_t before = len_of(f);
      vtext_insert_text_ex(f, "\t", q, 0);
      if (len_of(f) == before) continue;  // full: the selection moves only by what went in
      f->select_end++;
      if (l == first) f->select_start++;
    }
  }
  f->cursor = f->select_start;
}

// A newline that keeps the opening line's indentation; shift after a block opener closes the block.
void newline_with_indent(vell_vtext* f) {
  // The indentation is copied from the line the cursor was on before the newline.
  const int32_t opening = vtext_line_start(f->text, f->cursor);
  const int32_t block = held(VELL_KEY_SHIFT) ? start_of_block(f) : 0;
  const int32_t before = len_of(f);
  vtext_insert_character(f, '\n');
  if (len_of(f) == before) return;
  int32_t e = opening;
  while (f->text[e] == ' ' || f->text[e] == '\t') e++;
  // Only blanks left of the old cursor count. Example: in "\t\tif x then" with the cursor at the
  // end, the new line starts "\t\t"; with the cursor between the two tabs, it starts "\t".
  const std::string indent(f->text + opening, size_t(std::min(e, f->cursor - 1) - opening));
  if (!indent.empty()) vtext_insert_text_ex(f, indent.c_str(), f->cursor, 1);
  if (block == 1 || block == 2) {
    std::string closing = "\t\n";
    // The closing line repeats the indentation's last character as often as the indentation is
    // long.
    if (!indent.empty()) closing.append(indent.size(), indent.back());
    closing += block == 1 ? "end" : "until ";
    const int32_t at = len_of(f);
    vtext_insert_text_ex(f, closing.c_str(), f->cursor, 0);
    if (len_of(f) != at) {
      // The closer went in without moving the cursor; stepping past its tab leaves the cursor on
      // the indented blank line, one level deeper than the closing word beneath it.
      f->cursor++;
      collapse(f);
    }
  }
}

// Up (dir < 0) or down by lines at preferred_x.
void move_lines(vell_vtext* f, int32_t dir, int32_t lines) {
  const int32_t n = len_of(f);
  // A downward move at the very end does nothing.
  if (dir > 0 && f->cursor >= n) return;
  for (int32_t i = 0; i < lines; i++) {
    if (dir < 0) {
      const int32_t s = vtext_line_start(f->text, f->cursor);
      if (s == 0) {
        f->cursor = 0;
        return;
      }
      // The target line is the one whose start lies just before this line's start; preferred_x
      // picks the column on it.
      f->cursor = line_x_to_cpos(f, vtext_line_start(f->text, s - 1), f->preferred_x);
    } else {
      const int32_t e = vtext_line_end(f->text, f->cursor);
      if (f->text[e] == '\0') {
        f->cursor = n;
        return;
      }
      f->cursor = line_x_to_cpos(f, e + 1, f->preferred_x);
    }
  }
}

void key_message(vell_vtext* f, vell_guie* e, int32_t key) {
  if (f->search_open) {
    search_bar_key(f, key);
    return;
  }
  const int32_t start_cursor = f->cursor;
  const int32_t start_line = vtext_get_line_number_for_pos(f->text, f->cursor);
  // Return and line feed are handled alike.
  if (key == 13) key = 10;
  const bool control = held(VELL_KEY_CONTROL);
  const bool shift = held(VELL_KEY_SHIFT);
  const bool alt = held(VELL_KEY_ALT);

  // Home and End act before control commands, so control+Home and control+End jump to the text's
  // ends.
  if (pressed(SC_HOME)) f->cursor = control ? 0 : vtext_line_start(f->text, f->cursor);
  if (pressed(SC_END)) f->cursor = control ? len_of(f) : vtext_line_end(f->text, f->cursor);

  // Control letters arrive in either case; adding 32 to 'A'..'Z' makes them lower case for
  // control_command.
  if (control) control_command(f, key >= 'A' && key <= 'Z' ? key + 32 : key);

  bool vertical = false;
  // Lines in a page, with the line height taken as at least 4. Example: an element 128 pixels high
  // with 8-pixel lines pages by 16 lines.
  const int32_t page = e->h / std::max(f->line_height, 4);
  if (pressed(SC_DELETE)) {
    delete_key(f, false);
  } else if (pressed(SC_LEFT) && !alt) {
    f->cursor += calculate_skip_steps(f, -1);
  } else if (pressed(SC_RIGHT) && !alt) {
    f->cursor += calculate_skip_steps(f, 1);
  } else if (alt && (pressed(SC_UP) || pressed(SC_DOWN))) {
    jump_to_bookmark(f, pressed(SC_UP) ? -1 : 1);
    vtext_bound_scrolling_to_cursor(f, f->line_height);
  } else if (control && pressed(SC_UP)) {
    f->cursor = 0;
  } else if (control && pressed(SC_DOWN)) {
    f->cursor = len_of(f);
  } else if (pressed(SC_UP) || pressed(SC_PAGE_UP)) {
    vell_backup_vtext(f);
    move_lines(f, -1, pressed(SC_UP) ? 1 : page);
    vertical = true;
  } else if (pressed(SC_DOWN) || pressed(SC_PAGE_DOWN)) {
    vell_backup_vtext(f);
    move_lines(f, 1, pressed(SC_DOWN) ? 1 : page);
    vertical = true;
  } else if (control) {
    // A key held with control was a command (or nothing): it is never typed.
  } else if (key == 9) {
    // Tab over a selection indents it (shift outdents it); with no selection a tab is typed, if
    // the cursor is below the capacity.
    if (f->select_start != f->select_end) indent_selection(f, shift);
    else if (f->cursor < f->capacity) vtext_insert_character(f, '\t');
  } else if (key == 8 || key == 127) {
    delete_key(f, true);
  } else if (key > 0 && f->cursor < f->capacity) {
    vtextfield_delete_selected(f);
    if (key == 10) newline_with_indent(f);
    else vtext_insert_character(f, key);
  }

  f->cursor = std::clamp(f->cursor, 0, len_of(f));
  // Any movement key ends the search highlight; shift lets select_end follow the cursor, and
  // otherwise the selection collapses.
  const bool moved_key = pressed(SC_PAGE_DOWN) || pressed(SC_PAGE_UP) || pressed(SC_HOME) || pressed(SC_END) ||
                         pressed(SC_UP) || pressed(SC_DOWN) || pressed(SC_LEFT) || pressed(SC_RIGHT);
  if (moved_key) {
    if (shift) f->select_end = f->cursor;
    else collapse(f);
    f->search_active = 0;
  }
  // preferred_x is kept when a vertical move changed the line, so going up or down through a short
  // line returns to the earlier column on longer ones.
  if (!(vertical && vtext_get_line_number_for_pos(f->text, f->cursor) != start_line)) f->preferred_x = get_line_x(f);
  if (f->cursor != start_cursor) vtext_bound_scrolling_to_cursor(f, 0);
}

void mouse_message(vell_vtext* f, vell_guie* e, int32_t x, int32_t y, int32_t buttons, int32_t message) {
  const int32_t start_cursor = f->cursor;
  const uint32_t now = vell_get_time();
  if (message == VELL_GUI_PRESS || message == VELL_GUI_RELEASE || message == VELL_GUI_CLICK ||
      message == VELL_GUI_WHEEL) {
    // Press, release, click and wheel each save an undo state first.
    vell_backup_vtext(f);
    if (message == VELL_GUI_PRESS) vell_gui_set_keyboard_focus(e);
  }
  switch (message) {
    case VELL_GUI_WHEEL: {
      // The wheel scrolls vertically, or horizontally with control held.
      int32_t& scroll = held(VELL_KEY_CONTROL) ? f->scroll_x : f->scroll_y;
      const int64_t step = std::clamp(f->line_height, 4, 1 << 16);
      // Each wheel unit moves two line heights. Example: line height 8, scroll_y 100, y = 1 gives
      // 100 - 16 = 84; the result is kept within 0 and kScrollMax.
      const int64_t to = int64_t(scroll) - step * std::clamp(y, -(1 << 16), 1 << 16) * 2;
      scroll = int32_t(std::clamp<int64_t>(to, 0, kScrollMax));
      break;
    }
    case VELL_GUI_CLICK: f->cursor = offset_under_mouse(f, e, x, y); break;
    case VELL_GUI_DOUBLE_CLICK:
      // After a triple click the following double-click message leaves its line selection in
      // place.
      if (double_clicked != VTEXT_CLICK_TRIPLE) {
        vtext_select_from_double_click(f, offset_under_mouse(f, e, x, y));
        double_clicked = VTEXT_CLICK_DOUBLE;
      }
      break;
    case VELL_GUI_TRIPLE_CLICK:
      vtext_select_from_triple_click(f, offset_under_mouse(f, e, x, y));
      // The triple state holds only while a button is down.
      double_clicked = buttons ? VTEXT_CLICK_TRIPLE : VTEXT_CLICK_NONE;
      break;
    case VELL_GUI_PRESS:
      // A press belonging to a multi-click keeps the word or line selection.
      if (double_clicked != VTEXT_CLICK_NONE) break;
      if (held(VELL_KEY_SHIFT)) {
        drag_step(f, offset_under_mouse(f, e, x, y), now);
      } else {
        f->cursor = f->select_start = f->select_end = offset_under_mouse(f, e, x, y);
        f->search_active = 0;
      }
      break;
    case VELL_GUI_DRAG:
      // While a multi-click state is set, drags do not change the selection.
      if (double_clicked != VTEXT_CLICK_NONE || now - last_vtext_drag_scroll_t < kDragStepMs) break;
      drag_step(f, offset_under_mouse(f, e, x, y), now);
      break;
    default: break;
  }
  if (f->cursor != start_cursor) vtext_bound_scrolling_to_cursor(f, 0);
}

}  // namespace

void vtext_search_for_bookmark(vell_vtext* field, int32_t dir) {
  if (!field || !field->text) return;
  clamp_offsets(field);
  jump_to_bookmark(field, dir);
  collapse(field);
}

void vtextfield_copy(vell_vtext* field, int preemptive) {
  if (!field || !field->text) return;
  clamp_offsets(field);
  copy_selection(field, preemptive != 0);
}

void vtextfield_paste(vell_vtext* field) {
  if (!field || !field->text) return;
  clamp_offsets(field);
  paste_at_cursor(field);
}

void draw_vtext(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, vell_vtext* field) {
  if (!bitmap || !field || !field->text) return;
  // The field's rectangle, w by h from (x, y), is cleared to the background first; the far corner
  // is clamped to avoid overflow.
  vell_rectfill(bitmap, x, y, vell_clamp_int32(int64_t(x) + w - 1), vell_clamp_int32(int64_t(y) + h - 1), kBackground);
  vell_pod* font = field->font ? field->font : vell_font2;
  // The cursor shows only on a focused element and only while bit 256 of the clock is set, so it
  // blinks.
  const bool cursor_on = field->element && (field->element->flags & VELL_GUIE_FOCUS) && (vell_get_time() & 256);
  const int64_t left = int64_t(x) - field->scroll_x;
  const int64_t advance_y = std::max(field->line_height, 4);
  int64_t cx = left, cy = int64_t(y) - field->scroll_y;
  auto draw_cursor = [&] {
    if (cursor_on)
      vell_rectfill(bitmap, vell_clamp_int32(cx), vell_clamp_int32(cy + 1), vell_clamp_int32(cx + field->char_width - 1),
                    vell_clamp_int32(cy + field->line_height - 1), field->cursor_colour);
  };
  for (int32_t i = 0;; i++) {
    // The cursor is drawn before the terminator test, so a cursor at the end of the text still
    // shows.
    if (i == field->cursor) draw_cursor();
    const unsigned char c = static_cast<unsigned char>(field->text[i]);
    if (c == 0 || cy >= bitmap->clip_y1) break;  // nothing below the clip shows
    if (c == '\n') {
      cx = left;
      cy += advance_y;
      continue;
    }
    // Only codes below 128 name glyphs: a font pod's upper items are other sets, not wide glyphs.
    const auto* g = c < 128 && font ? static_cast<const vell_bitmap*>(vpod_get_item(font, c, VPOD_BITMAP)) : nullptr;
    if (!g) continue;
    if (g->depth == 8)
      vell_draw_sprite_col(g, bitmap, 0, 0, vell_clamp_int32(cx), vell_clamp_int32(cy), g->width, g->height, kInk, 0);
    // Every character with a glyph advances one char_width, even when the glyph is not 8 bits deep
    // and is not drawn; characters without a glyph take no space.
    cx += field->char_width;
  }
}

int32_t vell_gui_add_vtext_field(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, vell_vtext* field) {
  const int32_t slot = vell_add_guie(bitmap, x, y, w, h, VELL_GUIE_TEXT, vhand_vtextfield);
  vell_guie* e = vell_get_gui_element(slot);
  if (!e) return -1;
  // The element and the field point at each other: the handler finds the field through owner[0],
  // and draw_vtext checks focus through field->element.
  e->owner[0] = field;
  if (field) field->element = e;
  vell_gui_set_keyboard_focus(e);
  return slot;
}

int vhand_vtextfield(vell_guie* element, int32_t x, int32_t y, int32_t buttons, int32_t message) {
  if (!element) return 0;
  auto* f = static_cast<vell_vtext*>(element->owner[0]);
  if (!f || !f->text) return 0;
  // Any message with no buttons held ends the multi-click state.
  if (buttons == 0) double_clicked = VTEXT_CLICK_NONE;
  clamp_offsets(f);
  if (message == VELL_GUI_KEY) {
    key_message(f, element, x);
  } else if (message == VELL_GUI_DRAW) {
    auto* bitmap = static_cast<vell_bitmap*>(element->user_data);
    if (bitmap) {
      // Drawing is clipped to the element's rectangle, so a custom draw_function cannot paint
      // outside it.
      vell_set_clip(bitmap, element->x, element->y, vell_clamp_int32(int64_t(element->x) + element->w),
                    vell_clamp_int32(int64_t(element->y) + element->h));
      if (f->draw_function) f->draw_function(bitmap, element->x, element->y, element->w, element->h, f);
      else draw_vtext(bitmap, element->x, element->y, element->w, element->h, f);
      vell_reset_clip(bitmap);
    }
  } else {
    mouse_message(f, element, x, y, buttons, message);
  }
  // An empty selection is moved onto the cursor, keeping its ends at the cursor after every
  // message.
  if (f->select_start == f->select_end) collapse(f);
  return 0;
}
