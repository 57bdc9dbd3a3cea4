// 3D model and material records: creation, growth of the vertex and polygon arrays, polygon sizes,
// face normals and the bone hierarchy the pod reader derives after loading a model.
#include "vell/media/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vell/core/vell.h"
#include "vell/core/mem.h"

namespace {

// Growth rule shared by vertices and polygons: one past the capacity grows by a quarter.
int64_t grown_capacity(int32_t capacity, int32_t n) {
  // Growing by exactly one adds a quarter: capacity 8, n 9 gives 11. Any larger jump gives exactly
  // n: capacity 8, n 20 gives 20.
  return n == capacity + 1 ? int64_t(n) * 5 / 4 : int64_t(n);
}

template <typename T>
T* resize_array(T* old, int64_t count) {
  // The byte size is checked in 64 bits, and a zero count asks for 1 byte so vell_realloc never
  // gets a size of 0.
  int64_t bytes = count * int64_t(sizeof(T));
  if (bytes > VELL_MAX_BLOCK) return nullptr;
  return static_cast<T*>(vell_realloc(old, int32_t(bytes > 0 ? bytes : 1)));
}

// A new polygon uses its own inline arrays for 4 vertices, and its normal points along +z.
void init_poly(vell_poly* p) {
  std::memset(p, 0, sizeof *p);
  p->vertices = p->inline_vertices;
  p->uv = p->inline_uv;
  p->capacity = 4;
  p->normal[2] = 1.0f;
}

// Only heap arrays are freed; the polygon returns to its inline storage with capacity 4.
void free_poly_arrays(vell_poly* p) {
  if (p->vertices != p->inline_vertices) vell_free(p->vertices);
  if (p->uv != p->inline_uv) vell_free(p->uv);
  p->vertices = p->inline_vertices;
  p->uv = p->inline_uv;
  p->capacity = 4;
}

// A new bone vertex is zeroed, with a weight of 1.
void new_bone_vertex(vell_bone_vertex* b) {
  std::memset(b, 0, sizeof *b);
  b->weight = 1.0f;
}

// The bone-vertex array follows the vertex capacity while the model has bones.
int sync_bone_vertices(vell_model* m, int32_t old_capacity) {
  // Models without bones keep no bone-vertex array; with no array yet, every slot from 0 counts as
  // new.
  if (m->bone_count <= 0) return 0;
  if (!m->bone_vertices) old_capacity = 0;
  auto* grown = resize_array(m->bone_vertices, m->vertex_capacity);
  if (!grown) {
    vell_assert_failed("Could not allocate bone_vertex");
    return -1;
  }
  for (int32_t i = old_capacity; i < m->vertex_capacity; i++) new_bone_vertex(&grown[i]);
  m->bone_vertices = grown;
  return 0;
}

}  // namespace

// calloc leaves every count, capacity and array empty.
vell_model* vell_create_model() {
  auto* m = static_cast<vell_model*>(vell_calloc(int32_t(sizeof(vell_model))));
  if (m) vell_items_created++;
  return m;
}

void vell_destroy_model(vell_model* m) {
  if (!m) return;
  // Heap arrays of each counted polygon are freed before the polygon array itself.
  for (int32_t i = 0; i < m->polygon_count; i++) free_poly_arrays(&m->polygons[i]);
  vell_free(m->vertices);
  vell_free(m->vertex_normals);
  vell_free(m->polygons);
  vell_free(m->bone_vertices);
  vell_free(m->bone_matrices);
  vell_free(m->bone_parents);
  vell_free(m->bone_order);
  vell_free(m);
  vell_items_created--;
}

int vmodel_max_vertices(vell_model* m, int32_t n) {
  if (!m || n < 0) return -1;
  int32_t old_capacity = m->vertex_capacity;
  // Only growth reallocates; vertex_count is not touched here.
  if (n > m->vertex_capacity) {
    int64_t cap = grown_capacity(m->vertex_capacity, n);
    float* v = resize_array(m->vertices, cap * 3);
    if (!v) {
      vell_assert_failed("Could not allocate vertex");
      return -1;
    }
    m->vertices = v;
    float* normals = resize_array(m->vertex_normals, cap * 3);
    if (!normals) {
      vell_assert_failed("Could not allocate vertex");
      return -1;
    }
    m->vertex_normals = normals;
    // Zeroes the new floats of both arrays: old capacity 8, new 11 clears floats 24 to 32.
    for (int64_t i = int64_t(old_capacity) * 3; i < cap * 3; i++) v[i] = normals[i] = 0.0f;
    m->vertex_capacity = int32_t(cap);
  }
  // Bone vertices are resized also when the capacity is unchanged but the array is missing, as
  // when bones were set after the vertices.
  if (m->bone_count > 0 && (!m->bone_vertices || m->vertex_capacity != old_capacity))
    return sync_bone_vertices(m, old_capacity);
  return 0;
}

