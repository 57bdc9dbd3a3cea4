// The print engine: control codes, print commands ("^" letters), glyph dispatch and
// the frame waits that let a print resume on a later frame from where it stopped.
#include "console/print/print.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/print/font.h"
#include "console/gfx/gfx_state.h"
#include "console/print/console_out.h"
#include "console/print/print_sound.h"
#include "vell/core/mem.h"
#include "lua/lhost.h"

// The one print in progress: mirl6_print_text replaces it and continue_print_text resumes it on
// later frames.
print_state print_context;
// Raised after every code that does not end the print; nothing in this file lowers them.
int32_t print_max_x = 0, print_max_y = 0;

// Digits give 0-9, and any byte from 'a' up gives b - 87, so 'a' is 10, 'g' is 16 and 'v' is 31.
// Uppercase letters and other bytes below 'a' give 0.
int32_t print_digit(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a') return b - 87;
  return 0;
}

namespace {

// Spare zero bytes behind every text copy: a code cut off by the end reads zeros, never past.
constexpr int32_t TEXT_PAD = 32;

// Unlike print_digit, this table also accepts 'A'-'F', stops at 'f', and maps every other byte to
// 0.
constexpr auto hex_val = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 10; i++) t['0' + i] = uint8_t(i);
  for (int i = 0; i < 6; i++) t['a' + i] = t['A' + i] = uint8_t(10 + i);
  return t;
}();

uint8_t at(const print_state* s, int64_t i) { return print_byte(s, i); }

// The cart's font is read live from console memory, so pokes to it show on the next glyph.
const uint8_t* cart_font() { return gfx_memory() + CART_FONT_ADDRESS; }

// Only the metrics are copied. The flags and tab bytes are read through s->font each time they are
// needed.
void load_font_metrics(print_state* s, const uint8_t* font) {
  s->font = font;
  s->char_w = font[FONT_WIDTH];
  s->char_w_high = font[FONT_WIDTH_HIGH];
  s->char_h = font[FONT_HEIGHT];
  s->x_offset = font[FONT_X_OFFSET];
  s->y_offset = font[FONT_Y_OFFSET];
}

// The step is the tallest glyph drawn on this line, or char_h. When scrolling, cursor_cr takes its
// step from line_height, which is set for this one call and then put back to 6 for cursor_cr's
// other callers.
void newline(print_state* s) {
  auto& ds = gfx_draw_state();
  ds.cursor_x = s->home_x;
  const int32_t step = s->line_advance ? s->line_advance : s->char_h;
  if (s->scroll) {
    ds.line_height = step;
    cursor_cr();
    ds.line_height = 6;
  } else {
    cursor_move(ds.cursor_y, step);
  }
  s->line_advance = 0;
}

// With flag bit 0, the font byte at c >> 1 holds two nibbles, the low one for even c. (nibble + 4)
// & 7 - 4 maps the low three bits to -4..3: nibble 3 gives +3, 7 gives -1 and 4 gives -4. Bit 3
// becomes draw_character's one-pixel-higher attribute.
int glyph(print_state* s, uint32_t c) {
  int32_t w = c >= 128 ? s->char_w_high : s->char_w;
  int32_t attributes = s->border ? 1 : 0;
  if (s->font[FONT_FLAGS] & 1) {
    const uint32_t nibble = (s->font[c >> 1] >> ((c & 1) * 4)) & 15;
    w += int32_t((nibble + 4) & 7) - 4;
    attributes |= int32_t(nibble & 8);
  }
  return draw_character(s, s->font + 8 * c, w, s->char_h, attributes);
}

// Four parameter digits accumulated in base 16.
uint32_t word4(const print_state* s, int32_t i) {
  // For example, "5f00" gives 5*4096 + 15*256 = 0x5f00.
  uint32_t v = 0;
  for (int k = 0; k < 4; k++) v = v * 16 + uint32_t(print_digit(at(s, i + k)));
  return v;
}

