// Draws the resource pictures that are easier to describe as shapes than to paint by hand (logo,
// icon, spinners, key configuration pads, controls backdrop, cart template, TV frame) and writes them
// as picture text files into assets/pictures/gen-*.txt. Run it after changing this file; a test checks
// that the checked-in files are what it writes.
//
//   mirl6_asset_gen <assets folder> [<output folder>]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "tools/assets.h"

using namespace mirl6_assets;

namespace {

std::vector<asset_glyph> font;
std::array<uint8_t, 768> pal;

struct canvas {
  int w, h, depth;
  std::vector<uint32_t> px;
  canvas(int w_, int h_, int d, uint32_t fill = 0) : w(w_), h(h_), depth(d), px((size_t)w_ * h_, fill) {}
  void set(int x, int y, uint32_t v) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[(size_t)y * w + x] = v;
  }
  uint32_t get(int x, int y) const { return (x >= 0 && y >= 0 && x < w && y < h) ? px[(size_t)y * w + x] : 0; }
  void rect(int x, int y, int rw, int rh, uint32_t v) {
    for (int j = 0; j < rh; j++)
      for (int i = 0; i < rw; i++) set(x + i, y + j, v);
  }
  void outline(int x, int y, int rw, int rh, uint32_t v) {
    for (int i = 0; i < rw; i++) set(x + i, y, v), set(x + i, y + rh - 1, v);
    for (int j = 0; j < rh; j++) set(x, y + j, v), set(x + rw - 1, y + j, v);
  }
  // Rounded rectangle: corners cut on a circle of radius r.
  void round_rect(int x, int y, int rw, int rh, int r, uint32_t v) {
    for (int j = 0; j < rh; j++)
      for (int i = 0; i < rw; i++) {
        int dx = i < r ? r - i : i >= rw - r ? i - (rw - r - 1) : 0;
        int dy = j < r ? r - j : j >= rh - r ? j - (rh - r - 1) : 0;
        if (dx && dy && (dx - 0.5) * (dx - 0.5) + (dy - 0.5) * (dy - 0.5) > r * r) continue;
        set(x + i, y + j, v);
      }
  }
  // Pixels whose centres lie within radius r of (cx, cy).
  void disc(double cx, double cy, double r, uint32_t v) {
    for (int y = (int)std::floor(cy - r); y <= (int)std::ceil(cy + r); y++)
      for (int x = (int)std::floor(cx - r); x <= (int)std::ceil(cx + r); x++)
        if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) set(x, y, v);
  }
  int text(const std::string& s, int x, int y, uint32_t v) {
    for (unsigned char c : s) {
      const asset_glyph& g = font[c];
      for (int gy = 0; gy < g.height; gy++)
        for (int gx = 0; gx < g.width; gx++)
          if (g.pixels[gy * g.width + gx]) set(x + gx, y + gy, v);
      x += c < 128 ? 4 : 8;
    }
    return x;
  }
  // A copy with every non-transparent pixel's 8 neighbours that are transparent set to v.
  void outline_shape(uint32_t v) {
    canvas c = *this;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (get(x, y)) continue;
        bool near = false;
        for (int j = -1; j <= 1; j++)
          for (int i = -1; i <= 1; i++) near |= get(x + i, y + j) != 0;
        if (near) c.set(x, y, v);
      }
    *this = c;
  }
};

// Opaque 32-bit colour of a console colour, or from RGB with the low two bits of each channel
// cleared (the PNG cart keeps only the upper six bits of the template).
uint32_t rgb32(int i) { return 0xff000000u | (uint32_t)pal[i * 3] << 16 | (uint32_t)pal[i * 3 + 1] << 8 | pal[i * 3 + 2]; }
uint32_t opaque(uint32_t rgb) { return 0xff000000u | (rgb & 0xfcfcfc); }

