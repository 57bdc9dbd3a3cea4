// 3D models: the vector kit by hand, growth and editing of vertices and polygons, polygon copies,
// normals, and the skeleton from rest pose to skinned vertices.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "test_support.h"
#include "vell/media/model.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expect_vec(const float* got, float x, float y, float z, const char* what) {
  EXPECT_NEAR(got[0], x, 1e-5f) << what;
  EXPECT_NEAR(got[1], y, 1e-5f) << what;
  EXPECT_NEAR(got[2], z, 1e-5f) << what;
}

struct model_ptr {
  vell_model* m = vell_create_model();
  ~model_ptr() { vell_destroy_model(m); }
};

// The chain (0,0,0) -> (1,0,0) -> (1,1,0) as two bones sharing the middle vertex, each vertex
// wholly on one bone: vertex 0 and 1 on bone 0, vertex 2 on bone 1.
void make_chain(vell_model* m) {
  vmodel_new_vertex(m, 0, 0, 0);
  vmodel_new_vertex(m, 1, 0, 0);
  vmodel_new_vertex(m, 1, 1, 0);
  const int32_t b0 = vmodel_new_polygon(m, 2), b1 = vmodel_new_polygon(m, 2);
  m->polygons[b0].vertices[0] = 0;
  m->polygons[b0].vertices[1] = 1;
  m->polygons[b1].vertices[0] = 1;
  m->polygons[b1].vertices[1] = 2;
  m->bone_vertices[2].bone_a = m->bone_vertices[2].bone_b = 1;
  vmodel_decorate(m);
}

TEST(VectorKit, HandValues) {
  float m[12], out[3];
  const float one[3] = {1, 0, 0}, scale[3] = {1, 1, 1}, none[3] = {0, 0, 0};
  const float angles[3] = {0, kPi / 2, 0};
  vell_get_transformation_matrix(m, scale, angles, none);
  vell_apply_matrix(m, one, out);
  expect_vec(out, 0, 0, 1, "angles (0, pi/2, 0)");

  float axis[3] = {0, 0, 5};
  vell_get_vector_rotation_matrix(m, axis, kPi / 2);
  vell_apply_matrix(m, one, out);
  expect_vec(out, 0, -1, 0, "a z turn of pi/2");
  expect_vec(axis, 0, 0, 1, "the axis is normalised in place");

  float zero[3] = {0, 0, 0};
  vell_normalize(zero);
  expect_vec(zero, 0, 1, 0, "a zero vector");
  float zero_axis[3] = {0, 0, 0};
  vell_get_vector_rotation_matrix(m, zero_axis, 0.5f);
  expect_vec(zero_axis, 0, 1, 0, "a zero axis");

  const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  vell_cross_product(a, b, out);
  expect_vec(out, 0, 0, 1, "x cross y");

  vell_get_identity_matrix(m);
  const float p[3] = {3, -2, 7};
  vell_apply_matrix(m, p, out);
  expect_vec(out, 3, -2, 7, "identity");
}

TEST(VectorKit, InverseUndoesRotationScaleAndTranslation) {
  float m[12], there[3], back[3];
  const float scale[3] = {2, 2, 2}, angles[3] = {0.3f, -1.1f, 2.0f}, move[3] = {5, -1, 0.5f};
  vell_get_transformation_matrix(m, scale, angles, move);
  const float p[3] = {0.25f, -3, 4};
  vell_apply_matrix(m, p, there);
  vell_apply_matrix_inverse(m, there, back);
  expect_vec(back, p[0], p[1], p[2], "inverse of apply");
  const float zero[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  vell_apply_matrix_inverse(zero, p, back);
  expect_vec(back, 0, 0, 0, "a matrix of scale 0 gives the origin, not infinities");
}

TEST(VectorKit, ProductAppliesTheFirstThenTheSecond) {
  float a[12], b[12], ab[12], step[3], twice[3], once[3];
  const float sa[3] = {1, 2, 3}, ra[3] = {0.1f, 0.2f, 0.3f}, ta[3] = {1, 0, -1};
  const float sb[3] = {0.5f, 1, 1}, rb[3] = {-0.7f, 0.4f, 1.3f}, tb[3] = {0, 4, 2};
  vell_get_transformation_matrix(a, sa, ra, ta);
  vell_get_transformation_matrix(b, sb, rb, tb);
  vell_matrix_mul(a, b, ab);
  const float p[3] = {1.5f, -0.5f, 2};
  vell_apply_matrix(a, p, step);
  vell_apply_matrix(b, step, twice);
  vell_apply_matrix(ab, p, once);
  expect_vec(once, twice[0], twice[1], twice[2], "product");
  vell_matrix_mul(a, b, a);  // in place
  EXPECT_EQ(std::memcmp(a, ab, sizeof ab), 0);
}

TEST(Model, CapacitiesGrowByAQuarterWhenOneMoreIsAsked) {
  model_ptr p;
  std::vector<int32_t> seen;
  for (int i = 0; i < 22; i++) {
    ASSERT_EQ(vmodel_new_vertex(p.m, float(i), 0, 0), i);
    if (seen.empty() || seen.back() != p.m->vertex_capacity) seen.push_back(p.m->vertex_capacity);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 5, 7, 10, 13, 17, 22}));
  EXPECT_EQ(p.m->vertices[3 * 21], 21.0f);
}

