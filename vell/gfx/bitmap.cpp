// Bitmap records, pixel access and clipping, palettes, blending and nearest-colour search.
#include "vell/gfx/bitmap.h"

#include <algorithm>
#include <cstring>

#include "vell/gfx/blit.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"

// The current palette that vell_set_palette and vell_fade_palette_moment write into; it stays null
// until vell_gfx_init, which both of those functions call on demand.
vell_rgb_palette* vell_palette = nullptr;
vell_rgb_palette* vell_black_palette = nullptr;
vell_bitmap* vell_back_page = nullptr;

namespace {

// The window's stand-in: no pixels, no rows; sized by the platform.
vell_bitmap screen_record = {0, 0, 32, nullptr, nullptr, 0, 0, 0, 0, 0};

// A single saved rectangle (x0, y0, x1, y1) shared by all bitmaps; each vell_save_clip overwrites
// the previous one, so saves do not nest.
int32_t saved_clip[4];

// Half-open on the far edges. It takes 64-bit coordinates so that line points computed past int32
// range are tested without narrowing.
bool in_clip(const vell_bitmap* b, int64_t x, int64_t y) {
  return x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1;
}

// A bitmap the drawing operations write into.
bool drawable(const vell_bitmap* b) { return b && b != vell_screen && (b->depth == 8 || b->depth == 32); }

// Does no bounds or depth check: callers pass only drawable bitmaps and points already inside the
// clip, and any depth other than 8 is written as 32-bit.
void plot(vell_bitmap* b, int64_t x, int64_t y, uint32_t colour) {
  if (b->depth == 8)
    b->rows[y][x] = uint8_t(colour);
  else
    vell_row32(b, int32_t(y))[x] = colour;
}

// Columns x0..x1 of row y (x0 <= x1), cut to the clip rectangle.
void span(vell_bitmap* b, int64_t x0, int64_t x1, int64_t y, uint32_t colour) {
  // clip_x1 is exclusive, so the last column written is clip_x1 - 1; a span lying wholly outside
  // leaves x0 > x1 and writes nothing.
  if (y < b->clip_y0 || y >= b->clip_y1) return;
  x0 = std::max<int64_t>(x0, b->clip_x0);
  x1 = std::min<int64_t>(x1, int64_t(b->clip_x1) - 1);
  if (x0 > x1) return;
  if (b->depth == 8)
    std::memset(b->rows[y] + x0, uint8_t(colour), size_t(x1 - x0 + 1));
  else
    std::fill(vell_row32(b, int32_t(y)) + x0, vell_row32(b, int32_t(y)) + x1 + 1, colour);
}

// Rows y0..y1 of column x (y0 <= y1), cut to the clip rectangle.
void column(vell_bitmap* b, int64_t x, int64_t y0, int64_t y1, uint32_t colour) {
  // When clipping leaves y0 > y1, the loop runs zero times.
  if (x < b->clip_x0 || x >= b->clip_x1) return;
  y0 = std::max<int64_t>(y0, b->clip_y0);
  y1 = std::min<int64_t>(y1, int64_t(b->clip_y1) - 1);
  for (int64_t y = y0; y <= y1; y++) plot(b, x, y, colour);
}

// Floor and ceiling of a / d for d > 0.
int64_t floor_div(int64_t a, int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }
// Both round the exact quotient outward: floor_div(-7, 2) is -((7 + 1) / 2) = -4, and ceil_div(-7,
// 2) is -floor_div(7, 2) = -3.
int64_t ceil_div(int64_t a, int64_t d) { return -floor_div(-a, d); }

// Narrows [kmin, kmax] to the steps k whose position p0 + k * step has its integer part
// (the arithmetic shift by 16) in lo..hi-1.
void steps_inside(int64_t p0, int64_t step, int64_t lo, int64_t hi, int64_t& kmin, int64_t& kmax) {
  // The 16.16 positions whose integer part lies in lo..hi-1 run from low to high; lo 0, hi 10
  // gives 0..655359. A zero step either keeps every k or empties the range by setting kmax below
  // kmin.
  const int64_t low = lo * 65536, high = hi * 65536 - 1;
  if (step == 0) {
    if (p0 < low || p0 > high) kmax = kmin - 1;
  } else if (step > 0) {
    // Solves low <= p0 + k * step <= high for k; p0 0x8000, step 65536, lo 0, hi 10 gives kmin
    // ceil(-0.5) = 0 and kmax floor(9.5) = 9.
    kmin = std::max(kmin, ceil_div(low - p0, step));
    kmax = std::min(kmax, floor_div(high - p0, step));
  } else {
    // A negative step is solved by negating it, which swaps the roles of low and high.
    kmin = std::max(kmin, ceil_div(p0 - high, -step));
    kmax = std::min(kmax, floor_div(p0 - low, -step));
  }
}

// The line stepping: n = the longer axis, fixed 16.16 steps from the first pixel's centre, n + 1
// points. Only the steps that can land inside the clip rectangle are walked (a line with far-off
// ends must not take billions of steps), and each of those is still tested.
void step_line(vell_bitmap* b, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour) {
  // Trace of (0,0) to (3,1): n 3, step_x 65536, step_y 21845, so the y positions 32768, 54613,
  // 76458 and 98303 shift to 0, 0, 1, 1 and the pixels are (0,0), (1,0), (2,1), (3,1).
  const int64_t ex = x1 - x0, ey = y1 - y0;
  int64_t n = std::max(ex < 0 ? -ex : ex, ey < 0 ? -ey : ey);
  // A single-point line gets n = 1 and zero steps, so both of its points land on the same pixel.
  if (n == 0) n = 1;
  // Truncation toward zero keeps each step at most one pixel on the longer axis.
  const int64_t step_x = ex * 65536 / n, step_y = ey * 65536 / n;  // toward zero
  const int64_t px = x0 * 65536 + 0x8000, py = y0 * 65536 + 0x8000;
  int64_t kmin = 0, kmax = n;
  steps_inside(px, step_x, b->clip_x0, b->clip_x1, kmin, kmax);
  steps_inside(py, step_y, b->clip_y0, b->clip_y1, kmin, kmax);
  // The walk reaches one step beyond the narrowed range on each side, and in_clip still guards
  // every point, so an empty narrowed range visits only a few points.
  for (int64_t k = std::max<int64_t>(kmin - 1, 0); k <= std::min(kmax + 1, n); k++) {
    const int64_t x = (px + k * step_x) >> 16, y = (py + k * step_y) >> 16;
    if (in_clip(b, x, y)) plot(b, x, y, colour);
  }
}

// Outcode against the clip rectangle: 1 left, 2 above, 4 right, 8 below, so a point both left of
// and above the clip gives 3.
int32_t region(const vell_bitmap* b, int64_t x, int64_t y) {
  int32_t code = 0;
  if (x < b->clip_x0) code |= 1;
  if (y < b->clip_y0) code |= 2;
  if (x >= b->clip_x1) code |= 4;
  if (y >= b->clip_y1) code |= 8;
  return code;
}

// Moves a (the outside end) onto `edge` along the crossing axis; the other coordinate is
// interpolated in 16.16 between the ends. 64-bit, so far-off coordinates do not overflow.
void move_to_edge(int64_t& a_cross, int64_t& a_other, int64_t b_cross, int64_t b_other, int64_t edge) {
  // Needs b_cross != a_cross, which vell_line guarantees because the outside end lies beyond the
  // edge and the other end does not. For a = (-10, 0), b = (10, 20) and edge 0: t = 10 * 65536 /
  // 20 = 32768, so a becomes (0, 10).
  const int64_t t = (edge - a_cross) * 65536 / (b_cross - a_cross);
  a_other = (a_other * (65536 - t) + b_other * t) >> 16;
  a_cross = edge;
}

}  // namespace

