// The print engine and glyph drawing: control codes, "^" commands, waits across frames, pokes,
// decorations, wrap and scroll, the sound code's sfx record, attributes and fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/print/font.h"
#include "console/gfx/gfx.h"
#include "console/machine/mem.h"
#include "console/print/print.h"
#include "tests/console/gfx_fixture.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"

namespace {

using strings = std::vector<std::string>;

std::string at(int x, int y, int c = 7) { return std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(c); }

int print(const std::string& text, int flags = 0, int colours = 7) {
  return mirl6_print_text(pstate.draw_target, text.data(), int32_t(text.size()), flags, colours);
}

// A cart font whose every glyph is the single pixel (0, 0) of a 4x6 cell, without border: each glyph
// drawn shows as one pixel at the cursor.
void dot_font() {
  uint8_t* font = pstate.memory + CART_FONT_ADDRESS;
  std::memset(font, 0, FONT_BYTES);
  font[0] = 4;
  font[1] = 8;
  font[2] = 6;
  for (int c = 16; c < 256; c++) font[8 * c] = 1;
  pstate.memory[0x5f58] = 0x81;
}

// The memory map's translation is needed for the poke commands.
bool memory_map_ready() {
  mirl6_poke(&pstate, pstate.live_cart, 0x4300, 0x5a);
  return mirl6_peek(&pstate, pstate.live_cart, 0x4300) == 0x5a;
}

struct print_case {
  const char* what;
  std::string text;
  int x, y;           // cursor before
  strings glyphs;     // pixels after
  int cx, cy;         // cursor after
  int cycles;         // charged, or -1 unchecked
};

TEST(Print, ControlCodeTable) {
  gfx_load_system_font();
  const print_case cases[] = {
      {"two glyphs and the line break", "ab", 0, 0, {at(0, 0), at(4, 0)}, 0, 6, 2 * (24 + 2) + 2},
      {"repeat 3", "\1" "3x", 0, 0, {at(0, 0), at(4, 0), at(8, 0)}, 0, 6, 4 + 3 * 26 + 2},
      {"repeat 0 skips the next byte", "\1" "0xy", 0, 0, {at(0, 0)}, 0, 6, -1},
      {"repeat a sequence", "\1" "2\3" "hx", 0, 0, {at(2, 0)}, 0, 6, -1},
      {"nested repeat terminates", "\1" "3\1" "2x", 0, 0, {at(0, 0), at(4, 0)}, 0, 6, -1},
      {"a repeat code repeated sets the count again", "\1" "9\1" "9", 0, 0, {}, 0, 54, -1},
      {"cursor x -16 with '0'", "\3" "0x", 20, 0, {at(4, 0)}, 20, 6, -1},
      {"cursor x unchanged with 'g'", "\3" "gx", 20, 0, {at(20, 0)}, 20, 6, -1},
      {"cursor y", "\4" "jx", 0, 0, {at(0, 3)}, 0, 9, -1},
      {"cursor x and y", "\5" "hex", 10, 10, {at(11, 8)}, 10, 14, -1},
      {"tab from 0", "\tx", 0, 0, {at(16, 0)}, 0, 6, -1},
      {"tab from 20", "abcde\tx", 0, 0, {at(0, 0), at(4, 0), at(8, 0), at(12, 0), at(16, 0), at(32, 0)}, 0, 6, -1},
      {"tab from 16", "abcd\tx", 0, 0, {at(0, 0), at(4, 0), at(8, 0), at(12, 0), at(32, 0)}, 0, 6, -1},
      {"tab width from ^s", "\6s2\tx", 0, 0, {at(8, 0)}, 0, 6, -1},
      {"backspace", "ab\x08x", 0, 0, {at(0, 0), at(4, 0)}, 0, 6, -1},
      {"carriage return", "ab\rx", 3, 0, {at(3, 0), at(7, 0)}, 3, 6, -1},
      {"newline returns to the home x", "a\nb", 5, 0, {at(5, 0), at(5, 6)}, 5, 12, -1},
      {"foreground colour", "\x0c" "9a", 0, 0, {at(0, 0, 9)}, 0, 6, -1},
      {"home and return", "a\6hbc\6gd", 0, 0, {at(0, 0), at(4, 0), at(8, 0)}, 4, 6, -1},
      {"cursor by ^j", "\6j23x", 0, 0, {at(8, 12)}, 0, 18, -1},
      {"wide", "\6wab\6-wc", 0, 0, {at(0, 0), at(1, 0), at(8, 0), at(9, 0), at(16, 0)}, 0, 6, -1},
      {"decorate the previous glyph", "a\x0bzbc", 10, 10, {at(10, 10), at(11, 10), at(14, 10)}, 10, 16, -1},
      {"unknown command letter", "\6qa", 0, 0, {at(0, 0)}, 0, 6, -1},
      {"one-off glyph from hex", "\6:0100000000000000x", 0, 0, {at(0, 0), at(8, 0)}, 0, 8, -1},
      {"one-off glyph cut short", "\6:01x", 0, 0, {at(0, 0), at(4, 0), at(8, 0)}, 0, 6, -1},
      {"poke end of print", "\6!4300abc", 0, 0, {}, 0, 0, -1},
  };
  for (const auto& c : cases) {
    gfx_console con;
    dot_font();
    pstate.draw_state.cursor_x = c.x;
    pstate.draw_state.cursor_y = c.y;
    pstate.draw_state.print_home_x = c.x;
    const int32_t before = gfx_cycles();
    EXPECT_EQ(0, print(c.text)) << c.what;
    EXPECT_EQ(c.glyphs, con.lit()) << c.what;
    EXPECT_EQ(c.cx, pstate.draw_state.cursor_x) << c.what;
    EXPECT_EQ(c.cy, pstate.draw_state.cursor_y) << c.what;
    if (c.cycles >= 0) {
      EXPECT_EQ(c.cycles, gfx_cycles() - before) << c.what;
    }
  }
}

TEST(Print, BackgroundCode) {
  gfx_console con;
  dot_font();
  print("\2" "5a");
  EXPECT_EQ(7, con.px(0, 0));
  EXPECT_EQ(5, con.px(3, 5));
  EXPECT_EQ(0, con.px(4, 0));
  EXPECT_EQ(0, con.px(0, 6));
  // Repeating the background sequence then a glyph.
  gfx_console con2;
  dot_font();
  print("\1" "2\2" "6a");
  EXPECT_EQ(6, con2.px(1, 1));
  // A glyph of no width, or less after its adjustment nibble, paints no background (and none over
  // the glyph before it).
  for (const uint8_t nibble : {0x0, 0xc}) {  // adjustment 0 and -4
    gfx_console con3;
    dot_font();
    uint8_t* font = pstate.memory + CART_FONT_ADDRESS;
    font[0] = nibble ? 2 : 0;
    font[5] = 1;
    font['b' >> 1] = nibble;  // 'b' (98) is even: the low nibble
    pstate.memory[0x5f36] = 4;
    pstate.draw_state.cursor_x = 20;
    print("\2" "5b");
    EXPECT_EQ(strings{}, con3.lit()) << int(nibble);
  }
}

TEST(Print, ControlCodeCutOffByTheEnd) {
  gfx_load_system_font();
  gfx_console con;
  pstate.memory[0x5f36] = 4;  // no appended line break: code 2 meets the end and shows its glyph
  print("\2");
  EXPECT_FALSE(con.lit().empty());
  EXPECT_EQ(4, pstate.draw_state.cursor_x);
  gfx_console con2;
  print("\2");  // the appended line break becomes the digit: background 0, no line break
  EXPECT_EQ(0, pstate.draw_state.cursor_y);
  EXPECT_EQ(0, print_context.background);
}

TEST(Print, WaitsResumeOnLaterFrames) {
  gfx_console con;
  dot_font();
  EXPECT_EQ(1, print("a\6" "2b"));
  EXPECT_EQ(strings{at(0, 0)}, con.lit());
  EXPECT_EQ(1, continue_print_text());
  EXPECT_EQ(0, continue_print_text());
  EXPECT_EQ((strings{at(0, 0), at(4, 0)}), con.lit());
  EXPECT_EQ(0, continue_print_text());
  // A per-character delay of 3: every glyph waits three frames.
  gfx_console con2;
  dot_font();
  EXPECT_EQ(1, print("\6" "d3ab"));
  EXPECT_EQ(1, continue_print_text());
  EXPECT_EQ(1, continue_print_text());
  EXPECT_EQ(strings{at(0, 0)}, con2.lit());
  EXPECT_EQ(1, continue_print_text());  // b drawn, waits again
  EXPECT_EQ((strings{at(0, 0), at(4, 0)}), con2.lit());
  // A new print replaces a waiting one.
  EXPECT_EQ(0, print("c"));
  EXPECT_EQ(0, continue_print_text());
}

TEST(Print, WrapScrollAndExtent) {
  gfx_console con;
  dot_font();
  print(std::string(33, 'x'), 16);
  EXPECT_EQ(7, con.px(124, 0));
  EXPECT_EQ(7, con.px(0, 6));
  EXPECT_EQ(33u, con.lit().size());
  // ^r wraps at 4 * digit.
  gfx_console con2;
  dot_font();
  print("\6r4abcde");
  EXPECT_EQ((strings{at(0, 0), at(4, 0), at(8, 0), at(12, 0), at(0, 6)}), con2.lit());
  // Scrolling: the line break past the bottom moves the screen up by a line.
  gfx_console con3;
  dot_font();
  pstate.draw_state.cursor_y = 120;
  print("a", 32);
  EXPECT_EQ(strings{at(0, 114)}, con3.lit());
  EXPECT_EQ(120, pstate.draw_state.cursor_y);
  // print's extent: two lines of the system font at y 0 end at y 12.
  gfx_load_system_font();
  gfx_console con4;
  print_max_x = print_max_y = 0;
  print("ab\ncd");
  EXPECT_EQ(12, print_max_y);
  EXPECT_EQ(8, print_max_x);
}

TEST(Print, PokesFromTheText) {
  gfx_console con;
  if (!memory_map_ready()) GTEST_SKIP() << "memory map translation not linked in yet";
  dot_font();
  print(std::string("\6@5f250001") + char(7) + "a");
  EXPECT_EQ(7, pstate.draw_state.pen_colour);
  EXPECT_EQ(strings{at(0, 0)}, con.lit());
  std::string bytes(64, '\x11');
  print("\6!6000" + bytes);
  EXPECT_EQ(1, con.px(0, 0));
  EXPECT_EQ(1, con.px(127, 0));
  EXPECT_EQ(0, con.px(0, 1));
}

TEST(Print, SoundCodeBuildsTheRecord) {
  gfx_console con;
  dot_font();
  print("\7c e g");
  const sfx_record& s = con.cart->sound.sfx[63];
  EXPECT_EQ(4, s.speed);
  EXPECT_EQ(36, s.notes[0].pitch);
  EXPECT_EQ(5, s.notes[0].waveform);
  EXPECT_EQ(5, s.notes[0].volume);
  EXPECT_EQ(0, s.notes[0].effect);
  EXPECT_EQ(0, s.notes[1].pitch);
  EXPECT_EQ((strings{at(0, 0), at(4, 0), at(8, 0)}), con.lit());  // e, space, g
  print("\7s8]c");
  EXPECT_EQ(8, s.speed);
  EXPECT_EQ(48, s.notes[0].pitch);
  print("\7" "l12z3i2v3x4d#2e-.f[[[[[[g>>>>>>>>a");
  EXPECT_EQ(1, s.loop_start);
  EXPECT_EQ(2, s.loop_end);
  EXPECT_EQ(6, s.filters);
  EXPECT_EQ((std::vector<int>{27, 27, 0, 29, 7, 9}),
            (std::vector<int>{s.notes[0].pitch, s.notes[1].pitch, s.notes[2].pitch, s.notes[3].pitch,
                              s.notes[4].pitch, s.notes[5].pitch}));
  EXPECT_EQ(2, s.notes[0].waveform);
  EXPECT_EQ(3, s.notes[0].volume);
  EXPECT_EQ(4, s.notes[0].effect);
  EXPECT_EQ(7, s.notes[5].volume);
  print("\7z\xf0" "c");  // filter digit 153: 306 kept to the bits of the flag byte
  EXPECT_EQ(306 & 0xfe, s.filters);
  print("\7s5 ");  // settings alone: a beep
  EXPECT_EQ(16, s.speed);
  EXPECT_EQ(46, s.notes[0].pitch);
  EXPECT_EQ(0, s.notes[0].waveform);
  print(std::string("\7") + std::string(40, 'c'));
  EXPECT_EQ(36, s.notes[31].pitch);
  const sfx_record before = con.cart->sound.sfx[3];
  vell_clear_bitmap(con.screen);
  pstate.draw_state.cursor_y = 0;
  print("\7" "3 x");  // plays sound effect 3 as it is, consumes the space
  EXPECT_EQ(0, std::memcmp(&before, &con.cart->sound.sfx[3], sizeof before));
  EXPECT_EQ(strings{at(0, 0)}, con.lit());
  print("\7" "12c");
  EXPECT_EQ(36, con.cart->sound.sfx[12].notes[0].pitch);
  print("\7" "99c");
  EXPECT_EQ(36, con.cart->sound.sfx[63].notes[0].pitch);
}

TEST(Print, CutOffAndHostileTextsStayInside) {
  gfx_console con;
  dot_font();
  // Every code and command at the very end of a text, and strings of them, with and without the
  // appended line break: no read past the copy (ASan), and every print ends.
  const std::string codes = "\1\2\3\4\5\6\7\x0b\x0c";
  const std::string letters = "123456789cdghjorsxyuwt=p#ib$@!:;.,-";
  for (int no_break = 0; no_break < 2; no_break++) {
    pstate.memory[0x5f36] = no_break ? 4 : 0;
    for (char c : codes) {
      print(std::string(1, c));
      for (char l : letters) {
        print(std::string(1, c) + l);
        print(std::string("\6") + l);
        print(std::string("\6-") + l);
        print(std::string("\1" "9\6") + l + "12");
      }
    }
    for (int i = 0; i < 20; i++) continue_print_text();
  }
  // Cursors at the ends of their range wrap instead of overflowing (UBSan watches).
  for (int32_t edge : {INT32_MAX - 2, INT32_MIN + 2}) {
    pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = edge;
    pstate.draw_state.print_home_x = edge;
    print("\1z\3zab\t\x0bzc\x08\4a\5zz\6#\6ud", 32 | 16);
  }
  print(std::string(500, '\1'));
  print(std::string("\1") + "z" + std::string(200, '\1') + "z");
}

// ---------------------------------------------------------------------------------------------
// Glyphs with the system font.

TEST(Glyph, BorderInvertAndCellBox) {
  gfx_load_system_font();
  gfx_console con;
  pstate.draw_state.cursor_x = 10;
  pstate.draw_state.cursor_y = 20;
  print_context = {};
  print("\6i\x10");  // code 16 (a blank glyph in no font) inverted: the whole 5x7 cell
  std::vector<std::string> cell;
  for (int y = 19; y < 26; y++)
    for (int x = 9; x < 14; x++) cell.push_back(at(x, y));
  const strings lit = con.lit();
  // Every cell pixel that is not part of the glyph takes the foreground colour.
  const uint8_t* rows = bitwise_font_dat + 8 * 16;
  size_t expected = 0;
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 5; x++) {
      const bool glyph = y >= 1 && x >= 1 && (rows[y - 1] >> (x - 1) & 1);
      EXPECT_EQ(glyph ? 0 : 7, con.px(9 + x, 19 + y)) << x << "," << y;
      expected += !glyph;
    }
  EXPECT_EQ(expected, lit.size());
}

