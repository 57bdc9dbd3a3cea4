// The code text field (see vtext.h).
#include "vell/text/vtext.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "vell/files/disk.h"
#include "vell/input/gui.h"
#include "vell/input/keys.h"
#include "vell/core/mem.h"
#include "vell/files/undo.h"

// The view size last read from a field with a GUI element. Fields without one use it, so it is
// shared by every field.
int32_t last_vtext_width = 0, last_vtext_height = 0;
// Category (from get_char_cat) of the character vtext_insert_character last inserted, in any
// field. It decides whether the next insert pushes a full undo state.
int32_t last_insert_char_cat = 0;

namespace {

int32_t text_length(const vell_vtext* f) { return f && f->text ? int32_t(std::strlen(f->text)) : 0; }

// Layout read back by restore_undo_vtext_state: the text, one zero byte, then six int32 values (24
// bytes, matching the tail_size set in vell_create_vtext) for cursor, selection ends, scroll and
// preferred_x.
vell_file* make_state(const vell_vtext* f) {
  vell_file* s = vell_create_buffer(2048);
  if (!s) return nullptr;
  const int32_t n = text_length(f);
  vell_fwrite_bytes(f->text ? f->text : "", n, s);
  vell_fwrite_uint8(0, s);
  const int32_t tail[6] = {f->cursor, f->select_start, f->select_end, f->scroll_x, f->scroll_y, f->preferred_x};
  vell_fwrite_int32s(tail, 6, s);
  return s;
}

// Returns 0 without pushing when the field has no undo stack or the snapshot cannot be made.
int push_state(vell_vtext* f, int32_t compare_len) {
  if (!f || !f->undo) return 0;
  vell_file* s = make_state(f);
  if (!s) return 0;
  return vell_push_undo_state(s, f->undo, compare_len);
}

void collapse(vell_vtext* f) { f->select_start = f->select_end = f->cursor; }

int32_t newlines_before(const vell_vtext* f, int32_t pos) { return vtext_get_line_number_for_pos(f->text, pos); }

// Takes the size from the field's element when there is one and remembers it for later
// element-less calls.
void view_size(vell_vtext* f, int32_t* w, int32_t* h) {
  if (f->element) {
    last_vtext_width = f->element->w;
    last_vtext_height = f->element->h;
  }
  *w = last_vtext_width;
  *h = last_vtext_height;
}

}  // namespace

// Example: in "ab\ncd", pos 4 gives 3 and pos 0 gives 0.
int32_t vtext_line_start(const char* text, int32_t pos) {
  while (pos > 0 && text[pos - 1] != '\n') pos--;
  return pos;
}

// pos must lie within the text; stops on the newline itself or on the terminator.
int32_t vtext_line_end(const char* text, int32_t pos) {
  while (text[pos] && text[pos] != '\n') pos++;
  return pos;
}

// A caller's text is used in place and never freed by vell_destroy_vtext. It must hold capacity +
// 1 bytes, since vtext_set_text clears that many. Without an undo stack the field still works;
// backups then push nothing. The first push records the starting text.
vell_vtext* vell_create_vtext(char* text, int32_t capacity) {
  if (capacity < 0) capacity = 0;
  auto* f = static_cast<vell_vtext*>(vell_malloc(int32_t(sizeof(vell_vtext))));
  if (!f) return nullptr;
  f->capacity = capacity;
  if (!text) {
    // capacity + 1 zero bytes: the text and its terminator always fit.
    f->own_buffer = vell_create_buffer(capacity + 1);
    if (!f->own_buffer || vell_allocate_buffer_size(f->own_buffer, capacity + 1) != 0) {
      vell_destroy_buffer(f->own_buffer);
      vell_free(f);
      return nullptr;
    }
    f->own_buffer->size = capacity + 1;  // the buffer's block comes zeroed
    f->text = reinterpret_cast<char*>(f->own_buffer->data);
  } else {
    f->text = text;
  }
  f->undo = vell_create_undo_stack();
  if (f->undo) f->undo->tail_size = 24;
  vell_backup_vtext(f);
  return f;
}

void vell_destroy_vtext(vell_vtext* field) {
  if (!field) return;
  vell_destroy_buffer(field->own_buffer);
  vell_destroy_undo_stack(field->undo);
  vell_free(field);
}

