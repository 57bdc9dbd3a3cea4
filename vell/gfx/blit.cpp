// Rectangle copies, sprite draws and the scaled copy between bitmaps; blits to vell_screen end
// in presentation (vell/platform/video.h).
#include "vell/gfx/blit.h"

#include <algorithm>
#include <cstring>

#include "vell/platform/video.h"

// The enlarged copy that presents use when the pre-blit factor is 2 or more. It persists between
// frames and is remade only when it is null, when its sides no longer equal the page's times the
// factor, or when its depth differs.
vell_bitmap* fattened_back_page = nullptr;

// Nulling after the destroy makes the next enlarged present allocate afresh.
void vell_video_release_fattened() {
  vell_destroy_bitmap(fattened_back_page);
  fattened_back_page = nullptr;
}

namespace {

// Presentation may draw into the frame (the software path's frame counter): the page is the
// program's own, so the const it travels under is dropped here.
vell_bitmap* as_frame(const vell_bitmap* b) { return const_cast<vell_bitmap*>(b); }

// Suppose the factor f is 2 or more and both enlarged sides fit int32. Then the whole page is
// scaled into fattened_back_page, and that copy is presented from its origin, so the clipped area
// arguments go unused. For example, a 320x200 page at f = 3 becomes a 960x600 copy. Otherwise the
// clipped area goes to the platform as it is.
void present(const vell_bitmap* source, vell_bitmap* screen, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
             int32_t w, int32_t h) {
  const int32_t f = vell_get_preblit_scale();
  const int64_t fw = int64_t(source->width) * f, fh = int64_t(source->height) * f;
  if (f >= 2 && fw <= INT32_MAX && fh <= INT32_MAX) {
    if (!fattened_back_page || fattened_back_page->width != fw || fattened_back_page->height != fh ||
        fattened_back_page->depth != source->depth) {
      vell_video_release_fattened();
      fattened_back_page = vell_create_bitmap(int32_t(fw), int32_t(fh), source->depth);
    }
    if (fattened_back_page) {
      // The copy's sides are f times the page's and so never equal them, which sends this through
      // vell_stretch_blit's scaled path, opaque.
      vell_stretch_blit(source, fattened_back_page, 0, 0, int32_t(fw), int32_t(fh), 0);
      vell_blit_to_video_plat(fattened_back_page, screen, 0, 0, 0, 0, int32_t(fw), int32_t(fh), 0);
      return;
    }
    // No room for the enlarged copy: the page goes as it is and the renderer scales it.
  }
  vell_blit_to_video_plat(as_frame(source), screen, sx, sy, dx, dy, w, h, 0);
}

// Every index comes out opaque, index 0 included. With no palette yet, the index is repeated in
// all three channels, e.g. 0x40 gives 0xFF404040.
uint32_t palette_word(const vell_rgb_palette* palette, uint8_t index) {
  if (!palette) return 0xFF000000u | uint32_t(index) * 0x010101u;  // before video start-up: the grey ramp
  const vell_rgb& e = palette->entry[index];
  return 0xFF000000u | uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
}

bool same_depth_8(const vell_bitmap* a, const vell_bitmap* b) { return a->depth == 8 && b->depth == 8; }

// The two 8-bit table sprites: a palette draw maps the sprite's pixel through the table, a shadow
// maps the pixel it covers. Transparent (0) sprite pixels leave the destination alone.
template <bool Shadow>
void draw_through_table(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                        int32_t dy, int32_t w, int32_t h, const uint8_t* table) {
  // The screen has no pixels, so both sides refuse it. Only 8-bit pairs go on, clipped before any
  // row is indexed.
  if (!source || !destination || !table || source == vell_screen || destination == vell_screen) return;
  if (!same_depth_8(source, destination)) return;
  vell_clip(source, destination, sx, sy, dx, dy, w, h);
  if (w < 1 || h < 1) return;
  for (int32_t i = 0; i < h; i++) {
    const uint8_t* s = source->rows[sy + i] + sx;
    uint8_t* d = destination->rows[dy + i] + dx;
    // Shadow indexes the table by the covered destination byte: with table[5] = 2, a covered 5
    // becomes 2. Otherwise the sprite byte itself is mapped.
    for (int32_t j = 0; j < w; j++)
      if (s[j]) d[j] = table[Shadow ? d[j] : s[j]];
  }
}

// Scaled copy of rows/columns [c0, c1) x [r0, r1) of the destination; x0/y0 the source positions
// (16.16) of the first column and row.
template <typename Pixel, bool Transparent>
void stretch_rows(const vell_bitmap* source, vell_bitmap* destination, int64_t c0, int64_t c1, int64_t r0,
                  int64_t r1, int64_t x0, int64_t y0, int64_t step_x, int64_t step_y) {
  // y and x are 16.16 source positions, and their top halves pick the source row and column.
  // Example: a 4-wide source over 8 columns steps 32768 from 16384, sampling columns 0, 0, 1, 1,
  // 2, 2, 3, 3.
  int64_t y = y0;
  for (int64_t r = r0; r < r1; r++, y += step_y) {
    const Pixel* s = reinterpret_cast<const Pixel*>(source->rows[y >> 16]);
    Pixel* d = reinterpret_cast<Pixel*>(destination->rows[r]);
    int64_t x = x0;
    for (int64_t c = c0; c < c1; c++, x += step_x) {
      const Pixel p = s[x >> 16];
      if constexpr (!Transparent) {
        d[c] = p;
      } else if constexpr (sizeof(Pixel) == 1) {
        if (p) d[c] = p;
      } else {
        d[c] = vell_sprite_pixel32(d[c], p);
      }
    }
  }
}

}  // namespace

