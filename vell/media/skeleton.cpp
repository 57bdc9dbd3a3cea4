// The vector and matrix kit, and the skeleton: rest-pose bone data, bone matrices from a bone data
// block, every vertex's place in its bones' frames, and skinning.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "vell/media/model.h"
#include "vell/core/mem.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

int32_t bones_of(const vell_model* m) {
  return m->bone_count < 0 ? 0 : m->bone_count > m->polygon_count ? m->polygon_count : m->bone_count;
}

// The parent and order arrays are made for the bone count of their time; a bone added or deleted
// since makes them another size, so they are made again.
bool hierarchy_ready(vell_model* m, int32_t bones) {
  // Each bone takes 16 bytes of bone data and the root record 16 more, so 3 bones expect 64. A
  // mismatch or a missing array triggers one rebuild; false means even the rebuilt arrays do not
  // fit.
  auto fits = [&] { return m->bone_parents && m->bone_order && m->bone_data_size == 16 * (bones + 1); };
  if (!fits()) vmodel_calculate_bone_parents(m);
  return fits();
}

// A bone's start and end positions; false when its polygon does not name two of the vertices.
bool bone_ends(const vell_model* m, int32_t bone, const float*& start, const float*& end) {
  const vell_poly& p = m->polygons[bone];
  if (p.count < 2) return false;
  const int32_t a = p.vertices[0], b = p.vertices[1];
  if (a < 0 || b < 0 || a >= m->vertex_count || b >= m->vertex_count) return false;
  start = &m->vertices[3 * int64_t(a)];
  end = &m->vertices[3 * int64_t(b)];
  return true;
}

// The root record's fourth float slot holds a bone index stored as raw int bits by
// vmodel_calculate_bone_vertices, so it is read back by memcpy rather than converted.
int32_t root_bone_word(const float* record) {
  int32_t r;
  std::memcpy(&r, record + 3, 4);
  return r;
}

}  // namespace

// Zero length, and NaN too since the test is written as not-greater, turns the vector into (0, 1,
// 0) instead of dividing by zero.
void vell_normalize(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 0.0f)) {
    v[0] = v[2] = 0.0f;
    v[1] = 1.0f;
    return;
  }
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

