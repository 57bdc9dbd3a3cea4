// 24-bit BMP pictures, and the loader that tries each picture format.
#include "vell/gfx/image.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"

#include "vell/gfx/image_io.h"

using namespace image_io;

// ---------------------------------------------------------------------------------------------
// BMP.

vell_bitmap* vell_load_bmp(const char* path) {
  vell_debugf("vell_load_bmp %s ", path ? path : "");
  whole_file in;
  // Only a file that cannot be opened fails here. An unreadable one arrives with size 0 and fails
  // the 54-byte check.
  if (!read_picture(path, in)) return nullptr;
  const uint8_t* d = in.data;
  // Only uncompressed 24-bit pictures with a BITMAPINFOHEADER (or a later, longer header).
  if (in.size < 54 || d[0] != 'B' || d[1] != 'M' || le32(d + 14) < 40 || le32(d + 30) != 0 ||
      le16(d + 28) != 24) {
    vell_debug("failed\n");
    return nullptr;
  }
  // Sides of 2^31 or more turn negative. Those, and top-down pictures with a negative height, fail
  // the checks below.
  int32_t w = int32_t(le32(d + 18)), h = int32_t(le32(d + 22));
  // Pixels start at the header's offset, never inside the 54 header bytes.
  int64_t at = le32(d + 10) > 54 ? int64_t(le32(d + 10)) : 54;
  // Rows pad to 4 bytes: width 5 needs 15 bytes and takes 16.
  int64_t row = (int64_t(w) * 3 + 3) & ~int64_t(3);
  // Divided rather than multiplied: two 32-bit sides can claim more bytes than 64 bits hold.
  if (w < 1 || h < 1 || at > in.size || (in.size - at) / row < h) {
    vell_debug("failed\n");
    return nullptr;
  }
  vell_bitmap* b = vell_create_bitmap(w, h, 32);
  if (!b) {
    vell_debug("failed\n");
    return nullptr;
  }
  for (int32_t y = 0; y < h; y++) {
    // Rows are stored bottom up.
    const uint8_t* src = d + at + row * (h - 1 - y);
    uint32_t* dst = reinterpret_cast<uint32_t*>(b->rows[y]);
    // Bytes run blue, green, red, giving 0x00RRGGBB with alpha 0.
    for (int32_t x = 0; x < w; x++) dst[x] = uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
  }
  vell_debug("ok\n");
  return b;
}

// Writes 24 bits, bottom row first, dropping alpha. It returns 1 on any refusal or failure.
int vell_save_bmp(const char* path, const vell_bitmap* b) {
  vell_debugf("vell_save_bmp %s\n", path ? path : "");
  if (!b || b->depth != 32 || !path || !vell_is_legal_filename(path)) return 1;
  int64_t row = (int64_t(b->width) * 3 + 3) & ~int64_t(3);
  int64_t image = row * b->height;
  if (54 + image > 0x7FFFFFFF) return 1;
  FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  uint8_t h[54] = {};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) h[at + i] = uint8_t(v >> (8 * i));
  };
  h[0] = 'B';
  h[1] = 'M';
  // Compression stays 0 from the zeroed header; 2834 pixels per metre is about 72 dpi.
  put32(2, uint32_t(54 + image));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(b->width));
  put32(22, uint32_t(b->height));
  h[26] = 1;
  h[28] = 24;
  put32(34, uint32_t(image));
  put32(38, 2834);
  put32(42, 2834);
  bool ok = std::fwrite(h, 1, 54, out) == 54;
  auto* line = static_cast<uint8_t*>(vell_calloc(int32_t(row)));
  // If the buffer is missing, no rows are written, but the file is still closed, leaving the
  // header on disk.
  ok = ok && line;
  for (int32_t y = b->height - 1; y >= 0 && ok; y--) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(b->rows[y]);
    for (int32_t x = 0; x < b->width; x++) {
      line[3 * x] = uint8_t(src[x]);
      line[3 * x + 1] = uint8_t(src[x] >> 8);
      line[3 * x + 2] = uint8_t(src[x] >> 16);
    }
    ok = std::fwrite(line, 1, size_t(row), out) == size_t(row);
  }
  vell_free(line);
  ok = std::fclose(out) == 0 && ok;
  return ok ? 0 : 1;
}

// BMP is tried first, then TGA; PNG is not tried.
vell_bitmap* vell_load_image(const char* path) {
  vell_bitmap* b = vell_load_bmp(path);
  return b ? b : vell_load_tga(path);
}
