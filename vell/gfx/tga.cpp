// Uncompressed TGA pictures: the library's own reader and writer.
#include "vell/gfx/image.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"

#include "vell/gfx/image_io.h"

using namespace image_io;

// ---------------------------------------------------------------------------------------------
// TGA.

namespace {
// 256 red, green, blue triples that vell_load_tga fills from a 24-bit colour map; it is shared
// between loads, so entries past a shorter map keep earlier values.
uint8_t tga_palette[768];
}

// Hands out the array itself, so later loads change what a caller already holds.
uint8_t* get_tga_palette() { return tga_palette; }

vell_bitmap* vell_load_tga(const char* path) {
  vell_debugf("vell_load_tga %s ", path ? path : "");
  whole_file in;
  if (!read_picture(path, in)) return nullptr;
  const uint8_t* d = in.data;
  if (in.size < 18) {
    vell_debug("failed\n");
    return nullptr;
  }
  // Header fields by byte offset, 16-bit ones little-endian.
  int32_t id_length = d[0], map_type = d[1], type = d[2];
  int32_t map_length = int32_t(le16(d + 5)), map_bits = d[7];
  int32_t w = int32_t(le16(d + 12)), h = int32_t(le16(d + 14)), depth = d[16], descriptor = d[17];
  vell_debugf("[%d %d]", type, map_type);
  // Only uncompressed colour-mapped (1) or true-colour (2) pictures at 8 or 32 bits pass.
  if ((type != 1 && type != 2) || (depth != 8 && depth != 32)) {
    vell_debug("failed\n");
    return nullptr;
  }
  // Pixels start after the 18-byte header and the id field.
  int64_t at = 18 + id_length;
  if (map_type == 1) {
    // 24-bit entries (blue, green, red) fill the palette, at most 256 of them; a map of any other
    // entry size is passed over so the pixels are still found.
    int64_t entry = (map_bits + 7) / 8;
    // The whole map must lie in the file: 256 entries of 24 bits need 768 bytes after the id
    // field.
    if (at + entry * map_length > in.size) {
      vell_debug("failed\n");
      return nullptr;
    }
    if (map_bits == 24)
      for (int32_t i = 0; i < map_length && i < 256; i++) {
        tga_palette[3 * i] = d[at + 3 * i + 2];
        tga_palette[3 * i + 1] = d[at + 3 * i + 1];
        tga_palette[3 * i + 2] = d[at + 3 * i];
      }
    at += entry * map_length;
  }
  // Bytes per stored row, e.g. 100 pixels at depth 32 give 400; all h rows must fit before
  // anything is allocated.
  int64_t row = int64_t(w) * (depth / 8);
  if (w < 1 || h < 1 || at + row * h > in.size) {
    vell_debug("failed\n");
    return nullptr;
  }
  vell_bitmap* b = vell_create_bitmap(w, h, depth);
  if (!b) {
    vell_debug("failed\n");
    return nullptr;
  }
  // Descriptor bit 0x20 marks the first stored row as the top; otherwise stored row 0 goes to row
  // h-1.
  bool top_down = (descriptor & 0x20) != 0;
  for (int32_t y = 0; y < h; y++) {
    int32_t target = top_down ? y : h - 1 - y;
    std::memcpy(b->rows[target], d + at + row * y, size_t(row));
  }
  vell_debug("ok\n");
  return b;
}

int vell_save_tga(const char* path, const vell_bitmap* b) {
  vell_debugf("vell_save_tga %s\n", path ? path : "");
  // Returns 1 on any failure, 0 on success.
  if (!b || (b->depth != 8 && b->depth != 32) || !path || !vell_is_legal_filename(path)) return 1;
  // The header holds each side in 16 bits.
  if (b->width > 0xFFFF || b->height > 0xFFFF) return 1;
  FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  uint8_t header[18] = {};
  bool mapped = b->depth == 8;
  header[1] = mapped ? 1 : 0;
  header[2] = mapped ? 1 : 2;
  if (mapped) {
    header[5] = 0;
    // A colour-map length of 256 is bytes 0, 1 little-endian.
    header[6] = 1;  // 256 entries
    header[7] = 24;
  }
  header[12] = uint8_t(b->width);
  header[13] = uint8_t(b->width >> 8);
  header[14] = uint8_t(b->height);
  header[15] = uint8_t(b->height >> 8);
  header[16] = uint8_t(b->depth);
  bool ok = std::fwrite(header, 1, 18, out) == 18;
  if (mapped) {
    if (!vell_palette) vell_gfx_init();
    uint8_t map[768] = {};
    // Stored blue, green, red, the order the reader expects.
    for (int i = 0; i < 256 && vell_palette; i++) {
      map[3 * i] = vell_palette->entry[i].b;
      map[3 * i + 1] = vell_palette->entry[i].g;
      map[3 * i + 2] = vell_palette->entry[i].r;
    }
    ok = ok && std::fwrite(map, 1, 768, out) == 768;
  }
  size_t row = size_t(b->width) * size_t(b->depth / 8);
  // The bottom row comes first, since descriptor bit 0x20 stays clear.
  for (int32_t y = b->height - 1; y >= 0 && ok; y--) ok = std::fwrite(b->rows[y], 1, row, out) == row;
  // A failed close fails the save even when every write succeeded.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) return 1;
  vell_debugf("saved %s\n", path);
  return 0;
}