void vell_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
               int32_t w, int32_t h) {
  // A lower destination depth would need a 32-to-8 conversion, which this copy does not make.
  if (!source || !destination || source == vell_screen) return;
  if (destination->depth < source->depth) return;
  // Clipping runs before the screen test, so a present hands on only the part inside the screen
  // record's clip rectangle.
  vell_clip(source, destination, sx, sy, dx, dy, w, h);
  if (w < 1 || h < 1) return;
  if (destination == vell_screen) {
    present(source, destination, sx, sy, dx, dy, w, h);
    return;
  }
  if (source->depth == destination->depth) {
    if (source->depth < 1) return;
    // Offsets and lengths scale by depth/8 in 64 bits: at depth 32, w = 10 and sx = 3 copy 40
    // bytes starting 12 bytes into the row.
    const size_t bytes = size_t(int64_t(w) * source->depth / 8);
    const size_t from = size_t(int64_t(sx) * source->depth / 8), to = size_t(int64_t(dx) * source->depth / 8);
    for (int32_t i = 0; i < h; i++) std::memmove(destination->rows[dy + i] + to, source->rows[sy + i] + from, bytes);
  } else if (source->depth == 8 && destination->depth == 32) {
    // The palette is read once per call. Any depth pair other than equal depths or 8 to 32 copies
    // nothing.
    const vell_rgb_palette* palette = vell_palette;
    uint32_t table[256];
    // From 1024 pixels on (e.g. a 32x32 area), the 256 palette lookups of the table cost less than
    // one lookup per pixel.
    const bool tabled = int64_t(w) * h >= 1024;  // a table pays for itself on larger areas
    if (tabled)
      for (int i = 0; i < 256; i++) table[i] = palette_word(palette, uint8_t(i));
    for (int32_t i = 0; i < h; i++) {
      const uint8_t* s = source->rows[sy + i] + sx;
      uint32_t* d = vell_row32(destination, dy + i) + dx;
      if (tabled)
        for (int32_t j = 0; j < w; j++) d[j] = table[s[j]];
      else
        for (int32_t j = 0; j < w; j++) d[j] = palette_word(palette, s[j]);
    }
  }
}

void vell_draw_sprite(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                      int32_t dy, int32_t w, int32_t h) {
  if (!source || !destination || source == vell_screen) return;
  // Presentation takes the source as it is, so depths may differ for the screen. Elsewhere they
  // must match, and only depths 8 and 32 draw.
  if (destination != vell_screen && source->depth != destination->depth) return;
  vell_clip(source, destination, sx, sy, dx, dy, w, h);
  if (w < 1 || h < 1) return;
  if (destination == vell_screen)
    vell_blit_to_video_plat(as_frame(source), destination, sx, sy, dx, dy, w, h, 1);
  else if (source->depth == 8)
    vell_draw_sprite8(source, destination, sx, sy, dx, dy, w, h);
  else if (source->depth == 32)
    vell_draw_sprite32(source, destination, sx, sy, dx, dy, w, h);
}

