// Model editing: standalone polygons and their copies, adding and deleting vertices and polygons
// (bones kept in front), clearing, and vertex normals.
#include <cmath>
#include <cstring>

#include "vell/media/model.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"

namespace {

// Moves a polygon record; inline data must then be reached through its new place.
void move_poly(vell_poly* dst, const vell_poly* src) {
  // The raw copy also copies pointers that aim into src's own inline arrays; those two are
  // re-aimed at dst's, while heap arrays keep a single owner that moves with the record.
  std::memcpy(dst, src, sizeof *dst);
  if (dst->vertices == src->inline_vertices) dst->vertices = dst->inline_vertices;
  if (dst->uv == src->inline_uv) dst->uv = dst->inline_uv;
}

// Bones sit in front of the polygons; a count the polygons cannot hold is cut to them.
int32_t bones_of(const vell_model* m) {
  // Negative counts give 0 and counts above polygon_count give polygon_count, so loops over the
  // bones never index past the polygon array.
  return m->bone_count < 0 ? 0 : m->bone_count > m->polygon_count ? m->polygon_count : m->bone_count;
}

}  // namespace

// Each successful create adds one to vell_items_created, and vell_destroy_vpoly takes it away;
// when the vertex count cannot be set, the record is freed and null returned without counting it.
vell_poly* vell_create_poly(int32_t n) {
  auto* p = static_cast<vell_poly*>(vell_malloc_(int32_t(sizeof(vell_poly))));
  if (!p) return nullptr;
  vpoly_init(p);
  if (vpoly_set_num_vertices(p, n) != 0) {
    vell_free(p);
    return nullptr;
  }
  vell_items_created++;
  return p;
}

void vell_destroy_vpoly(vell_poly* p) {
  if (!p) return;
  vpoly_free_arrays(p);
  vell_free(p);
  vell_items_created--;
}

// Returns -1 for a null or identical pair, a negative count or a failed allocation. In each case
// dest is untouched, because its arrays are freed only after every step that can fail. With
// shallow set and more than four vertices, dest shares src's heap arrays instead of copying them.
int vpoly_copy(vell_poly* dest, vell_poly* src, int32_t shallow) {
  if (!dest || !src || dest == src || src->count < 0) return -1;
  const int32_t n = src->count;
  int32_t* vertices = dest->inline_vertices;
  float* uv = dest->inline_uv;
  int32_t capacity = 4;
  bool borrowed = false;
  if (n > 4 && shallow) {
    vertices = src->vertices;
    uv = src->uv;
    capacity = src->capacity;
    borrowed = true;
  } else if (n > 4) {
    // Rounded up to an even capacity: 5 vertices give 6, and 6 stay 6. uv takes 8 bytes a vertex,
    // two floats.
    capacity = (n + 1) & ~1;
    vertices = static_cast<int32_t*>(vell_malloc_(capacity * 4));
    uv = static_cast<float*>(vell_malloc_(capacity * 8));
    if (!vertices || !uv) {
      vell_free(vertices);
      vell_free(uv);
      return -1;
    }
    std::memset(vertices, 0, size_t(capacity) * 4);
    std::memset(uv, 0, size_t(capacity) * 8);
  }
  // src's data first: the inline arrays of dest are about to be overwritten.
  int32_t inline_v[4] = {};
  float inline_uv[8] = {};
  if (n <= 4) {
    std::memcpy(inline_v, src->vertices, size_t(n) * 4);
    std::memcpy(inline_uv, src->uv, size_t(n) * 8);
  } else if (!borrowed) {
    std::memcpy(vertices, src->vertices, size_t(n) * 4);
    std::memcpy(uv, src->uv, size_t(n) * 8);
  }
  vpoly_free_arrays(dest);
  if (n <= 4) {
    std::memcpy(dest->inline_vertices, inline_v, sizeof inline_v);
    std::memcpy(dest->inline_uv, inline_uv, sizeof inline_uv);
  }
  dest->vertices = vertices;
  dest->uv = uv;
  dest->capacity = int16_t(capacity);
  dest->borrowed = borrowed ? 1 : 0;
  dest->count = int16_t(n);
  std::memcpy(dest->normal, src->normal, sizeof dest->normal);
  dest->words[0] = src->words[0];
  dest->words[1] = src->words[1];
  return 0;
}