// Picture text: depth 8 keys are the text cart label digits (0-9, a-f, g-v for 128-143, '.' for 0);
// depth 32 keys are handed out by colour.
std::string picture_text(const canvas& c, int item, const std::string& name) {
  std::ostringstream o;
  std::map<uint32_t, char> keys;
  if (c.depth == 8) {
    for (uint32_t v : c.px) {
      char k = v == 0 ? '.' : v < 10 ? char('0' + v) : v < 16 ? char('a' + v - 10) : char('g' + (v - 128));
      keys[v] = k;
    }
  } else {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+*=%@&$!?<>/|()[]{}~^;:,'";
    std::vector<uint32_t> vals(c.px.begin(), c.px.end());
    std::sort(vals.begin(), vals.end());
    vals.erase(std::unique(vals.begin(), vals.end()), vals.end());
    size_t n = 0;
    for (uint32_t v : vals) {
      if (v == 0) { keys[v] = '.'; continue; }
      if (n >= alphabet.size()) {
        std::fprintf(stderr, "picture %d has too many colours\n", item);
        std::exit(1);
      }
      keys[v] = alphabet[n++];
    }
  }
  o << "picture " << item << " " << name << "\n";
  o << "size " << c.w << " " << c.h << "\ndepth " << c.depth << "\n";
  for (auto& [v, k] : keys) {
    char buf[32];
    if (c.depth == 8)
      std::snprintf(buf, sizeof buf, "%u", v);
    else
      std::snprintf(buf, sizeof buf, "%08x", v);
    o << "key " << k << " " << buf << "\n";
  }
  o << "art\n";
  for (int y = 0; y < c.h; y++) {
    for (int x = 0; x < c.w; x++) o << keys[c.get(x, y)];
    o << "\n";
  }
  o << "end\n\n";
  return o.str();
}

// ---- logo and icon: the arch emblem ---------------------------------------------------------------

// Concentric half rings in the warm-to-cool colours, centred on the bottom middle of a box.
const int arch_colours[] = {8, 9, 10, 11, 12};

void arch(canvas& c, int x0, int y0, int size, bool rgb, double band_part = 5.5) {
  double cx = x0 + size / 2.0, cy = y0 + size;
  double band = size / 2.0 / band_part;
  for (int y = y0; y < y0 + size; y++)
    for (int x = x0; x < x0 + size; x++) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      int ring = (int)((size / 2.0 - d) / band);
      if (d > size / 2.0 || ring < 0 || ring >= 5) continue;
      int col = arch_colours[ring];
      c.set(x, y, rgb ? rgb32(col) : (uint32_t)col);
    }
}

std::string logo_and_icon() {
  std::string out;
  // Boot logo 40x10: the arch and the name in bold letters, drawn at (1, 1) above the version line.
  canvas logo(40, 10, 8);
  arch(logo, 0, 0, 10, false);
  logo.set(4, 9, 0), logo.set(5, 9, 0);
  // The name in 1-pixel strokes with a shadow one pixel down and right: "mirl" in colour 7, "-6" in 9.
  const char* word[8] = {
      ".............#.......##.",
      "......#......#......#...",
      ".............#......#...",
      "####..#.#.##.#......###.",
      "#.#.#.#.##...#......#..#",
      "#.#.#.#.#....#..###.#..#",
      "#.#.#.#.#....#......#..#",
      "#.#.#.#.#.....#......##.",
  };
  for (int y = 0; y < 8; y++)
    for (int x = 0; word[y][x]; x++)
      if (word[y][x] == '#') logo.set(13 + x, 2 + y, 5);
  for (int y = 0; y < 8; y++)
    for (int x = 0; word[y][x]; x++)
      if (word[y][x] == '#') logo.set(12 + x, 1 + y, x >= 16 ? 9 : 7);
  out += picture_text(logo, 2, "boot logo");

  // Window icon 128x128, 32-bit: the emblem on a rounded ink tile; the surroundings stay transparent
  // so that the exporter's shadow has room.
  canvas icon(128, 128, 32);
  icon.round_rect(8, 8, 112, 112, 22, rgb32(0));
  icon.round_rect(12, 12, 104, 104, 19, opaque(0x1a1826));
  // Rings of the arch round a bowl that holds the console's "6", standing on a base line.
  canvas art(128, 128, 32);
  arch(art, 16, -10, 96, true, 9.6);
  art.rect(14, 86, 100, 4, rgb32(5));
  const char* six[7] = {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."};
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 5; x++)
      if (six[y][x] == '#') art.rect(59 + x * 2, 71 + y * 2, 2, 2, rgb32(7));
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      if (art.get(x, y) && icon.get(x, y) == opaque(0x1a1826)) icon.set(x, y, art.get(x, y));
  out += picture_text(icon, 6, "window icon (128x128, 32-bit, transparent around the tile)");
  return out;
}