int vell_backup_vtext(vell_vtext* field) { return push_state(field, text_length(field) + 1); }
int vell_backup_vtext_allow_view(vell_vtext* field) { return push_state(field, 0); }

// Pushes only when the cursor's line differs from the one at the last such push, so edits on one
// line share one undo step.
void vell_backup_vtext_if_editing_newline(vell_vtext* field) {
  if (!field) return;
  const int32_t line = newlines_before(field, field->cursor);
  if (line != field->backup_line) {
    push_state(field, 0);
    field->backup_line = line;
  }
}

int restore_undo_vtext_state(vell_file* state, vell_vtext* field) {
  // A state needs at least 25 bytes: one terminator byte plus the 24-byte tail.
  if (!state || !field || state->size < 25 || !state->data) return 0;
  const int32_t text_bytes = state->size - 24;  // text and its terminator
  // strnlen keeps the scan inside the text part even without a terminator. The copy is capped at
  // capacity, and positions are clamped to the restored length, so a longer snapshot cannot leave
  // the cursor past the end.
  int32_t n = int32_t(strnlen(reinterpret_cast<const char*>(state->data), size_t(text_bytes)));
  n = std::min(n, field->capacity);
  std::memmove(field->text, state->data, size_t(n));
  field->text[n] = '\0';
  int32_t tail[6];
  std::memcpy(tail, state->data + text_bytes, sizeof tail);
  field->cursor = std::clamp(tail[0], 0, n);
  field->select_start = std::clamp(tail[1], 0, n);
  field->select_end = std::clamp(tail[2], 0, n);
  field->scroll_x = std::max(tail[3], 0);
  field->scroll_y = std::max(tail[4], 0);
  field->preferred_x = tail[5];
  return 1;
}

void vtext_set_text(vell_vtext* field, const char* text) {
  if (!field || !field->text) return;
  // Clears all capacity + 1 bytes so nothing stale follows the new text; a longer text is cut at
  // capacity. No undo state is pushed and preferred_x is kept.
  std::memset(field->text, 0, size_t(field->capacity) + 1);
  if (text) {
    const size_t n = std::min(std::strlen(text), size_t(field->capacity));
    std::memcpy(field->text, text, n);
  }
  field->cursor = field->select_start = field->select_end = 0;
  field->scroll_x = field->scroll_y = 0;
}

int32_t vtext_length(const vell_vtext* field) { return text_length(field); }

// Categories: 1 identifier characters and every byte above 127; 3 "@%$"; 4 "#^?"; 5 brackets; 2
// the rest of the last list, since earlier tests take @ % $ # ^ ?; 0 anything else, such as
// spaces. The c > 0 guards matter because strchr finds the terminator when asked for 0.
int32_t get_char_cat(int32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c > 127) return 1;
  if (c > 0 && std::strchr("@%$", c)) return 3;
  if (c > 0 && std::strchr("#^?", c)) return 4;
  if (c > 0 && std::strchr("(){}[]<>", c)) return 5;
  if (c > 0 && std::strchr("!@#$%^&*:;.,~=+-/\\`'\"", c)) return 2;
  return 0;
}

// Counts newlines strictly before pos, stopping early at the terminator.
int32_t vtext_get_line_number_for_pos(const char* text, int32_t pos) {
  int32_t n = 0;
  if (!text) return 0;
  for (int32_t i = 0; i < pos && text[i]; i++)
    if (text[i] == '\n') n++;
  return n;
}

int32_t vtext_get_pos_for_line_number(const char* text, int32_t line) {
  if (!text || line <= 0) return 0;
  int32_t i = 0;
  for (int32_t seen = 0; text[i]; i++)
    if (text[i] == '\n' && ++seen == line) return i + 1;
  return i;
}

// A tab reaches the next multiple of the tab width (at least 4), a whole tab when already on one.
// With width 4, x = 5 gives 3 and x = 8 gives 4; the double modulo keeps a negative x in range.
int32_t get_char_width(const vell_vtext* field, int32_t c, int32_t x) {
  if (c >= 128) return 2 * field->char_width;
  if (c == '\t') {
    const int32_t t = std::max(field->tab_width, 4);
    return t - ((x % t) + t) % t;
  }
  return field->char_width;
}

