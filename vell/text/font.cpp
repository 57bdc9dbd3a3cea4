// Text drawing over glyph-bitmap fonts, the two fonts the library builds at start-up, and the
// mixer's channel listing drawn with them.
#include "vell/text/font.h"

#include <algorithm>
#include <cstdio>

#include "vell/gfx/blit.h"
#include "vell/pods/pod.h"
#include "vell/sound/mixer.h"

// Null until vell_text_init builds them and null again after vell_text_exit; vell_draw_text_ex
// draws nothing with a null font.
vell_pod* vell_font1 = nullptr;
vell_pod* vell_font2 = nullptr;
int32_t vell_font_spacing = 1;

// clang-format off
const uint8_t vell_font1_dat[96][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x04, 0x04, 0x04, 0x00, 0x04},  // '!'
    {0x0A, 0x0A, 0x00, 0x00, 0x00},  // '"'
    {0x0A, 0x1F, 0x0A, 0x1F, 0x0A},  // '#'
    {0x1F, 0x14, 0x1F, 0x05, 0x1F},  // '$'
    {0x11, 0x02, 0x04, 0x08, 0x11},  // '%'
    {0x08, 0x14, 0x1D, 0x12, 0x0D},  // '&'
    {0x04, 0x04, 0x00, 0x00, 0x00},  // "'"
    {0x04, 0x08, 0x08, 0x08, 0x04},  // '('
    {0x04, 0x02, 0x02, 0x02, 0x04},  // ')'
    {0x15, 0x0E, 0x1F, 0x0E, 0x15},  // '*'
    {0x04, 0x04, 0x1F, 0x04, 0x04},  // '+'
    {0x00, 0x00, 0x00, 0x08, 0x10},  // ','
    {0x00, 0x00, 0x1F, 0x00, 0x00},  // '-'
    {0x00, 0x00, 0x00, 0x00, 0x04},  // '.'
    {0x01, 0x02, 0x04, 0x08, 0x10},  // '/'
    {0x1F, 0x11, 0x11, 0x11, 0x1F},  // '0'
    {0x04, 0x0C, 0x04, 0x04, 0x1F},  // '1'
    {0x1F, 0x01, 0x1F, 0x10, 0x1F},  // '2'
    {0x1F, 0x01, 0x07, 0x01, 0x1F},  // '3'
    {0x11, 0x11, 0x1F, 0x01, 0x01},  // '4'
    {0x1F, 0x10, 0x1F, 0x01, 0x1F},  // '5'
    {0x10, 0x10, 0x1F, 0x11, 0x1F},  // '6'
    {0x1F, 0x01, 0x01, 0x01, 0x01},  // '7'
    {0x1F, 0x11, 0x1F, 0x11, 0x1F},  // '8'
    {0x1F, 0x11, 0x1F, 0x01, 0x01},  // '9'
    {0x00, 0x04, 0x00, 0x04, 0x00},  // ':'
    {0x00, 0x04, 0x00, 0x04, 0x08},  // ';'
    {0x03, 0x0C, 0x10, 0x0C, 0x03},  // '<'
    {0x00, 0x0E, 0x00, 0x0E, 0x00},  // '='
    {0x18, 0x06, 0x01, 0x06, 0x18},  // '>'
    {0x1F, 0x01, 0x07, 0x00, 0x04},  // '?'
    {0x1F, 0x11, 0x1D, 0x15, 0x1D},  // '@'
    {0x1F, 0x11, 0x1F, 0x11, 0x11},  // 'A'
    {0x1E, 0x11, 0x1E, 0x11, 0x1F},  // 'B'
    {0x0F, 0x10, 0x10, 0x10, 0x0F},  // 'C'
    {0x1E, 0x11, 0x11, 0x11, 0x1F},  // 'D'
    {0x1F, 0x10, 0x1C, 0x10, 0x1F},  // 'E'
    {0x1F, 0x10, 0x1E, 0x10, 0x10},  // 'F'
    {0x0E, 0x10, 0x10, 0x11, 0x0F},  // 'G'
    {0x11, 0x11, 0x1F, 0x11, 0x11},  // 'H'
    {0x0E, 0x04, 0x04, 0x04, 0x0E},  // 'I'
    {0x02, 0x02, 0x02, 0x12, 0x0C},  // 'J'
    {0x12, 0x14, 0x18, 0x14, 0x12},  // 'K'
    {0x10, 0x10, 0x10, 0x10, 0x1F},  // 'L'
    {0x11, 0x1B, 0x15, 0x11, 0x11},  // 'M'
    {0x11, 0x19, 0x15, 0x13, 0x11},  // 'N'
    {0x0E, 0x11, 0x11, 0x11, 0x0E},  // 'O'
    {0x1E, 0x11, 0x1E, 0x10, 0x10},  // 'P'
    {0x1F, 0x11, 0x11, 0x13, 0x1F},  // 'Q'
    {0x1E, 0x11, 0x1E, 0x11, 0x11},  // 'R'
    {0x0F, 0x10, 0x0E, 0x01, 0x1E},  // 'S'
    {0x1F, 0x04, 0x04, 0x04, 0x04},  // 'T'
    {0x11, 0x11, 0x11, 0x11, 0x0E},  // 'U'
    {0x11, 0x11, 0x11, 0x0A, 0x04},  // 'V'
    {0x11, 0x11, 0x15, 0x1B, 0x11},  // 'W'
    {0x11, 0x0A, 0x04, 0x0A, 0x11},  // 'X'
    {0x11, 0x11, 0x0E, 0x04, 0x04},  // 'Y'
    {0x1F, 0x02, 0x04, 0x08, 0x1F},  // 'Z'
    {0x0C, 0x08, 0x08, 0x08, 0x0C},  // '['
    {0x10, 0x08, 0x04, 0x02, 0x01},  // '\\'
    {0x06, 0x02, 0x02, 0x02, 0x06},  // ']'
    {0x04, 0x0A, 0x00, 0x00, 0x00},  // '^'
    {0x00, 0x00, 0x00, 0x00, 0x1F},  // '_'
    {0x04, 0x02, 0x00, 0x00, 0x00},  // '`'
    {0x1F, 0x11, 0x1F, 0x11, 0x11},  // 'a'
    {0x1E, 0x11, 0x1E, 0x11, 0x1F},  // 'b'
    {0x0F, 0x10, 0x10, 0x10, 0x0F},  // 'c'
    {0x1E, 0x11, 0x11, 0x11, 0x1F},  // 'd'
    {0x1F, 0x10, 0x1C, 0x10, 0x1F},  // 'e'
    {0x1F, 0x10, 0x1E, 0x10, 0x10},  // 'f'
    {0x0E, 0x10, 0x10, 0x11, 0x0F},  // 'g'
    {0x11, 0x11, 0x1F, 0x11, 0x11},  // 'h'
    {0x0E, 0x04, 0x04, 0x04, 0x0E},  // 'i'
    {0x02, 0x02, 0x02, 0x12, 0x0C},  // 'j'
    {0x12, 0x14, 0x18, 0x14, 0x12},  // 'k'
    {0x10, 0x10, 0x10, 0x10, 0x1F},  // 'l'
    {0x11, 0x1B, 0x15, 0x11, 0x11},  // 'm'
    {0x11, 0x19, 0x15, 0x13, 0x11},  // 'n'
    {0x0E, 0x11, 0x11, 0x11, 0x0E},  // 'o'
    {0x1E, 0x11, 0x1E, 0x10, 0x10},  // 'p'
    {0x1F, 0x11, 0x11, 0x13, 0x1F},  // 'q'
    {0x1E, 0x11, 0x1E, 0x11, 0x11},  // 'r'
    {0x0F, 0x10, 0x0E, 0x01, 0x1E},  // 's'
    {0x1F, 0x04, 0x04, 0x04, 0x04},  // 't'
    {0x11, 0x11, 0x11, 0x11, 0x0E},  // 'u'
    {0x11, 0x11, 0x11, 0x0A, 0x04},  // 'v'
    {0x11, 0x11, 0x15, 0x1B, 0x11},  // 'w'
    {0x11, 0x0A, 0x04, 0x0A, 0x11},  // 'x'
    {0x11, 0x11, 0x0E, 0x04, 0x04},  // 'y'
    {0x1F, 0x02, 0x04, 0x08, 0x1F},  // 'z'
    {0x04, 0x04, 0x08, 0x04, 0x04},  // '{'
    {0x04, 0x04, 0x04, 0x04, 0x04},  // '|'
    {0x04, 0x04, 0x02, 0x04, 0x04},  // '}'
    {0x05, 0x0A, 0x00, 0x00, 0x00},  // '~'
    {0x00, 0x00, 0x00, 0x00, 0x1F},  // cursor
};
// clang-format on

