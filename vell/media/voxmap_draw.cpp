// Voxel map operations: single voxels, the clip box, filled boxes, 3D lines and box edges, and the
// layer-by-layer draws and blits between maps.
#include <algorithm>
#include <cstring>

#include "vell/gfx/blit.h"
#include "vell/gfx/bitmap.h"
#include "vell/media/voxmap.h"

namespace {

// Lower ends are inclusive and upper ends exclusive, compared in 64 bits so line steps far outside
// the map cannot overflow.
bool inside_clip(const vell_voxmap* m, int64_t x, int64_t y, int64_t z) {
  return x >= m->x0 && x < m->x1 && y >= m->y0 && y < m->y1 && z >= m->z0 && z < m->z1;
}

// Floor and ceiling of a / b for b != 0 (C++ division truncates toward zero).
int64_t floor_div(int64_t a, int64_t b) {
  // -7 / 2 truncates to -3; the remainder -1 and the differing signs make it -4. ceil_div gives 4
  // for 7 / 2 and -3 for -7 / 2.
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t ceil_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}

// Narrows [first, last] to the steps k whose coordinate start + k * step has its whole part in
// lo..hi-1. A line of four billion steps through a small clip box walks only the box.
void keep_steps_inside(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t& first, int64_t& last) {
  // Coordinates are 16.16 fixed point: a is the first value whose whole part is lo, and b the last
  // whose whole part is hi-1. From start 0 with step 32768 (half a voxel), lo 2 and hi 4 keep
  // steps 4 through 7, landing on 2, 2, 3, 3.
  const int64_t a = lo * 65536, b = hi * 65536 - 1;
  if (step == 0) {
    // A constant coordinate keeps either every step or, by setting last below first, none.
    if (start < a || start > b) last = first - 1;
    return;
  }
  int64_t k0, k1;
  if (step > 0) {
    k0 = ceil_div(a - start, step);
    k1 = floor_div(b - start, step);
  } else {
    k0 = ceil_div(b - start, step);
    // A negative step runs toward a, so the bounds swap roles, and dividing by the negative step
    // flips the inequalities.
    k1 = floor_div(a - start, step);
  }
  first = std::max(first, k0);
  last = std::min(last, k1);
}

void set_layer_clip(vell_bitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  b->clip_x0 = x0;
  b->clip_y0 = y0;
  b->clip_x1 = x1;
  b->clip_y1 = y1;
}

// The layer pairs both draws share: source layer k lands on target layer z + k when that lies in
// the target's z clip range, both layers exist, have the same depth and have pixels.
template <typename Copy>
void for_layer_pairs(const vell_voxmap* map, vell_voxmap* target, int32_t z, Copy copy) {
  if (!map || !target || !map->layers || !target->layers) return;
  for (int32_t k = 0; k < map->size_z; k++) {
    const int64_t tz = int64_t(z) + k;
    if (tz < target->z0 || tz >= target->z1 || tz < 0 || tz >= target->size_z) continue;
    const vell_bitmap* src = map->layers[k];
    vell_bitmap* dst = target->layers[tz];
    if (!src || !dst || src->depth != dst->depth || src->width < 1 || src->height < 1 || !src->pixels) continue;
    copy(src, dst);
  }
}

}  // namespace

// Sizes that vell_voxmap_bytes rejects give -1, and nothing is cleared.
void vell_clear_voxmap(vell_voxmap* m) {
  if (!m || !m->voxels) return;
  int64_t bytes = vell_voxmap_bytes(m->size_x, m->size_y, m->size_z);
  if (bytes > 0) std::memset(m->voxels, 0, size_t(bytes));
}

void vell_putvoxel(vell_voxmap* m, int32_t x, int32_t y, int32_t z, int32_t value) {
  if (!m || !inside_clip(m, x, y, z)) return;
  // The clip box lies inside the map, so the index does too.
  m->voxels[int64_t(z) * m->size_x * m->size_y + int64_t(y) * m->size_x + x] = uint8_t(value);
}