int vmodel_max_polygons(vell_model* m, int32_t n) {
  if (!m || n < 0) return -1;
  // Only growth reallocates, so a smaller n leaves every polygon in place.
  if (n <= m->polygon_capacity) return 0;
  int64_t cap = grown_capacity(m->polygon_capacity, n);
  auto* p = resize_array(m->polygons, cap);
  if (!p) {
    vell_assert_failed("Could not allocate poly");
    return -1;
  }
  // Polygons that keep their data inline point into their own record, which just moved.
  for (int32_t i = 0; i < m->polygon_capacity; i++) {
    if (p[i].capacity <= 4) {
      p[i].vertices = p[i].inline_vertices;
      p[i].uv = p[i].inline_uv;
    }
  }
  // Records from the old capacity up get fresh inline storage.
  for (int64_t i = m->polygon_capacity; i < cap; i++) init_poly(&p[i]);
  m->polygons = p;
  m->polygon_capacity = int32_t(cap);
  return 0;
}

int vpoly_set_num_vertices(vell_poly* p, int32_t n) {
  // 32766 keeps the even-rounded capacity within int16_t.
  if (!p || n < 0 || n > 32766) return -1;
  // Capacity stays even: n 5 asks for 6.
  int32_t even = (n + 1) & ~1;
  int32_t have = p->capacity > 4 ? p->capacity : 4;
  if (even > have) {
    // Both arrays are allocated before anything is freed, and the old entries are copied from
    // inline or heap storage alike.
    auto* v = static_cast<int32_t*>(vell_malloc_(even * 4));
    auto* uv = static_cast<float*>(vell_malloc_(even * 8));
    if (!v || !uv) {
      vell_free(v);
      vell_free(uv);
      return -1;
    }
    std::memcpy(v, p->vertices, size_t(p->capacity) * 4);
    std::memcpy(uv, p->uv, size_t(p->capacity) * 8);
    for (int32_t i = p->capacity; i < even; i++) {
      v[i] = 0;
      uv[2 * i] = uv[2 * i + 1] = 0.0f;
    }
    if (p->vertices != p->inline_vertices) vell_free(p->vertices);
    if (p->uv != p->inline_uv) vell_free(p->uv);
    p->vertices = v;
    p->uv = uv;
    p->capacity = int16_t(even);
  }
  // Entries from the old count up to n are zeroed, so data left by an earlier shrink does not
  // reappear.
  for (int32_t i = p->count; i < n && i < p->capacity; i++) {
    p->vertices[i] = 0;
    p->uv[2 * i] = p->uv[2 * i + 1] = 0.0f;
  }
  p->count = int16_t(n);
  return 0;
}

void vmodel_calculate_normals(vell_model* m) {
  if (!m) return;
  for (int32_t i = 0; i < m->polygon_count; i++) {
    vell_poly* p = &m->polygons[i];
    float n[3] = {0.0f, 1.0f, 0.0f};
    // Three vertex indices inside vertex_count are needed; otherwise the normal stays (0, 1, 0).
    bool usable = p->count > 2;
    for (int k = 0; usable && k < 3; k++)
      usable = p->vertices[k] >= 0 && p->vertices[k] < m->vertex_count;
    if (usable) {
      const float* p1 = &m->vertices[3 * p->vertices[0]];
      const float* p2 = &m->vertices[3 * p->vertices[1]];
      const float* p3 = &m->vertices[3 * p->vertices[2]];
      float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
      // b runs from p3 to p2, so c is (p2 - p1) × (p2 - p3); a degenerate triangle gives length 0
      // and keeps the default normal.
      float b[3] = {p2[0] - p3[0], p2[1] - p3[1], p2[2] - p3[2]};
      float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
      if (len > 0.0f) {
        n[0] = c[0] / len;
        n[1] = c[1] / len;
        n[2] = c[2] / len;
      }
    }
    std::memcpy(p->normal, n, sizeof n);
  }
}