namespace {

// Where a font's glyphs are: sets of `size` glyphs for the codes first..first+size-1.
struct font_layout {
  // The defaults describe 256-glyph sets from code 0; sets stays 0 until layout_of divides the
  // item count.
  int32_t size = 256, first = 0, sets = 0;
};

// The built-in fonts hold 512 items, giving 2 sets of 256. A pod of 192 items gives 2 sets of 96
// from code 32, and one of 100 items gives 1 set (100 / 96), its last 4 items unused.
font_layout layout_of(vell_pod* font) {
  font_layout l;
  if ((font->count & 255) != 0) {
    l.size = 96;
    l.first = 32;
  }
  l.sets = font->count / l.size;
  return l;
}

// The glyph of a character in a set, or null when the font does not hold it (out of range,
// or a slot that is not a bitmap: fonts come from pod files).
const vell_bitmap* glyph(vell_pod* font, const font_layout& l, int32_t set, uint8_t c) {
  // Example: in a 96-glyph layout, 'A' (65) in set 1 is item 96 + (65 - 32) = 129.
  if (c < l.first || c >= l.first + l.size) return nullptr;
  return static_cast<const vell_bitmap*>(vpod_get_item(font, set * l.size + (c - l.first), VPOD_BITMAP));
}

// Sum of (width + spacing) over the characters the set holds.
int64_t advance_of(const char* text, vell_pod* font, const font_layout& l, int32_t set) {
  int64_t w = 0;
  for (const char* p = text; *p; p++)
    if (const vell_bitmap* g = glyph(font, l, set, uint8_t(*p))) w += int64_t(g->width) + vell_font_spacing;
  return w;
}

// Draws the characters from (x, y); returns the y of the last line.
int32_t draw_run(vell_bitmap* bitmap, const char* text, vell_pod* font, const font_layout& l, int32_t set,
                 bool as_mask, uint32_t colour, int64_t x, int64_t y, bool wrap) {
  // Positions stay 64-bit and are clamped only when handed to the blitters, so text running far
  // off the bitmap does not wrap around. line_height is the tallest glyph met so far in the run; a
  // line break does not reset it.
  int64_t cx = x, cy = y, line_height = 0;
  for (const char* p = text; *p; p++) {
    const uint8_t c = uint8_t(*p);
    int64_t advance = 0;
    if (const vell_bitmap* g = glyph(font, l, set, c)) {
      const int32_t gx = vell_clamp_int32(cx), gy = vell_clamp_int32(cy);
      if (as_mask)
        vell_draw_sprite_col(g, bitmap, 0, 0, gx, gy, g->width, g->height, colour, 0);
      else
        vell_draw_sprite(g, bitmap, 0, 0, gx, gy, g->width, g->height);
      advance = int64_t(g->width) + vell_font_spacing;
      cx += advance;
      line_height = std::max<int64_t>(line_height, g->height);
    }
    // A newline always breaks, held as a glyph or not; the built-in fonts hold a blank one, so it
    // advances first. With wrap, a break follows a drawn glyph once the pen is within one advance
    // of clip_x1; characters without glyphs never trigger it.
    if (c == '\n' || (wrap && advance > 0 && cx > bitmap->clip_x1 - advance)) {
      cx = x;
      cy += line_height + vell_font_spacing;
    }
  }
  return vell_clamp_int32(cy);
}

// Bit 16 of a row byte is column 0. With doubled, each lit pixel is also set one column to the
// right, which needs width 6. A null rows returns the glyph as vell_create_bitmap made it.
vell_bitmap* make_glyph(int32_t width, int32_t depth, const uint8_t* rows, bool doubled, uint32_t lit) {
  vell_bitmap* g = vell_create_bitmap(width, 5, depth);
  if (!g || !rows) return g;
  for (int32_t y = 0; y < 5; y++)
    for (int32_t c = 0; c < 5; c++) {
      if (!(rows[y] & (16 >> c))) continue;
      vell_putpixel(g, c, y, lit);
      if (doubled) vell_putpixel(g, c + 1, y, lit);
    }
  return g;
}

// Items are all 256 codes at depth 8, then all 256 at depth 32: the two 256-glyph sets layout_of
// expects. Codes outside 32-127 get blank glyphs, so every slot holds a bitmap. Depth-8 glyphs are
// lit with 255, depth-32 ones with lit32.
vell_pod* make_font(int32_t width, bool doubled, uint32_t lit32) {
  vell_pod* font = vell_create_pod(512);
  if (!font) return nullptr;
  for (int32_t depth : {8, 32})
    for (int32_t code = 0; code < 256; code++) {
      const uint8_t* rows = code >= 32 && code < 128 ? vell_font1_dat[code - 32] : nullptr;
      vell_bitmap* g = make_glyph(width, depth, rows, doubled, depth == 8 ? 255 : lit32);
      if (!g || vpod_add_item(font, VPOD_BITMAP, g) < 0) {
        vell_destroy_bitmap(g);
        vell_destroy_pod(font);
        return nullptr;
      }
    }
  return font;
}

}  // namespace