vell_bitmap* const vell_screen = &screen_record;

// Negative sizes are stored as 0, and the clip follows the new size.
void vell_set_screen_record(int32_t width, int32_t height, int32_t depth) {
  screen_record.width = std::max(width, 0);
  screen_record.height = std::max(height, 0);
  screen_record.depth = depth;
  vell_reset_clip(&screen_record);
}

// Creates only the palettes that are still null, so repeated calls keep current contents; the main
// palette starts as a grey ramp where entry i is (i, i, i).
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
  if (width < 1 || height < 1 || depth < 0) return nullptr;
  // Sizes are worked out wide so that a huge request is refused instead of wrapping; a row is
  // checked before it is multiplied by the height, as the whole product need not fit 64 bits.
  const int64_t stride = int64_t(width) * depth / 8;
  if (stride > VELL_MAX_BLOCK) return nullptr;
  const int64_t bytes = stride * height;
  const int64_t record = int64_t(sizeof(vell_bitmap)) + int64_t(height) * int64_t(sizeof(uint8_t*));
  if (bytes > VELL_MAX_BLOCK - 16 || record > VELL_MAX_BLOCK - 16) return nullptr;

  // The record and its row-pointer table share one block, so freeing the record frees the table as
  // well; the static_assert keeps the table aligned after the record.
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
  b->rows = reinterpret_cast<uint8_t**>(b + 1);
  // rows[y] is pixels + y * stride; width 100 at depth 32 gives stride 400, so rows[3] starts at
  // byte 1200.
  for (int32_t y = 0; y < height; y++) b->rows[y] = pixels + stride * y;
  b->user_word = 0;
  vell_reset_clip(b);
  vell_items_created++;
  return b;
}

