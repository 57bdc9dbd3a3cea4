// The assets' contact sheet: every glyph, the palette and every picture on one scaled-up PNG, labelled
// in the console's own font, so the whole look can be judged at a glance.
#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/assets.h"

namespace mirl6_assets {

namespace {

// Colours are 0xRRGGBB, the same layout that rgba_image::put takes apart.
constexpr uint32_t sheet_bg = 0x16161c, panel_bg = 0x24242e, cell_bg = 0x30303c, label_fg = 0xc8c8d0,
                   head_fg = 0xf0e0a0, checker_a = 0x3a3a46, checker_b = 0x2c2c36;

// The palette holds three bytes (R, G, B) per entry, and the index wraps at 256, so 257 reads
// entry 1.
uint32_t palette_rgb(const asset_set& set, uint32_t i) {
  i &= 255;
  return (uint32_t)set.palette[i * 3] << 16 | (uint32_t)set.palette[i * 3 + 1] << 8 | set.palette[i * 3 + 2];
}

// Mixes each of the three 8-bit channels as s*a/255 + d*(255-a)/255. For example s=200, d=100,
// a=128 gives (25600+12700)/255 = 150, so a=255 returns src and a=0 returns dst.
uint32_t blend(uint32_t dst, uint32_t src, uint32_t a) {
  uint32_t out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint32_t d = (dst >> sh) & 255, s = (src >> sh) & 255;
    out |= ((s * a + d * (255 - a)) / 255) << sh;
  }
  return out;
}

// A picture scaled up at (x, y); transparency shows as a checkerboard.
void draw_picture(rgba_image& img, const asset_set& set, const asset_picture& p, int x, int y, int s) {
  // Each source pixel becomes an s-by-s block. The checkerboard is worked out from output
  // coordinates in 4-pixel squares, so it does not grow with the scale.
  for (int py = 0; py < p.height; py++)
    for (int px = 0; px < p.width; px++) {
      uint32_t v = p.pixels[(size_t)py * p.width + px];
      for (int dy = 0; dy < s; dy++)
        for (int dx = 0; dx < s; dx++) {
          int X = x + px * s + dx, Y = y + py * s + dy;
          uint32_t bg = (((X >> 2) + (Y >> 2)) & 1) ? checker_a : checker_b;
          uint32_t c;
          // 8-bit pictures treat palette index 0 as see-through. 32-bit pixels carry alpha in the
          // top byte and RGB below it.
          if (p.depth == 8)
            c = v == 0 ? bg : palette_rgb(set, v);
          else
            c = blend(bg, v & 0xffffff, v >> 24);
          img.put(X, Y, c);
        }
    }
}


// A 128x128 console screen (8-bit colour values) for the mock-ups of the screens the pictures serve.
struct screen {
  // Holds palette indices in row-major order, 128 per row; they become RGB only in draw_screen.
  std::vector<uint8_t> px = std::vector<uint8_t>(128 * 128, 0);
  // Clips quietly, so mock-ups may draw partly off the screen.
  void set(int x, int y, int c) {
    if (x >= 0 && y >= 0 && x < 128 && y < 128) px[y * 128 + x] = (uint8_t)c;
  }
  // Both corners are inclusive, so rectfill(0, 0, 127, 6, c) fills seven rows.
  void rectfill(int x0, int y0, int x1, int y1, int c) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) set(x, y, c);
  }
  void rect(int x0, int y0, int x1, int y1, int c) {
    for (int x = x0; x <= x1; x++) set(x, y0, c), set(x, y1, c);
    for (int y = y0; y <= y1; y++) set(x0, y, c), set(x1, y, c);
  }
  // Sprite draw: colour 0 is transparent; mask >= 0 draws every pixel in that colour.
  void sprite(const asset_picture* p, int x, int y, int mask = -1) {
    // Skips null and non-8-bit pictures, so a mock-up that uses an absent item just leaves a gap.
    if (!p || p->depth != 8) return;
    for (int j = 0; j < p->height; j++)
      for (int i = 0; i < p->width; i++)
        if (uint32_t v = p->pixels[(size_t)j * p->width + i]) set(x + i, y + j, mask >= 0 ? mask : (int)v);
  }
  // Text as the library's drawer lays it out: glyph width + 1 a character.
  void text(const asset_set& assets, std::string_view t, int x, int y, int c) {
    // Each character advances by its glyph width plus one. draw_text instead uses a fixed 4 or 8
    // per character.
    for (unsigned char ch : t) {
      const asset_glyph& g = assets.glyphs[ch];
      for (int j = 0; j < g.height; j++)
        for (int i = 0; i < g.width; i++)
          if (g.pixels[j * g.width + i]) set(x + i, y + j, c);
      x += g.width + 1;
    }
  }
  // The menu tint, simplified: the darker two thirds to colour 0, the rest to colour 1.
  void tint(int x0, int y0, int x1, int y1) {
    // Gives each of the 16 colours a place from 0 to 15; the eleven with a place below 11 become
    // colour 0, and the other five become colour 1.
    static const int rank[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) set(x, y, rank[px[y * 128 + x] & 15] < 11 ? 0 : 1);
  }
};