// ---- spinners ------------------------------------------------------------------------------------

std::string spinners() {
  std::string out;
  // Load spinner: a comet running round a ring of 12 dots, one step a frame.
  const int tail[6] = {7, 15, 9, 8, 2, 2};
  for (int f = 0; f < 12; f++) {
    canvas c(12, 12, 8);
    for (int k = 0; k < 12; k++) {
      double a = (k * 30 - 90) * std::numbers::pi / 180.0;
      double x = 6 + 4.2 * std::cos(a), y = 6 + 4.2 * std::sin(a);
      int age = (f - k + 12) % 12;
      int col = age < 6 ? tail[age] : 1;
      c.disc(x, y, age == 0 ? 1.5 : 1.0, (uint32_t)col);
    }
    out += picture_text(c, 212 + f, "load spinner frame " + std::to_string(f));
  }
  // Download spinner: an arrow dropping into a tray, which lights as the arrow lands.
  const char* arrow[6] = {"..##..", "..##..", "..##..", "######", ".####.", "..##.."};
  for (int f = 0; f < 16; f++) {
    canvas c(12, 12, 8);
    int ay = -6 + f;  // top row of the arrow
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 6; x++)
        if (arrow[y][x] == '#' && ay + y < 8) c.set(3 + x, ay + y, 12);
    c.outline_shape(1);
    int tray = f >= 12 ? 11 : 6;
    c.rect(1, 8, 1, 3, (uint32_t)tray), c.rect(10, 8, 1, 3, (uint32_t)tray), c.rect(1, 10, 10, 1, (uint32_t)tray);
    c.rect(2, 11, 8, 1, 1);
    if (f >= 12) c.rect(6 - (f - 11), 9, 2 * (f - 11), 1, 12);  // the tray fills with what arrived
    out += picture_text(c, 229 + f, "download spinner frame " + std::to_string(f));
  }
  return out;
}

// ---- key configuration pads and the controls backdrop ----------------------------------------------

