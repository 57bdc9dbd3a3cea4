// Bitmap records, pixel access and clipping, palettes, blending and nearest-colour search.
#include "vell/gfx.h"

#include <algorithm>
#include <cstring>

#include "vell/vell.h"

// The current palette that vell_set_palette and vell_fade_palette_moment write into; it is null
// until vell_gfx_init runs, and both of those functions call vell_gfx_init when it is missing.
vell_rgb_palette* vell_palette = nullptr;
vell_rgb_palette* vell_black_palette = nullptr;
vell_bitmap* vell_back_page = nullptr;

namespace {

// The window's stand-in: no pixels, no rows; sized by the platform.
vell_bitmap screen_record = {0, 0, 32, nullptr, nullptr, 0, 0, 0, 0, 0};

// One saved rectangle (x0, y0, x1, y1) shared by every bitmap, so a second vell_save_clip
// overwrites the first and saves do not nest.
int32_t saved_clip[4];

// Saturates a 64-bit result into int32 range, so a clipped value past the limits becomes INT32_MIN
// or INT32_MAX instead of wrapping.
int32_t clamp_int32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Half-open test: clip_x0 and clip_y0 are inside, clip_x1 and clip_y1 are not, so a rectangle with
// x0 >= x1 holds no pixel at all.
bool in_clip(const vell_bitmap* b, int32_t x, int32_t y) {
  return x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1;
}

}  // namespace

vell_bitmap* const vell_screen = &screen_record;

// Negative sizes are stored as 0, and the clip is reset to the new size so no earlier bound
// outlives a resize.
void vell_set_screen_record(int32_t width, int32_t height, int32_t depth) {
  screen_record.width = std::max(width, 0);
  screen_record.height = std::max(height, 0);
  screen_record.depth = depth;
  vell_reset_clip(&screen_record);
}

