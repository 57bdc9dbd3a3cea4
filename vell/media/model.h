// 3D models (vertices, polygons, bones with per-vertex weights) and materials: the records and the
// operations that build them. Editing, the skeleton maths and the vector kit are in vell/media/.
#pragma once

#include <cstdint>

struct vell_poly {
  int32_t inline_vertices[4];
  float inline_uv[8];        // u, v per vertex
  int32_t* vertices;         // inline_vertices while capacity is 4
  float* uv;                 // inline_uv while capacity is 4
  int16_t count;
  int16_t capacity;
  float normal[3];
  uint16_t words[2];         // set by the pod file, read by nothing here
  uint8_t borrowed;          // the arrays belong to another polygon (a shallow copy): never freed here
};

struct vell_bone_vertex {
  uint16_t bone_a, bone_b;
  float weight;              // of bone a; 1 - weight goes to bone b
  float pos_a[3], pos_b[3];  // the vertex in bone a's and bone b's frames
};

struct vell_model {
  float* vertices;           // x, y, z per vertex
  int32_t vertex_count, vertex_capacity;
  vell_poly* polygons;
  int32_t polygon_count, polygon_capacity;
  int32_t bone_count;        // the first bone_count polygons are the bones (two vertices each)
  vell_bone_vertex* bone_vertices;  // vertex_capacity records when the model has bones
  float* vertex_normals;
  int32_t* bone_parents;
  int32_t* bone_order;
  int32_t bone_data_size;
  float* bone_matrices;
  int32_t bone_matrix_count; // matrices in bone_matrices
};

constexpr int VELL_MATERIAL_SIZE = 96;
struct vell_material {
  uint32_t words[VELL_MATERIAL_SIZE / 4];
};

vell_model* vell_create_model();
void vell_destroy_model(vell_model* model);
// Room for n vertices / polygons. 0, or -1 (with the assertion logged) when allocation fails.
int vmodel_max_vertices(vell_model* model, int32_t n);
int vmodel_max_polygons(vell_model* model, int32_t n);
// Sets the polygon's vertex count (0..32766); 0, or -1 when its arrays cannot grow.
int vpoly_set_num_vertices(vell_poly* poly, int32_t n);
// An empty polygon in place (count 0, capacity 4, inline arrays, normal (0, 0, 1)).
void vpoly_init(vell_poly* poly);
// Frees the polygon's own arrays (not borrowed ones) and points it back at its inline arrays.
void vpoly_free_arrays(vell_poly* poly);
void vmodel_calculate_normals(vell_model* model);
void vmodel_calculate_bone_parents(vell_model* model);
// What the pod reader calls after filling a model: face normals, the bone parents and order, then
// the rest pose's bone matrices and every vertex's place in its two bones' frames.
void vmodel_decorate(vell_model* model);

// Standalone polygons. vell_create_poly: n zeroed vertices, or null. vpoly_copy: 0, or -1 with
// dest unchanged when its arrays cannot be had; a shallow copy borrows src's arrays past 4 vertices.
vell_poly* vell_create_poly(int32_t n);
void vell_destroy_vpoly(vell_poly* poly);
int vpoly_copy(vell_poly* dest, vell_poly* src, int32_t shallow);

// Editing. The new index, or -1 with the model unchanged when allocation fails. A two-vertex
// polygon is a bone: it goes in front of the other polygons.
int32_t vmodel_new_vertex(vell_model* model, float x, float y, float z);
int32_t vmodel_new_polygon(vell_model* model, int32_t n);
int32_t vmodel_new_quad(vell_model* model, int32_t a, int32_t b, int32_t c, int32_t d);
int32_t vmodel_new_triangle(vell_model* model, int32_t a, int32_t b, int32_t c);
void vmodel_delete_polygon(vell_model* model, int32_t i);
// The last vertex moves into slot i; polygon indices of i become -1.
void vmodel_delete_vertex(vell_model* model, int32_t i);
void vmodel_clear(vell_model* model);
void vmodel_calculate_vertex_normals(vell_model* model);

// The skeleton. A bone data block is bone_data_size bytes: (yaw, pitch, roll, length) per bone,
// then the root record: float[3] root position, int32 r (the root is bone |r|'s start, its end
// for negative r). Vertex indices of -1 or out of range are skipped.
// The rest pose: copied to out when given, else turned into matrices and bone-vertex positions.
void vmodel_calculate_bone_vertices(vell_model* model, float* out);
void vmodel_calculate_matrices(vell_model* model, const float* bone_data);
// Skins every vertex with its two bones' matrices into out_vertices (3 floats a vertex).
void vmodel_evaluate_bone_vertices(const vell_model* model, float* out_vertices);
int32_t vmodel_get_bone_dat_index(const vell_model* model, int32_t bone);

// Vectors are float[3]. A matrix is 12 floats: rows (m0 m1 m2), (m3 m4 m5), (m6 m7 m8), then the
// translation (m9 m10 m11).
void vell_normalize(float* v);  // a zero vector becomes (0, 1, 0)
void vell_cross_product(const float* a, const float* b, float* out);
void vell_apply_matrix(const float* m, const float* v, float* out);
// The matrix that applies a, then b. out may be a or b.
void vell_matrix_mul(const float* a, const float* b, float* out);
// The inverse of a rotation with uniform scale; a matrix of scale 0 gives (0, 0, 0).
void vell_apply_matrix_inverse(const float* m, const float* v, float* out);
void vell_get_identity_matrix(float* m);
// Scale, then rotation by angles (radians), then translation.
void vell_get_transformation_matrix(float* out, const float* scale, const float* angles, const float* translation);
// A turn of angle radians about axis, which is normalised in place.
void vell_get_vector_rotation_matrix(float* out, float* axis, float angle);

vell_material* vell_create_material();
void vell_destroy_material(vell_material* material);