// ^ commands; i indexes the byte after code 6. Returns 1 to wait; *ended when ^! ended the print.
int command(print_state* s, int32_t i, bool* ended) {
  auto& ds = gfx_draw_state();
  int32_t v = 1;
  if (at(s, i) == '-') {
    v = 0;
    i++;
  }
  const uint8_t letter = at(s, i++);
  s->pos = i;
  if (letter >= '1' && letter <= '9') {
    s->frame_wait = (1 << (letter - '1')) - 1;
    return 1;
  }
  switch (letter) {
    case 'c':
      // Without a parameter byte, nothing is cleared and pos stays just after the letter.
      if (at(s, i)) {
        // A colour, so the pixels stay colour indices (a digit can count past 15).
        vell_rectfill(gfx_draw_target(), 0, 0, 127, 127, uint32_t(print_digit(at(s, i))) & 15);
        spend_cpu(1024);
        ds.cursor_x = ds.cursor_y = 0;
        s->pos = i + 1;
      }
      return 0;
    case 'd':
      if (at(s, i)) s->char_delay = print_digit(at(s, i)), s->pos = i + 1;
      return 0;
    case 'g':
      ds.cursor_x = s->home_x;
      ds.cursor_y = s->home_y;
      return 0;
    case 'h':
      s->home_x = ds.cursor_x;
      s->home_y = ds.cursor_y;
      return 0;
    case 'j':
      if (at(s, i)) {
        // Positions lie on a 4-pixel grid, so "^j2a" puts the cursor at 8, 40.
        ds.cursor_x = 4 * print_digit(at(s, i));
        ds.cursor_y = 4 * print_digit(at(s, i + 1));
        s->pos = i + 2;
      }
      return 0;
    case 'o':
      if (!v) {
        s->outline_mask = 0;
        return 0;
      }
      // The colour byte comes first: '$' is the foreground, and '!' is the foreground with bit 16
      // set, which draw_character reads as outline only. Two digits then form the 9-bit neighbour
      // mask, first * 32 + second. For "^o7ff", 15*32 + 15 = 495 sets every neighbour except bit
      // 4, the centre.
      if (at(s, i) && at(s, i + 1) && at(s, i + 2)) {
        const uint8_t c = at(s, i);
        s->outline_colour = c == '$' ? s->foreground : c == '!' ? (s->foreground | 0x10000) : print_digit(c);
        s->outline_mask = print_digit(at(s, i + 1)) * 32 + print_digit(at(s, i + 2));
        s->pos = i + 3;
      }
      return 0;
    case 'r':
      s->wrap_edge = 4 * print_digit(at(s, i));
      s->wrap = 1;
      s->pos = i + 1;
      return 0;
    case 's':
      s->tab_w = 4 * print_digit(at(s, i));
      s->pos = i + 1;
      return 0;
    case 'x':
      if (at(s, i)) {
        s->char_w = print_digit(at(s, i));
        // The high width keeps its difference from the font's. With the system font (4 and 8),
        // "^x5" gives 5 and 9.
        s->char_w_high = s->font[FONT_WIDTH_HIGH] + s->char_w - s->font[FONT_WIDTH];
        s->pos = i + 1;
      }
      return 0;
    case 'y':
      if (at(s, i)) s->char_h = print_digit(at(s, i)), s->pos = i + 1;
      return 0;
    case 'u': s->underline = v; return 0;
    case 'w': s->wide = v; return 0;
    case 't': s->tall = v; return 0;
    case '=': s->stripey = v; return 0;
    case 'p': s->pinball = v; return 0;
    case '#': s->solid_background = v; return 0;
    case 'i': s->invert = v; return 0;
    case 'b': s->border = v; return 0;
    case '$': s->wrap = v; return 0;
    case '@': {
      // Four hex digits of address and four of length come first. The bytes are then poked one
      // cycle each, stopping at the end of the text even if fewer than the length.
      if (i + 8 > s->end) {  // incomplete header: nothing poked
        s->pos = std::max(i, s->end);
        return 0;
      }
      const uint32_t addr = word4(s, i), n = word4(s, i + 4);
      i += 8;
      for (uint32_t k = 0; k < n && i < s->end; k++, i++) {
        gfx_poke(int32_t(addr + k), at(s, i));
        spend_cpu(1);
      }
      s->pos = i;
      return 0;
    }
    case '!': {
      // Every byte from the address digits to the end is poked. The print then ends: the
      // terminator written at pos stops run_print's loop.
      if (i + 4 <= s->end) {
        const uint32_t addr = word4(s, i);
        for (int32_t k = i + 4; k < s->end; k++) {
          gfx_poke(int32_t(addr + uint32_t(k - i - 4)), at(s, k));
          spend_cpu(1);
        }
      }
      s->pos = std::max(i, s->end);
      s->text[s->pos] = 0;  // pos <= end < capacity
      *ended = true;
      return 0;
    }
    case ':':
    case ';':
    case '.':
    case ',': {
      // ':' and ';' take 16 hex digits, while '.' and ',' take 8 raw bytes; ';' and ',' draw with
      // the border. If the data is short, nothing is drawn and the bytes that follow print as
      // ordinary text.
      const bool hex = letter == ':' || letter == ';';
      const int32_t need = hex ? 16 : 8;
      if (i + need > s->end) return 0;
      uint8_t rows[8];
      for (int r = 0; r < 8; r++)
        rows[r] = hex ? uint8_t(hex_val[at(s, i + 2 * r)] * 16 + hex_val[at(s, i + 2 * r + 1)]) : at(s, i + r);
      s->pos = i + need;
      return draw_character(s, rows, 8, 8, (letter == ';' || letter == ',') ? 1 : 0);
    }
    default:
      return 0;
  }
}

}  // namespace