TEST(Model, PolygonArraysGrowPastFourAndKeepTheirData) {
  vell_poly* poly = vell_create_poly(4);
  ASSERT_NE(poly, nullptr);
  for (int k = 0; k < 4; k++) poly->vertices[k] = 10 + k;
  ASSERT_EQ(vpoly_set_num_vertices(poly, 5), 0);
  EXPECT_EQ(poly->capacity, 6);
  EXPECT_NE(poly->vertices, poly->inline_vertices);
  for (int k = 0; k < 4; k++) EXPECT_EQ(poly->vertices[k], 10 + k);
  EXPECT_EQ(poly->vertices[4], 0);
  int32_t* arrays = poly->vertices;
  ASSERT_EQ(vpoly_set_num_vertices(poly, 3), 0);
  EXPECT_EQ(poly->vertices, arrays) << "shrinking keeps the arrays";
  EXPECT_EQ(poly->capacity, 6);
  vell_destroy_vpoly(poly);
}

TEST(Model, PolygonCopiesDeepAndShallow) {
  const int32_t before = vell_items_created;
  vell_poly* src = vell_create_poly(7);
  vell_poly* deep = vell_create_poly(0);
  vell_poly* shallow = vell_create_poly(9);  // its own arrays, freed by the copy
  vell_poly* small = vell_create_poly(0);
  EXPECT_EQ(vell_items_created, before + 4);
  for (int k = 0; k < 7; k++) {
    src->vertices[k] = k * 3;
    src->uv[2 * k] = float(k);
  }
  src->words[0] = 5;
  src->normal[0] = 0.5f;
  ASSERT_EQ(vpoly_copy(deep, src, 0), 0);
  ASSERT_EQ(vpoly_copy(shallow, src, 1), 0);
  EXPECT_EQ(deep->count, 7);
  EXPECT_EQ(deep->capacity, 8);
  EXPECT_NE(deep->vertices, src->vertices);
  EXPECT_EQ(shallow->vertices, src->vertices);
  EXPECT_EQ(deep->words[0], 5);
  EXPECT_EQ(deep->normal[0], 0.5f);
  for (int k = 0; k < 7; k++) {
    EXPECT_EQ(deep->vertices[k], k * 3);
    EXPECT_EQ(deep->uv[2 * k], float(k));
  }
  src->vertices[6] = 99;
  EXPECT_EQ(deep->vertices[6], 18);
  EXPECT_EQ(shallow->vertices[6], 99);
  // Up to four vertices are held inline, even for a shallow copy.
  ASSERT_EQ(vpoly_set_num_vertices(src, 3), 0);
  ASSERT_EQ(vpoly_copy(small, src, 1), 0);
  EXPECT_EQ(small->vertices, small->inline_vertices);
  EXPECT_EQ(small->vertices[2], 6);
  // Growing the shallow copy takes arrays of its own; destroying it never frees src's (the
  // sanitizer build would report the double free).
  ASSERT_EQ(vpoly_set_num_vertices(shallow, 12), 0);
  EXPECT_NE(shallow->vertices, src->vertices);
  EXPECT_EQ(shallow->vertices[6], 99);
  ASSERT_EQ(vpoly_copy(shallow, src, 0), 0);
  vell_poly* borrower = vell_create_poly(0);
  ASSERT_EQ(vpoly_set_num_vertices(src, 7), 0);
  src->vertices[6] = 99;
  ASSERT_EQ(vpoly_copy(borrower, src, 1), 0);
  vell_destroy_vpoly(borrower);
  EXPECT_EQ(src->vertices[6], 99) << "src's arrays survive the borrower";
  for (vell_poly* p : {src, deep, shallow, small}) vell_destroy_vpoly(p);
  EXPECT_EQ(vell_items_created, before);
}

