// Fuzz target of the TGA and BMP readers: any bytes as a picture file (held on the virtual disk,
// which the readers fall back to). A picture that loads has the size and depth its reader allows
// and every row can be read; nothing outlives it.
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
  // No disk file of this name exists, so the readers open the virtual disk's.
  static const char path[] = "/nonexistent-mirl6-fuzz/picture.img";
  vell_file* v = vell_fopen_vdisk(path, "w");
  if (!v) __builtin_trap();
  if (size > 0) vell_fwrite(data, 1, int32_t(size), v);
  const int32_t before = vell_items_created;
  for (int reader = 0; reader < 2; reader++) {
    vell_bitmap* b = reader == 0 ? vell_load_tga(path) : vell_load_bmp(path);
    if (!b) continue;
    if (b->width < 1 || b->height < 1 || (b->depth != 8 && b->depth != 32)) __builtin_trap();
    // Every pixel came from the input: a TGA stores it as it is held, a BMP as three bytes.
    const int64_t stored = reader == 0 ? b->depth / 8 : 3;
    if (reader == 1 && b->depth != 32) __builtin_trap();
    if (int64_t(b->width) * b->height * stored > int64_t(size)) __builtin_trap();
    uint32_t sum = 0;
    for (int32_t y = 0; y < b->height; y++) sum += vell_getpixel(b, 0, y) + vell_getpixel(b, b->width - 1, y);
    (void)sum;
    vell_destroy_bitmap(b);
  }
  if (vell_items_created != before) __builtin_trap();
  return 0;
}