int32_t vmodel_new_vertex(vell_model* m, float x, float y, float z) {
  // Returns the new vertex's index, which is the old count; INT32_MAX is refused so the count + 1
  // below cannot overflow.
  if (!m || m->vertex_count == INT32_MAX) return -1;
  if (vmodel_max_vertices(m, m->vertex_count + 1) != 0) return -1;
  const int32_t i = m->vertex_count++;
  float* v = &m->vertices[3 * int64_t(i)];
  v[0] = x;
  v[1] = y;
  v[2] = z;
  float* n = &m->vertex_normals[3 * int64_t(i)];
  n[0] = n[1] = n[2] = 0.0f;
  if (m->bone_vertices) {
    // A slot freed by a deleted vertex keeps its old record.
    vell_bone_vertex* b = &m->bone_vertices[i];
    std::memset(b, 0, sizeof *b);
    // A fresh record gives the vertex wholly to bone 0 (weight 1, bone_a 0) at zeroed frame
    // positions.
    b->weight = 1.0f;
  }
  return i;
}

// Two-vertex polygons count as bones and go right after the existing bones. With 3 bones among 5
// polygons, polygon 3 moves to slot 5, the new bone takes slot 3, and the counts become 4 and 6.
// Adding a bone can therefore change one ordinary polygon's index; the returned value is the new
// polygon's slot.
int32_t vmodel_new_polygon(vell_model* m, int32_t n) {
  if (!m || n < 0 || n > 32766 || m->polygon_count == INT32_MAX) return -1;
  // Everything that can fail comes first, so a failure changes nothing.
  vell_poly made;
  vpoly_init(&made);
  if (vpoly_set_num_vertices(&made, n) != 0) return -1;
  if (vmodel_max_polygons(m, m->polygon_count + 1) != 0) {
    vpoly_free_arrays(&made);
    return -1;
  }
  const bool bone = n == 2;
  if (bone) {
    const int32_t keep = m->bone_count;
    if (m->bone_count < 1) m->bone_count = 1;  // so the bone-vertex records get made
    if (vmodel_max_vertices(m, m->vertex_count) != 0) {
      m->bone_count = keep;
      return -1;
    }
    m->bone_count = keep;
  }
  int32_t slot = m->polygon_count;
  if (bone) {
    slot = bones_of(m);
    // Slot polygon_count is free because vmodel_max_polygons made room for one more above.
    if (slot < m->polygon_count) move_poly(&m->polygons[m->polygon_count], &m->polygons[slot]);
    m->bone_count = slot + 1;
  }
  move_poly(&m->polygons[slot], &made);
  m->polygon_count++;
  return slot;
}

int32_t vmodel_new_quad(vell_model* m, int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t i = vmodel_new_polygon(m, 4);
  if (i < 0) return -1;
  const int32_t corners[4] = {a, b, c, d};
  std::memcpy(m->polygons[i].vertices, corners, sizeof corners);
  return i;
}

int32_t vmodel_new_triangle(vell_model* m, int32_t a, int32_t b, int32_t c) {
  const int32_t i = vmodel_new_polygon(m, 3);
  if (i < 0) return -1;
  const int32_t corners[3] = {a, b, c};
  std::memcpy(m->polygons[i].vertices, corners, sizeof corners);
  return i;
}