// A stand-in game screen under the overlays.
screen game_screen() {
  // The top 40 rows are colour 12 and the next 40 are colour 1. Below that is a checkerboard of
  // 8-pixel squares in colours 3 and 11, with two filled blocks on top.
  screen s;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) s.set(x, y, y < 80 ? (y < 40 ? 12 : 1) : (((x / 8 + y / 8) & 1) ? 3 : 11));
  s.rectfill(20, 60, 40, 79, 4);
  s.rectfill(90, 20, 100, 30, 10);
  return s;
}

// Each console pixel becomes a scale-by-scale block in its palette colour.
void draw_screen(rgba_image& img, const asset_set& set, const screen& s, int x, int y, int scale) {
  for (int j = 0; j < 128; j++)
    for (int i = 0; i < 128; i++) img.fill_rect(x + i * scale, y + j * scale, scale, scale, palette_rgb(set, s.px[j * 128 + i]));
}

std::vector<std::pair<std::string, screen>> mockups(const asset_set& set) {
  std::vector<std::pair<std::string, screen>> out;
  {  // Boot: logo at (1, 1) after two empty lines, then the version and the notices in colour 6.
    screen s;
    s.sprite(set.picture(2), 1, 1);
    s.text(set, "mirl-6 0.2.7", 0, 12, 6);
    s.text(set, "(c) the mirl-6 makers", 0, 18, 6);
    s.sprite(set.picture(267), 26, 24);
    s.text(set, "booting cartridge..", 0, 36, 6);
    out.push_back({"boot screen", s});
  }
  {  // Pause menu with four items, the first selected; a favourite line to show the heart.
    screen s = game_screen();
    const char* items[] = {"continue", "favourite", "options", "reset cart", "quit"};
    // h is the box's half height, 4 per item plus 4. With five items h = 24, so the frame spans
    // rows 40..87 and the items sit at y = 46, 54, ..., 78.
    int n = 5, h = 4 * n + 4;
    s.tint(23, 63 - h, 104, 64 + h);
    s.rect(24, 64 - h, 103, 63 + h, 7);
    for (int i = 0; i < n; i++) {
      int y = 70 - h + 8 * i;
      s.text(set, items[i], i == 0 ? 35 : 34, y, 7);
      if (i == 0) s.sprite(set.picture(245), 25, y - 1);
      if (i == 1) s.sprite(set.picture(188), 74, y - 1);
    }
    out.push_back({"pause menu", s});
  }
  {  // Controls page: backdrop centred, indicators, hints, joystick line, pointer.
    screen s = game_screen();
    const asset_picture* b = set.picture(246);
    // Half the backdrop's size, so the box and the sprite are centred on (64, 64).
    int w = b->width / 2, h = b->height / 2;
    s.tint(63 - w, 63 - h, 64 + w, 64 + h);
    s.rect(64 - w, 64 - h, 63 + w, 63 + h, 7);
    s.sprite(b, 64 - w, 64 - h);
    const int dir_glyph[4] = {139, 145, 148, 131};
    for (int p = 0; p < 2; p++) {
      // yd is the row for player p's four direction keys and yb the row for the two buttons below
      // it; the second player's rows are 27 pixels lower.
      int yd = (p ? 105 : 78) - h, yb = (p ? 116 : 89) - h;
      for (int k = 0; k < 4; k++) {
        // Only player 1's second direction is shown held: it uses picture 248, and its glyph is
        // drawn one pixel lower.
        bool held = p == 0 && k == 1;
        s.sprite(set.picture(held ? 248 : 247), 82 - w + 8 * k, yd);
        s.text(set, std::string(1, (char)dir_glyph[k]), 82 - w + 8 * k, yd + 1 + held, 7);
      }
      s.sprite(set.picture(247), 82 - w, yb), s.text(set, "\x8e", 82 - w, yb + 1, 7);
      s.sprite(set.picture(247), 90 - w, yb), s.text(set, "\x97", 90 - w, yb + 1, 7);
    }
    const char* hints[] = {"cursors", "z x/c v", "s f e d", "tab q w"};
    const int hy[] = {34, 44, 61, 72};
    for (int i = 0; i < 4; i++) s.text(set, hints[i], 90 - 2 * 7, hy[i], 13);
    s.text(set, "0 joysticks detected", 69 - w, 144 - h, 13);
    s.sprite(set.picture(89), 100 - 3, 20 - 3);
    out.push_back({"controls page", s});
  }
  {  // Key configuration screen, third entry.
    screen s;
    s.rectfill(0, 0, 127, 127, 1);
    s.rectfill(4, 41, 123, 124, 6);
    s.rectfill(0, 0, 127, 6, 7);
    s.text(set, "player key config", 6, 1, 12);
    s.sprite(set.picture(171), 6, 8);
    s.text(set, "press key for:", 60, 12, 6);
    s.text(set, "p1 up      ", 60, 19, 7);
    s.text(set, "del for default", 60, 26, 13);
    s.text(set, "esc to cancel", 60, 33, 13);
    const char* names[] = {"p1 left    : left", "p1 right   : right", "p1 up      : up", "p1 down    : down",
                           "p1 \x8e      : z / c / n", "p1 \x97      : x / v / m", "p2 left    : s"};
    for (int i = 0; i < 7; i++) {
      int y = 44 + 6 * i;
      // The third entry is drawn as selected, on a colour 14 bar with its text in colour 1.
      if (i == 2) s.rectfill(7, y - 1, 120, y + 5, 14);
      s.text(set, names[i], 10, y, i == 2 ? 1 : 5);
    }
    out.push_back({"key configuration", s});
  }
  {  // Message bar notices, load spinner, stopped bar.
    screen s = game_screen();
    s.sprite(set.picture(212 + 3), 3, 3);
    s.sprite(set.picture(229 + 8), 18, 3);
    s.rect(0, 101, 101, 109, 0);
    s.rectfill(1, 102, 100, 108, 6);
    s.text(set, "devkit mouse enabled", 16, 103, 1);
    s.sprite(set.picture(226), 2, 94);
    s.rectfill(0, 121, 128, 127, 8);
    s.text(set, "saved screenshot to desktop", 1, 122, 15);
    out.push_back({"message bar, spinners", s});
  }
  return out;
}

}  // namespace