// Pixel position relative to the text's top-left, summed over the bytes before the cursor; a
// cursor at 0 or past the end gives (0, 0).
void vell_get_vtextfield_cursor_pos(const vell_vtext* field, int32_t* x_out, int32_t* y_out) {
  int32_t x = 0, y = 0;
  const int32_t len = text_length(field);
  if (field->cursor > 0 && field->cursor <= len) {
    for (int32_t i = 0; i < field->cursor; i++) {
      const int32_t c = static_cast<unsigned char>(field->text[i]);
      if (c == '\n') {
        y += field->line_height;
        x = 0;
      } else {
        x += get_char_width(field, c, x);
      }
    }
  }
  *x_out = x;
  *y_out = y;
}

int32_t vell_get_vtextfield_pos_for_cursor(const vell_vtext* field, int32_t x, int32_t y) {
  if (y < 1 || field->line_height == 0 || !field->text) return 0;
  const int32_t pos = vtext_get_pos_for_line_number(field->text, y / field->line_height);
  if (x < 0) return pos;
  return line_x_to_cpos(field, pos, x);
}

int32_t get_line_cpos(const vell_vtext* field) { return field->cursor - vtext_line_start(field->text, field->cursor); }

// Widths are summed from the line start, so tabs are measured against the line's own columns.
int32_t get_line_x(const vell_vtext* field) {
  int32_t x = 0;
  for (int32_t i = vtext_line_start(field->text, field->cursor); i < field->cursor; i++)
    x += get_char_width(field, static_cast<unsigned char>(field->text[i]), x);
  return x;
}

// Consumes whole characters while x still covers them, so a point inside a character lands before
// it. Example: char_width 4, x = 9 passes two characters (9 -> 5 -> 1), giving line_start + 2; an
// x beyond the line gives its end.
int32_t line_x_to_cpos(const vell_vtext* field, int32_t line_start, int32_t x) {
  if (x < 0) return line_start;
  int32_t i = line_start, px = 0;
  while (field->text[i] && field->text[i] != '\n') {
    const int32_t w = get_char_width(field, static_cast<unsigned char>(field->text[i]), px);
    if (x - w < 0) break;
    x -= w;
    px += w;
    i++;
  }
  return i;
}

// A non-zero margin puts the cursor line margin pixels below the top (a third of the view when it
// is taller than 128); zero scrolls only as far as needed. Example: height 100, line_height 6,
// cursor y 120, scroll 0 gives max(0, 120 - 94, 0) = 26.
void vtext_bound_scrolling_to_cursor(vell_vtext* field, int32_t margin) {
  if (!field) return;
  int32_t w, h, x, y;
  view_size(field, &w, &h);
  vell_get_vtextfield_cursor_pos(field, &x, &y);
  if (margin != 0) {
    if (h > 128) margin = h / 3;
    field->scroll_y = std::max(y - margin, 0);
  } else {
    field->scroll_y = std::max({std::min(field->scroll_y, y), y - (h - field->line_height), 0});
  }
  field->scroll_x = std::max({std::min(field->scroll_x, x), x + field->char_width - w, 0});
}

// Leaves the text unchanged when it would pass capacity or pos is outside 0..length. The tail
// moves up, s is copied in, carriage returns are squeezed out, and the tail is pulled back over
// the gap they left.
void vtext_insert_text_ex(vell_vtext* field, const char* s, int32_t pos, int move_cursor) {
  if (!field || !s) return;
  const int32_t len = text_length(field);
  const int64_t add = int64_t(std::strlen(s));
  if (len + add > field->capacity || pos < 0 || pos > len) return;
  std::memmove(field->text + pos + add, field->text + pos, size_t(len - pos) + 1);
  std::memcpy(field->text + pos, s, size_t(add));
  // Carriage returns are dropped from the inserted run (the rest of the text never holds any).
  int32_t kept = 0;
  for (int32_t i = pos; i < pos + add; i++)
    if (field->text[i] != '\r') field->text[pos + kept++] = field->text[i];
  // The old tail and its terminator, len - pos + 1 bytes, now start at pos + add.
  if (kept != add) std::memmove(field->text + pos + kept, field->text + pos + add, size_t(len - pos) + 1);
  if (move_cursor) {
    // The cursor advances by the bytes kept, wherever pos was, and never past capacity.
    field->cursor = std::min(field->cursor + kept, field->capacity);
    collapse(field);
  }
}