// Builds only fonts that are still null, so a repeat call keeps existing fonts, and resets the
// spacing to 1. Returns -1 when either font failed, keeping the one that was built.
int vell_text_init() {
  vell_font_spacing = 1;
  if (!vell_font1) vell_font1 = make_font(5, false, 0xFFC0C0C0);
  if (!vell_font2) vell_font2 = make_font(6, true, 0xFFFFFFFF);
  return vell_font1 && vell_font2 ? 0 : -1;
}

int vell_text_exit() {
  vell_destroy_pod(vell_font1);
  vell_destroy_pod(vell_font2);
  vell_font1 = nullptr;
  vell_font2 = nullptr;
  return 0;
}

int vell_set_text_spacing(int32_t n) {
  vell_font_spacing = std::max(n, 0);
  return 0;
}

int32_t vell_get_text_spacing() { return vell_font_spacing; }

// Measures with set 0 only. Example with vell_font1 and spacing 1: "AB" gives (5 + 1) + (5 + 1) -
// 1 = 11. A null text measures as empty.
int32_t vell_get_text_width(const char* text, vell_pod* font) {
  if (!font) return -vell_font_spacing;
  return vell_clamp_int32(advance_of(text ? text : "", font, layout_of(font), 0) - vell_font_spacing);
}