void init_print_context() {
  print_context = {};
}

// The null pointer is what makes continue_print_text report no print in progress.
void destroy_print_buffer() {
  vell_free(print_context.text);
  print_context.text = nullptr;
  print_context.capacity = 0;
}

void reset_print_context() {
  print_state* s = &print_context;
  // Bit 0 of 0x5f58 enables the others. Bit 7 picks the cart font and bits 2-6 the attributes. The
  // border is on unless bit 0 is set and bit 1 is clear.
  const int32_t attr = gfx_register(0x5f58);
  const bool custom = attr & 1;
  init_bitwise_font();
  load_font_metrics(s, custom && (attr & 0x80) ? cart_font() : bitwise_font_dat);
  s->wide = custom && (attr & 4);
  s->tall = custom && (attr & 8);
  s->solid_background = custom && (attr & 16);
  s->invert = custom && (attr & 32);
  s->stripey = custom && (attr & 64);
  s->border = !custom || (attr & 2);
  s->pinball = 0;
  s->tab_w = 0;
  // An all-zero header, such as an empty cart font, falls back to 8x8.
  if (!s->char_w && !s->char_w_high && !s->char_h) s->char_w = s->char_w_high = s->char_h = 8;
  // Nonzero nibbles of 0x5f59-0x5f5b override the font's metrics. A tab nibble of 3 gives 4*3 + 4
  // = 16.
  if (!(gfx_register(0x5f36) & 16)) {
    const int32_t a = gfx_register(0x5f59), b = gfx_register(0x5f5a), c = gfx_register(0x5f5b);
    if (a & 15) s->char_w = a & 15;
    if (a >> 4) s->char_h = a >> 4;
    if (b & 15) s->char_w_high = b & 15;
    if (b >> 4) s->tab_w = 4 * (b >> 4) + 4;
    if (c & 15) s->x_offset = c & 15;
    if (c >> 4) s->y_offset = c >> 4;
  }
  s->outline_mask = s->outline_colour = s->underline = 0;
}

