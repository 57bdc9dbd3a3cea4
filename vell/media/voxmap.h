// Voxel maps: a box of one-byte voxels kept as a stack of 8-bit bitmap layers over one block, so
// every layer draws and blits like a bitmap. The records here; clipping, drawing and copying in
// vell/media/voxmap_draw.cpp.
#pragma once

#include <cstdint>

struct vell_bitmap;

struct vell_voxmap {
  int32_t size_x, size_y, size_z;
  uint8_t* voxels;        // voxel (x, y, z) at z*size_x*size_y + y*size_x + x
  vell_bitmap** layers;   // size_z layers of size_x * size_y, rows into voxels (own no pixels)
  int32_t extra;          // kept with the map in pod files
  int32_t x0, x1, y0, y1, z0, z1;  // clip box, upper ends exclusive
};

// The voxel count for a size, or -1 when a side is below 1 or the block would be too big.
int64_t vell_voxmap_bytes(int64_t size_x, int64_t size_y, int64_t size_z);
vell_voxmap* vell_create_voxmap(int32_t size_x, int32_t size_y, int32_t size_z);
int vell_destroy_voxmap(vell_voxmap* map);

// Every voxel 0. Null is ignored.
void vell_clear_voxmap(vell_voxmap* map);
// Writes inside the clip box only.
void vell_putvoxel(vell_voxmap* map, int32_t x, int32_t y, int32_t z, int32_t value);
// The stored voxel whatever the clip box; 0 outside the map or for null.
int32_t vell_getvoxel(const vell_voxmap* map, int32_t x, int32_t y, int32_t z);
// Clip box cut to the map (upper ends exclusive); layers outside its z range get an empty clip.
void vell_set_voxmap_clip(vell_voxmap* map, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1);
void vell_reset_voxmap_clip(vell_voxmap* map);
// Inclusive corners in any order, cut to the clip box.
void vell_boxfill(vell_voxmap* map, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                  int32_t value);
// A 16.16 digital line of max(|dx|, |dy|, |dz|, 1) voxels from the start; the end is not plotted
// unless rounding reaches it. Only the steps inside the clip box are walked.
void vell_line3d(vell_voxmap* map, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                 int32_t value);
// The twelve edges of the box, each a vell_line3d.
void vell_box(vell_voxmap* map, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
              int32_t value);
// Layer k of map onto layer z + k of target at (x, y): as sprites (voxel 0 transparent) or as
// whole-layer blits (voxel 0 copied).
void vell_draw_voxmap(const vell_voxmap* map, vell_voxmap* target, int32_t x, int32_t y, int32_t z);
void vell_blit_voxmap(const vell_voxmap* map, vell_voxmap* target, int32_t x, int32_t y, int32_t z);
// A projected draw that draws nothing yet: it walks the map's depth in steps of 1/slices of a
// voxel and returns the steps walked (0 when the step is not positive).
int32_t vell_draw_voxmap_matrix(const vell_voxmap* map, vell_bitmap* target, const float* matrix, int32_t x,
                                int32_t y, int32_t slices);
