// Windows photographed from outside with xwd: the dump of a true-colour window (a 32-bit ZPixmap,
// as the X server gives at depth 24) read into 0xRRGGBB pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirl6_test {

// Pixels are stored row after row, w to a row, as 0xRRGGBB; at indexes y * w + x directly, so x
// must be below w and y below h.
struct rgb_image {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
};

// XWD header fields and big-endian pixels are read most significant byte first; each char goes
// through uint8_t first so bytes of 0x80 and above are not sign-extended, e.g. bytes 00 00 01 2c
// give 300.
inline uint32_t xwd_be32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
         uint8_t(d[at + 3]);
}

// Counts the zero bits below a mask's lowest set bit, e.g. 0x00ff0000 gives 16 and 0x0000ff00
// gives 8; a zero mask gives 0.
inline int xwd_shift_of(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    s++;
  }
  return s;
}

// False for anything but a whole true-colour 32-bit dump.
inline bool decode_xwd(const std::string& d, rgb_image& image) {
  // The last header field read here ends at byte 80, so a shorter dump cannot hold the header.
  if (d.size() < 100) return false;
  const uint32_t header = xwd_be32(d, 0), format = xwd_be32(d, 8), w = xwd_be32(d, 16), h = xwd_be32(d, 20);
  const uint32_t byte_order = xwd_be32(d, 28), bpp = xwd_be32(d, 44), line = xwd_be32(d, 48);
  const uint32_t masks[3] = {xwd_be32(d, 56), xwd_be32(d, 60), xwd_be32(d, 64)};
  const uint32_t colours = xwd_be32(d, 76);
  // Format 2 is ZPixmap; w, h and the colour count are bounded before they size the buffer and the
  // offsets below, and each line must hold w four-byte pixels.
  if (format != 2 || bpp != 32 || w == 0 || h == 0 || w > 8192 || h > 8192 || line < w * 4 || colours > 65536)
    return false;
  // Pixel data starts after the header and the colour map, whose entries take 12 bytes each, e.g.
  // a 100-byte header with 256 colours puts the pixels at byte 3172.
  const size_t pixels = size_t(header) + size_t(colours) * 12;
  // Each of the h rows takes line bytes, padding included, so the dump must reach pixels + line *
  // h.
  if (header > d.size() || d.size() < pixels + size_t(line) * h) return false;
  image.w = int(w);
  image.h = int(h);
  image.rgb.assign(size_t(w) * h, 0);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const size_t at = pixels + size_t(y) * line + size_t(x) * 4;
      // A byte order of 0 means least significant byte first.
      const uint32_t v = byte_order == 0 ? uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
                                               uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24
                                         : xwd_be32(d, at);
      uint32_t c = 0;
      // The masks are red, green and blue in that order; each channel is moved down to bit 0, cut
      // to 8 bits and shifted in, so v = 0x00123456 with masks 0xff0000, 0xff00, 0xff gives
      // 0x123456.
      for (uint32_t m : masks) c = c << 8 | ((v & m) >> xwd_shift_of(m) & 0xff);
      image.rgb[size_t(y) * w + x] = c;
    }
  return true;
}

}  // namespace mirl6_test