// Handles one code per call. The result is the wait flag from draw_character or command.
int mirl6_print_char(print_state* s) {
  auto& ds = gfx_draw_state();
  const int32_t start = s->pos;
  const uint8_t c = at(s, start);
  const uint8_t p1 = at(s, start + 1);
  int result = 0;
  bool ended = false, repeat_code = false;
  // Codes 1-6 whose parameter is cut off by the end show their own glyph instead.
  const bool as_glyph = c >= 1 && c <= 6 && (!p1 || (c == 5 && !at(s, start + 2)));
  if (c >= 16 || as_glyph) {
    s->pos = start + 1;
    result = glyph(s, c);
  } else {
    s->pos = start + 2;  // most codes take one parameter byte
    switch (c) {
      case 1: {
        const int32_t n = print_digit(p1);
        repeat_code = true;
        s->repeat = n;
        if (n == 0) s->pos = start + 3;  // skips the next byte
        break;
      }
      case 2:
        s->background = print_digit(p1) & 15;
        s->solid_background = 1;
        break;
      // Offsets are digit - 16: '0' moves -16, 'g' moves 0 and 'v' moves +15.
      case 3: cursor_move(ds.cursor_x, print_digit(p1) - 16); break;
      case 4: cursor_move(ds.cursor_y, print_digit(p1) - 16); break;
      case 5:
        cursor_move(ds.cursor_x, print_digit(p1) - 16);
        cursor_move(ds.cursor_y, print_digit(at(s, start + 2)) - 16);
        s->pos = start + 3;
        break;
      case 6: result = command(s, start + 1, &ended); break;
      case 7: s->pos = print_sound_code(s, start + 1); break;
      case 8: cursor_move(ds.cursor_x, -int64_t(s->last_advance)), s->pos = start + 1; break;
      case 9: {
        const bool from_home = s->font[FONT_FLAGS] & 2;
        const int32_t home = from_home ? ds.print_home_x : 0;
        const int64_t x = int64_t(ds.cursor_x) - home, t = get_active_print_tab_w(s);
        ds.cursor_x = 0;
        // The cursor goes to the next stop past x, measured from home. With a width of 16, x = 5
        // goes to 16, and x = 16 goes to 32.
        cursor_move(ds.cursor_x, (x + t) - ((x + t) % t) + home);
        s->pos = start + 1;
        break;
      }
      case 10: newline(s), s->pos = start + 1; break;
      case 11: {
        const int32_t d = print_digit(p1);
        // The last glyph's position and the cursor swap, so the decoration is drawn at an offset
        // from that glyph: d % 4 - 2 across and d / 4 - 8 down. Because of the decorating flag,
        // draw_character restores the cursor afterwards.
        const int32_t px = s->last_glyph_x, py = s->last_glyph_y;
        s->last_glyph_x = ds.cursor_x;
        s->last_glyph_y = ds.cursor_y;
        ds.cursor_x = px;
        ds.cursor_y = py;
        cursor_move(ds.cursor_x, (d % 4) - 2);
        cursor_move(ds.cursor_y, (d / 4) - 8);
        s->decorating = 1;
        break;
      }
      case 12:
        s->foreground = print_digit(p1);
        ds.pen_colour = s->foreground;
        break;
      case 13: ds.cursor_x = s->home_x, s->pos = start + 1; break;
      case 14: load_font_metrics(s, cart_font()), s->pos = start + 1; break;
      case 15: load_font_metrics(s, bitwise_font_dat), s->pos = start + 1; break;
      default: s->pos = start + 1; break;  // 0 never reaches here
    }
  }
  if (ended) return result;
  print_max_x = std::max(print_max_x, int32_t(ds.cursor_x));
  print_max_y = std::max(print_max_y, int32_t(ds.cursor_y));
  // Code 1 with count n makes the following code run n times. For n = 3, code 1 leaves 2; then the
  // code runs at 2, 1 and 0, rewinding each time the count was 1 or more.
  if (s->repeat >= 1) {
    s->repeat--;
    // The repeat code itself only counts: going back to it would set the count again for ever.
    if (!repeat_code) s->pos = start;
  }
  return result;
}

namespace {

// Each code costs the bytes it consumed, at least one. A nonzero result leaves the text in place
// for continue_print_text. Reaching the terminator frees it.
int run_print(print_state* s) {
  while (at(s, s->pos)) {
    const int32_t before = s->pos;
    const int r = mirl6_print_char(s);
    spend_cpu(std::max(1, s->pos - before));
    if (r) return r;
  }
  destroy_print_buffer();
  return 0;
}

}  // namespace

// flags bit 4 wraps at the clip edge and bit 5 scrolls. The low nibble of colours is the
// foreground and the next nibble the background.
int mirl6_print_text(vell_bitmap* bitmap, const char* text, int32_t length, int32_t flags, int32_t colours) {
  if (!text || !bitmap) return 0;
  init_bitwise_font();
  destroy_print_buffer();
  print_state* s = &print_context;
  *s = {};
  // A negative length copies nothing, and the zeroed pad still terminates the text.
  length = std::max(length, 0);
  s->text = static_cast<uint8_t*>(vell_calloc(length + TEXT_PAD));
  if (!s->text) return 0;
  s->capacity = length + TEXT_PAD;
  std::memcpy(s->text, text, size_t(length));
  reset_print_context();
  auto& ds = gfx_draw_state();
  s->pos = 0;
  s->end = length;
  s->target = bitmap;
  s->wrap = flags & 16;
  s->scroll = flags & 32;
  s->wrap_edge = bitmap->clip_x1;
  s->home_x = ds.print_home_x;
  s->home_y = ds.cursor_y;
  s->foreground = colours & 15;
  s->background = (colours >> 4) & 15;
  // A backspace before any glyph steps back by one character width.
  s->last_advance = s->char_w;
  s->repeat = s->line_advance = s->frame_wait = 0;
  // Unless 0x5f36 bit 2 is set, a newline is added after the text, in the pad's room.
  if (!(gfx_register(0x5f36) & 4)) {
    s->text[length] = '\n';
    s->text[length + 1] = 0;
  }
  return run_print(s);
}

int continue_print_text() {
  print_state* s = &print_context;
  if (!s->text) return 0;
  // Each call is one frame: it returns 1 until the wait is used up, then resumes the print.
  if (s->frame_wait >= 1) {
    s->frame_wait--;
    return 1;
  }
  return run_print(s);
}