// Results go to temporaries first, so out may be the same array as a or b.
void vell_cross_product(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// A matrix is twelve floats: three rows of three, then the translation in 9..11. out[k] is row k
// dotted with v, plus translation k; out may alias v.
void vell_apply_matrix(const float* m, const float* v, float* out) {
  float r[3];
  for (int k = 0; k < 3; k++) r[k] = m[3 * k] * v[0] + m[3 * k + 1] * v[1] + m[3 * k + 2] * v[2] + m[9 + k];
  std::memcpy(out, r, sizeof r);
}

// Row k of the result is row k of b times a, with a's translation carried through b. Applying out
// therefore equals applying a first and then b; out may alias either input.
void vell_matrix_mul(const float* a, const float* b, float* out) {
  float r[12];
  for (int k = 0; k < 3; k++) {
    for (int c = 0; c < 3; c++) r[3 * k + c] = b[3 * k] * a[c] + b[3 * k + 1] * a[3 + c] + b[3 * k + 2] * a[6 + c];
    r[9 + k] = b[3 * k] * a[9] + b[3 * k + 1] * a[10] + b[3 * k + 2] * a[11] + b[9 + k];
  }
  std::memcpy(out, r, sizeof r);
}

// Undoes vell_apply_matrix for matrices whose 3x3 part is a rotation times one scale s, as the
// bone matrices are: the transpose divided by s², with s² read from the first column. Scale 2,
// translation (1,0,0) and v (5,0,0) give d (4,0,0), s² 4 and x = 0.25·2·4 = 2.
void vell_apply_matrix_inverse(const float* m, const float* v, float* out) {
  const float d0 = v[0] - m[9], d1 = v[1] - m[10], d2 = v[2] - m[11];
  const float scale = m[0] * m[0] + m[3] * m[3] + m[6] * m[6];
  // A zero-length bone's matrix is all zero: every point lies at its origin.
  if (!(scale > 0.0f)) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  const float s = 1.0f / scale;
  const float x = s * (m[0] * d0 + m[3] * d1 + m[6] * d2);
  const float y = s * (m[1] * d0 + m[4] * d1 + m[7] * d2);
  const float z = s * (m[2] * d0 + m[5] * d1 + m[8] * d2);
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void vell_get_identity_matrix(float* m) {
  for (int k = 0; k < 12; k++) m[k] = 0.0f;
  m[0] = m[4] = m[8] = 1.0f;
}

// Each column c of the rotation is multiplied by scale[c], so scaling acts before the rotation;
// the translation goes in unscaled.
void vell_get_transformation_matrix(float* out, const float* scale, const float* angles, const float* translation) {
  const float sa = std::sin(angles[0]), ca = std::cos(angles[0]);
  const float sb = std::sin(angles[1]), cb = std::cos(angles[1]);
  const float sc = std::sin(angles[2]), cc = std::cos(angles[2]);
  const float sx = scale[0], sy = scale[1], sz = scale[2];
  const float m[12] = {
      cb * cc * sx, cb * sc * sy, -sb * sz,
      (sa * sb * cc - ca * sc) * sx, (sa * sb * sc + ca * cc) * sy, sa * cb * sz,
      (ca * sb * cc + sa * sc) * sx, (ca * sb * sc - sa * cc) * sy, ca * cb * sz,
      translation[0], translation[1], translation[2]};
  std::memcpy(out, m, sizeof m);
}

// The axis array is normalized in place, so the caller's vector changes, and a zero axis becomes
// (0, 1, 0). The result has no translation.
void vell_get_vector_rotation_matrix(float* out, float* axis, float angle) {
  vell_normalize(axis);
  const float x = axis[0], y = axis[1], z = axis[2];
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  const float m[12] = {
      t * x * x + c, t * x * y + s * z, t * x * z - s * y,
      t * x * y - s * z, t * y * y + c, t * y * z + s * x,
      t * x * z + s * y, t * y * z - s * x, t * z * z + c,
      0.0f, 0.0f, 0.0f};
  std::memcpy(out, m, sizeof m);
}

// Each bone's entry in a bone data block is four floats, so bone 3 starts at float 12; the model
// is not consulted.
int32_t vmodel_get_bone_dat_index(const vell_model*, int32_t bone) { return bone * 4; }

// Builds the rest-pose block: for each bone yaw, pitch, roll 0 and length, then a root record of
// start position and root bone index, bones·4 + 4 floats in all. Given out, it copies the block
// there and stops. Otherwise it turns the block into matrices and stores each vertex in both its
// bones' frames, so evaluating with unchanged matrices gives back the rest positions. With no
// bones, the bone-vertex records are freed instead.
void vmodel_calculate_bone_vertices(vell_model* m, float* out) {
  if (!m) return;
  const int32_t bones = bones_of(m);
  if (bones == 0) {
    vell_free(m->bone_vertices);
    m->bone_vertices = nullptr;
    return;
  }
  // The records first (the vertex capacity's worth, which covers the count).
  if (vmodel_max_vertices(m, m->vertex_count) != 0 || !m->bone_vertices) return;
  if (!hierarchy_ready(m, bones)) return;
  std::vector<float> data(size_t(bones) * 4 + 4, 0.0f);
  float* root = &data[size_t(bones) * 4];
  for (int32_t b = 0; b < bones; b++) {
    const float *start = nullptr, *end = nullptr;
    float* entry = &data[size_t(b) * 4];
    if (!bone_ends(m, b, start, end)) continue;  // (0, 0, 0, 0): a bone of length 0
    float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    vell_normalize(d);
    // Yaw and pitch are chosen so that (cos yaw·cos pitch, sin pitch, sin yaw·cos pitch), the
    // direction vmodel_calculate_matrices rebuilds, equals d.
    float yaw = std::atan2(d[2], d[0]);
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    float pitch = h != 0.0f ? std::atan(d[1] / h) : (d[1] >= 0.0f ? kHalfPi : -kHalfPi);
    // For d (0, 0, -1), yaw -π/2 and pitch 0 become yaw π/2 and pitch π, and the rebuilt direction
    // is still (0, 0, -1).
    if (d[2] < 0.0f) {
      // The same direction seen from the yaw turned half a turn.
      yaw += 2 * kHalfPi;
      const float over = 2 * (kHalfPi - std::fabs(pitch));
      pitch = d[1] >= 0.0f ? pitch + over : pitch - over;
    }
    entry[0] = yaw;
    entry[1] = pitch;
    entry[2] = 0.0f;
    entry[3] = len;
    // Every root overwrites this record, so with several roots the last one's start is used.
    if (m->bone_parents[b] < 0) {
      std::memcpy(root, start, 12);
      std::memcpy(root + 3, &b, 4);
    }
  }
  if (out) {
    std::memcpy(out, data.data(), data.size() * sizeof(float));
    return;
  }
  vmodel_calculate_matrices(m, data.data());
  // When the matrix store could not grow, there are fewer matrices than bones, and the vertex
  // records are then left as they were.
  if (m->bone_matrix_count < bones) return;
  for (int32_t v = 0; v < m->vertex_count; v++) {
    vell_bone_vertex* bv = &m->bone_vertices[v];
    const float* at = &m->vertices[3 * int64_t(v)];
    if (bv->bone_a < bones) vell_apply_matrix_inverse(&m->bone_matrices[12 * size_t(bv->bone_a)], at, bv->pos_a);
    if (bv->bone_b < bones) vell_apply_matrix_inverse(&m->bone_matrices[12 * size_t(bv->bone_b)], at, bv->pos_b);
  }
}

// Each bone's first column is the yaw-pitch direction times the length; the other two are
// perpendicular unit axes turned by the roll, scaled by the same length. A bone's end is therefore
// its translation plus its first column.
void vmodel_calculate_matrices(vell_model* m, const float* bone_data) {
  if (!m || !bone_data) return;
  const int32_t bones = bones_of(m);
  if (bones == 0 || !hierarchy_ready(m, bones)) return;
  std::vector<float> mats(size_t(bones) * 12, 0.0f);
  for (int32_t b = 0; b < bones; b++) {
    const float* e = &bone_data[size_t(b) * 4];
    const float sp = std::sin(e[0]), cp = std::cos(e[0]), sq = std::sin(e[1]), cq = std::cos(e[1]);
    const float sr = std::sin(e[2]), cr = std::cos(e[2]), s = e[3];
    const float u[3] = {cp * cq, sq, sp * cq};
    const float v[3] = {-cp * sq * sr - sp * cr, cq * sr, -sp * sq * sr + cp * cr};
    float w[3];
    vell_cross_product(u, v, w);
    float* x = &mats[size_t(b) * 12];
    for (int k = 0; k < 3; k++) {
      x[3 * k] = s * u[k];
      x[3 * k + 1] = s * v[k];
      x[3 * k + 2] = s * w[k];
    }
  }
  // Roots, and bones the order never placed (a cycle), start at the origin; the others at their
  // parent's end, parents first.
  for (int32_t j = 0; j < bones; j++) {
    const int32_t b = m->bone_order[j];
    if (b < 0 || b >= bones) continue;
    const int32_t parent = m->bone_parents[b];
    if (parent < 0 || parent >= bones) continue;
    const float* pm = &mats[size_t(parent) * 12];
    float* x = &mats[size_t(b) * 12];
    for (int k = 0; k < 3; k++) x[9 + k] = pm[9 + k] + pm[3 * k];
  }
  const float* root = &bone_data[size_t(bones) * 4];
  // A negative word -b aims the root position at the end of bone b instead of its start. Every
  // bone gets the same shift: a placed start of (0,0,0) with root position (1,2,3) moves the whole
  // skeleton by (1,2,3). An index at or above the bone count skips the shift.
  const int64_t r = root_bone_word(root);
  const int64_t which = r < 0 ? -r : r;
  if (which < bones) {
    const float* rm = &mats[size_t(which) * 12];
    float shift[3];
    for (int k = 0; k < 3; k++) shift[k] = root[k] - (rm[9 + k] + (r < 0 ? rm[3 * k] : 0.0f));
    for (int32_t b = 0; b < bones; b++)
      for (int k = 0; k < 3; k++) mats[size_t(b) * 12 + 9 + size_t(k)] += shift[k];
  }
  // Storage is reallocated only when the bone count changes; 48 bytes is one 12-float matrix.
  if (m->bone_matrix_count != bones) {
    auto* grown = static_cast<float*>(vell_realloc(m->bone_matrices, bones * 48));
    if (!grown) return;  // the old matrices stay, with their count
    m->bone_matrices = grown;
    m->bone_matrix_count = bones;
  }
  std::memcpy(m->bone_matrices, mats.data(), mats.size() * sizeof(float));
}

// Linear blend: weight 0.25 gives 0.25 of bone a's placement plus 0.75 of bone b's. Vertices
// naming a bone without a matrix are skipped and keep whatever out_vertices held.
void vmodel_evaluate_bone_vertices(const vell_model* m, float* out_vertices) {
  if (!m || !out_vertices || !m->bone_vertices || !m->bone_matrices) return;
  const int32_t bones = bones_of(m) < m->bone_matrix_count ? bones_of(m) : m->bone_matrix_count;
  for (int32_t v = 0; v < m->vertex_count; v++) {
    const vell_bone_vertex* bv = &m->bone_vertices[v];
    if (bv->bone_a >= bones || bv->bone_b >= bones) continue;
    float a[3], b[3];
    vell_apply_matrix(&m->bone_matrices[12 * size_t(bv->bone_a)], bv->pos_a, a);
    vell_apply_matrix(&m->bone_matrices[12 * size_t(bv->bone_b)], bv->pos_b, b);
    const float w = bv->weight;
    for (int k = 0; k < 3; k++) out_vertices[3 * int64_t(v) + k] = w * a[k] + (1.0f - w) * b[k];
  }
}
