// Bitmaps (8-bit colour indices or 32-bit 0xAARRGGBB words), their row tables and clip rectangles,
// RGB palettes, colour blending and depth conversion; plus the library's lines, rectangles and sprites.
#pragma once

#include <cstdint>

// A picture. Rows are reached through `rows`, never by multiplying the stride: the console's
// rasteriser and every loop here fetch one row pointer per row.
struct vell_bitmap {
  int32_t width;      // at least 1
  int32_t height;     // at least 1
  int32_t depth;      // 8 or 32; any other value is stored, and every accessor ignores the bitmap
  uint8_t* pixels;    // width * height * depth/8 bytes, rows packed without padding
  uint8_t** rows;     // rows[y] -> first byte of row y; lives in the record's own block
  int32_t user_word;  // saved and restored with the bitmap by pod files; no other meaning
  // Writable area: clip_x0 <= x < clip_x1, clip_y0 <= y < clip_y1 (an inverted range admits nothing).
  int32_t clip_x0, clip_x1;
  int32_t clip_y0, clip_y1;
};

struct vell_rgb {
  uint8_t r, g, b;
};
// 256 entries of R, G, B in index order: exactly 768 bytes, read and written as such.
struct vell_rgb_palette {
  vell_rgb entry[256];
};
static_assert(sizeof(vell_rgb_palette) == 768);

// The current palette (every 8-to-32-bit conversion reads it) and its all-black companion. Both
// exist from vell_gfx_init on, which video start-up calls; vell_set_palette makes them on demand.
extern vell_rgb_palette* vell_palette;
extern vell_rgb_palette* vell_black_palette;
// The window: a record without pixels sized by the platform. Drawing refuses it, and a blit to it
// is presented instead of copied.
extern vell_bitmap* const vell_screen;
// The page the program draws each host frame and the platform presents.
extern vell_bitmap* vell_back_page;

// Creates vell_palette (the grey ramp) and vell_black_palette when missing; vell_gfx_exit destroys them.
void vell_gfx_init();
void vell_gfx_exit();
// Sets vell_screen's size and depth (the platform calls it when the window is made); clip = whole.
void vell_set_screen_record(int32_t width, int32_t height, int32_t depth);

// ---------------------------------------------------------------------------------------------
// Bitmaps.
// Null when width or height is below 1, depth is negative, or the pixels would not fit one block.
vell_bitmap* vell_create_bitmap(int32_t width, int32_t height, int32_t depth);
int vell_destroy_bitmap(vell_bitmap* bitmap);  // null allowed; returns 0
void vell_clear_bitmap(vell_bitmap* bitmap);

// Pixel access inside the clip rectangle. Depth 8 stores the low byte; depth 32 the whole word.
void vell_putpixel(vell_bitmap* bitmap, int32_t x, int32_t y, uint32_t value);
void vell_put_pixel(vell_bitmap* bitmap, int32_t x, int32_t y, uint32_t value);  // null allowed
uint32_t vell_getpixel(const vell_bitmap* bitmap, int32_t x, int32_t y);     // 0 outside / null

void vell_reset_clip(vell_bitmap* bitmap);
int vell_set_clip(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1);  // high ends exclusive
// One library-wide saved slot, not a stack.
void vell_save_clip(const vell_bitmap* bitmap);
void vell_restore_clip(vell_bitmap* bitmap);
// Region code of a point against the clip rectangle: 1 left, 2 above, 4 right, 8 below.
int32_t code_point(const vell_bitmap* bitmap, int32_t x, int32_t y);
// The clipping rule of every rectangle copy: the source area (sx, sy, w, h) placed at (dx, dy)
// is cut to the source's size and the destination's clip rectangle. Callers copy nothing unless
// w and h both end at least 1; values of an area clipped away are clamped to int32.
void vell_clip(const vell_bitmap* source, const vell_bitmap* destination, int32_t& sx, int32_t& sy,
               int32_t& dx, int32_t& dy, int32_t& w, int32_t& h);

// ---------------------------------------------------------------------------------------------
// Palettes and colour.
vell_rgb_palette* vell_create_palette();  // 768 zero bytes, counted
void vell_destroy_palette(vell_rgb_palette* palette);
void vell_set_palette(const vell_rgb_palette* palette);
// 0x00RRGGBB: dst's colour at alpha 0, src's at 255, else (src*a + dst*(255-a)) / 255 per channel.
inline uint32_t vell_blend32(uint32_t dst, uint32_t src, int32_t alpha) {
  if (alpha <= 0) return dst & 0xFFFFFF;
  if (alpha >= 255) return src & 0xFFFFFF;
  const uint32_t a = uint32_t(alpha), na = 255 - a;
  const uint32_t r = (((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * na) / 255;
  const uint32_t g = (((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * na) / 255;
  const uint32_t b = ((src & 0xFF) * a + (dst & 0xFF) * na) / 255;
  return r << 16 | g << 8 | b;
}
// Nearest entry from index 1 up by squared RGB distance; the first of equals wins.
int32_t vell_find_colour(int32_t r, int32_t g, int32_t b, const vell_rgb_palette* palette);
// vell_palette = from * (256 - t) / 256 + to * t / 256 per byte, t clamped to 0..256.
void vell_fade_palette_moment(const vell_rgb_palette* from, const vell_rgb_palette* to, int32_t t);
// 8 -> 32 through the palette (index 0 keeps its colour with alpha 0), 32 -> 8 by nearest entry,
// equal depths a whole blit. Nothing unless both have the same width and height.
void vell_convert_bitmap(const vell_bitmap* source, vell_bitmap* destination, const vell_rgb_palette* palette);

// A wide coordinate or size saturated into int32 (drawing far outside a bitmap must not wrap into it).
inline int32_t vell_clamp_int32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v); }

// Row access for pixel loops (the row table, never the stride). y must lie inside the bitmap.
inline uint8_t* vell_row8(const vell_bitmap* bitmap, int32_t y) { return bitmap->rows[y]; }
inline uint32_t* vell_row32(const vell_bitmap* bitmap, int32_t y) {
  return reinterpret_cast<uint32_t*>(bitmap->rows[y]);
}

// ---------------------------------------------------------------------------------------------
// Lines and rectangles. Null bitmaps and vell_screen draw nothing; pixels land only inside the
// clip rectangle; depth 8 writes the colour's low byte, depth 32 the whole word, other depths
// nothing. Ends are inclusive and may come in either order; coordinates may lie anywhere.
void vell_hline(vell_bitmap* bitmap, int32_t x0, int32_t x1, int32_t y, uint32_t colour);
void vell_vline(vell_bitmap* bitmap, int32_t x, int32_t y0, int32_t y1, uint32_t colour);
void vell_rect(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void vell_rectfill(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// A bevelled box: filled, top row and right column in light, bottom row and left column in shade.
void vell_rect_lit(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t shade,
                   uint32_t fill, uint32_t light);
// Both end points included: clipped to the clip rectangle first (16.16 interpolation), then
// stepped from pixel centre to pixel centre.
void vell_line(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// The stepping alone; each point is still tested against the clip rectangle.
void vell_line_noclip(vell_bitmap* bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