TEST(Model, BonesGoInFrontOfPolygons) {
  model_ptr p;
  vell_model* m = p.m;
  for (int i = 0; i < 4; i++) vmodel_new_vertex(m, float(i), 0, 0);
  EXPECT_EQ(vmodel_new_triangle(m, 0, 1, 2), 0);
  EXPECT_EQ(vmodel_new_quad(m, 0, 1, 2, 3), 1);
  EXPECT_EQ(m->bone_vertices, nullptr);
  EXPECT_EQ(vmodel_new_polygon(m, 2), 0) << "the bone takes slot 0";
  EXPECT_EQ(m->bone_count, 1);
  ASSERT_EQ(m->polygon_count, 3);
  EXPECT_EQ(m->polygons[0].count, 2);
  EXPECT_EQ(m->polygons[1].count, 4) << "the quad stays";
  EXPECT_EQ(m->polygons[2].count, 3) << "the triangle it displaced moved to the end";
  EXPECT_EQ(m->polygons[2].vertices, m->polygons[2].inline_vertices);
  EXPECT_EQ(m->polygons[2].vertices[2], 2);
  ASSERT_NE(m->bone_vertices, nullptr) << "every vertex gets a bone-vertex record";
  EXPECT_EQ(m->bone_vertices[3].weight, 1.0f);
  EXPECT_EQ(vmodel_new_polygon(m, 2), 1);
  EXPECT_EQ(m->polygons[3].count, 4);

  // Deleting bone 0: the last bone takes its slot, then the last polygon fills the freed one.
  m->polygons[1].vertices[0] = 3;
  vmodel_delete_polygon(m, 0);
  EXPECT_EQ(m->bone_count, 1);
  ASSERT_EQ(m->polygon_count, 3);
  EXPECT_EQ(m->polygons[0].vertices[0], 3);
  EXPECT_EQ(m->polygons[1].count, 4);
  EXPECT_EQ(m->polygons[2].count, 3);
  vmodel_delete_polygon(m, 1);
  EXPECT_EQ(m->polygons[1].count, 3);
  vmodel_delete_polygon(m, 7);
  vmodel_delete_polygon(m, -1);
  EXPECT_EQ(m->polygon_count, 2);
}

TEST(Model, DeletingAVertexRenumbersThePolygons) {
  model_ptr p;
  vell_model* m = p.m;
  for (int i = 0; i < 4; i++) vmodel_new_vertex(m, float(i), float(i * i), 0);
  vmodel_new_quad(m, 0, 1, 2, 3);
  vmodel_delete_vertex(m, 1);
  EXPECT_EQ(m->vertex_count, 3);
  EXPECT_EQ(m->vertices[3], 3.0f) << "the last vertex moved into slot 1";
  const int32_t want[4] = {0, -1, 2, 1};
  EXPECT_EQ(std::memcmp(m->polygons[0].vertices, want, sizeof want), 0);
  // The -1 is skipped by everything that reads vertices.
  vmodel_calculate_vertex_normals(m);
  vmodel_delete_vertex(m, 2);
  EXPECT_EQ(m->polygons[0].vertices[2], -1) << "deleting the last vertex";
  vmodel_clear(m);
  EXPECT_EQ(m->vertex_count + m->polygon_count + m->bone_count, 0);
  EXPECT_GT(m->polygon_capacity, 0) << "storage kept";
  EXPECT_EQ(vmodel_new_triangle(m, 0, 0, 0), 0);
}

