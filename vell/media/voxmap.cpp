// Voxel map records: the voxel block and its bitmap layers, created and destroyed together.
#include "vell/media/voxmap.h"

#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"

int64_t vell_voxmap_bytes(int64_t x, int64_t y, int64_t z) {
  if (x < 1 || y < 1 || z < 1 || x > VELL_MAX_BLOCK || y > VELL_MAX_BLOCK || z > VELL_MAX_BLOCK) return -1;
  int64_t layer = x * y;
  if (layer > VELL_MAX_BLOCK) return -1;
  int64_t all = layer * z;
  return all > VELL_MAX_BLOCK ? -1 : all;
}

namespace {

void free_map(vell_voxmap* m) {
  vell_free(m->layers);
  vell_free(m->voxels);
  vell_free(m);
}

}  // namespace

vell_voxmap* vell_create_voxmap(int32_t x, int32_t y, int32_t z) {
  int64_t bytes = vell_voxmap_bytes(x, y, z);
  if (bytes < 0) return nullptr;
  // The layer table, the layer records and their row tables share one block: a map of many thin
  // layers costs one allocation, and one that cannot be had fails here.
  int64_t table = int64_t(z) * int64_t(sizeof(vell_bitmap*) + sizeof(vell_bitmap)) +
                  int64_t(z) * y * int64_t(sizeof(uint8_t*));
  if (table > VELL_MAX_BLOCK) return nullptr;
  auto* m = static_cast<vell_voxmap*>(vell_calloc(int32_t(sizeof(vell_voxmap))));
  if (!m) return nullptr;
  m->size_x = x;
  m->size_y = y;
  m->size_z = z;
  m->voxels = static_cast<uint8_t*>(vell_calloc(int32_t(bytes)));
  m->layers = static_cast<vell_bitmap**>(vell_calloc(int32_t(table)));
  if (!m->voxels || !m->layers) {
    free_map(m);
    return nullptr;
  }
  auto* records = reinterpret_cast<vell_bitmap*>(m->layers + z);
  auto* rows = reinterpret_cast<uint8_t**>(records + z);
  for (int32_t k = 0; k < z; k++) {
    vell_bitmap* b = &records[k];
    uint8_t* slice = m->voxels + int64_t(k) * x * y;
    b->width = x;
    b->height = y;
    b->depth = 8;
    b->pixels = slice;
    b->rows = rows + int64_t(k) * y;
    for (int32_t r = 0; r < y; r++) b->rows[r] = slice + int64_t(r) * x;
    b->clip_x1 = x;
    b->clip_y1 = y;
    m->layers[k] = b;
  }
  m->x1 = x;
  m->y1 = y;
  m->z1 = z;
  vell_items_created++;
  return m;
}

int vell_destroy_voxmap(vell_voxmap* m) {
  if (!m) return 0;
  free_map(m);
  vell_items_created--;
  return 0;
}
