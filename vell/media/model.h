// 3D models (vertices, polygons, bones with per-vertex weights) and materials: the records and the
// operations that build them, as the pod files create them. The skeleton maths, editing and vector
// kit come with the model code proper.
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
void vmodel_calculate_normals(vell_model* model);
void vmodel_calculate_bone_parents(vell_model* model);
// What the pod reader calls after filling a model: face normals, then the bone parents and order.
void vmodel_decorate(vell_model* model);

vell_material* vell_create_material();
void vell_destroy_material(vell_material* material);