// Returns 0 in every case; the screen record is never freed and leaves the item count unchanged.
int vell_destroy_bitmap(vell_bitmap* bitmap) {
  if (!bitmap || bitmap == vell_screen) return 0;
  vell_free(bitmap->pixels);
  vell_free(bitmap);
  vell_items_created--;
  return 0;
}

// Zeroes full rows of width * depth / 8 bytes, ignoring the clip rectangle.
void vell_clear_bitmap(vell_bitmap* bitmap) {
  if (!bitmap || bitmap == vell_screen || bitmap->height < 1 || bitmap->depth < 0) return;
  const size_t row = size_t(bitmap->width) * size_t(bitmap->depth) / 8;
  for (int32_t y = 0; y < bitmap->height; y++) std::memset(bitmap->rows[y], 0, row);
}

// Only pixels inside the clip at depth 8 or 32 are written; the 32-bit write goes through memcpy,
// so row alignment does not matter.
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

// A null bitmap, the screen, a point outside the clip or another depth all read as 0, the same as
// a stored 0.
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

// Each edge is cut to the bitmap, but the order of the edges is not checked; x0 >= x1 leaves a
// rectangle that holds no pixel.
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

// Widens the coordinates and returns the same outcode as region.
int32_t code_point(const vell_bitmap* bitmap, int32_t x, int32_t y) { return region(bitmap, x, y); }

void vell_clip(const vell_bitmap* source, const vell_bitmap* destination, int32_t& sx_, int32_t& sy_,
               int32_t& dx_, int32_t& dy_, int32_t& w_, int32_t& h_) {
  // An area starting past the source or the destination clip is reported as empty through h alone;
  // the other outputs keep their input values.
  if (sx_ >= source->width || sy_ >= source->height || dx_ >= destination->clip_x1 ||
      dy_ >= destination->clip_y1) {
    h_ = 0;
    return;
  }
  // 64-bit throughout: an area far outside either bitmap must not wrap into it.
  int64_t sx = sx_, sy = sy_, dx = dx_, dy = dy_, w = w_, h = h_;
  // A negative source start moves the destination along with it: sx -10, dx 5, w 30 becomes sx 0,
  // dx 15, w 20.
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
  // Here d is negative: dx -5 against clip_x0 0 gives d -5, so w shrinks by 5 and sx advances by 5
  // to skip the hidden columns.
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
  // With no overlap, w or h can end up zero or negative, so callers must treat either as an empty
  // copy.
  sx_ = vell_clamp_int32(sx);
  sy_ = vell_clamp_int32(sy);
  dx_ = vell_clamp_int32(dx);
  dy_ = vell_clamp_int32(dy);
  w_ = vell_clamp_int32(w);
  h_ = vell_clamp_int32(h);
}

// ---------------------------------------------------------------------------------------------
// Palettes and colour.

vell_rgb_palette* vell_create_palette() {
  // Each palette is counted in vell_items_created, and vell_destroy_palette balances the count.
  auto* p = static_cast<vell_rgb_palette*>(vell_calloc(sizeof(vell_rgb_palette)));
  if (p) vell_items_created++;
  return p;
}

void vell_destroy_palette(vell_rgb_palette* palette) {
  if (!palette) return;
  vell_free(palette);
  vell_items_created--;
}