// Reads are bounded by the map, not the clip box, and return 0 outside it.
int32_t vell_getvoxel(const vell_voxmap* m, int32_t x, int32_t y, int32_t z) {
  if (!m || x < 0 || y < 0 || z < 0 || x >= m->size_x || y >= m->size_y || z >= m->size_z) return 0;
  return m->voxels[int64_t(z) * m->size_x * m->size_y + int64_t(y) * m->size_x + x];
}

// The box is clamped to the map. Layers inside the z range get the xy box cut to their own size,
// and the others an empty rectangle, so bitmap operations on a single layer honour the z clip too.
void vell_set_voxmap_clip(vell_voxmap* m, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1) {
  if (!m) return;
  m->x0 = std::max(x0, 0);
  m->x1 = std::min(x1, m->size_x);
  m->y0 = std::max(y0, 0);
  m->y1 = std::min(y1, m->size_y);
  m->z0 = std::max(z0, 0);
  m->z1 = std::min(z1, m->size_z);
  for (int32_t z = 0; z < m->size_z; z++) {
    vell_bitmap* b = m->layers[z];
    if (z >= m->z0 && z < m->z1)
      set_layer_clip(b, std::max(x0, 0), std::max(y0, 0), std::min(x1, b->width), std::min(y1, b->height));
    else
      set_layer_clip(b, 0, 0, 0, 0);
  }
}

void vell_reset_voxmap_clip(vell_voxmap* m) {
  if (!m) return;
  m->x0 = m->y0 = m->z0 = 0;
  m->x1 = m->size_x;
  m->y1 = m->size_y;
  m->z1 = m->size_z;
  for (int32_t z = 0; z < m->size_z; z++) set_layer_clip(m->layers[z], 0, 0, m->layers[z]->width, m->layers[z]->height);
}

// Corners may come in either order and both ends count: x from 5 to 2 fills 2..5. The map's clip
// box cuts z, and each layer's own clip rectangle cuts x and y; layers that are not 8-bit are
// skipped.
void vell_boxfill(vell_voxmap* m, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                  int32_t value) {
  if (!m) return;
  const int64_t zlo = std::max<int64_t>({std::min(z0, z1), m->z0, 0});
  const int64_t zhi = std::min<int64_t>({std::max(z0, z1), int64_t(m->z1) - 1, int64_t(m->size_z) - 1});
  for (int64_t z = zlo; z <= zhi; z++) {
    vell_bitmap* b = m->layers[z];
    // Cut to the layer's clip rectangle and, whatever that holds, to the layer itself.
    const int64_t xlo = std::max<int64_t>({std::min(x0, x1), b->clip_x0, 0});
    const int64_t xhi = std::min<int64_t>({std::max(x0, x1), int64_t(b->clip_x1) - 1, int64_t(b->width) - 1});
    const int64_t ylo = std::max<int64_t>({std::min(y0, y1), b->clip_y0, 0});
    const int64_t yhi = std::min<int64_t>({std::max(y0, y1), int64_t(b->clip_y1) - 1, int64_t(b->height) - 1});
    if (b->depth != 8 || xlo > xhi) continue;
    for (int64_t y = ylo; y <= yhi; y++) std::memset(b->rows[y] + xlo, uint8_t(value), size_t(xhi - xlo + 1));
  }
}

// Steps along the longest axis in 16.16 fixed point, with n that axis's length and at least 1,
// drawing steps 0 to n-1. Each axis's increment is truncated toward zero: (0,0,0) to (3,1,0) gives
// n 3, steps 65536 and 21845, and voxels at x 0, 1, 2 with y 0.
void vell_line3d(vell_voxmap* m, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                 int32_t value) {
  if (!m) return;
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0, dz = int64_t(z1) - z0;
  const int64_t n = std::max<int64_t>({dx < 0 ? -dx : dx, dy < 0 ? -dy : dy, dz < 0 ? -dz : dz, 1});
  const int64_t sx = int64_t(x0) * 65536, sy = int64_t(y0) * 65536, sz = int64_t(z0) * 65536;
  const int64_t stx = dx * 65536 / n, sty = dy * 65536 / n, stz = dz * 65536 / n;
  int64_t first = 0, last = n - 1;
  keep_steps_inside(sx, stx, m->x0, m->x1, first, last);
  keep_steps_inside(sy, sty, m->y0, m->y1, first, last);
  keep_steps_inside(sz, stz, m->z0, m->z1, first, last);
  // The three narrowings leave only steps inside the clip box, and each voxel is still tested
  // before the write.
  for (int64_t k = first; k <= last; k++) {
    const int64_t x = floor_div(sx + k * stx, 65536), y = floor_div(sy + k * sty, 65536),
                  z = floor_div(sz + k * stz, 65536);
    if (inside_clip(m, x, y, z)) m->voxels[z * m->size_x * m->size_y + y * m->size_x + x] = uint8_t(value);
  }
}