// A game pad 48x30; `lit` names the part to light: 0-5 left, right, up, down, O, X; 6 pause; 7 all.
canvas game_pad(int lit) {
  canvas c(48, 30, 8);
  c.round_rect(1, 5, 46, 20, 7, 5);   // body
  c.round_rect(1, 12, 14, 17, 6, 5);  // left grip
  c.round_rect(33, 12, 14, 17, 6, 5); // right grip
  c.round_rect(2, 6, 44, 4, 2, 13);   // top light
  c.outline_shape(1);
  auto on = [&](int part) { return lit == part || lit == 7; };
  uint32_t glow = lit == 7 ? 11 : 8;
  // D-pad: four arms of 3x4 around a centre at (11, 15).
  struct arm { int x, y, w, h, part; } arms[4] = {{4, 14, 5, 3, 0}, {14, 14, 5, 3, 1}, {10, 8, 3, 5, 2}, {10, 18, 3, 5, 3}};
  c.rect(9, 13, 5, 5, 1);
  c.rect(10, 14, 3, 3, 6);
  for (auto& a : arms) {
    c.rect(a.x - 1, a.y - 1, a.w + 2, a.h + 2, 1);
  }
  for (auto& a : arms) c.rect(a.x, a.y, a.w, a.h, on(a.part) ? glow : 6);
  c.rect(10, 14, 3, 3, 6);
  // O and X buttons.
  c.disc(32, 18.5, 3.6, 1), c.disc(32, 18.5, 2.6, on(4) ? glow : 6);
  c.disc(40, 13.5, 3.6, 1), c.disc(40, 13.5, 2.6, on(5) ? glow : 6);
  c.set(31, 18, on(4) ? 7 : 5), c.set(32, 18, on(4) ? 7 : 5);  // small marks on the buttons
  c.set(39, 12, on(5) ? 7 : 5), c.set(40, 14, on(5) ? 7 : 5);
  // Pause button in the middle.
  c.round_rect(21, 10, 6, 3, 1, 1);
  c.rect(22, 11, 4, 1, on(6) ? glow : 6);
  if (lit != 7 && lit >= 0) {
    // A marker above the lit part so it reads even without colour.
    int mx = lit <= 3 ? 11 : lit == 4 ? 32 : lit == 5 ? 40 : 24;
    c.set(mx, 0, 10), c.rect(mx - 1, 1, 3, 1, 10), c.set(mx, 2, 10);
  }
  if (lit == 7) {
    // Done: a tick above the pad.
    const int tick[][2] = {{19, 2}, {20, 3}, {21, 4}, {22, 3}, {23, 2}, {24, 1}, {25, 0}, {26, 0}};
    for (auto& t : tick) c.set(t[0] + 2, t[1], 11), c.set(t[0] + 2, t[1] + 1, 11);
  }
  return c;
}

std::string keyconfig() {
  std::string out;
  const char* names[] = {"left", "right", "up", "down", "O", "X"};
  out += picture_text(game_pad(7), 168, "key configuration: all keys set");
  for (int i = 0; i < 6; i++)
    out += picture_text(game_pad(i), 169 + i, std::string("key configuration: ") + names[i]);
  out += picture_text(game_pad(6), 175, "key configuration: pause");

  // Controls page backdrop, 96x90, drawn at (16, 19) over the tinted panel. The program draws the
  // button indicators at (18 + 8k, 14) and (18, 25)/(26, 25) for player 1, 27 rows lower for player 2,
  // the key hints from x 60 and "%d joysticks detected" at (5, 80) on top of it.
  canvas b(96, 90, 8);
  b.rect(0, 0, 96, 9, 1);
  b.text("controls", 48 - 16, 2, 6);
  for (int p = 0; p < 2; p++) {
    int y = 12 + p * 27;
    b.round_rect(15, y - 1, 39, 23, 3, 1);
    b.text(p == 0 ? "p1" : "p2", 4, y + 3, 13);
    b.rect(4, y + 9, 7, 1, p == 0 ? 12 : 14);
  }
  for (int x = 4; x < 92; x += 2) b.set(x, 37, 5);
  for (int x = 4; x < 92; x += 2) b.set(x, 75, 5);
  out += picture_text(b, 246, "controls page backdrop");
  return out;
}

// ---- PNG cart template -----------------------------------------------------------------------------

