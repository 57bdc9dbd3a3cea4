// The assets' contact sheet: every glyph, the palette and every picture on one scaled-up PNG, labelled
// in the console's own font, so the whole look can be judged at a glance.
#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/assets.h"

namespace mirl6_assets {

namespace {

constexpr uint32_t sheet_bg = 0x16161c, panel_bg = 0x24242e, cell_bg = 0x30303c, label_fg = 0xc8c8d0,
                   head_fg = 0xf0e0a0, checker_a = 0x3a3a46, checker_b = 0x2c2c36;

uint32_t palette_rgb(const asset_set& set, uint32_t i) {
  i &= 255;
  return (uint32_t)set.palette[i * 3] << 16 | (uint32_t)set.palette[i * 3 + 1] << 8 | set.palette[i * 3 + 2];
}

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
  for (int py = 0; py < p.height; py++)
    for (int px = 0; px < p.width; px++) {
      uint32_t v = p.pixels[(size_t)py * p.width + px];
      for (int dy = 0; dy < s; dy++)
        for (int dx = 0; dx < s; dx++) {
          int X = x + px * s + dx, Y = y + py * s + dy;
          uint32_t bg = (((X >> 2) + (Y >> 2)) & 1) ? checker_a : checker_b;
          uint32_t c;
          if (p.depth == 8)
            c = v == 0 ? bg : palette_rgb(set, v);
          else
            c = blend(bg, v & 0xffffff, v >> 24);
          img.put(X, Y, c);
        }
    }
}

}  // namespace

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
    int s = std::max(1, std::min(6, 200 / std::max(p.width, p.height)));
    if (p.width * s > 300) s = 2;
    char label[64];
    std::snprintf(label, sizeof label, "%d %dx%d%s", p.item, p.width, p.height, p.depth == 32 ? " (32-bit)" : "");
    int w = std::max(p.width * s, (int)std::strlen(label) * 8), h = p.height * s + 16;
    if (px + w > img.width - 16) {
      px = 16;
      py += row_h + 12;
      row_h = 0;
    }
    places.push_back({&p, px, py + 14, s});
    px += w + 16;
    row_h = std::max(row_h, h);
  }
  int pictures_h = py + row_h + 12;

  const int glyph_s = 4, cell_w = 8 * glyph_s + 10, cell_h = 6 * glyph_s + 20;
  const int glyph_top = 40, glyph_h = 16 * cell_h + 30;
  const int sample_top = glyph_top + glyph_h + 10, sample_h = 250;
  const int pal_top = sample_top + sample_h + 10, pal_h = 330;
  const int pics_top = pal_top + pal_h + 30;
  img.height = pics_top + pictures_h + 20;
  img.rgba.assign((size_t)img.width * img.height * 4, 0);
  img.fill_rect(0, 0, img.width, img.height, sheet_bg);

  char buf[160];
  draw_text(img, set, "mirl-6 assets: font, palette and resource pictures", 16, 10, 3, head_fg);

  // Glyphs: a 16x16 grid, row labels on the left; each glyph sits on its full cell (4x6 or 8x6).
  img.fill_rect(8, glyph_top - 6, img.width - 16, glyph_h, panel_bg);
  for (int c = 0; c < 256; c++) {
    const asset_glyph& g = set.glyphs[c];
    int gx = 80 + (c % 16) * (cell_w + 28), gy = glyph_top + 10 + (c / 16) * cell_h;
    std::snprintf(buf, sizeof buf, "%d", c);
    draw_text(img, set, buf, gx, gy, 2, label_fg);
    int cw = c == 0 ? 8 : c < 128 ? 4 : 8, ch = c == 0 ? 8 : 6;
    img.fill_rect(gx, gy + 14, cw * glyph_s, ch * glyph_s, cell_bg);
    for (int y = 0; y < g.height; y++)
      for (int x = 0; x < g.width; x++)
        if (g.pixels[y * g.width + x]) img.fill_rect(gx + x * glyph_s, gy + 14 + y * glyph_s, glyph_s, glyph_s, 0xffffff);
    if (c % 16 == 0) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      draw_text(img, set, buf, 20, gy + 16, 3, head_fg);
    }
  }

  // Sample lines: the font in use at scales 3 and 2, with the picture glyphs and the kana.
  img.fill_rect(8, sample_top, img.width - 16, sample_h, panel_bg);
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
    int idx = k < 16 ? k : 112 + k;
    int sx = 20 + (k % 16) * 84, sy = pal_top + 10 + (k / 16) * 110;
    img.fill_rect(sx, sy, 76, 56, palette_rgb(set, idx));
    std::snprintf(buf, sizeof buf, "%d", idx);
    draw_text(img, set, buf, sx, sy + 60, 2, label_fg);
    std::string name = set.palette_names[idx];
    draw_text(img, set, name.substr(0, 19), sx, sy + 76, 1, label_fg);
    if (name.size() > 19) draw_text(img, set, name.substr(19, 19), sx, sy + 84, 1, label_fg);
  }
  for (int i = 0; i < 256; i++)
    img.fill_rect(20 + (i % 64) * 21, pal_top + 232 + (i / 64) * 21, 19, 19, palette_rgb(set, i));

  // Pictures, each with its item number, name and size.
  draw_text(img, set, "resource pictures", 16, pics_top - 26, 3, head_fg);
  for (const auto& pl : places) {
    const asset_picture& p = *pl.p;
    std::snprintf(buf, sizeof buf, "%d %dx%d%s", p.item, p.width, p.height, p.depth == 32 ? " (32-bit)" : "");
    draw_text(img, set, buf, pl.x, pics_top + pl.y - 14, 2, label_fg);
    draw_picture(img, set, p, pl.x, pics_top + pl.y + 2, pl.s);
  }
  return img;
}

void save_png(const rgba_image& image, const std::filesystem::path& path) {
  unsigned err = lodepng_encode32_file(path.string().c_str(), image.rgba.data(), (unsigned)image.width,
                                       (unsigned)image.height);
  if (err) throw asset_error(path.string() + ":0: cannot write PNG: " + lodepng_error_text(err));
}

}  // namespace mirl6_assets