void vell_draw_text(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y) {
  vell_draw_text_ex(bitmap, text, font, x, y, 0, 0);
}

void vell_draw_text_c(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y) {
  if (!text || !font) return;
  // Half the width is taken rounding toward zero: "AB" in vell_font1 (width 11) starts 5 pixels
  // left of x.
  vell_draw_text_ex(bitmap, text, font, vell_clamp_int32(int64_t(x) - vell_get_text_width(text, font) / 2), y, 0, 0);
}

int32_t vell_draw_text_ex(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y, int32_t flags,
                          uint32_t colour) {
  // Returns y without drawing for an empty text, a null bitmap, a bitmap that is vell_screen, or a
  // font without one full set.
  if (!text || !font || !*text || !bitmap || bitmap == vell_screen) return y;
  const font_layout l = layout_of(font);
  if (l.sets < 1) return y;

  // The first set of the destination's depth is drawn as sprites; masks use the first set, and
  // without a matching set the last one is drawn as masks.
  int32_t set = 0;
  bool as_mask = flags & VELL_TEXT_MASK;
  if (!as_mask) {
    set = -1;
    for (int32_t s = 0; s < l.sets && set < 0; s++)
      if (const vell_bitmap* g = glyph(font, l, s, uint8_t(l.first)); g && g->depth == bitmap->depth) set = s;
    if (set < 0) {
      set = l.sets - 1;
      as_mask = true;
    }
  }

  const int64_t spacing = vell_font_spacing;
  const int64_t width = advance_of(text, font, l, set);  // W: glyph widths plus spacings
  int64_t start = x;
  bool truncated = false;
  // Triggers when the drawn width (W minus the trailing spacing) exceeds the room from x to
  // clip_x1; start then puts the last glyph's end on clip_x1. Example: spacing 1, W 61, clip_x1
  // 127, x 80: 47 < 60, so start = 127 + 1 - 61 = 67.
  if ((flags & VELL_TEXT_TRUNCATE) && int64_t(bitmap->clip_x1) - x < width - spacing) {
    start = bitmap->clip_x1 + spacing - width;
    truncated = true;
  }
  // Centring and right alignment apply after truncation, so they also shift a truncated start.
  // RIGHT ends the text at x: start = x - (W - spacing).
  if (flags & VELL_TEXT_CENTRE) start -= (width - spacing) / 2;
  if (flags & VELL_TEXT_RIGHT) start += spacing - width;

  int32_t end_y;
  if (truncated) {
    const int32_t clip_x0 = bitmap->clip_x0;
    // The left clip edge moves 15 pixels in while the text is drawn, keeping the cut-off start
    // clear for the "..", and is restored before ".." is drawn at the original edge on the last
    // line. The ".." keeps only the mask flag, so it never truncates or wraps itself.
    bitmap->clip_x0 = vell_clamp_int32(int64_t(clip_x0) + 15);
    end_y = draw_run(bitmap, text, font, l, set, as_mask, colour, start, y, flags & VELL_TEXT_WRAP);
    bitmap->clip_x0 = clip_x0;
    if (vell_font1) vell_draw_text_ex(bitmap, "..", vell_font1, clip_x0, end_y, flags & VELL_TEXT_MASK, colour);
  } else {
    end_y = draw_run(bitmap, text, font, l, set, as_mask, colour, start, y, flags & VELL_TEXT_WRAP);
  }
  return end_y;
}