// Clips out-of-range points, and writes every pixel fully opaque.
void rgba_image::put(int x, int y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &rgba[((size_t)y * width + x) * 4];
  p[0] = (uint8_t)(rgb >> 16);
  p[1] = (uint8_t)(rgb >> 8);
  p[2] = (uint8_t)rgb;
  p[3] = 255;
}

void rgba_image::fill_rect(int x, int y, int w, int h, uint32_t rgb) {
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) put(x + i, y + j, rgb);
}

// Codes below 128 advance 4*scale and all others 8*scale, so the layout is fixed rather than taken
// from glyph widths. A newline returns to x0 and moves down 6*scale. Code 0 advances but draws
// nothing. The return value is the x after the last character.
int draw_text(rgba_image& image, const asset_set& set, std::string_view text, int x, int y, int scale,
              uint32_t rgb) {
  int x0 = x;
  for (unsigned char c : text) {
    if (c == '\n') {
      x = x0;
      y += 6 * scale;
      continue;
    }
    const asset_glyph& g = set.glyphs[c];
    if (c != 0)
      for (int gy = 0; gy < g.height; gy++)
        for (int gx = 0; gx < g.width; gx++)
          if (g.pixels[gy * g.width + gx]) image.fill_rect(x + gx * scale, y + gy * scale, scale, scale, rgb);
    x += (c < 128 ? 4 : 8) * scale;
  }
  return x;
}

