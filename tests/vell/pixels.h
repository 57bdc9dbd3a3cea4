// Helpers of the bitmap tests: bitmaps that free themselves and pictures drawn as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vell/gfx/bitmap.h"

namespace vt {

// A picture of an 8-bit bitmap, one string a row (see picture()).
using pic = std::vector<std::string>;

// A bitmap destroyed at the end of the scope.
struct bmp {
  vell_bitmap* b;
  bmp(int32_t w, int32_t h, int32_t depth) : b(vell_create_bitmap(w, h, depth)) {}
  bmp(const bmp&) = delete;
  ~bmp() { vell_destroy_bitmap(b); }
  vell_bitmap* operator->() const { return b; }
  operator vell_bitmap*() const { return b; }
};

// Reads an 8-bit bitmap as rows of characters: '.' for 0, 0-9a-z for 1-35, '#' for anything else.
inline pic picture(const vell_bitmap* b) {
  pic rows;
  for (int32_t y = 0; y < b->height; y++) {
    std::string row;
    for (int32_t x = 0; x < b->width; x++) {
      const uint8_t v = b->rows[y][x];
      row += v == 0 ? '.' : v < 10 ? char('0' + v) : v < 36 ? char('a' + v - 10) : '#';
    }
    rows.push_back(row);
  }
  return rows;
}

// Fills an 8-bit bitmap from rows written as picture() writes them.
inline void paint(vell_bitmap* b, const pic& rows) {
  for (int32_t y = 0; y < b->height && y < int32_t(rows.size()); y++)
    for (int32_t x = 0; x < b->width && x < int32_t(rows[size_t(y)].size()); x++) {
      const char c = rows[size_t(y)][size_t(x)];
      b->rows[y][x] = c == '.' ? 0 : c >= '0' && c <= '9' ? uint8_t(c - '0') : c == '#' ? 255 : uint8_t(c - 'a' + 10);
    }
}

inline uint32_t px32(const vell_bitmap* b, int32_t x, int32_t y) { return vell_row32(b, y)[x]; }

}  // namespace vt