std::string cart_template() {
  // 160x205: a cartridge shell filling the picture. The label goes to (16, 24) 128x128, the two title
  // lines to (18, 167) and (18, 175) in near white and "mirl-6 cartridge" to (18, 187) in grey, so the
  // area under them is dark. Channel values keep their low two bits clear: those carry the cart.
  canvas c(160, 205, 32, opaque(0x101018));
  uint32_t shell = opaque(0x4a4c5c), light = opaque(0x6c6e80), shade = opaque(0x303240),
           dark = opaque(0x181820), groove = opaque(0x3a3c4a);
  c.round_rect(2, 2, 156, 201, 8, shell);
  // Notch at the top right corner, the console's cart shape.
  for (int y = 0; y < 14; y++)
    for (int x = 160 - 14 + y; x < 160; x++) c.set(x, y, opaque(0x101018));
  for (int i = 0; i < 12; i++) c.set(146 + i, 2 + i, light);
  // Edges: light top and left, shade bottom and right.
  for (int x = 8; x < 144; x++) c.set(x, 2, light);
  for (int y = 8; y < 196; y++) c.set(2, y, light), c.set(157, y, shade);
  for (int x = 8; x < 152; x++) c.set(x, 202, shade);
  // Grip ridges above the label.
  for (int k = 0; k < 5; k++) c.rect(40 + k * 18, 7, 8, 10, groove), c.rect(40 + k * 18, 7, 8, 1, shade);
  // Label window: a dark frame with a bevel around the 128x128 label.
  c.rect(12, 20, 136, 136, dark);
  c.outline(11, 19, 138, 138, shade);
  c.outline(10, 18, 140, 140, light);
  c.rect(16, 24, 128, 128, rgb32(0));
  // Title plate.
  c.round_rect(12, 162, 136, 36, 3, dark);
  c.outline(12, 161, 136, 38, shade);
  // The arch emblem at the plate's right end.
  canvas em(18, 18, 32);
  arch(em, 0, 0, 18, true);
  for (int y = 0; y < 18; y++)
    for (int x = 0; x < 18; x++)
      if (em.get(x, y)) c.set(124 + x, 172 + y, opaque(em.get(x, y)));
  // Screws.
  for (int sx : {7, 152}) c.disc(sx, 183, 2.2, shade), c.set(sx, 183, light);
  return picture_text(c, 145, "PNG cart template (160x205, 32-bit)");
}

// ---- TV frame --------------------------------------------------------------------------------------

std::string tv_frame() {
  // 144x136 around the 128x128 screen at (8, 4): dark plastic, lighter at the top. The draw hook
  // adds columns 1 and 142 to the edge colours it derives from the picture, so they stay dark.
  canvas c(144, 136, 32);
  for (int y = 0; y < 136; y++) {
    int t = 0x2c - (y * 0x18) / 135;  // 0x2c at the top down to 0x14
    uint32_t base = (uint32_t)t << 16 | (uint32_t)(t - 4) << 8 | (uint32_t)(t + 4);
    for (int x = 0; x < 144; x++) c.set(x, y, opaque(base));
  }
  c.rect(8, 4, 128, 128, 0);  // the screen shows through
  c.outline(7, 3, 130, 130, opaque(0x080810));
  for (int x = 2; x < 142; x++) c.set(x, 0, opaque(0x48444c));
  for (int x = 60; x < 84; x++) c.set(x, 133, opaque(0x585060));  // name plate under the screen
  c.set(136, 133, opaque(0xec3c50));                              // power light
  return picture_text(c, 249, "TV frame (144x136, 32-bit, the screen area transparent)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <assets folder> [<output folder>]\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::path outdir = argc == 3 ? std::filesystem::path(argv[2]) : dir / pictures_folder;
  try {
    auto read = [](const std::filesystem::path& p) {
      std::ifstream in(p, std::ios::binary);
      if (!in) throw asset_error(p.string() + ":0: missing or unreadable file");
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    };
    font = parse_font(read(dir / font_file), (dir / font_file).string());
    std::vector<std::string> names;
    parse_palette(read(dir / palette_file), (dir / palette_file).string(), pal, names);
    const std::string head = "# Generated by tools/asset_gen.cpp: change the generator and run mirl6_asset_gen, not this file.\n\n";
    std::pair<const char*, std::string> files[] = {
        {"gen-logo-icon.txt", logo_and_icon()}, {"gen-spinners.txt", spinners()},
        {"gen-controls.txt", keyconfig()},      {"gen-cart-template.txt", cart_template()},
        {"gen-tv-frame.txt", tv_frame()},
    };
    std::filesystem::create_directories(outdir);
    for (auto& [name, text] : files) {
      std::ofstream out(outdir / name, std::ios::binary);
      out << head << text;
      if (!out) throw asset_error((outdir / name).string() + ":0: cannot write");
    }
  } catch (const asset_error& e) {
    std::fprintf(stderr, "mirl6_asset_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