TEST(Glyph, SystemFontMatchesTheAsset) {
  gfx_load_system_font();
  EXPECT_EQ(4, bitwise_font_dat[0]);
  EXPECT_EQ(8, bitwise_font_dat[1]);
  EXPECT_EQ(6, bitwise_font_dat[2]);
  EXPECT_EQ(16, bitwise_font_dat[6]);  // header rows 5-7 from glyph 0's image
  gfx_console con;
  print("a");
  const uint8_t* a = bitwise_font_dat + 8 * 'a';
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ((a[y] >> x & 1) ? 7 : 0, con.px(x, y)) << x << "," << y;
}

TEST(Glyph, SystemFontFromTheBuiltDataPod) {
  vell_pod* data = vell_load_pod(MIRL6_BINARY_DIR "/data.pod");
  if (!data) GTEST_SKIP() << "build/data.pod not built";
  auto* file = static_cast<vell_file*>(vpod_get_item(data, 2, VPOD_FILE));
  ASSERT_NE(file, nullptr);
  file->position = 0;
  vell_pod* font_pod = vell_load_pod_file("", file);
  ASSERT_NE(font_pod, nullptr);
  gfx_load_system_font();
  uint8_t from_assets[FONT_BYTES];
  std::memcpy(from_assets, bitwise_font_dat, FONT_BYTES);
  build_bitwise_font(font_pod);
  EXPECT_EQ(0, std::memcmp(from_assets, bitwise_font_dat, FONT_BYTES));
  build_bitwise_font(pstate.font_pod);
  vell_destroy_pod(font_pod);
  vell_destroy_pod(data);
}