void vtext_insert_text(vell_vtext* field, const char* s, int32_t pos) { vtext_insert_text_ex(field, s, pos, 1); }

void vtext_remove_text(vell_vtext* field, int32_t pos, int32_t n) {
  const int32_t len = text_length(field);
  if (!field || pos < 0 || pos >= len || n <= 0) return;
  n = std::min(n, len - pos);
  std::memmove(field->text + pos, field->text + pos + n, size_t(len - pos - n) + 1);
}

void vtext_insert_character(vell_vtext* field, int32_t c) {
  if (!field || text_length(field) >= field->capacity || c <= 0 || c > 255) return;
  const int32_t cat = get_char_cat(c);
  // A word character typed right after another, cursor past 0, pushes only on a new line, so a
  // typed word is one undo step; any other character pushes a full snapshot first.
  if (cat == 1 && last_insert_char_cat == 1 && field->cursor > 0) vell_backup_vtext_if_editing_newline(field);
  else vell_backup_vtext(field);
  const char s[2] = {char(c), 0};
  const int32_t at = std::clamp(field->cursor, 0, text_length(field));
  field->cursor = at;
  vtext_insert_text_ex(field, s, at, 1);
  last_insert_char_cat = cat;
}

void vtextfield_delete_selected(vell_vtext* field) {
  if (!field) return;
  vell_backup_vtext_if_editing_newline(field);
  // The line check runs even with nothing selected; an empty selection then leaves the text
  // untouched.
  if (field->select_start == field->select_end) return;
  vell_backup_vtext(field);
  const int32_t a = std::min(field->select_start, field->select_end);
  const int32_t b = std::max(field->select_start, field->select_end);
  vtext_remove_text(field, a, b - a);
  field->cursor = a;
  collapse(field);
}

void vtext_duplicate_line(vell_vtext* field) {
  if (!field) return;
  vell_backup_vtext_if_editing_newline(field);
  const int32_t s = vtext_line_start(field->text, field->cursor);
  const int32_t e = vtext_line_end(field->text, field->cursor);
  // An empty line, or one whose copy and newline would not fit, is left alone.
  if (e == s || text_length(field) + (e - s) + 1 > field->capacity) return;
  vell_backup_vtext(field);
  char* copy = static_cast<char*>(vell_malloc(e - s + 2));
  if (!copy) return;
  std::memcpy(copy, field->text + s, size_t(e - s));
  copy[e - s] = '\n';
  const int32_t before = text_length(field);
  // The copy and a newline go in before the line without moving the cursor, which then shifts by
  // the growth to stay on the original, now lower, line. Example: "ab" with the cursor at 1
  // becomes "ab\nab" with the cursor at 4.
  vtext_insert_text_ex(field, copy, s, 0);
  vell_free(copy);
  // By what went in: a carriage return in the line is not copied.
  field->cursor += text_length(field) - before;
  collapse(field);
}

// Swaps the cursor's line with the one above (dir < 0) or below, carrying the cursor. Example:
// "a\nbb\n", cursor 3, dir -1 rotates [0, 2) and [2, 5) into "bb\na\n" and moves the cursor to 1.
void vtext_move_line(vell_vtext* field, int32_t dir) {
  if (!field || text_length(field) == 0) return;
  // Pushed even when the line cannot move.
  push_state(field, 0);
  int32_t len = text_length(field);
  // A last line without a newline gets one for now, removed at done, so every swapped line ends in
  // '\n'. At full capacity none is added, and the newline check before the rotate then refuses any
  // swap with that last line.
  const bool added = field->text[len - 1] != '\n' && len < field->capacity;
  if (added) {
    field->text[len++] = '\n';
    field->text[len] = '\0';
  }
  const int32_t s = vtext_line_start(field->text, field->cursor);
  int32_t e = vtext_line_end(field->text, field->cursor);
  if (field->text[e] == '\n') e++;
  int32_t a, b, c;  // swap [a, b) with [b, c)
  if (dir < 0) {
    if (s == 0) goto done;
    a = vtext_line_start(field->text, s - 1);
    b = s;
    c = e;
  } else {
    if (e >= len) goto done;
    a = s;
    b = e;
    c = vtext_line_end(field->text, e);
    if (field->text[c] == '\n') c++;
  }
  if (c > b && b > a && field->text[c - 1] == '\n') {
    std::rotate(field->text + a, field->text + b, field->text + c);
    field->cursor += dir < 0 ? -(b - a) : (c - b);
    collapse(field);
  }
done:
  if (added) {
    len = text_length(field);
    if (len > 0 && field->text[len - 1] == '\n') field->text[len - 1] = '\0';
    field->cursor = std::min(field->cursor, text_length(field));
    collapse(field);
  }
}

