// Helpers shared by the picture readers and writers of this folder: a file read whole into one
// library block, byte-order fields and the PNG file write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/gfx/image.h"

namespace image_io {

// A whole input in one library block.
struct whole_file {
  uint8_t* data = nullptr;
  int32_t size = 0;
  ~whole_file() { vell_free(data); }
};

// Reads a file whole: a memory file from offset 0 (its position is left at 0), a disk file from
// its start. Returns 0, VELL_PNG_TOO_LARGE past `limit` bytes, or VELL_PNG_READ_FAILED.
inline unsigned read_whole(vell_file* f, whole_file& out, int64_t limit) {
  if (f->kind == VELL_FILE_MEMORY) {
    f->position = 0;
    if (f->size > limit) return VELL_PNG_TOO_LARGE;
    if (f->size <= 0 || !f->data) return VELL_PNG_READ_FAILED;
    out.data = static_cast<uint8_t*>(vell_malloc_(f->size));
    if (!out.data) return VELL_PNG_READ_FAILED;
    std::memcpy(out.data, f->data, size_t(f->size));
    out.size = f->size;
    return 0;
  }
  if (!f->stream || std::fseek(f->stream, 0, SEEK_END) != 0) return VELL_PNG_READ_FAILED;
  long end = std::ftell(f->stream);
  if (end < 0 || std::fseek(f->stream, 0, SEEK_SET) != 0) return VELL_PNG_READ_FAILED;
  if (end > limit) return VELL_PNG_TOO_LARGE;
  if (end == 0) return VELL_PNG_READ_FAILED;
  out.data = static_cast<uint8_t*>(vell_malloc_(int32_t(end)));
  if (!out.data) return VELL_PNG_READ_FAILED;
  out.size = int32_t(end);
  if (std::fread(out.data, 1, size_t(end), f->stream) != size_t(end)) return VELL_PNG_READ_FAILED;
  return 0;
}

// 0xAARRGGBB words in memory are B, G, R, A; PNG pixels are R, G, B, A: swap bytes 0 and 2.
inline void swap_red_blue(uint8_t* p, int64_t pixels) {
  for (int64_t i = 0; i < pixels; i++, p += 4) {
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

// Little-endian fields of an image header held in memory.
inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

inline vell_file* open_for_reading(const char* path) {
  return path ? vell_fopen(path, "rb") : nullptr;  // refuses reserved names, falls back to the virtual disk
}

// The TGA and BMP readers' input: the file whole. False (logged "not found") when it cannot be
// opened; a file that cannot be read comes back empty, which the readers' size checks refuse.
inline bool read_picture(const char* path, whole_file& in) {
  vell_file* f = open_for_reading(path);
  if (!f) {
    vell_debug("not found\n");
    return false;
  }
  if (read_whole(f, in, VELL_MAX_BLOCK) != 0) in.size = 0;
  vell_fclose(f);
  return true;
}

// Writes an encoded PNG: 0, 79 (LodePNG's code) when the file cannot be created, or
// VELL_PNG_WRITE_FAILED when a write or the closing fails.
inline unsigned write_png_file(const char* path, const unsigned char* data, size_t size) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return 79;
  bool ok = std::fwrite(data, 1, size, out) == size;
  ok = std::fclose(out) == 0 && ok;
  return ok ? 0 : VELL_PNG_WRITE_FAILED;
}

}  // namespace image_io