void vmodel_calculate_bone_parents(vell_model* m) {
  if (!m) return;
  int32_t bones = m->bone_count;
  // Bone i is polygon i: its first vertex is where it starts and its second where it ends, so
  // there are at most polygon_count bones.
  if (bones > m->polygon_count) bones = m->polygon_count;
  // 16 bytes per bone plus one more block: 3 bones give 64.
  m->bone_data_size = 16 * (bones + 1);
  vell_free(m->bone_parents);
  vell_free(m->bone_order);
  m->bone_parents = m->bone_order = nullptr;
  if (bones <= 0) return;
  m->bone_parents = static_cast<int32_t*>(vell_malloc_(bones * 4));
  m->bone_order = static_cast<int32_t*>(vell_malloc_(bones * 4));
  // If either allocation fails, both arrays are left null.
  if (!m->bone_parents || !m->bone_order) {
    vell_free(m->bone_parents);
    vell_free(m->bone_order);
    m->bone_parents = m->bone_order = nullptr;
    return;
  }
  auto vertex = [&](int32_t bone, int k) {
    const vell_poly& p = m->polygons[bone];
    return p.count > k ? p.vertices[k] : -1;
  };
  // A bone's parent is the last bone that ends where it starts.
  std::vector<int32_t> last_ending(size_t(m->vertex_count > 0 ? m->vertex_count : 0), -1);
  // Later bones overwrite earlier ones: if bones 0 and 2 both end at vertex 5, a bone starting at
  // 5 gets parent 2.
  for (int32_t j = 0; j < bones; j++) {
    int32_t end = vertex(j, 1);
    if (end >= 0 && end < m->vertex_count) last_ending[size_t(end)] = j;
  }
  for (int32_t i = 0; i < bones; i++) {
    int32_t start = vertex(i, 0);
    // A missing or out-of-range start vertex gives no parent, -1.
    m->bone_parents[i] = start >= 0 && start < m->vertex_count ? last_ending[size_t(start)] : -1;
  }
  // Parents before children, as repeated sweeps in index order place them: a bone lands in its
  // parent's sweep when it comes after the parent, else in the next one. Bones in a cycle are
  // never placed, and the order's tail is -1.
  std::vector<std::vector<int32_t>> children(static_cast<size_t>(bones));
  std::vector<int32_t> sweep(size_t(bones), -1), queue;
  // Roots are in sweep 0 and start the breadth-first walk down the children lists.
  for (int32_t i = 0; i < bones; i++) {
    if (m->bone_parents[i] < 0) {
      sweep[size_t(i)] = 0;
      queue.push_back(i);
    } else {
      children[size_t(m->bone_parents[i])].push_back(i);
    }
  }
  for (size_t q = 0; q < queue.size(); q++) {
    int32_t b = queue[q];
    for (int32_t c : children[size_t(b)]) {
      // A child with a higher index than its parent shares the parent's sweep; a lower one goes to
      // the next: root 3 with child 1 puts bone 1 in sweep 1.
      sweep[size_t(c)] = sweep[size_t(b)] + (b > c ? 1 : 0);
      queue.push_back(c);
    }
  }
  std::vector<int32_t> order;
  for (int32_t i = 0; i < bones; i++)
    if (sweep[size_t(i)] >= 0) order.push_back(i);
  // The stable sort keeps index order within a sweep.
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return sweep[size_t(a)] < sweep[size_t(b)]; });
  for (int32_t i = 0; i < bones; i++) m->bone_order[i] = size_t(i) < order.size() ? order[size_t(i)] : -1;
}

void vmodel_decorate(vell_model* m) {
  // Face normals first, then the bone hierarchy; neither reads the other's results.
  vmodel_calculate_normals(m);
  vmodel_calculate_bone_parents(m);
}

vell_material* vell_create_material() {
  auto* mat = static_cast<vell_material*>(vell_calloc(int32_t(sizeof(vell_material))));
  if (!mat) return nullptr;
  // Only these two words get non-zero defaults; the rest of the material is zero.
  mat->words[8] = 0xFF336699;
  mat->words[9] = 0xFF606060;
  vell_items_created++;
  return mat;
}

void vell_destroy_material(vell_material* mat) {
  if (!mat) return;
  vell_free(mat);
  vell_items_created--;
}