TEST(Model, VertexNormalsSumTheirPolygons) {
  model_ptr p;
  vell_model* m = p.m;
  vmodel_new_vertex(m, 0, 0, 0);
  vmodel_new_vertex(m, 1, 0, 0);
  vmodel_new_vertex(m, 0, 0, 1);
  vmodel_new_vertex(m, 5, 5, 5);  // in no polygon
  vmodel_new_triangle(m, 0, 1, 2);
  vmodel_calculate_vertex_normals(m);
  // (P2 - P1) x (P2 - P3) = (1,0,0) x (1,0,-1) = (0, 1, 0).
  expect_vec(m->polygons[0].normal, 0, 1, 0, "face");
  expect_vec(&m->vertex_normals[0], 0, 1, 0, "vertex 0");
  expect_vec(&m->vertex_normals[9], 0, 1, 0, "an unused vertex");
  // Two opposite faces cancel: a sum shorter than 0.001 becomes (0, 1, 0).
  vmodel_new_triangle(m, 2, 1, 0);
  vmodel_calculate_vertex_normals(m);
  expect_vec(&m->vertex_normals[0], 0, 1, 0, "cancelled");
}

TEST(Skeleton, ChainRestDataAndAYawedParent) {
  model_ptr p;
  vell_model* m = p.m;
  make_chain(m);
  ASSERT_EQ(m->bone_count, 2);
  EXPECT_EQ(m->bone_parents[1], 0);
  EXPECT_EQ(m->bone_data_size, 48);
  float data[12];
  vmodel_calculate_bone_vertices(m, data);
  const float rest[8] = {0, 0, 0, 1, 0, kPi / 2, 0, 1};
  for (int k = 0; k < 8; k++) EXPECT_NEAR(data[k], rest[k], 1e-6f) << k;
  expect_vec(&data[8], 0, 0, 0, "root position: bone 0's start");
  int32_t r;
  std::memcpy(&r, &data[11], 4);
  EXPECT_EQ(r, 0);
  // Bone 1's matrix starts at bone 0's start plus its direction times its length.
  expect_vec(&m->bone_matrices[12 + 9], 1, 0, 0, "bone 1 translation");
  expect_vec(m->bone_vertices[2].pos_a, 1, 0, 0, "vertex 2 in bone 1's frame");

  float out[9] = {};
  vmodel_evaluate_bone_vertices(m, out);
  expect_vec(&out[6], 1, 1, 0, "the rest pose gives the vertices back");
  data[0] = kPi / 2;  // bone 0's yaw
  vmodel_calculate_matrices(m, data);
  vmodel_evaluate_bone_vertices(m, out);
  expect_vec(&out[3], 0, 0, 1, "bone 0's end");
  expect_vec(&out[6], 0, 1, 1, "the vertex on bone 1");
  EXPECT_EQ(vmodel_get_bone_dat_index(m, 1), 4);
}

TEST(Skeleton, RootRecordMovesTheWholeSkeleton) {
  model_ptr p;
  vell_model* m = p.m;
  make_chain(m);
  float data[12], out[9];
  vmodel_calculate_bone_vertices(m, data);
  struct row {
    int32_t r;
    float x, y, z;  // where vertex 2 (bone 1's end) lands
  };
  // Root at (10, 0, 0): r = 0 puts bone 0's start there, r = -1 bone 1's end, r = 1 bone 1's start.
  // An r naming no bone leaves the skeleton where the chain puts it.
  for (const row& c : std::vector<row>{{0, 11, 1, 0}, {-1, 10, 0, 0}, {1, 10, 1, 0}, {2, 1, 1, 0}, {INT32_MIN, 1, 1, 0}}) {
    data[8] = 10;
    data[9] = data[10] = 0;
    std::memcpy(&data[11], &c.r, 4);
    vmodel_calculate_matrices(m, data);
    vmodel_evaluate_bone_vertices(m, out);
    expect_vec(&out[6], c.x, c.y, c.z, "root record");
  }
}