void vell_draw_text_phat(vell_bitmap* bitmap, const char* text, vell_pod* font, int32_t x, int32_t y, int32_t flags,
                         uint32_t outline, uint32_t colour) {
  // Forcing mask mode makes both colours apply even on a bitmap of the font's own depth. The
  // neighbour loop also draws the outline at (x, y), which the final pass covers.
  flags |= VELL_TEXT_MASK;
  for (int32_t j = -1; j <= 1; j++)
    for (int32_t i = -1; i <= 1; i++)
      vell_draw_text_ex(bitmap, text, font, vell_clamp_int32(int64_t(x) + i), vell_clamp_int32(int64_t(y) + j), flags, outline);
  vell_draw_text_ex(bitmap, text, font, x, y, flags, colour);
}

void debug_mirl6_channels() {
  // Rows are 8 pixels apart from the top; the P column counts a sound, an sfx or music as playing.
  for (int32_t n = 0; n < MIXER_CHANNELS; n++) {
    const mixer_channel& ch = ms0[n];
    char line[64];
    std::snprintf(line, sizeof line, "chan %d %c %c %d", int(n), (ch.sound || ch.sfx || ch.is_music) ? 'P' : '-',
                  ch.is_music ? 'S' : '-', int(ch.ticks_left));
    vell_draw_text(vell_back_page, line, vell_font2, 0, 8 * n);
  }
}