TEST(Glyph, AttributesScaleAndStripe) {
  gfx_load_system_font();
  const uint8_t* a = bitwise_font_dat + 8 * 'a';
  struct {
    const char* what;
    std::string codes;
    int xs, ys;
    bool half_columns, half_rows;
    int advance;
  } cases[] = {
      {"plain", "", 1, 1, false, false, 4},
      {"wide", "\6w", 2, 1, false, false, 8},
      {"wide stripey", "\6w\6=", 2, 1, true, false, 8},
      {"tall", "\6t", 1, 2, false, false, 4},
      {"tall stripey", "\6t\6=", 1, 2, false, true, 4},
      {"wide tall stripey", "\6w\6t\6=", 2, 2, false, true, 8},
      {"pinball", "\6p", 2, 2, true, true, 8},
  };
  for (const auto& c : cases) {
    gfx_console con;
    pstate.draw_state.cursor_x = 20;
    pstate.draw_state.cursor_y = 20;
    print(c.codes + "\6-ba");
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 8; x++) {
        const int gx = x / c.xs, gy = y / c.ys;
        bool on = gx < 4 && gy < 6 && (a[gy] >> gx & 1);
        if (c.half_columns && !(x & 1)) on = false;
        if (c.half_rows && (y & 1)) on = false;
        if (x >= 4 * c.xs || y >= 6 * c.ys) on = false;
        EXPECT_EQ(on ? 7 : 0, con.px(20 + x, 20 + y)) << c.what << " " << x << "," << y;
      }
    EXPECT_EQ(0, pstate.draw_state.cursor_x) << c.what;  // the line break returns to print_home_x
  }
}

