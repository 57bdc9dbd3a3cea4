// Image files: PNG through LodePNG, the library's own uncompressed TGA and BMP readers and writers,
// zlib streams through zlib, and the 6-bit alphabet.
#include "vell/image.h"

#include <lodepng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vell/gfx.h"
#include "vell/vell.h"

namespace {

// A whole input in one library block.
struct whole_file {
  uint8_t* data = nullptr;
  int32_t size = 0;
  ~whole_file() { vell_free(data); }
};

// Reads a file whole: a memory file from offset 0 (its position is left at 0), a disk file from
// its start. Returns 0, VELL_PNG_TOO_LARGE past `limit` bytes, or VELL_PNG_READ_FAILED.
unsigned read_whole(vell_file* f, whole_file& out, int64_t limit) {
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
void swap_red_blue(uint8_t* p, int64_t pixels) {
  for (int64_t i = 0; i < pixels; i++, p += 4) {
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

// Little-endian fields of an image header held in memory.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

vell_file* open_for_reading(const char* path) {
  return path ? vell_fopen(path, "rb") : nullptr;  // refuses reserved names, falls back to the virtual disk
}

// The TGA and BMP readers' input: the file whole. False (logged "not found") when it cannot be
// opened; a file that cannot be read comes back empty, which the readers' size checks refuse.
bool read_picture(const char* path, whole_file& in) {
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
unsigned write_png_file(const char* path, const unsigned char* data, size_t size) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return 79;
  bool ok = std::fwrite(data, 1, size, out) == size;
  ok = std::fclose(out) == 0 && ok;
  return ok ? 0 : VELL_PNG_WRITE_FAILED;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PNG.

unsigned LodePNG_decode_vell_file(unsigned char** out, unsigned* width, unsigned* height, vell_file* file,
                                  unsigned colour_type, unsigned bit_depth) {
  if (out) *out = nullptr;
  if (!out || !width || !height) return VELL_PNG_NO_FILE;
  *width = *height = 0;
  if (!file) return VELL_PNG_NO_FILE;
  whole_file in;
  if (unsigned e = read_whole(file, in, VELL_PNG_MAX_FILE)) return e;
  return lodepng_decode_memory(out, width, height, in.data, size_t(in.size), LodePNGColorType(colour_type), bit_depth);
}

unsigned LodePNG_decode32_vell_file(unsigned char** out, unsigned* width, unsigned* height, vell_file* file) {
  return LodePNG_decode_vell_file(out, width, height, file, LCT_RGBA, 8);
}

vell_bitmap* vell_load_png_from_file(vell_file* file) {
  if (!file) return nullptr;
  whole_file in;
  if (read_whole(file, in, VELL_PNG_MAX_FILE) != 0) return nullptr;
  // The size comes from the header first, so an image that may not or cannot be held is refused
  // before LodePNG allocates anything for it.
  unsigned w = 0, h = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned error = lodepng_inspect(&w, &h, &state, in.data, size_t(in.size));
  lodepng_state_cleanup(&state);
  if (error || w < 1 || h < 1 || w > unsigned(VELL_PNG_MAX_SIDE) || h > unsigned(VELL_PNG_MAX_SIDE)) return nullptr;
  vell_bitmap* b = vell_create_bitmap(int32_t(w), int32_t(h), 32);
  if (!b) {
    vell_debugf("vell_load_png: no memory for %ux%u pixels\n", w, h);
    return nullptr;
  }
  unsigned char* rgba = nullptr;
  unsigned dw = 0, dh = 0;
  error = lodepng_decode_memory(&rgba, &dw, &dh, in.data, size_t(in.size), LCT_RGBA, 8);
  if (error || !rgba || dw != w || dh != h) {
    std::free(rgba);
    vell_destroy_bitmap(b);
    return nullptr;
  }
  int64_t pixels = int64_t(w) * h;
  std::memcpy(b->pixels, rgba, size_t(pixels * 4));
  std::free(rgba);
  swap_red_blue(b->pixels, pixels);
  return b;
}

vell_bitmap* vell_load_png(const char* path) {
  vell_file* f = open_for_reading(path);
  if (!f) return nullptr;
  vell_bitmap* b = vell_load_png_from_file(f);
  vell_fclose(f);  // leaves a virtual-disk file open
  return b;
}

unsigned vell_save_png(const char* path, const vell_bitmap* b) {
  unsigned result = VELL_PNG_NO_FILE;
  // A 32-bit copy: the source's own pixels, or an 8-bit source through the current palette.
  vell_bitmap* copy = b ? vell_create_bitmap(b->width, b->height, 32) : nullptr;
  if (path && copy) {
    if (b->depth == 32 || b->depth == 8) {
      if (b->depth == 8 && !vell_palette) vell_gfx_init();
      vell_convert_bitmap(b, copy, vell_palette);
    }
    int64_t pixels = int64_t(copy->width) * copy->height;
    swap_red_blue(copy->pixels, pixels);
    // Encoded in memory and written here: LodePNG's own file writer does not check its writes,
    // so a full disk would pass for a saved picture.
    unsigned char* png = nullptr;
    size_t png_size = 0;
    result = lodepng_encode_memory(&png, &png_size, copy->pixels, unsigned(copy->width), unsigned(copy->height),
                                   LCT_RGBA, 8);
    if (result == 0) result = write_png_file(path, png, png_size);
    std::free(png);
  }
  vell_destroy_bitmap(copy);
  vell_debugf("vell_save_png result: %u  file: %s\n", result, path ? path : "");
  return result;
}

// ---------------------------------------------------------------------------------------------
// TGA.

namespace {
uint8_t tga_palette[768];
}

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
  int32_t id_length = d[0], map_type = d[1], type = d[2];
  int32_t map_length = int32_t(le16(d + 5)), map_bits = d[7];
  int32_t w = int32_t(le16(d + 12)), h = int32_t(le16(d + 14)), depth = d[16], descriptor = d[17];
  vell_debugf("[%d %d]", type, map_type);
  if ((type != 1 && type != 2) || (depth != 8 && depth != 32)) {
    vell_debug("failed\n");
    return nullptr;
  }
  int64_t at = 18 + id_length;
  if (map_type == 1) {
    // 24-bit entries (blue, green, red) fill the palette, at most 256 of them; a map of any other
    // entry size is passed over so the pixels are still found.
    int64_t entry = (map_bits + 7) / 8;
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
  if (!b || (b->depth != 8 && b->depth != 32) || !path || !vell_is_legal_filename(path)) return 1;
  if (b->width > 0xFFFF || b->height > 0xFFFF) return 1;
  FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  uint8_t header[18] = {};
  bool mapped = b->depth == 8;
  header[1] = mapped ? 1 : 0;
  header[2] = mapped ? 1 : 2;
  if (mapped) {
    header[5] = 0;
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
    for (int i = 0; i < 256 && vell_palette; i++) {
      map[3 * i] = vell_palette->entry[i].b;
      map[3 * i + 1] = vell_palette->entry[i].g;
      map[3 * i + 2] = vell_palette->entry[i].r;
    }
    ok = ok && std::fwrite(map, 1, 768, out) == 768;
  }
  size_t row = size_t(b->width) * size_t(b->depth / 8);
  for (int32_t y = b->height - 1; y >= 0 && ok; y--) ok = std::fwrite(b->rows[y], 1, row, out) == row;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) return 1;
  vell_debugf("saved %s\n", path);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// BMP.

vell_bitmap* vell_load_bmp(const char* path) {
  vell_debugf("vell_load_bmp %s ", path ? path : "");
  whole_file in;
  if (!read_picture(path, in)) return nullptr;
  const uint8_t* d = in.data;
  // Only uncompressed 24-bit pictures with a BITMAPINFOHEADER (or a later, longer header).
  if (in.size < 54 || d[0] != 'B' || d[1] != 'M' || le32(d + 14) < 40 || le32(d + 30) != 0 ||
      le16(d + 28) != 24) {
    vell_debug("failed\n");
    return nullptr;
  }
  int32_t w = int32_t(le32(d + 18)), h = int32_t(le32(d + 22));
  int64_t at = le32(d + 10) > 54 ? int64_t(le32(d + 10)) : 54;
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
    const uint8_t* src = d + at + row * (h - 1 - y);
    uint32_t* dst = reinterpret_cast<uint32_t*>(b->rows[y]);
    for (int32_t x = 0; x < w; x++) dst[x] = uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
  }
  vell_debug("ok\n");
  return b;
}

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

vell_bitmap* vell_load_image(const char* path) {
  vell_bitmap* b = vell_load_bmp(path);
  return b ? b : vell_load_tga(path);
}

// ---------------------------------------------------------------------------------------------
// zlib streams.

vell_zlib_settings_record vell_zlib_settings = {2, 1, 512};

void vell_set_zlib_window_size(int32_t n) { vell_zlib_settings.window_size = n; }

int vell_compress(const void* data, int32_t length, uint8_t** out, int32_t* out_length) {
  if (!out || !out_length || length < 0 || (!data && length > 0)) return 1;
  *out = nullptr;
  *out_length = 0;
  const vell_zlib_settings_record& s = vell_zlib_settings;
  int bits = 9;  // zlib's smallest window; the window size rounds up to a power of two
  while (bits < 15 && (1 << bits) < s.window_size) bits++;
  int level = s.block_type == 0 ? 0 : Z_DEFAULT_COMPRESSION;
  int strategy = !s.use_lz77 ? Z_HUFFMAN_ONLY : s.block_type == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, bits, 8, strategy) != Z_OK) return 3;
  // zlib's bound is the first guess only: for stored blocks in a small window it falls a byte
  // short, so a stream that needs more room gets a larger block.
  int64_t capacity = std::min<int64_t>(int64_t(deflateBound(&z, uLong(length))) + 16, VELL_MAX_BLOCK);
  auto* block = static_cast<uint8_t*>(vell_malloc_(int32_t(capacity)));
  int result = block ? 0 : 3;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = uInt(length);
  while (result == 0) {
    z.next_out = block + z.total_out;
    z.avail_out = uInt(capacity - int64_t(z.total_out));
    const int r = deflate(&z, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if ((r != Z_OK && r != Z_BUF_ERROR) || z.avail_out > 0 || capacity >= VELL_MAX_BLOCK) {
      result = 3;
      break;
    }
    capacity = std::min<int64_t>(capacity * 2, VELL_MAX_BLOCK);
    auto* grown = static_cast<uint8_t*>(vell_realloc(block, int32_t(capacity)));
    if (!grown) result = 3;
    else block = grown;
  }
  const int32_t made = int32_t(z.total_out);
  deflateEnd(&z);
  if (result != 0) {
    vell_free(block);
    return result;
  }
  *out = block;
  *out_length = made;
  return 0;
}

int vell_decompress(const void* data, int32_t length, uint8_t** out, int32_t* out_length) {
  if (!out || !out_length || length < 0 || (!data && length > 0)) return 1;
  *out = nullptr;
  *out_length = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 3;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = uInt(length);
  int64_t capacity = length > 0 ? int64_t(length) * 4 : 64;
  if (capacity > VELL_MAX_BLOCK) capacity = VELL_MAX_BLOCK;
  auto* block = static_cast<uint8_t*>(vell_malloc_(int32_t(capacity)));
  int result = block ? 0 : 3;
  while (result == 0) {
    z.next_out = block + z.total_out;
    z.avail_out = uInt(capacity - int64_t(z.total_out));
    int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    if (r == Z_OK && z.avail_out > 0) continue;
    if (r != Z_OK && r != Z_BUF_ERROR) {
      result = r == Z_MEM_ERROR ? 3 : 2;
      break;
    }
    if (z.avail_out > 0) {
      result = 2;  // the input ended inside the stream
      break;
    }
    // The output is full: grow it, up to what one block may hold.
    if (capacity >= VELL_MAX_BLOCK) {
      result = 3;
      break;
    }
    capacity = capacity * 2 > VELL_MAX_BLOCK ? VELL_MAX_BLOCK : capacity * 2;
    auto* grown = static_cast<uint8_t*>(vell_realloc(block, int32_t(capacity)));
    if (!grown) result = 3;
    else block = grown;
  }
  int32_t made = int32_t(z.total_out);
  inflateEnd(&z);
  if (result != 0) {
    vell_free(block);
    return result;
  }
  *out = block;
  *out_length = made;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The 6-bit alphabet.

namespace {
constexpr char int6_chars[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
static_assert(sizeof int6_chars == 65);
}  // namespace

int vell_int6_to_ascii(int32_t code) { return code >= 0 && code < 64 ? int6_chars[code] : 0; }

int32_t vell_ascii_to_int6(int c) {
  if (c <= 0 || c >= 128) return 0;
  for (int32_t i = 0; i < 64; i++)
    if (int6_chars[i] == c) return i;
  return 0;
}