// Draws four edges on each z face, then the four verticals; corners are written more than once,
// always with the same value.
void vell_box(vell_voxmap* m, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, int32_t value) {
  if (!m) return;
  for (int32_t z : {z0, z1}) {
    vell_line3d(m, x0, y0, z, x1, y0, z, value);
    vell_line3d(m, x1, y0, z, x1, y1, z, value);
    vell_line3d(m, x1, y1, z, x0, y1, z, value);
    vell_line3d(m, x0, y1, z, x0, y0, z, value);
  }
  vell_line3d(m, x0, y0, z0, x0, y0, z1, value);
  vell_line3d(m, x1, y0, z0, x1, y0, z1, value);
  vell_line3d(m, x1, y1, z0, x1, y1, z1, value);
  vell_line3d(m, x0, y1, z0, x0, y1, z1, value);
}

// Each layer pair is clipped against the target layer's clip rectangle, itself cut to the layer.
// Drawing at x -3 with clip_x0 0 starts 3 columns into the source and is 3 narrower. Only 8- and
// 32-bit targets are drawn.
void vell_draw_voxmap(const vell_voxmap* map, vell_voxmap* target, int32_t x, int32_t y, int32_t z) {
  for_layer_pairs(map, target, z, [&](const vell_bitmap* src, vell_bitmap* dst) {
    int64_t w = std::min(map->size_x, dst->width), h = std::min(map->size_y, dst->height);
    int64_t sx = 0, sy = 0, dx = x, dy = y;
    const int64_t cx0 = std::max(dst->clip_x0, 0), cy0 = std::max(dst->clip_y0, 0);
    const int64_t cx1 = std::min(dst->clip_x1, dst->width), cy1 = std::min(dst->clip_y1, dst->height);
    if (dx < cx0) {
      sx += cx0 - dx;
      w -= cx0 - dx;
      dx = cx0;
    }
    if (dy < cy0) {
      sy += cy0 - dy;
      h -= cy0 - dy;
      dy = cy0;
    }
    w = std::min(w, cx1 - dx);
    h = std::min(h, cy1 - dy);
    if (w < 1 || h < 1) return;
    if (dst->depth == 8)
      vell_draw_sprite8(src, dst, int32_t(sx), int32_t(sy), int32_t(dx), int32_t(dy), int32_t(w), int32_t(h));
    else if (dst->depth == 32)
      vell_draw_sprite32(src, dst, int32_t(sx), int32_t(sy), int32_t(dx), int32_t(dy), int32_t(w), int32_t(h));
  });
}

// The whole layer goes to (x, y) with no clipping here; only the layer pairing limits what is
// copied.
void vell_blit_voxmap(const vell_voxmap* map, vell_voxmap* target, int32_t x, int32_t y, int32_t z) {
  for_layer_pairs(map, target, z, [&](const vell_bitmap* src, vell_bitmap* dst) {
    vell_blit(src, dst, 0, 0, x, y, src->width, src->height);
  });
}

// Draws nothing and returns the count of 16.16 slice steps through the depth: slices 4 give step
// 16384, and size_z 10 then gives (655360 + 16383) / 16384 = 40. More than 65536 slices make the
// step 0, and the result is 0.
int32_t vell_draw_voxmap_matrix(const vell_voxmap* map, vell_bitmap*, const float*, int32_t, int32_t,
                                int32_t slices) {
  if (!map || slices <= 0) return 0;
  const int64_t step = 0x10000 / slices;
  if (step <= 0) return 0;
  // The steps of a counter from 0 by `step` while below size_z: counted, not walked.
  const int64_t steps = (int64_t(map->size_z) * 0x10000 + step - 1) / step;
  return vell_clamp_int32(steps);
}