TEST(Glyph, OutlineUnderlineAndClip) {
  gfx_load_system_font();
  gfx_console con2;
  pstate.draw_state.cursor_x = 20;
  pstate.draw_state.cursor_y = 20;
  const int32_t before = gfx_cycles();
  print("\6-b\6o3ffi");  // 'i' glyph: outline ring in colour 3 around it
  const int32_t cost = gfx_cycles() - before;
  const uint8_t* g = bitwise_font_dat + 8 * 'i';
  for (int y = -1; y < 7; y++)
    for (int x = -1; x < 5; x++) {
      auto on = [&](int gx, int gy) { return gx >= 0 && gx < 4 && gy >= 0 && gy < 6 && (g[gy] >> gx & 1); };
      bool ring = false;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) ring = ring || on(x + dx, y + dy);
      const int want = on(x, y) ? 7 : ring ? 3 : 0;
      EXPECT_EQ(want, con2.px(20 + x, 20 + y)) << x << "," << y;
    }
  // (6 x 8) ring box + (4 x 6) glyph, halved; then the bytes of ^-b, ^o3ff, i and the line break.
  EXPECT_EQ(2 * ((6 * 8 + 4 * 6) / 2) + 2 * (3 + 5 + 1 + 1), cost);
  // Outline only: '!' keeps the ring and drops the glyph.
  gfx_console con3;
  pstate.draw_state.cursor_x = 20;
  pstate.draw_state.cursor_y = 20;
  print("\x0c" "5\6-b\6o!ffi");
  EXPECT_EQ(5, con3.px(19, 20 + 1));
  EXPECT_EQ(0, con3.px(21, 21));
  // Underline from (x0, y0 + H) to (x0 + w, y0 + H).
  gfx_console con4;
  pstate.draw_state.cursor_x = 20;
  pstate.draw_state.cursor_y = 20;
  print("\6-b\6ua");
  for (int x = 20; x <= 24; x++) EXPECT_EQ(7, con4.px(x, 26)) << x;
  // A glyph wholly left of the clip: no pixels, minimum charge, the cursor still advances.
  gfx_console con5;
  pstate.draw_state.cursor_x = -50;
  const int32_t b5 = gfx_cycles();
  pstate.memory[0x5f36] = 4;
  print("a");
  EXPECT_TRUE(con5.lit().empty());
  EXPECT_EQ(-46, pstate.draw_state.cursor_x);
  EXPECT_EQ(2 + 2, gfx_cycles() - b5);
}