// Out-of-range indices are ignored. Deleting a bone pulls the last bone into its slot, then the
// last polygon into the last bone's old slot. With 3 bones among 6 polygons, deleting 1 moves 2 to
// 1 and 5 to 2, leaving 2 bones and 5 polygons. Indices held for moved polygons are stale
// afterwards.
void vmodel_delete_polygon(vell_model* m, int32_t i) {
  if (!m || i < 0 || i >= m->polygon_count) return;
  vpoly_free_arrays(&m->polygons[i]);
  int32_t freed = i;
  const int32_t bones = bones_of(m);
  if (i < bones) {
    // The last bone fills the gap, keeping the bones in front.
    const int32_t last_bone = bones - 1;
    if (last_bone != i) move_poly(&m->polygons[i], &m->polygons[last_bone]);
    m->bone_count = last_bone;
    freed = last_bone;
  }
  const int32_t last = m->polygon_count - 1;
  if (last != freed) move_poly(&m->polygons[freed], &m->polygons[last]);
  // The vacated slot must not keep a second reference to arrays that moved.
  vpoly_init(&m->polygons[last]);
  m->polygon_count = last;
}

// Swap-remove: the last vertex moves into slot i. Corners that named i become -1 and those naming
// the old last become i, so nothing points past the shrunken count. Callers must handle -1
// corners, as vmodel_calculate_vertex_normals does by skipping them.
void vmodel_delete_vertex(vell_model* m, int32_t i) {
  if (!m || i < 0 || i >= m->vertex_count) return;
  const int32_t last = m->vertex_count - 1;
  if (i != last) {
    std::memcpy(&m->vertices[3 * int64_t(i)], &m->vertices[3 * int64_t(last)], 12);
    std::memcpy(&m->vertex_normals[3 * int64_t(i)], &m->vertex_normals[3 * int64_t(last)], 12);
    if (m->bone_vertices) m->bone_vertices[i] = m->bone_vertices[last];
  }
  for (int32_t p = 0; p < m->polygon_count; p++) {
    vell_poly* poly = &m->polygons[p];
    for (int32_t k = 0; k < poly->count; k++) {
      if (poly->vertices[k] == i) poly->vertices[k] = -1;
      else if (poly->vertices[k] == last) poly->vertices[k] = i;
    }
  }
  m->vertex_count = last;
}

// Polygon arrays are freed and the records reset, but vertex, polygon and bone storage stays
// allocated while the counts drop to zero.
void vmodel_clear(vell_model* m) {
  if (!m) return;
  for (int32_t i = 0; i < m->polygon_count; i++) {
    vpoly_free_arrays(&m->polygons[i]);
    vpoly_init(&m->polygons[i]);
  }
  m->polygon_count = m->vertex_count = m->bone_count = 0;
}

// Face normals are recomputed first. Each vertex then sums, unweighted, the normals of every
// polygon using it, and the sum is scaled to length 1: faces with normals (0,0,1) and (1,0,0) give
// about (0.707, 0, 0.707).
void vmodel_calculate_vertex_normals(vell_model* m) {
  if (!m) return;
  vmodel_calculate_normals(m);
  const int64_t n = int64_t(m->vertex_count) * 3;
  for (int64_t k = 0; k < n; k++) m->vertex_normals[k] = 0.0f;
  for (int32_t p = 0; p < m->polygon_count; p++) {
    const vell_poly* poly = &m->polygons[p];
    for (int32_t k = 0; k < poly->count; k++) {
      const int32_t v = poly->vertices[k];
      if (v < 0 || v >= m->vertex_count) continue;
      for (int c = 0; c < 3; c++) m->vertex_normals[3 * int64_t(v) + c] += poly->normal[c];
    }
  }
  for (int32_t v = 0; v < m->vertex_count; v++) {
    float* s = &m->vertex_normals[3 * int64_t(v)];
    const float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Faces that cancel, and vertices in no polygon, get the up vector (0, 1, 0), the same
    // fallback vell_normalize uses.
    if (!(len >= 0.001f)) {  // NaN too
      s[0] = s[2] = 0.0f;
      s[1] = 1.0f;
    } else {
      s[0] /= len;
      s[1] /= len;
      s[2] /= len;
    }
  }
}