// Lines run from the selection start to the line of its last byte, so a selection ending just
// after a newline leaves the next line out. If every line starts with "--" all lose it; otherwise
// every line gains one, even those already commented.
void toggle_block_comment(vell_vtext* field) {
  if (!field) return;
  vell_backup_vtext_if_editing_newline(field);
  if (field->select_start > field->select_end) std::swap(field->select_start, field->select_end);
  const int32_t first = vtext_get_line_number_for_pos(field->text, field->select_start);
  const int32_t last = field->select_end > field->select_start
                           ? vtext_get_line_number_for_pos(field->text, field->select_end - 1)
                           : first;
  vell_backup_vtext(field);
  bool all = true;
  for (int32_t l = first; l <= last; l++) {
    const int32_t p = vtext_get_pos_for_line_number(field->text, l);
    if (std::strncmp(field->text + p, "--", 2) != 0) all = false;
  }
  // Editing from the last line up keeps earlier lines' positions valid. Marks after the edit point
  // follow the text; one inside a removed "--" moves to its start.
  for (int32_t l = last; l >= first; l--) {
    const int32_t q = vtext_get_pos_for_line_number(field->text, l);
    int32_t* marks[3] = {&field->cursor, &field->select_start, &field->select_end};
    if (all) {
      vtext_remove_text(field, q, 2);
      for (int32_t* m : marks)
        if (*m > q) *m = *m >= q + 2 ? *m - 2 : q;
    } else {
      // A line stays uncommented when two more bytes would exceed capacity.
      if (text_length(field) + 2 > field->capacity) continue;
      vtext_insert_text_ex(field, "--", q, 0);
      for (int32_t* m : marks)
        if (*m > q) *m += 2;
    }
  }
}

// Selects the maximal run sharing the category of the byte at pos, cursor at its end; pos must lie
// inside the text. The search bar is emptied and deactivated.
void vtext_select_from_double_click(vell_vtext* field, int32_t pos) {
  const int32_t len = text_length(field);
  if (!field || pos < 0 || pos >= len) return;
  const int32_t cat = get_char_cat(static_cast<unsigned char>(field->text[pos]));
  int32_t a = pos, b = pos;
  while (a > 0 && get_char_cat(static_cast<unsigned char>(field->text[a - 1])) == cat) a--;
  while (b < len && get_char_cat(static_cast<unsigned char>(field->text[b])) == cat) b++;
  field->select_start = a;
  field->select_end = b;
  field->cursor = b;
  field->search_text[0] = '\0';
  field->search_cursor = 0;  // the bar's insertion point stays inside its (now empty) text
  field->search_active = 0;
}

// Selects the line at pos with its newline; pos may equal the length, selecting the last line.
void vtext_select_from_triple_click(vell_vtext* field, int32_t pos) {
  const int32_t len = text_length(field);
  if (!field || pos < 0 || pos > len) return;
  const int32_t a = vtext_line_start(field->text, pos);
  int32_t b = vtext_line_end(field->text, pos);
  if (field->text[b] == '\n') b++;
  field->select_start = a;
  field->select_end = b;
  field->cursor = b;
  field->search_text[0] = '\0';
  field->search_cursor = 0;  // the bar's insertion point stays inside its (now empty) text
  field->search_active = 0;
}