// Copying the current palette onto itself is skipped, and a missing current palette is created
// first.
void vell_set_palette(const vell_rgb_palette* palette) {
  if (!palette || palette == vell_palette) return;
  if (!vell_palette) vell_gfx_init();
  if (vell_palette) std::memcpy(vell_palette, palette, sizeof(vell_rgb_palette));
}

// Entry 0 is never chosen by the search; it is returned only for a null palette or when nothing
// comes within a squared distance of 10000000. An exact match stops the loop at once.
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

// Blends every byte of the two palettes by t / 256, with t clamped to 0..256; f 200, g 100, t 128
// gives 150. Flooring each half separately can lose one: f 1, g 1, t 128 gives 0.
void vell_fade_palette_moment(const vell_rgb_palette* from, const vell_rgb_palette* to, int32_t t) {
  if (!from || !to) return;
  if (!vell_palette) vell_gfx_init();
  if (!vell_palette) return;
  t = std::clamp(t, 0, 256);
  const auto* f = reinterpret_cast<const uint8_t*>(from);
  const auto* g = reinterpret_cast<const uint8_t*>(to);
  uint8_t out[sizeof(vell_rgb_palette)];
  for (size_t i = 0; i < sizeof out; i++)
    out[i] = uint8_t(((f[i] * (256 - t)) >> 8) + ((g[i] * t) >> 8));
  std::memcpy(vell_palette, out, sizeof out);
}

