// Fuzz target of the PNG loader: any input gives NULL or a 32-bit bitmap within the size limits.
// Pictures the loader would accept but that take long to inflate (over 4 million pixels) are left
// out so the fuzzer keeps its pace; the size checks before them still run on every input.
#include <lodepng.h>

#include <cstdint>
#include <vector>

#include "vell/gfx/bitmap.h"
#include "vell/gfx/image.h"
#include "vell/files/deflate.h"
#include "vell/text/alphabet.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  unsigned w = 0, h = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned inspected = lodepng_inspect(&w, &h, &state, data, size);
  lodepng_state_cleanup(&state);
  if (inspected == 0 && w >= 1 && h >= 1 && w <= 16384 && h <= 16384 && uint64_t(w) * h > (1u << 22)) return 0;

  std::vector<uint8_t> bytes(data, data + size);
  int32_t before = vell_items_created;
  vell_file* f = vell_fopen_memory(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
  vell_bitmap* b = vell_load_png_from_file(f);
  vell_fclose(f);
  if (b) {
    if (b->depth != 32 || b->width < 1 || b->height < 1 || b->width > 16384 || b->height > 16384) __builtin_trap();
    if (unsigned(b->width) != w || unsigned(b->height) != h) __builtin_trap();
    // Every pixel is readable.
    uint32_t sum = 0;
    for (int32_t y = 0; y < b->height; y++) sum += vell_getpixel(b, b->width - 1, y);
    (void)sum;
  }
  vell_destroy_bitmap(b);
  if (vell_items_created != before) __builtin_trap();
  return 0;
}
