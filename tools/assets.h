// Reader of the console's own assets under assets/: font, palette, resource pictures, title and
// system cart, parsed from their text forms into plain data for the data.pod builder and the preview.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirl6_assets {

// Every problem with an asset is reported as "file:line: what is wrong" (line 0 = the whole file).
struct asset_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Pixel value of a lit glyph pixel in the font pod's 8-bit bitmaps (the print engine only asks
// "not 0"; 7 is the console's brightest colour, so a plain sprite draw of a glyph shows white).
constexpr uint8_t glyph_ink = 7;

// Glyph cell of the system font: codes 1-127 are 3x5 designs in a 4x6 cell, codes 128-255 are 7x5
// designs in an 8x6 cell (the blank column and row come from the advance and the line spacing).
// Glyph 0 is never drawn: its 8x8 bitmap holds the font header, one byte per row.
constexpr int glyph_width_low = 3, glyph_width_high = 7, glyph_height = 5;
constexpr int header_glyph_size = 8;

struct asset_glyph {
  int code = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width*height, row-major, 0 or glyph_ink
  std::string unicode;          // "U+3042", "U+2B07,U+FE0F" or "-" (no Unicode form)
  std::string name;             // the character's Unicode name and any note
  int line = 0;                 // line of the glyph's header in the font file
};

struct asset_picture {
  int item = 0;
  std::string name;
  int width = 0, height = 0;
  int depth = 8;                 // 8: palette indices, 32: 0xAARRGGBB
  std::vector<uint32_t> pixels;  // width*height, row-major, one value per pixel
  std::string file;              // where it was read from, for messages
  int line = 0;
};

// What the program needs of the resource pod, by item number. Width/height 0 = free size.
struct resource_spec {
  int item;
  int width, height, depth;
  const char* what;
};
const std::vector<resource_spec>& resource_items();

constexpr int palette_item = 1;  // the palette's item number in the resource pod
constexpr int title_item = 4;    // the program title's item number in the resource pod

struct asset_set {
  std::vector<asset_glyph> glyphs;            // 256, glyph g at index g
  std::array<uint8_t, 768> palette{};         // 256 RGB entries
  std::vector<std::string> palette_names;     // 256 names
  std::vector<asset_picture> pictures;        // sorted by item number
  std::string title;                          // resource item 4
  std::string system_cart;                    // the text cart, byte for byte as in the file
  std::string system_cart_path;               // where it was read (for messages)
  const asset_picture* picture(int item) const;
};

// Single-file parsers; `file` names the source in messages. Each throws asset_error.
std::vector<asset_glyph> parse_font(std::string_view text, const std::string& file);
void parse_palette(std::string_view text, const std::string& file, std::array<uint8_t, 768>& rgb,
                   std::vector<std::string>& names);
std::vector<asset_picture> parse_pictures(std::string_view text, const std::string& file);
std::string parse_title(std::string_view text, const std::string& file);
// Checks that the text cart is well formed (header, version, sections, line sizes) and that sound
// effect 0 makes a sound. Returns the text unchanged.
// Checks a whole set: 256 glyphs of the right sizes, every resource item present once with its
// size and depth, 8-bit pictures using only console colours (0-15, 128-143).
void check_asset_set(const asset_set& set);

// The asset folder's files, relative to it.
constexpr const char* font_file = "font.txt";
constexpr const char* palette_file = "palette.txt";
constexpr const char* title_file = "title.txt";
constexpr const char* system_cart_file = "system.qv";
constexpr const char* pictures_folder = "pictures";  // every *.txt in it is a picture file

// Reads and checks everything under dir. Throws asset_error.
asset_set load_assets(const std::filesystem::path& dir);

// An RGBA image (4 bytes a pixel, row-major) for previews and PNG output.
struct rgba_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  void fill_rect(int x, int y, int w, int h, uint32_t rgb);
  void put(int x, int y, uint32_t rgb);
};

// The contact sheet: every glyph, the palette and every picture, scaled up and labelled.
rgba_image render_preview(const asset_set& set);
// Writes an image as PNG. Throws asset_error on failure.
void save_png(const rgba_image& image, const std::filesystem::path& path);
// Text in the system font onto an RGBA image at a scale; returns the x after the text.
int draw_text(rgba_image& image, const asset_set& set, std::string_view text, int x, int y, int scale,
              uint32_t rgb);

}  // namespace mirl6_assets