// Only palettes that are still null are created, so repeated calls keep existing contents; the
// main palette starts as a grey ramp where entry i is (i, i, i).
void vell_gfx_init() {
  if (!vell_palette) {
    vell_palette = vell_create_palette();
    if (vell_palette)
      for (int i = 0; i < 256; i++) vell_palette->entry[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  if (!vell_black_palette) vell_black_palette = vell_create_palette();
}

void vell_gfx_exit() {
  vell_destroy_palette(vell_palette);
  vell_destroy_palette(vell_black_palette);
  vell_palette = nullptr;
  vell_black_palette = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps.

vell_bitmap* vell_create_bitmap(int32_t width, int32_t height, int32_t depth) {
  // The row size truncates: width 3 at depth 4 gives 12 / 8 = 1 byte per row.
  if (width < 1 || height < 1 || depth < 0) return nullptr;
  // Sizes are worked out wide so that a huge request is refused instead of wrapping.
  const int64_t stride = int64_t(width) * depth / 8;
  const int64_t bytes = stride * height;
  const int64_t record = int64_t(sizeof(vell_bitmap)) + int64_t(height) * int64_t(sizeof(uint8_t*));
  if (bytes > VELL_MAX_BLOCK - 16 || record > VELL_MAX_BLOCK - 16) return nullptr;

  // One block holds the record followed by its table of row pointers, so freeing the record frees
  // the table too; the static_assert below keeps that table aligned.
  auto* b = static_cast<vell_bitmap*>(vell_malloc(int32_t(record)));
  if (!b) return nullptr;
  auto* pixels = static_cast<uint8_t*>(vell_malloc(int32_t(bytes)));  // zeroed by the allocator
  if (!pixels) {
    vell_free(b);
    return nullptr;
  }
  static_assert(sizeof(vell_bitmap) % alignof(uint8_t*) == 0);
  b->width = width;
  b->height = height;
  b->depth = depth;
  b->pixels = pixels;
  // rows[y] points at pixels + y * stride; width 100 at depth 32 gives stride 400, so rows[2]
  // starts at byte 800.
  b->rows = reinterpret_cast<uint8_t**>(b + 1);
  for (int32_t y = 0; y < height; y++) b->rows[y] = pixels + stride * y;
  b->user_word = 0;
  vell_reset_clip(b);
  vell_items_created++;
  return b;
}

// Always returns 0; the screen record is never freed and leaves the item count unchanged.
int vell_destroy_bitmap(vell_bitmap* bitmap) {
  if (!bitmap || bitmap == vell_screen) return 0;
  vell_free(bitmap->pixels);
  vell_free(bitmap);
  vell_items_created--;
  return 0;
}

// Zeroes whole rows regardless of the clip rectangle.
void vell_clear_bitmap(vell_bitmap* bitmap) {
  if (!bitmap || bitmap == vell_screen || bitmap->height < 1 || bitmap->depth < 0) return;
  const size_t row = size_t(bitmap->width) * size_t(bitmap->depth) / 8;
  for (int32_t y = 0; y < bitmap->height; y++) std::memset(bitmap->rows[y], 0, row);
}

// Writes only inside the clip and ignores depths other than 8 and 32; the 32-bit write goes
// through memcpy, so the row address needs no particular alignment.
void vell_putpixel(vell_bitmap* bitmap, int32_t x, int32_t y, uint32_t value) {
  if (bitmap == vell_screen || !in_clip(bitmap, x, y)) return;
  if (bitmap->depth == 8)
    bitmap->rows[y][x] = uint8_t(value);
  else if (bitmap->depth == 32)
    std::memcpy(bitmap->rows[y] + size_t(x) * 4, &value, 4);
}

void vell_put_pixel(vell_bitmap* bitmap, int32_t x, int32_t y, uint32_t value) {
  if (bitmap) vell_putpixel(bitmap, x, y, value);
}

// A null bitmap, the screen, a point outside the clip or another depth all read as 0, which cannot
// be told apart from a stored 0.
uint32_t vell_getpixel(const vell_bitmap* bitmap, int32_t x, int32_t y) {
  if (!bitmap || bitmap == vell_screen || !in_clip(bitmap, x, y)) return 0;
  if (bitmap->depth == 8) return bitmap->rows[y][x];
  if (bitmap->depth == 32) {
    uint32_t v;
    std::memcpy(&v, bitmap->rows[y] + size_t(x) * 4, 4);
    return v;
  }
  return 0;
}

void vell_reset_clip(vell_bitmap* bitmap) {
  bitmap->clip_x0 = 0;
  bitmap->clip_y0 = 0;
  bitmap->clip_x1 = bitmap->width;
  bitmap->clip_y1 = bitmap->height;
}

// Each edge is cut to the bitmap, but x0 <= x1 is not enforced; an inverted rectangle simply
// contains no pixel for in_clip.
int vell_set_clip(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  bitmap->clip_x0 = std::max(x0, 0);
  bitmap->clip_y0 = std::max(y0, 0);
  bitmap->clip_x1 = std::min(x1, bitmap->width);
  bitmap->clip_y1 = std::min(y1, bitmap->height);
  return 0;
}

void vell_save_clip(const vell_bitmap* bitmap) {
  saved_clip[0] = bitmap->clip_x0;
  saved_clip[1] = bitmap->clip_y0;
  saved_clip[2] = bitmap->clip_x1;
  saved_clip[3] = bitmap->clip_y1;
}

void vell_restore_clip(vell_bitmap* bitmap) {
  // Through the setter: a rectangle saved from a larger bitmap must not reach past this one.
  vell_set_clip(bitmap, saved_clip[0], saved_clip[1], saved_clip[2], saved_clip[3]);
}

// Outcode of a point against the clip: 1 left, 2 above, 4 right, 8 below; (-5, 3) in a 10x10 clip
// gives 1, and (12, 12) gives 12.
int32_t code_point(const vell_bitmap* bitmap, int32_t x, int32_t y) {
  int32_t code = 0;
  if (x < bitmap->clip_x0) code |= 1;
  if (y < bitmap->clip_y0) code |= 2;
  if (x >= bitmap->clip_x1) code |= 4;
  if (y >= bitmap->clip_y1) code |= 8;
  return code;
}

void vell_clip(const vell_bitmap* source, const vell_bitmap* destination, int32_t& sx_, int32_t& sy_,
               int32_t& dx_, int32_t& dy_, int32_t& w_, int32_t& h_) {
  // An area that starts past the source or past the destination clip is reported as empty through
  // h alone; w and the positions are left as passed.
  if (sx_ >= source->width || sy_ >= source->height || dx_ >= destination->clip_x1 ||
      dy_ >= destination->clip_y1) {
    h_ = 0;
    return;
  }
  // 64-bit throughout: an area far outside either bitmap must not wrap into it.
  int64_t sx = sx_, sy = sy_, dx = dx_, dy = dy_, w = w_, h = h_;
  // Trimming a negative source start moves the destination by the same amount: sx -10, dx 5, w 30
  // becomes sx 0, dx 15, w 20, and with a destination clip of 0..50, dx + w = 35 needs no further
  // cut.
  if (sx < 0) {
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  if (sx + w > source->width) w = source->width - sx;
  if (sy + h > source->height) h = source->height - sy;
  if (dx < destination->clip_x0) {
    const int64_t d = dx - destination->clip_x0;
    w += d;
    sx -= d;
    dx = destination->clip_x0;
  }
  if (dy < destination->clip_y0) {
    const int64_t d = dy - destination->clip_y0;
    h += d;
    sy -= d;
    dy = destination->clip_y0;
  }
  if (dx + w > destination->clip_x1) w = destination->clip_x1 - dx;
  if (dy + h > destination->clip_y1) h = destination->clip_y1 - dy;
  // When nothing overlaps, w or h can come out zero or negative (sx -200 with w 30 leaves w at
  // -170), so callers must treat either as an empty copy.
  sx_ = clamp_int32(sx);
  sy_ = clamp_int32(sy);
  dx_ = clamp_int32(dx);
  dy_ = clamp_int32(dy);
  w_ = clamp_int32(w);
  h_ = clamp_int32(h);
}

// ---------------------------------------------------------------------------------------------
// Palettes and colour.

vell_rgb_palette* vell_create_palette() {
  // Every palette is counted in vell_items_created, and vell_destroy_palette balances the count.
  auto* p = static_cast<vell_rgb_palette*>(vell_calloc(sizeof(vell_rgb_palette)));
  if (p) vell_items_created++;
  return p;
}

void vell_destroy_palette(vell_rgb_palette* palette) {
  if (!palette) return;
  vell_free(palette);
  vell_items_created--;
}

void vell_set_palette(const vell_rgb_palette* palette) {
  // Copying the current palette onto itself is skipped, and a missing current palette is created
  // before the copy.
  if (!palette || palette == vell_palette) return;
  if (!vell_palette) vell_gfx_init();
  if (vell_palette) std::memcpy(vell_palette, palette, sizeof(vell_rgb_palette));
}

// The top byte of the result is always 0. Each channel is (s * a + d * (255 - a)) / 255; for
// example s 200, d 100, alpha 128 gives (25600 + 12700) / 255 = 150.
uint32_t vell_blend32(uint32_t dst, uint32_t src, int32_t alpha) {
  if (alpha <= 0) return dst & 0xFFFFFF;
  if (alpha >= 255) return src & 0xFFFFFF;
  const uint32_t a = uint32_t(alpha), na = 255 - a;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= ((s * a + d * na) / 255) << shift;
  }
  return out;
}

// The search never picks entry 0; 0 comes back only for a null palette or when no entry lies
// within a squared distance of 10000000. An exact match ends the search at once.
int32_t vell_find_colour(int32_t r, int32_t g, int32_t b, const vell_rgb_palette* palette) {
  if (!palette) return 0;
  int32_t best = 0;
  uint64_t best_distance = 10000000;
  for (int32_t i = 1; i < 256; i++) {
    const vell_rgb& e = palette->entry[i];
    const int64_t dr = int64_t(e.r) - r, dg = int64_t(e.g) - g, db = int64_t(e.b) - b;
    // Each square is below 2^63 and their sum below 2^64, whatever the arguments.
    const uint64_t d = uint64_t(dr * dr) + uint64_t(dg * dg) + uint64_t(db * db);
    if (d == 0) return i;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

// Mixes every byte of the two palettes by t / 256 into the current palette, with t clamped to
// 0..256; f 200, g 100, t 128 gives 100 + 50 = 150, and t of 0 or 256 yields from or to exactly.
void vell_fade_palette_moment(const vell_rgb_palette* from, const vell_rgb_palette* to, int32_t t) {
  if (!from || !to) return;
  if (!vell_palette) vell_gfx_init();
  if (!vell_palette) return;
  t = std::clamp(t, 0, 256);
  const auto* f = reinterpret_cast<const uint8_t*>(from);
  const auto* g = reinterpret_cast<const uint8_t*>(to);
  uint8_t out[sizeof(vell_rgb_palette)];
  // The two halves are floored separately, so a mixed value can land one below the exact blend: f
  // 1, g 1, t 128 gives 0.
  for (size_t i = 0; i < sizeof out; i++)
    out[i] = uint8_t(((f[i] * (256 - t)) >> 8) + ((g[i] * t) >> 8));
  std::memcpy(vell_palette, out, sizeof out);
}