// Forward takes the first match at or after from, wrapping to the text's first match; backward
// takes the last match before the cursor, else the first match. With a selection (a found match
// starts at the cursor), from skips it so a repeat moves on. Matches may overlap.
void vtext_search_for_string(vell_vtext* field, int32_t dir) {
  if (!field || !field->search_text[0]) return;
  field->search_active = 1;
  const char* t = field->text;
  const int32_t L = int32_t(std::strlen(field->search_text));
  const bool selected = field->select_start != field->select_end;
  const int32_t from = selected ? field->cursor + L : field->cursor + 1;
  int32_t first = -1, pick = -1, before = -1;
  for (const char* p = std::strstr(t, field->search_text); p; p = std::strstr(p + 1, field->search_text)) {
    const int32_t m = int32_t(p - t);
    if (first < 0) first = m;
    if (m >= from) {
      if (pick < 0) pick = m;
    } else if (m < field->cursor) {
      before = m;
    }
  }
  // No match leaves cursor and selection as they were, though search_active is already set.
  if (first < 0) return;
  int32_t m = dir < 0 ? (before >= 0 ? before : first) : (pick >= 0 ? pick : first);
  field->cursor = field->select_start = m;
  field->select_end = m + L;
  vtext_bound_scrolling_to_cursor(field, 52);
}

void vtext_search_for_line(vell_vtext* field) {
  if (!field) return;
  const char* s = field->search_text;
  while (*s == ' ') s++;
  // Only digits after leading spaces count, and reading stops once n reaches 10000000, so it
  // cannot overflow. Lines count from 1 here; 0 or a number past the last line puts the cursor at
  // the end.
  if (*s < '0' || *s > '9') return;
  long n = 0;
  for (; *s >= '0' && *s <= '9' && n < 10000000; s++) n = n * 10 + (*s - '0');
  const int32_t lines = vtext_get_line_number_for_pos(field->text, text_length(field)) + 1;
  field->cursor = (n == 0 || n > lines) ? text_length(field) : vtext_get_pos_for_line_number(field->text, int32_t(n - 1));
  collapse(field);
  vtext_bound_scrolling_to_cursor(field, 52);
}

// Without Control: one step, or 0 at either end. With Control: skips category-0 characters, then
// one run of a single category. Example: "ab  cd" from 0 forward returns 2; from 6 backward it
// stops at the space at 3, returning 3 - 6 + 1 = -2.
int32_t calculate_skip_steps(const vell_vtext* field, int32_t dir) {
  const int32_t len = text_length(field);
  if (!vell_get_key_state(VELL_KEY_CONTROL)) {
    if (dir < 0) return field->cursor > 0 ? -1 : 0;
    if (dir > 0) return field->cursor < len ? 1 : 0;
    return 0;
  }
  int32_t p = field->cursor, chosen = -1;
  for (;;) {
    if (dir < 0) {
      if (p == 0) return p - field->cursor;
      p--;
    } else if (p >= len) {
      return p - field->cursor;
    }
    const int32_t cat = get_char_cat(static_cast<unsigned char>(field->text[p]));
    if (cat == 0) {
      if (chosen >= 0) return p - field->cursor + (dir < 0 ? 1 : 0);
      if (dir > 0) p++;
      continue;
    }
    if (chosen >= 0 && cat != chosen) return p - field->cursor + (dir < 0 ? 1 : 0);
    chosen = cat;
    if (dir > 0) p++;
  }
}

// Returns 1 when the last lowercase word before the cursor (other characters between are skipped,
// at most 254 letters read) is do, then or else, 2 for repeat. Otherwise, at a line end only, 1 if
// the last non-blank line starts with "function" after indentation and an optional "local ".
// Example: "if a then" gives 1.
int32_t start_of_block(const vell_vtext* field) {
  const char* t = field->text;
  int32_t p = field->cursor;
  int32_t e = p;
  while (e > 0 && !(t[e - 1] >= 'a' && t[e - 1] <= 'z')) e--;
  int32_t s = e;
  while (s > 0 && e - s < 254 && t[s - 1] >= 'a' && t[s - 1] <= 'z') s--;
  const std::string_view word(t + s, size_t(e - s));
  if (word == "do" || word == "then" || word == "else") return 1;
  if (word == "repeat") return 2;
  const char here = t[p];
  if (here != '\0' && here != '\n' && here != '\r') return 0;
  while (p > 0 && (t[p - 1] == ' ' || t[p - 1] == '\t' || t[p - 1] == '\n' || t[p - 1] == '\r')) p--;
  if (p == 0) return 0;
  int32_t q = vtext_line_start(t, p - 1);
  while (t[q] == ' ' || t[q] == '\t') q++;
  if (std::strncmp(t + q, "local ", 6) == 0) {
    q += 6;
    while (t[q] == ' ') q++;
  }
  return std::strncmp(t + q, "function", 8) == 0 ? 1 : 0;
}