TEST(Glyph, CartFontAndAdjustmentNibbles) {
  gfx_load_system_font();
  gfx_console con;
  // 0x5f58 = 0x81 with a zeroed table: an 8x8 font that sets no pixel.
  pstate.memory[0x5f58] = 0x81;
  pstate.memory[0x5f36] = 4;
  print("abc");
  EXPECT_TRUE(con.lit().empty());
  EXPECT_EQ(24, pstate.draw_state.cursor_x);
  // Writing the table changes the next glyph drawn.
  pstate.memory[CART_FONT_ADDRESS + 8 * 'a' + 2] = 0x81;
  pstate.draw_state.cursor_x = 0;
  print("a");
  EXPECT_EQ((strings{at(0, 2), at(7, 2)}), con.lit());
  // Adjustment nibble 0xf: one pixel narrower and one pixel higher.
  vell_clear_bitmap(con.screen);
  uint8_t* font = pstate.memory + CART_FONT_ADDRESS;
  font[0] = 4, font[1] = 8, font[2] = 6, font[5] = 1;
  font['a' >> 1] = 0xf0;  // 'a' (97) is odd: the high nibble
  pstate.draw_state.cursor_x = 0;
  pstate.draw_state.cursor_y = 10;
  print("ab");
  EXPECT_EQ(7, con.px(0, 11));  // row 2 drawn one higher
  EXPECT_EQ(3, pstate.draw_state.cursor_x - 4);  // 'a' advanced 3, 'b' 4
  // Codes 14 and 15 switch fonts mid-text.
  vell_clear_bitmap(con.screen);
  pstate.memory[0x5f58] = 0;
  pstate.draw_state.cursor_x = 0;
  pstate.draw_state.cursor_y = 0;
  print("\x0e" "a\x0f" "a");
  EXPECT_EQ(7, con.px(0, 1));
  EXPECT_EQ(3 + 4, pstate.draw_state.cursor_x);
}

