// PNG pictures through LodePNG, read and written whole in memory.
#include "vell/gfx/image.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"

#include "vell/gfx/image_io.h"

using namespace image_io;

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