// Works in two passes: the pictures are laid out first, because the image height has to be known
// before rgba is allocated.
rgba_image render_preview(const asset_set& set) {
  rgba_image img;
  img.width = 1400;
  // Pictures are laid out first to learn the height they need.
  struct placed {
    const asset_picture* p;
    int x, y, s;
  };
  std::vector<placed> places;
  const int pic_top = 0;
  int px = 16, py = pic_top, row_h = 0;
  for (const auto& p : set.pictures) {
    // Aims for about 200 pixels on the longer side, capped to 1..6. A 16x16 picture gets 200/16 =
    // 12, capped to 6. A 64-wide one gets 3, which is 192 pixels and stays under 300. Anything
    // wider than 300 after scaling falls back to 2.
    int s = std::max(1, std::min(6, 200 / std::max(p.width, p.height)));
    if (p.width * s > 300) s = 2;
    char label[64];
    std::snprintf(label, sizeof label, "%d %dx%d%s", p.item, p.width, p.height, p.depth == 32 ? " (32-bit)" : "");
    // The label is drawn at scale 2, where each ASCII character advances 8 pixels, so a cell is
    // never narrower than its label.
    int w = std::max(p.width * s, (int)std::strlen(label) * 8), h = p.height * s + 16;
    // Wraps to a new row 12 pixels below the tallest cell of the current row.
    if (px + w > img.width - 16) {
      px = 16;
      py += row_h + 12;
      row_h = 0;
    }
    // y leaves 14 pixels above for the label and is relative to the pictures' section; pics_top is
    // added when drawing.
    places.push_back({&p, px, py + 14, s});
    px += w + 16;
    row_h = std::max(row_h, h);
  }
  int pictures_h = py + row_h + 12;

  // A glyph cell holds up to 8x6 pixels at scale 4, with room for a label above it.
  const int glyph_s = 4, cell_w = 8 * glyph_s + 10, cell_h = 6 * glyph_s + 20;
  const int glyph_top = 40, glyph_h = 16 * cell_h + 30;
  const int sample_top = glyph_top + glyph_h + 10, sample_h = 250;
  const int pal_top = sample_top + sample_h + 10, pal_h = 330;
  // Two rows of scale-3 screens with captions; at three screens per row, the five mock-ups fill
  // two rows.
  const int mock_top = pal_top + pal_h + 30, mock_h = 2 * (128 * 3 + 30);
  const int pics_top = mock_top + mock_h + 30;
  img.height = pics_top + pictures_h + 20;
  img.rgba.assign((size_t)img.width * img.height * 4, 0);
  img.fill_rect(0, 0, img.width, img.height, sheet_bg);

  char buf[160];
  draw_text(img, set, "mirl-6 assets: font, palette and resource pictures", 16, 10, 3, head_fg);

  // Glyphs: a 16x16 grid, row labels on the left; each glyph sits on its full cell (4x6 or 8x6).
  img.fill_rect(8, glyph_top - 6, img.width - 16, glyph_h, panel_bg);
  for (int c = 0; c < 256; c++) {
    const asset_glyph& g = set.glyphs[c];
    // Columns are cell_w + 28 = 70 pixels apart, and each row of 16 codes is cell_h pixels tall.
    int gx = 80 + (c % 16) * (cell_w + 28), gy = glyph_top + 10 + (c / 16) * cell_h;
    std::snprintf(buf, sizeof buf, "%d", c);
    draw_text(img, set, buf, gx, gy, 2, label_fg);
    // Code 0 gets an 8x8 cell, codes below 128 get 4x6, and the rest get 8x6, matching the
    // advances in draw_text.
    int cw = c == 0 ? 8 : c < 128 ? 4 : 8, ch = c == 0 ? 8 : 6;
    img.fill_rect(gx, gy + 14, cw * glyph_s, ch * glyph_s, cell_bg);
    for (int y = 0; y < g.height; y++)
      for (int x = 0; x < g.width; x++)
        if (g.pixels[y * g.width + x]) img.fill_rect(gx + x * glyph_s, gy + 14 + y * glyph_s, glyph_s, glyph_s, 0xffffff);
    // Each row is labelled with the hex value of its first code, e.g. "a0" for row 10.
    if (c % 16 == 0) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      draw_text(img, set, buf, 20, gy + 16, 3, head_fg);
    }
  }

  // Sample lines: the font in use at scales 3 and 2, with the picture glyphs and the kana.
  img.fill_rect(8, sample_top, img.width - 16, sample_h, panel_bg);
  // Sample strings are built from ranges of codes so that every glyph group shows in running text.
  std::string kana_h, kana_k, pics, small;
  for (int c = 154; c < 204; c++) kana_h += (char)c;
  for (int c = 204; c < 254; c++) kana_k += (char)c;
  for (int c = 128; c < 154; c++) pics += (char)c;
  pics += "\xfe\xff";
  for (int c = 16; c < 32; c++) small += (char)c;
  small += "\x7f \x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f";
  int y = sample_top + 10;
  draw_text(img, set, "the quick brown fox jumps over the lazy dog. 0123456789", 20, y, 3, 0xffffff);
  y += 24;
  draw_text(img, set, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! (capitals)", 20, y, 3, 0xffffff);
  y += 24;
  draw_text(img, set, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~  x=(a+b)*2; -- print(\"hi\")", 20, y, 3, 0xffffff);
  y += 24;
  draw_text(img, set, small, 20, y, 3, 0xffffff);
  y += 24;
  draw_text(img, set, pics, 20, y, 3, 0xffffff);
  y += 24;
  draw_text(img, set, kana_h, 20, y, 3, 0xffffff);
  y += 24;
  draw_text(img, set, kana_k, 20, y, 3, 0xffffff);
  y += 26;
  draw_text(img, set, "booting cartridge..  press key for:  p1 left : left   volume: \x10\x10\x10\x10\x10---", 20, y, 2,
            0xffffff);
  y += 16;
  draw_text(img, set, "\x9a\x9b\x9c\x9d\x9e \xcc\xcd\xce\xcf\xd0 \x8b\x91\x94\x83 \x8e \x97", 20, y, 1, 0xffffff);
  draw_text(img, set, "(scale 1)", 200, y, 1, 0xffffff);

  // Palette: the 32 console colours large with their names, then all 256 entries small.
  img.fill_rect(8, pal_top, img.width - 16, pal_h, panel_bg);
  for (int k = 0; k < 32; k++) {
    // The first 16 swatches are entries 0..15, and the next 16 are entries 128..143.
    int idx = k < 16 ? k : 112 + k;
    int sx = 20 + (k % 16) * 84, sy = pal_top + 10 + (k / 16) * 110;
    img.fill_rect(sx, sy, 76, 56, palette_rgb(set, idx));
    std::snprintf(buf, sizeof buf, "%d", idx);
    draw_text(img, set, buf, sx, sy + 60, 2, label_fg);
    std::string name = set.palette_names[idx];
    // Names are cut into two lines of up to 19 characters each; anything past 38 characters is not
    // drawn.
    draw_text(img, set, name.substr(0, 19), sx, sy + 76, 1, label_fg);
    if (name.size() > 19) draw_text(img, set, name.substr(19, 19), sx, sy + 84, 1, label_fg);
  }
  // All 256 entries as 19-pixel squares, 64 per row at a 21-pixel pitch, which makes four rows.
  for (int i = 0; i < 256; i++)
    img.fill_rect(20 + (i % 64) * 21, pal_top + 232 + (i / 64) * 21, 19, 19, palette_rgb(set, i));

  // Mock-ups of the screens that use the pictures and the font, at their real positions.
  draw_text(img, set, "screens", 16, mock_top - 26, 3, head_fg);
  auto mocks = mockups(set);
  for (size_t i = 0; i < mocks.size(); i++) {
    // Three mock-ups per row, each 128*3 pixels wide with a 40-pixel gap between them.
    int mx = 16 + (int)(i % 3) * (128 * 3 + 40), my = mock_top + (int)(i / 3) * (128 * 3 + 30);
    draw_text(img, set, mocks[i].first, mx, my, 2, label_fg);
    draw_screen(img, set, mocks[i].second, mx, my + 14, 3);
  }

  // Pictures, each with its item number, name and size.
  draw_text(img, set, "resource pictures", 16, pics_top - 26, 3, head_fg);
  for (const auto& pl : places) {
    const asset_picture& p = *pl.p;
    std::snprintf(buf, sizeof buf, "%d %dx%d%s", p.item, p.width, p.height, p.depth == 32 ? " (32-bit)" : "");
    draw_text(img, set, buf, pl.x, pics_top + pl.y - 14, 2, label_fg);
    // Drawn 2 pixels below the point that the label was measured from.
    draw_picture(img, set, p, pl.x, pics_top + pl.y + 2, pl.s);
  }
  return img;
}

void save_png(const rgba_image& image, const std::filesystem::path& path) {
  // Encoded in memory and written with checked writes: LodePNG's file writer would let a full disk
  // pass for a written sheet.
  unsigned char* png = nullptr;
  size_t size = 0;
  // lodepng_encode32 allocates the buffer, which is released with std::free whether or not the
  // file write succeeds.
  unsigned err = lodepng_encode32(&png, &size, image.rgba.data(), (unsigned)image.width, (unsigned)image.height);
  if (err) throw asset_error(path.string() + ":0: cannot write PNG: " + lodepng_error_text(err));
  std::FILE* out = std::fopen(path.string().c_str(), "wb");
  bool ok = out && std::fwrite(png, 1, size, out) == size;
  // The result of fclose is checked because buffered data may only fail to reach the disk when the
  // file is closed.
  if (out) ok = std::fclose(out) == 0 && ok;
  std::free(png);
  if (!ok) throw asset_error(path.string() + ":0: cannot write PNG");
}

}  // namespace mirl6_assets