TEST(Glyph, CharacterBits) {
  gfx_console con;
  const uint32_t rows[3] = {0x5, 0x2, 0x1ff};
  EXPECT_EQ(12, draw_character_bits(rows, con.screen, 10, 10, 4, 3, 0x19));
  EXPECT_EQ((std::vector<std::string>{at(10, 10, 9), at(12, 10, 9), at(11, 11, 9), at(10, 12, 9), at(11, 12, 9),
                                      at(12, 12, 9), at(13, 12, 9)}),
            con.lit());
  EXPECT_EQ(0, draw_character_bits(rows, con.screen, -4, 10, 4, 3, 9));
  EXPECT_EQ(0, draw_character_bits(rows, con.screen, 128, 10, 4, 3, 9));
}

TEST(Glyph, RegisterOverridesAtPrintStart) {
  gfx_load_system_font();
  gfx_console con;
  pstate.memory[0x5f36] = 4;
  pstate.memory[0x5f59] = 0x96;  // width 6, height 9
  print("ab");
  EXPECT_EQ(12, pstate.draw_state.cursor_x);
  EXPECT_EQ(9, print_context.char_h);
  pstate.memory[0x5f36] = 4 | 16;  // overrides off
  pstate.draw_state.cursor_x = 0;
  print("ab");
  EXPECT_EQ(8, pstate.draw_state.cursor_x);
}

}  // namespace
