// Golden frames: small scenes drawn through the rasteriser and the print engine, compared pixel by
// pixel with the 128x128 index images in tests/fixtures/frames/ (one hex digit per pixel).
// MIRL6_UPDATE_FRAMES=1 rewrites the files instead; a rewritten frame must be checked by eye.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "console/machine/cart.h"
#include "console/gfx/gfx.h"
#include "console/print/print.h"
#include "tests/console/gfx_fixture.h"
#include "console/machine/video.h"

namespace {

// The cursor and the home column are both set to the given position, so each call starts fresh;
// colour defaults to 7 and flags to 0.
int print(const std::string& text, int x, int y, int colour = 7, int flags = 0) {
  pstate.draw_state.cursor_x = x;
  pstate.draw_state.cursor_y = y;
  pstate.draw_state.print_home_x = x;
  return mirl6_print_text(pstate.draw_target, text.data(), int32_t(text.size()), flags, colour);
}

// A sprite sheet with recognisable sprites: sprite 1 an arrow, 2 a face, 3 a diagonal gradient,
// 16-31 numbered tiles.
void sheet(cart_record* cart) {
  // The arrow fills columns 8-15 and the face columns 16-23; the gradient is written to both
  // columns 0-7 and 24-31.
  vell_bitmap* s = cart->sprite_sheet;
  const char* arrow[8] = {"...88...", "..8998..", ".899998.", "89999998", "...99...", "...99...", "...aa...", "...aa..."};
  const char* face[8] = {".cccccc.", "cc0cc0cc", "cccccccc", "cccccccc", "c0cccc0c", "cc0000cc", "cccccccc", ".cccccc."};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // Hex letters decode through the second branch because 'a' - '0' is 49, above 9: '8' gives
      // 8, 'a' gives 10.
      s->rows[y][8 + x] = arrow[y][x] == '.' ? 0 : uint8_t(arrow[y][x] - '0' > 9 ? arrow[y][x] - 'a' + 10 : arrow[y][x] - '0');
      // '.' gives 0, '0' gives 1 and any other character ('c') gives 12.
      s->rows[y][16 + x] = face[y][x] == '.' ? 0 : face[y][x] == '0' ? 1 : 12;
      // Values run 1..15: x = 3, y = 4 gives 8.
      s->rows[y][24 + x] = s->rows[y][x] = uint8_t((x + y) % 15 + 1);
    }
  // Tiles 16-31 fill sheet rows 8-15 (t / 16 is 1); their top row and left column are 5, the rest
  // (t % 15) + 1, so tile 20 is 6 inside and tile 30 is 1.
  for (int t = 16; t < 32; t++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        s->rows[(t / 16) * 8 + y][(t % 16) * 8 + x] = uint8_t((x == 0 || y == 0) ? 5 : (t % 15) + 1);
}

// name is the base name of the frame file; draw receives the console built for that scene.
struct scene {
  const char* name;
  std::function<void(gfx_console&)> draw;
};

const scene scenes[] = {
    {"rectfill_solid", [](gfx_console& c) {
       // Corners are given as x0, y0, x1, y1; the second rectangle has its corners reversed and
       // the third runs past both sides of the screen.
       draw_rectfill(c.screen, 10, 10, 50, 30, 8);
       draw_rectfill(c.screen, 120, 60, 60, 5, 12);
       draw_rectfill(c.screen, -10, 100, 200, 110, 3);
       draw_vline(c.screen, 5, 40, 90, 7);
     }},
    {"rectfill_patterns", [](gfx_console& c) {
       const uint32_t patterns[] = {0xa5a5, 0x8000, 0x0001, 0x5a5a, 0xf0f0, 0x8421, 0xcc33, 0x0ff0};
       for (int i = 0; i < 8; i++) {
         pstate.draw_state.fill_pattern = patterns[i];
         // A 4 by 2 grid of 31x63 boxes: i = 5 covers x 32..62, y 64..126.
         draw_rectfill(c.screen, (i % 4) * 32, (i / 4) * 64, (i % 4) * 32 + 30, (i / 4) * 64 + 62, 0x1c + i);
       }
     }},
    {"pattern_transparency", [](gfx_console& c) {
       // Four-row bands every eight rows in colours 2..7, as a backdrop for the patterned shapes.
       for (int y = 0; y < 128; y += 8) draw_rectfill(c.screen, 0, y, 127, y + 3, 2 + (y / 8) % 6);
       // Bit 16 is set on top of the 16-bit pattern; the same is done for the oval below.
       pstate.draw_state.fill_pattern = 0x8421 | 0x10000;
       draw_rectfill(c.screen, 8, 8, 119, 60, 0x0a);
       pstate.draw_state.fill_pattern = 0x5a5a | 0x10000;
       draw_filloval(c.screen, 20, 66, 107, 120, 0x0e);
     }},
    {"bitplane_masks", [](gfx_console& c) {
       // Sixteen vertical stripes, eight pixels wide, each in its own index 0..15, so every mask
       // is seen against every colour.
       for (int x = 0; x < 16; x++) draw_rectfill(c.screen, x * 8, 0, x * 8 + 7, 127, x);
       // Each byte splits into a write mask (low nibble) and a read mask (high nibble): 0xf1 gives
       // write 1, read 15.
       const int masks[] = {0x0f, 0xf1, 0x7f, 0xf8};
       for (int i = 0; i < 4; i++) {
         pstate.draw_state.bitplane_write_mask = masks[i] & 15;
         pstate.draw_state.bitplane_read_mask = masks[i] >> 4;
         draw_rectfill(c.screen, 0, 8 + i * 30, 127, 28 + i * 30, 0x09);
       }
     }},
    {"lines_fan", [](gfx_console& c) {
       // Four fans reach points four pixels apart along each edge, 128 lines in all.
       for (int i = 0; i < 32; i++) {
         draw_line(c.screen, 64, 64, i * 4, 0, 1 + i % 15);
         draw_line(c.screen, 64, 64, 127, i * 4, 1 + (i + 3) % 15);
         draw_line(c.screen, 64, 64, 127 - i * 4, 127, 1 + (i + 6) % 15);
         draw_line(c.screen, 64, 64, 0, 127 - i * 4, 1 + (i + 9) % 15);
       }
     }},
    {"lines_clipped", [](gfx_console& c) {
       pstate.draw_state.clip_x0 = 16, pstate.draw_state.clip_y0 = 24;
       pstate.draw_state.clip_x1 = 112, pstate.draw_state.clip_y1 = 100;
       // Called after all four clip fields are written.
       update_gfx_clipping();
       // With negative i, C++ % is negative, so i = -8 gives colour 7 but i = -7 gives 0; the
       // lines start above the screen and end below it.
       for (int i = -8; i < 24; i++) draw_line(c.screen, i * 8 - 40, -30, i * 5 + 10, 160, 7 + i % 8);
       // Endpoints far outside the screen, rising one pixel over 200000, test the clipping of huge
       // coordinates.
       draw_line(c.screen, -100000, 60, 100000, 61, 12);
       draw_line(c.screen, 30, -70000, 31, 70000, 11);
       pstate.draw_state.fill_pattern = 0xa5a5;
       draw_line(c.screen, 0, 127, 127, 30, 0x98);
     }},
    {"ovals_outline", [](gfx_console& c) {
       // Widths 2, 5, 8 ... 20 sit side by side with three-pixel gaps; x runs 2, 7, 15, 26, 40,
       // 57, 77.
       int x = 2;
       for (int w = 2; w < 22; w += 3) {
         draw_oval(c.screen, x, 2, x + w, 2 + w, 7);
         draw_oval(c.screen, x, 40, x + w, 40 + w / 2, 9);
         x += w + 3;
       }
       draw_oval(c.screen, 10, 70, 117, 125, 12);
       // The last two ovals are only two pixels wide or two tall.
       draw_oval(c.screen, 30, 80, 31, 110, 14);
       draw_oval(c.screen, 40, 90, 80, 91, 14);
     }},
    {"ovals_filled", [](gfx_console& c) {
       int x = 2;
       for (int w = 2; w < 22; w += 3) {
         draw_filloval(c.screen, x, 2, x + w, 2 + w, 8);
         draw_filloval(c.screen, x, 40, x + w, 40 + w / 2, 10);
         x += w + 3;
       }
       // This oval starts 40 pixels off the left edge.
       draw_filloval(c.screen, -40, 70, 90, 125, 3);
       pstate.draw_state.fill_pattern = 0xa5a5;
       draw_filloval(c.screen, 70, 60, 127, 127, 0x1c);
     }},
    {"circles_inverted", [](gfx_console& c) {
       for (int x = 0; x < 128; x += 16) draw_rectfill(c.screen, x, 0, x + 7, 127, 5);
       // Inverted fill is cleared again before the outline is drawn.
       pstate.draw_state.inverted_fill = 1;
       draw_filloval(c.screen, 24, 24, 104, 104, 1);
       pstate.draw_state.inverted_fill = 0;
       draw_oval(c.screen, 24, 24, 104, 104, 7);
     }},
    {"rounded_rects", [](gfx_console& c) {
       // rect at (4,4) 60x30 radius 6: corner box 14, offsets w - 15, h - 15.
       draw_rrect(c.screen, 4, 4, 18, 18, 60 - 15, 30 - 15, 7);
       draw_line(c.screen, 11, 4, 4 + 60 - 8, 4, 7);
       draw_line(c.screen, 11, 33, 4 + 60 - 8, 33, 7);
       draw_line(c.screen, 4, 11, 4, 26, 7);
       draw_line(c.screen, 63, 11, 63, 26, 7);
       // A rectangle in the same colour overlaps the rounded fill.
       draw_rrectfill(c.screen, 10, 50, 20, 60, 90, 50, 12);
       draw_rectfill(c.screen, 10, 55, 110, 105, 12);
       draw_rrect(c.screen, 70, 4, 76, 10, 40, 20, 9);
     }},
    {"sprites_flips", [](gfx_console& c) {
       sheet(c.cart);
       // Entry 0 becomes 0x10, the same value memset writes into tmp before each blit.
       pstate.draw_state.draw_palette[0] = 0x10;
       vell_bitmap* tmp = vell_create_bitmap(8, 8, 8);
       for (int i = 0; i < 4; i++) {
         std::memset(tmp->pixels, 16, 64);
         // The two flip arguments take i & 1 and i >> 1, so the four copies cover every
         // combination; they land at x 10, 22, 34 and 46.
         mirl6_blit(c.cart->sprite_sheet, tmp, 8, 0, 0, 0, 8, 8, i & 1, i >> 1, pstate.draw_state.draw_palette);
         mirl6_draw_sprite(tmp, c.screen, 0, 0, 10 + i * 12, 10, 8, 8);
       }
       std::memset(tmp->pixels, 16, 64);
       mirl6_blit(c.cart->sprite_sheet, tmp, 124, 0, 0, 0, 8, 8, 1, 0, pstate.draw_state.draw_palette);
       mirl6_draw_sprite(tmp, c.screen, 0, 0, 70, 10, 8, 8);
       // Ten face sprites step diagonally; the first starts at x = -4, partly off-screen.
       for (int i = 0; i < 10; i++) mirl6_draw_sprite(c.cart->sprite_sheet, c.screen, 16, 0, i * 13 - 4, 40 + i * 7, 8, 8);
       vell_destroy_bitmap(tmp);
     }},
    {"sprites_secondary", [](gfx_console& c) {
       sheet(c.cart);
       // Bits above the 16-bit pattern are set here and below; fill_pattern is zeroed before the
       // masked 40x40 draw.
       pstate.draw_state.fill_pattern = 0x5a5a | 0x20000;
       for (int i = 0; i < 6; i++) mirl6_draw_sprite(c.cart->sprite_sheet, c.screen, 24, 0, 8 + i * 18, 8, 8, 8);
       pstate.draw_state.fill_pattern = 0xa5a5 | 0x30000;
       mirl6_stretch_blit(c.cart->sprite_sheet, c.screen, 8, 30, 64, 64);
       pstate.draw_state.fill_pattern = 0;
       pstate.draw_state.bitplane_write_mask = 3;
       mirl6_draw_sprite(c.cart->sprite_sheet, c.screen, 0, 0, 80, 30, 40, 40);
     }},
    {"stretch", [](gfx_console& c) {
       sheet(c.cart);
       // The face is copied into its own 8x8 bitmap, then stretched larger, unevenly (5x13),
       // smaller (3x3) and past the left and bottom edges.
       vell_bitmap* face = vell_create_bitmap(8, 8, 8);
       std::memset(face->pixels, 16, 64);
       mirl6_blit(c.cart->sprite_sheet, face, 16, 0, 0, 0, 8, 8, 0, 0, pstate.draw_state.draw_palette);
       mirl6_stretch_blit(face, c.screen, 4, 4, 40, 40);
       mirl6_stretch_blit(face, c.screen, 50, 4, 5, 13);
       mirl6_stretch_blit(face, c.screen, 60, 4, 3, 3);
       mirl6_stretch_blit(face, c.screen, -20, 60, 64, 30);
       mirl6_stretch_blit(face, c.screen, 100, 100, 60, 60);
       vell_destroy_bitmap(face);
     }},
    {"tiles_palette", [](gfx_console& c) {
       sheet(c.cart);
       int32_t pal[16];
       // pal maps i to 7i mod 16 (3 gives 5), with entry 5 replaced by 0x10; odd tiles use it,
       // even tiles the draw palette.
       for (int i = 0; i < 16; i++) pal[i] = (i * 7) % 16;
       pal[5] = 0x10;
       // Tiles are taken from sheet row 8 and laid out in two rows of eight, 16 pixels apart.
       for (int t = 16; t < 32; t++)
         mirl6_draw_sprite_pal(c.cart->sprite_sheet, c.screen, (t % 16) * 8, 8, (t - 16) % 8 * 16, (t - 16) / 8 * 16, 8, 8,
                               t & 1 ? pal : pstate.draw_state.draw_palette);
       draw_tinted_rect_adaptive(c.screen, 0, 20, 127, 127, 0);
     }},
    {"tline_rows", [](gfx_console& c) {
       sheet(c.cart);
       pstate.memory[0x5f36] = 8;
       // Screen coordinates are shifted left 16 bits and sheet coordinates 13 bits; each row
       // samples one of the eight lines of sprite 3.
       for (int y = 0; y < 64; y++)
         draw_tline(c.screen, 0, y << 16, 127 << 16, y << 16, (3 * 8 + y % 8) << 13, (y % 8) << 13, 0x1000 + y * 64, 0, 0, 13);
       // Sixteen slanted lines all sample the sheet from sprite 1's column.
       for (int i = 0; i < 16; i++)
         draw_tline(c.screen, (i * 8) << 16, 70 << 16, (i * 8 + 40) << 16, 127 << 16, 8 << 13, 0, 0x800, 0x1000, 0, 13);
     }},
    {"tint_adaptive", [](gfx_console& c) {
       for (int y = 0; y < 128; y++)
         for (int x = 0; x < 128; x++) c.screen->rows[y][x] = uint8_t(((x / 8) + (y / 16)) % 16);
       draw_tinted_rect_adaptive(c.screen, 8, 8, 119, 60, 1);
       draw_tinted_rect_adaptive(c.screen, 60, 70, 123, 92, 0);
     }},
    {"print_text", [](gfx_console&) {
       print("hello, world!", 2, 2);
       // Literals are split after escapes because a hex escape takes every following hex digit:
       // "\x0c8c" would be one escape.
       print("mirl-6 \x0c" "8colour \x0c" "bcodes", 2, 10);
       print("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 2, 18, 12);
       print("0123456789 +-*/=<>()[]{}", 2, 26, 9);
       print("\x80\x81\x82\x83\x90\x91\x92\xa0\xa1", 2, 34, 14);
       print("line one\nline two\n\ttabbed", 2, 50, 6);
     }},
    {"print_attributes", [](gfx_console&) {
       // The literals split after octal escapes for the same reason, since "\23" would be a single
       // character.
       print("\6wwide \6-w\6ttall", 2, 2);
       print("\6w\6=stripe\6-w\6t thin", 2, 20, 11);
       print("\6ppinball", 2, 40, 10);
       print("\6iinvert\6-i \2" "3back", 2, 60, 7);
       print("\6o1ffoutline \6o!ffonly", 2, 75, 12);
       print("\6uunder\6-u \6-bno border", 2, 90, 9);
       print("\6x6\6y8wider taller", 2, 105, 15);
     }},
    {"print_codes", [](gfx_console&) {
       print("\1" "5*\6j29rep\1" "3-", 2, 2);
       print("a\x0b" "9b\x0b" "zc tilde", 2, 20, 8);
       print("x\3" "kshift\4" "iup\5" "ab", 2, 40, 7);
       print("\6:ff818181818181ff\6;00183c7e7e3c1800\6.\x01\x02\x04\x08\x10\x20\x40\x80", 2, 60, 12);
       print("\2" "1bg\6#\6-#\2" "4two", 2, 80, 7);
       print("\6h\6j07go\6gback", 10, 100, 14);
     }},
    {"print_wrap_scroll", [](gfx_console&) {
       print("this text wraps at the clip edge because wrapping is on for this print.", 0, 24, 7, 16);
       print("\6r8wrap at 32 with ^r", 0, 54, 9);
       for (int i = 0; i < 4; i++) {
         // Each line sets its own cursor and passes flags 32, in colours 10 to 13.
         pstate.draw_state.cursor_y = 110 + i * 6;
         pstate.draw_state.cursor_x = 0;
         mirl6_print_text(pstate.draw_target, "scrolling line", 14, 32, 10 + i);
       }
     }},
    {"print_cart_font", [](gfx_console&) {
       // 2048 bytes at offset 0x5600 are cleared, three header bytes set, then seven rows of eight
       // bytes per character 32..127.
       uint8_t* font = pstate.memory + 0x5600;
       std::memset(font, 0, 2048);
       font[0] = 6, font[1] = 8, font[2] = 8;
       // Rows 0 and 6 are 0x1f; the others OR 0x11 into a value that varies: ch 32, row 1 gives 11
       // | 0x11 = 0x1b.
       for (int ch = 32; ch < 128; ch++)
         for (int r = 0; r < 7; r++) font[8 * ch + r] = uint8_t(((ch * 37 + r * 11) & 0x1f) | (r == 0 || r == 6 ? 0x1f : 0x11));
       pstate.memory[0x5f58] = 0x81;
       print("cart font", 4, 4, 11);
       // The byte is cleared between prints, so the second line starts from that value.
       pstate.memory[0x5f58] = 0;
       print("system \x0e" "cart\x0f system", 4, 30, 7);
       pstate.memory[0x5f58] = 0x81 | 0x04 | 0x08;
       print("big", 4, 60, 8);
     }},
    {"huge_shapes", [](gfx_console& c) {
       pstate.draw_state.inverted_fill = 1;
       draw_filloval(c.screen, 90, -300, 700, 40, 2);     // outside a huge ellipse's lower-left edge
       pstate.draw_state.inverted_fill = 0;
       draw_oval(c.screen, -2000, -2000, 2100, 2160, 8);  // the screen lies inside: culled
       draw_oval(c.screen, -280, -116, 80, 244, 8);       // radius 180, edge at x = 80
       draw_filloval(c.screen, -936, 64, 1064, 2064, 3);  // radius 1000, top at y = 64
       draw_line(c.screen, -70000, -70000, 70127, 70127, 12);  // camera-shifted diagonal
       draw_line(c.screen, INT32_MIN / 2, -5, INT32_MAX / 2, 130, 7);  // y step truncates to 0: nothing
       // A two-pixel filled oval at the smallest size.
       draw_filloval(c.screen, 30, 30, 31, 31, 14);
     }},
};

// Frames are read from the source tree, not the build directory.
std::string frame_path(const char* name) { return std::string(MIRL6_SOURCE_DIR) + "/tests/fixtures/frames/" + name + ".txt"; }

TEST(GoldenFrames, ScenesMatchTheirFrames) {
  // The font is loaded first because the print scenes need it.
  gfx_load_system_font();
  // Only the variable's presence is checked, so any value, even an empty one, turns on rewriting.
  const bool update = std::getenv("MIRL6_UPDATE_FRAMES") != nullptr;
  for (const scene& s : scenes) {
    gfx_console con;
    s.draw(con);
    const std::string got = frame_to_text(con.screen);
    if (update) {
      // In update mode the frame is written and the comparison skipped, so the test passes
      // whatever was drawn.
      std::ofstream(frame_path(s.name), std::ios::binary) << got;
      continue;
    }
    std::ifstream in(frame_path(s.name), std::ios::binary);
    // ASSERT stops the whole test, so scenes after a missing or unreadable frame are not checked.
    ASSERT_TRUE(in.good()) << "missing frame " << frame_path(s.name);
    std::stringstream want;
    want << in.rdbuf();
    std::vector<uint8_t> expected;
    ASSERT_TRUE(frame_from_text(want.str(), expected)) << s.name;
    // The post-increment records first_x and first_y only for the first mismatch in row order,
    // while differ counts them all.
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++)
        if (expected[size_t(y * 128 + x)] != con.px(x, y) && differ++ == 0) first_x = x, first_y = y;
    EXPECT_EQ(0, differ) << s.name << ": first difference at " << first_x << "," << first_y;
  }
}

}  // namespace
