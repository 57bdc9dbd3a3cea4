// Test support for the rasteriser and print tests.
#include "tests/console/gfx_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "console/print/font.h"
#include "lua/lua.h"
#include "tests/support/files.h"
#include "vell/pods/pod.h"

namespace {
// Kept for the whole run (other tests clear pstate, which must not orphan it).
vell_pod* system_font_pod = nullptr;
}  // namespace

// A pod built earlier is reused and only re-attached, because other tests clear pstate; the asset
// file is parsed at most once per process.
void gfx_load_system_font() {
  if (system_font_pod) {
    pstate.font_pod = system_font_pod;
    return;
  }
  // ASSERT_FALSE returns from this void function on failure, leaving system_font_pod null, so a
  // later call tries the file again.
  const std::string text = mirl6_test::read_file(std::string(MIRL6_SOURCE_DIR) + "/assets/font.txt");
  ASSERT_FALSE(text.empty());
  std::vector<std::vector<std::string>> glyphs(256);
  std::istringstream in(text);
  std::string line;
  int current = -1;
  while (std::getline(in, line)) {
    // A "glyph N" header selects glyph N, parsed from offset 6; a blank line ends the glyph, so
    // rows after it are dropped until the next header.
    if (line.rfind("glyph ", 0) == 0) {
      current = std::stoi(line.substr(6));
      continue;
    }
    if (line.empty()) {
      current = -1;
      continue;
    }
    // Only text before the first space counts, and only rows made solely of '#' and '.' are kept;
    // "#..# note" yields "#..#". Rows for glyph indexes outside 0..255 are ignored.
    const std::string row = line.substr(0, line.find(' '));
    if (current >= 0 && current < 256 && !row.empty() && row.find_first_not_of("#.") == std::string::npos)
      glyphs[current].push_back(row);
  }
  vell_pod* pod = vell_create_pod(256);
  for (int g = 0; g < 256; g++) {
    const auto& rows = glyphs[g];
    // Width comes from the first row, and longer rows are cut to it; a glyph with no rows becomes
    // a 1x1 bitmap.
    const int w = rows.empty() ? 1 : int(rows[0].size()), h = rows.empty() ? 1 : int(rows.size());
    vell_bitmap* bm = vell_create_bitmap(w, h, 8);
    for (int y = 0; y < int(rows.size()); y++)
      for (int x = 0; x < w && x < int(rows[y].size()); x++) bm->rows[y][x] = rows[y][x] == '#' ? 7 : 0;
    // Items are added in code order, and the assertion checks that each returned index equals its
    // glyph code.
    ASSERT_EQ(g, vpod_add_item(pod, 4, bm));
  }
  system_font_pod = pod;
  pstate.font_pod = pod;
  build_bitwise_font(pod);
}

int32_t gfx_cycles() { return lua_get_cpu_cycles(); }

std::string frame_to_text(const vell_bitmap* bm) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int y = 0; y < 128; y++) {
    // Only the low four bits of each pixel are written, so a pixel holding 0x1c prints as 'c'.
    for (int x = 0; x < 128; x++) out += hex[bm->rows[y][x] & 15];
    out += '\n';
  }
  return out;
}

bool frame_from_text(const std::string& text, std::vector<uint8_t>& pixels) {
  pixels.clear();
  for (char c : text) {
    if (c >= '0' && c <= '9') pixels.push_back(uint8_t(c - '0'));
    else if (c >= 'a' && c <= 'f') pixels.push_back(uint8_t(c - 'a' + 10));
    else if (c != '\n') return false;
  }
  // Uppercase digits, '\r' or any other character fail at once; the text must hold exactly 16384
  // digits.
  return pixels.size() == 128 * 128;
}