void vell_convert_bitmap(const vell_bitmap* source, vell_bitmap* destination, const vell_rgb_palette* palette) {
  // A null bitmap, the screen or a size mismatch leaves the destination untouched.
  if (!source || !destination || source == vell_screen || destination == vell_screen) return;
  if (source->width != destination->width || source->height != destination->height) return;
  // Equal depths need no colour work, so the whole area is copied with vell_blit.
  if (source->depth == destination->depth) {
    vell_blit(source, destination, 0, 0, 0, 0, source->width, source->height);
    return;
  }
  if (!palette) return;
  // Each of the 256 indices is looked up once into an opaque 32-bit colour, and every pixel then
  // costs one table read.
  if (source->depth == 8 && destination->depth == 32) {
    uint32_t table[256];
    for (int i = 0; i < 256; i++) {
      const vell_rgb& e = palette->entry[i];
      table[i] = 0xFF000000u | uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
    }
    table[0] &= 0x00FFFFFF;  // index 0 keeps its colour and becomes transparent
    for (int32_t y = 0; y < source->height; y++) {
      const uint8_t* in = source->rows[y];
      uint32_t* out = vell_row32(destination, y);
      for (int32_t x = 0; x < source->width; x++) out[x] = table[in[x]];
    }
  } else if (source->depth == 32 && destination->depth == 8) {
    // The last colour and its index are cached, so a run of equal pixels is searched only once.
    uint32_t last_colour = 0;
    int32_t last_index = -1;
    for (int32_t y = 0; y < source->height; y++)
      for (int32_t x = 0; x < source->width; x++) {
        const uint32_t c = vell_getpixel(source, x, y) & 0xFFFFFF;  // outside its clip: black
        if (last_index < 0 || c != last_colour) {
          const int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
          int32_t best = 0, best_distance = INT32_MAX;
          // Unlike vell_find_colour, this search considers entry 0, and it takes the first entry
          // within squared distance 26; for example 0x102030 is matched as r 16, g 32, b 48.
          for (int32_t i = 0; i < 256; i++) {
            const vell_rgb& e = palette->entry[i];
            const int32_t d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
            if (d <= 26) {
              best = i;
              break;
            }
            if (d < best_distance) {
              best_distance = d;
              best = i;
            }
          }
          last_colour = c;
          last_index = best;
        }
        // vell_putpixel honours the destination clip, so pixels outside it stay as they were.
        vell_putpixel(destination, x, y, uint32_t(last_index));
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Lines and rectangles.

void vell_hline(vell_bitmap* bitmap, int32_t x0, int32_t x1, int32_t y, uint32_t colour) {
  // The ends are ordered first, so either direction draws the same span.
  if (!drawable(bitmap)) return;
  span(bitmap, std::min(x0, x1), std::max(x0, x1), y, colour);
}

void vell_vline(vell_bitmap* bitmap, int32_t x, int32_t y0, int32_t y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  column(bitmap, x, std::min(y0, y1), std::max(y0, y1), colour);
}

// The four corner pixels are each written twice, once by a span and once by a column.
void vell_rect(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  const int32_t left = std::min(x0, x1), right = std::max(x0, x1);
  const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
  span(bitmap, left, right, top, colour);
  span(bitmap, left, right, bottom, colour);
  column(bitmap, left, top, bottom, colour);
  column(bitmap, right, top, bottom, colour);
}

void vell_rectfill(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  const int32_t left = std::min(x0, x1), right = std::max(x0, x1);
  // Rows are cut to the clip before the loop, so a rectangle reaching far outside still runs only
  // over visible rows.
  const int64_t top = std::max<int64_t>(std::min(y0, y1), bitmap->clip_y0);
  const int64_t bottom = std::min<int64_t>(std::max(y0, y1), int64_t(bitmap->clip_y1) - 1);
  for (int64_t y = top; y <= bottom; y++) span(bitmap, left, right, y, colour);
}

void vell_rect_lit(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t shade,
                   uint32_t fill, uint32_t light) {
  if (!drawable(bitmap)) return;
  // The light edges (top from x0 + 1, then the right column) are drawn before the shade edges
  // (bottom up to x1 - 1, then the left column), so the top-left and bottom-left corners end
  // shaded and the other two end lit.
  vell_rectfill(bitmap, x0, y0, x1, y1, fill);
  const int64_t l = x0, r = x1;
  span(bitmap, std::min(l + 1, r), std::max(l + 1, r), y0, light);
  column(bitmap, x1, std::min(y0, y1), std::max(y0, y1), light);
  span(bitmap, std::min(l, r - 1), std::max(l, r - 1), y1, shade);
  column(bitmap, x0, std::min(y0, y1), std::max(y0, y1), shade);
}

// Despite the name, this draws only inside the clip, because step_line tests every point it plots.
void vell_line_noclip(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  step_line(bitmap, x0, y0, x1, y1, colour);
}

void vell_line(vell_bitmap* bitmap, int32_t x0_, int32_t y0_, int32_t x1_, int32_t y1_, uint32_t colour) {
  if (!drawable(bitmap)) return;
  // An empty clip rectangle draws nothing.
  if (bitmap->clip_x0 >= bitmap->clip_x1 || bitmap->clip_y0 >= bitmap->clip_y1) return;
  int64_t x0 = x0_, y0 = y0_, x1 = x1_, y1 = y1_;
  // Each pass moves one end onto an edge; a handful of passes always settles it.
  for (int pass = 0; pass < 16; pass++) {
    // Vertical and horizontal lines go straight to column or span, which clip them directly.
    if (x0 == x1) {
      column(bitmap, x0, std::min(y0, y1), std::max(y0, y1), colour);
      return;
    }
    if (y0 == y1) {
      span(bitmap, std::min(x0, x1), std::max(x0, x1), y0, colour);
      return;
    }
    // Both ends inside means the line is drawn as it is; a shared outside bit means the whole line
    // lies beyond one edge and is dropped.
    const int32_t c0 = region(bitmap, x0, y0), c1 = region(bitmap, x1, y1);
    if ((c0 | c1) == 0) {
      step_line(bitmap, x0, y0, x1, y1, colour);
      return;
    }
    if (c0 & c1) return;
    // The end that lies outside is moved, with edges tried in the order left, right, top, bottom.
    // If 16 passes pass without settling, nothing is drawn.
    const bool first = c0 != 0;
    const int32_t code = first ? c0 : c1;
    int64_t& ax = first ? x0 : x1;
    int64_t& ay = first ? y0 : y1;
    const int64_t bx = first ? x1 : x0, by = first ? y1 : y0;
    // The right and bottom targets are clip_x1 - 1 and clip_y1 - 1, because those clip edges are
    // exclusive.
    if (code & 1)
      move_to_edge(ax, ay, bx, by, bitmap->clip_x0);
    else if (code & 4)
      move_to_edge(ax, ay, bx, by, int64_t(bitmap->clip_x1) - 1);
    else if (code & 2)
      move_to_edge(ay, ax, by, bx, bitmap->clip_y0);
    else
      move_to_edge(ay, ax, by, bx, int64_t(bitmap->clip_y1) - 1);
  }
}