TEST(Skeleton, ZeroLengthBonesCyclesAndBadIndices) {
  model_ptr p;
  vell_model* m = p.m;
  vmodel_new_vertex(m, 2, 3, 4);
  vmodel_new_vertex(m, 2, 3, 4);
  vmodel_new_vertex(m, 1, 1, 1);
  const int32_t zero = vmodel_new_polygon(m, 2);
  m->polygons[zero].vertices[0] = 0;
  m->polygons[zero].vertices[1] = 1;
  vmodel_decorate(m);
  float data[8];
  vmodel_calculate_bone_vertices(m, data);
  EXPECT_NEAR(data[1], kPi / 2, 1e-6f) << "a zero-length bone points up";
  EXPECT_EQ(data[3], 0.0f);
  expect_vec(m->bone_vertices[2].pos_a, 0, 0, 0, "a vertex on a zero-length bone sits at its origin");

  // Two bones each ending where the other starts: a cycle. Neither is placed in the order; both
  // count as roots, and nothing reads past the arrays.
  model_ptr q;
  vell_model* c = q.m;
  vmodel_new_vertex(c, 0, 0, 0);
  vmodel_new_vertex(c, 1, 0, 0);
  const int32_t b0 = vmodel_new_polygon(c, 2), b1 = vmodel_new_polygon(c, 2);
  c->polygons[b0].vertices[1] = 1;
  c->polygons[b1].vertices[0] = 1;
  c->bone_vertices[1].bone_a = 1;
  vmodel_decorate(c);
  EXPECT_EQ(c->bone_order[0], -1);
  float cout[6] = {};
  vmodel_evaluate_bone_vertices(c, cout);
  expect_vec(&cout[3], 1, 0, 0, "a vertex on a bone in a cycle stays put at rest");

  // Index -1 and bones naming no vertex are skipped; a bone record past the bones is too.
  vmodel_delete_vertex(c, 1);
  c->bone_vertices[0].bone_b = 7;
  vmodel_decorate(c);
  vmodel_calculate_vertex_normals(c);
  float sentinel[3] = {42, 42, 42};
  vmodel_evaluate_bone_vertices(c, sentinel);
  EXPECT_EQ(sentinel[0], 42.0f);
}

TEST(Skeleton, BoneCountAndArraysStayInStep) {
  model_ptr p;
  vell_model* m = p.m;
  make_chain(m);
  // A bone added after the hierarchy was computed: the matrix step rebuilds it for three bones.
  const int32_t b2 = vmodel_new_polygon(m, 2);
  m->polygons[b2].vertices[0] = 2;
  m->polygons[b2].vertices[1] = 0;
  std::vector<float> data(size_t(m->bone_count) * 4 + 4, 0.0f);
  vmodel_calculate_bone_vertices(m, data.data());
  vmodel_calculate_matrices(m, data.data());
  EXPECT_EQ(m->bone_matrix_count, 3);
  EXPECT_EQ(m->bone_data_size, 64);
  // Deleting every bone: the model loses its bone vertices.
  while (m->bone_count > 0) vmodel_delete_polygon(m, 0);
  vmodel_decorate(m);
  EXPECT_EQ(m->bone_vertices, nullptr);
  float out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  vmodel_evaluate_bone_vertices(m, out);
  EXPECT_EQ(out[0], 7.0f);
}

TEST(Model, FailedGrowthLeavesTheModelUnchanged) {
  model_ptr p;
  vell_model* m = p.m;
  make_chain(m);
  const int32_t capacity = m->vertex_capacity;
  vt::log_capture log;
  EXPECT_EQ(vmodel_max_vertices(m, 0x7FFFFFF0), -1);
  EXPECT_EQ(vmodel_max_polygons(m, 0x7FFFFFF0), -1);
  EXPECT_NE(log.text().find("Could not allocate vertex"), std::string::npos);
  EXPECT_NE(log.text().find("Could not allocate poly"), std::string::npos);
  EXPECT_EQ(m->vertex_capacity, capacity);
  EXPECT_EQ(m->vertex_count, 3);
  EXPECT_EQ(vmodel_new_polygon(m, 40000), -1);
  EXPECT_EQ(m->polygon_count, 2);
  // Still whole: a vertex added now gets its bone-vertex record.
  const int32_t v = vmodel_new_vertex(m, 9, 9, 9);
  ASSERT_EQ(v, 3);
  EXPECT_EQ(m->bone_vertices[v].weight, 1.0f);
}

}  // namespace
