// The help command's printing: pages chosen by exact key, their lines on the console and, for a
// few pages, a drawing placed just above the print cursor in the room their empty lines left.
#include "console/tools/help.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/gfx/gfx.h"
#include "console/machine/state.h"
#include "console/print/print.h"
#include "vell/gfx/bitmap.h"
#include "console/machine/notice.h"
#include "console/print/console_out.h"

namespace {

constexpr double kTurn = 6.283185307179586;

bool has_key(const help_page& page, const char* topic) {
  for (int32_t k = 0; k < page.key_count; k++)
    if (std::strcmp(page.keys[k], topic) == 0) return true;
  return false;
}

bool in_angle_brackets(const char* topic) {
  const size_t n = std::strlen(topic);
  return n >= 2 && topic[0] == '<' && topic[n - 1] == '>';
}

// Walks the topic's output: lines to the sink, and after each page its drawing (when asked for).
template <typename Line, typename Drawing>
void walk_topic(const char* topic, Line&& line, Drawing&& drawing) {
  if (in_angle_brackets(topic)) {
    line(13, "type the topic without <>. e.g.:");
    line(6, "help gfx");
    return;
  }
  bool found = false;
  if (std::strlen(topic) <= size_t(HELP_TOPIC_MAX))
    for (int32_t p = 0; p < help_page_count; p++) {
      const help_page& page = help_pages[p];
      if (!has_key(page, topic)) continue;
      found = true;
      for (int32_t i = 0; i < page.line_count; i++) line(page.lines[i].colour, page.lines[i].text);
      if (page.drawing) drawing(page.drawing);
    }
  if (!found) {
    line(13, "topic not found:");
    line(6, topic);
  }
}

// ---- Drawings --------------------------------------------------------------------------------------

void text_at(vell_bitmap* target, int32_t x, int32_t y, const char* text, int32_t colour) {
  draw_state& ds = pstate.draw_state;
  const int32_t keep_x = ds.cursor_x, keep_y = ds.cursor_y;
  ds.cursor_x = x;
  ds.cursor_y = y;
  mirl6_print_text(target, text, int32_t(std::strlen(text)), 0, colour & 15);
  ds.cursor_x = keep_x;
  ds.cursor_y = keep_y;
}

// A rectangle filled through a 4x4 pattern: set bits take colour b, the rest colour a.
void pattern_rect(vell_bitmap* target, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t pattern, int32_t a,
                  int32_t b) {
  for (int32_t y = y0; y < y0 + h; y++)
    for (int32_t x = x0; x < x0 + w; x++) {
      const uint32_t bit = (pattern >> (15 - ((y & 3) * 4 + (x & 3)))) & 1;
      vell_put_pixel(target, x, y, uint32_t(bit ? b : a));
    }
}

void draw_palette_chart(vell_bitmap* target, int32_t cy) {
  for (int32_t n = 0; n < 16; n++) {
    const int32_t x = 2 + 12 * (n % 4), y = cy - 40 + 10 * (n / 4);
    vell_rectfill(target, x, y, x + 11, y + 9, uint32_t(n));
    char label[8];
    std::snprintf(label, sizeof label, "%2d", n);
    text_at(target, x + 2, y + 2, label, n == 7 ? 5 : 7);
  }
}

// The patterns the fill pattern page names, then three of the glyph patterns.
constexpr uint32_t kFillSamples[5] = {0x8421, 0x50a0, 0x5a5a, 0x0f0f, 0xcc33};
// The fill patterns of the sixteen glyphs the glyph page lists.
constexpr uint32_t kGlyphPatterns[16] = {0x0000, 0x8000, 0x8020, 0xa020, 0xa0a0, 0xa4a0, 0xa4a1, 0xa5a1,
                                         0xa5a5, 0xe5a5, 0xe5b5, 0xf5b5, 0xf5f5, 0xfdf5, 0xfdf7, 0xffff};

void draw_fill_samples(vell_bitmap* target, int32_t cy) {
  for (int32_t i = 0; i < 5; i++) pattern_rect(target, 2 + 24 * i, cy - 20, 20, 14, kFillSamples[i], 1, 12);
}

void draw_glyph_samples(vell_bitmap* target, int32_t cy) {
  for (int32_t i = 0; i < 16; i++) pattern_rect(target, 1 + 8 * i, cy - 18, 7, 11, kGlyphPatterns[i], 0, i % 2 ? 9 : 6);
}

void draw_circle_chart(vell_bitmap* target, int32_t cy, bool with_atan) {
  const int32_t x = 34, y = cy - 28, r = 20;
  draw_circle(target, x, y, r, 5);
  text_at(target, x + r + 2, y - 2, "0.0", 6);
  text_at(target, x - 6, y - r - 7, "0.25", 6);
  text_at(target, x - r - 13, y - 2, "0.5", 6);
  text_at(target, x - 6, y + r + 2, "0.75", 6);
  const double a = 0.1;  // a turn: screen y grows downward, so sin is negated
  const int32_t px = x + int32_t(std::lround(r * std::cos(a * kTurn)));
  const int32_t py = y - int32_t(std::lround(r * std::sin(a * kTurn)));
  vell_line(target, x, y, px, py, 8);
  if (with_atan) {
    vell_line(target, x, y, px, y, 13);
    vell_line(target, px, y, px, py, 13);
  }
  text_at(target, x - 10, y + 2, "x,y", 7);
  text_at(target, px + 3, py - 6, with_atan ? "x+dx, y+dy" : "x+cos(a), y+sin(a)", 7);
}

}  // namespace

void draw_help_drawing(const char* name) {
  vell_bitmap* target = pstate.draw_target;
  if (!name || !target || target->depth != 8) return;
  const int32_t cy = pstate.draw_state.cursor_y;
  if (std::strcmp(name, "pal") == 0) draw_palette_chart(target, cy);
  else if (std::strcmp(name, "fillp") == 0) draw_fill_samples(target, cy);
  else if (std::strcmp(name, "glyphs") == 0) draw_glyph_samples(target, cy);
  else if (std::strcmp(name, "cos") == 0) draw_circle_chart(target, cy, false);
  else if (std::strcmp(name, "atan2") == 0) draw_circle_chart(target, cy, true);
}

void help_topic_lines(const char* topic, help_line_sink sink, void* context) {
  if (!topic || !sink) return;
  walk_topic(topic, [&](int32_t colour, const char* text) { sink(context, colour, text); }, [](const char*) {});
}

void print_help_topic(const char* topic) {
  cursor_cr();
  if (!topic) {
    // The word under the code cursor: the player has no code editor to take it from.
    show_message("no help topic under cursor", 1500);
    return;
  }
  walk_topic(
      topic,
      [](int32_t colour, const char* text) {
        if (colour < 0) mirl_print(text);
        else mirl_print_col(text, colour);
      },
      draw_help_drawing);
}

void draw_help_tip() {}

int do_cls(int clear) {
  if (clear) {
    if (vell_bitmap* target = pstate.draw_target) vell_clear_bitmap(target);
    pstate.draw_state.cursor_x = 0;
    pstate.draw_state.cursor_y = 0;
  }
  return 1;
}