void vell_draw_sprite_col(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, uint32_t colour, int32_t flags) {
  if (!source || !destination || source == vell_screen || destination == vell_screen) return;
  if (source->depth != 8 || (destination->depth != 8 && destination->depth != 32)) return;
  vell_clip(source, destination, sx, sy, dx, dy, w, h);
  if (w < 1 || h < 1) return;
  const bool mirrored = flags & 1;
  // Take a 10-wide glyph at dx = -2: it clips to sx = 2, w = 8. Reflected, sx becomes 0, and
  // source column 0 lands at d[7], where the whole mirrored glyph would put it.
  if (mirrored) {
    // Mirrored about the source bitmap: right for a glyph that is its whole bitmap.
    sx = source->width - sx - w;
    vell_clip(source, destination, sx, sy, dx, dy, w, h);
    if (w < 1 || h < 1) return;
  }
  for (int32_t i = 0; i < h; i++) {
    const uint8_t* s = source->rows[sy + i] + sx;
    if (destination->depth == 8) {
      uint8_t* d = destination->rows[dy + i] + dx;
      for (int32_t j = 0; j < w; j++)
        if (s[j]) d[mirrored ? w - 1 - j : j] = uint8_t(colour);
    } else {
      uint32_t* d = vell_row32(destination, dy + i) + dx;
      for (int32_t j = 0; j < w; j++)
        if (s[j]) d[mirrored ? w - 1 - j : j] = colour;
    }
  }
}

void vell_draw_sprite_pal(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                          int32_t dy, int32_t w, int32_t h, const uint8_t* table) {
  draw_through_table<false>(source, destination, sx, sy, dx, dy, w, h, table);
}

void vell_draw_sprite_shadow(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy,
                             int32_t dx, int32_t dy, int32_t w, int32_t h, const uint8_t* table) {
  draw_through_table<true>(source, destination, sx, sy, dx, dy, w, h, table);
}

void vell_draw_sprite_h(const vell_bitmap* source, vell_bitmap* destination, int32_t sx, int32_t sy, int32_t dx,
                        int32_t dy, int32_t w, int32_t h) {
  if (!source || !destination || source == vell_screen || destination == vell_screen) return;
  if (!same_depth_8(source, destination)) return;
  vell_clip(source, destination, sx, sy, dx, dy, w, h);
  if (w < 1 || h < 1) return;
  // The visible columns of a mirrored draw come from the other end of the source, so sx is
  // reflected as in vell_draw_sprite_col.
  vell_draw_sprite8_h(source, destination, source->width - sx - w, sy, dx, dy, w, h);
}

void vell_stretch_blit(const vell_bitmap* source, vell_bitmap* destination, int32_t dx, int32_t dy, int32_t dw,
                       int32_t dh, int32_t flags) {
  // A negative size would step backwards out of the source: nothing, as for 0.
  if (!source || !destination || source == vell_screen || dw < 1 || dh < 1) return;
  const bool transparent = flags & 1;
  // At the source's own size no scaling is needed. The plain sprite or blit then also covers
  // screen presents and 8-to-32 conversion, which the scaled path refuses.
  if (dw == source->width && dh == source->height) {
    if (transparent)
      vell_draw_sprite(source, destination, 0, 0, dx, dy, dw, dh);
    else
      vell_blit(source, destination, 0, 0, dx, dy, dw, dh);
    return;
  }
  if (destination == vell_screen || source->depth != destination->depth) return;
  if (source->depth != 8 && source->depth != 32) return;
  // Steps are source pixels per destination pixel in 16.16, rounded down: 320 columns over 640
  // give 32768.
  const int64_t step_x = int64_t(source->width) * 65536 / dw, step_y = int64_t(source->height) * 65536 / dh;
  // Columns and rows before the clip rectangle are skipped a step each; the rest is cut at its far sides.
  const int64_t c0 = std::max<int64_t>(dx, destination->clip_x0);
  const int64_t c1 = std::min<int64_t>(int64_t(dx) + dw, destination->clip_x1);
  const int64_t r0 = std::max<int64_t>(dy, destination->clip_y0);
  const int64_t r1 = std::min<int64_t>(int64_t(dy) + dh, destination->clip_y1);
  if (c0 >= c1 || r0 >= r1) return;
  // Each start is half a step in, plus one step per column or row the clip skipped. With dx = -5
  // and clip_x0 = 0, x0 = step_x / 2 + 5 * step_x.
  const int64_t x0 = step_x / 2 + (c0 - dx) * step_x, y0 = step_y / 2 + (r0 - dy) * step_y;
  if (source->depth == 8) {
    if (transparent)
      stretch_rows<uint8_t, true>(source, destination, c0, c1, r0, r1, x0, y0, step_x, step_y);
    else
      stretch_rows<uint8_t, false>(source, destination, c0, c1, r0, r1, x0, y0, step_x, step_y);
  } else {
    if (transparent)
      stretch_rows<uint32_t, true>(source, destination, c0, c1, r0, r1, x0, y0, step_x, step_y);
    else
      stretch_rows<uint32_t, false>(source, destination, c0, c1, r0, r1, x0, y0, step_x, step_y);
  }
}
