// Voxel maps: a box of one-byte voxels kept as a stack of 8-bit bitmap layers over one block, so
// every layer draws and blits like a bitmap. The records as pod files create them; the drawing
// operations come with the voxel code proper.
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
