// Fuzz target of the pod file reader: the input is read as a run of pods (a pod set), every file
// item that holds a pod is read as one too (as data.pod's items are), and every pod that loads is
// written back and must read back with the same items. Its models are then skinned by its
// animations and edited, its voxel maps drawn and its small synths generated. No object may outlive
// its pod.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/files/vdisk.h"
#include "vell/media/anim.h"
#include "vell/media/model.h"
#include "vell/media/voxmap.h"
#include "vell/sound/sound.h"
#include "vell/sound/synth.h"

namespace {

// Writes the pod and reads it again; the writer and the reader must agree on every item.
void round_trip(vell_pod* pod, bool compress) {
  vconfig.compress_pods = compress ? 1 : 0;
  vell_file* buf = vell_create_buffer(0);
  if (!buf) return;
  int written = vell_save_pod_file("", pod, buf);
  buf->position = 0;
  vell_pod* back = vell_load_pod_file("", buf);
  if (written == 0 && (back ? back->count : 0) != pod->count) __builtin_trap();
  vell_destroy_pod(back);
  vell_fclose(buf);
}

std::vector<void*> items_of(vell_pod* pod, int32_t type) {
  std::vector<void*> out;
  for (int32_t slot = 0; slot < pod->count && out.size() < 4; slot++)
    if (void* item = vpod_get_item(pod, slot, type)) out.push_back(item);
  return out;
}

// Times worth evaluating an actor at: the ends of the range and its first bone channel's states.
std::vector<int32_t> times_of(const vell_actor* act) {
  std::vector<int32_t> t = {INT32_MIN, -1, 0, 1, 7, 1000, INT32_MAX};
  if (act->bone_channels && act->tail_words[1] > 0 && act->bone_channels[0]) {
    const vell_anim_channel* c = act->bone_channels[0];
    for (int32_t i = 0; i < c->count && i < 8; i++) {
      t.push_back(c->times[i]);
      t.push_back(int32_t(uint32_t(c->times[i]) + 1));
    }
  }
  return t;
}

void skin(vell_model* m, const std::vector<void*>& anims) {
  vmodel_calculate_vertex_normals(m);
  const int32_t bones = std::max(m->bone_count, 0);
  std::vector<float> block(size_t(bones) * 4 + 4, 0.0f);
  std::vector<float> out(size_t(m->vertex_count) * 3 + 3, 0.0f);
  vmodel_calculate_bone_vertices(m, block.data());
  for (void* item : anims) {
    auto* anim = static_cast<vell_anim*>(item);
    for (int32_t a = 0; a < anim->actor_count && a < 4; a++) {
      const vell_actor* act = &anim->actors[a];
      for (int32_t t : times_of(act)) {
        float v[3][3];
        vactor_evaluate(act, t, v[0], v[1], v[2]);
        for (const vell_anim_channel* c : act->vector_channels) vanim_channel_evaluate_nonlinear(c, t, v[0]);
        vanim_channel_index_for_command(act->command_channel, t, 2);
        vactor_evaluate_bones(act, t, block.data(), bones);
        vmodel_calculate_matrices(m, block.data());
        vmodel_evaluate_bone_vertices(m, out.data());
      }
    }
  }
}

// Edits that move polygons, bones and vertices around, then the derived data again.
void edit(vell_model* m) {
  const int32_t v = vmodel_new_vertex(m, 1, 2, 3);
  const int32_t bone = vmodel_new_polygon(m, 2);
  if (bone >= 0 && v >= 0) m->polygons[bone].vertices[1] = v;
  vmodel_new_quad(m, 0, v, -1, m->vertex_count);
  if (m->polygon_count > 0) vmodel_delete_polygon(m, m->polygon_count / 2);
  if (m->vertex_count > 0) vmodel_delete_vertex(m, 0);
  vmodel_decorate(m);
  std::vector<float> out(size_t(m->vertex_count) * 3 + 3, 0.0f);
  vmodel_evaluate_bone_vertices(m, out.data());
}

void draw(vell_voxmap* map) {
  vell_voxmap* target = vell_create_voxmap(16, 12, 8);
  if (!target) return;
  const int32_t e = map->extra;
  vell_draw_voxmap(map, target, -1, -2, -1);
  vell_draw_voxmap(map, target, e, e >> 8, e >> 16);
  vell_blit_voxmap(map, target, 3, e, 1);
  vell_draw_voxmap(target, map, e >> 4, 1, -2);
  vell_blit_voxmap(target, map, 0, 0, e);
  vell_line3d(map, -3, -3, -3, map->size_x + 3, map->size_y + 3, map->size_z + 3, e);
  vell_line3d(map, e, int32_t(0u - uint32_t(e)), 0, INT32_MAX, INT32_MIN, e >> 3, 1);
  vell_box(map, -1, 0, 1, map->size_x, e, map->size_z / 2, 2);
  // A small clip box first: a fill over the whole range costs only the box.
  vell_set_voxmap_clip(map, e & 7, (e >> 3) & 7, (e >> 6) & 7, 9, 9, 9);
  vell_boxfill(map, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, 3);
  vell_putvoxel(map, 1, 1, 1, e);
  vell_getvoxel(map, e, e, e);
  vell_draw_voxmap_matrix(map, nullptr, nullptr, 0, 0, e);
  vell_reset_voxmap_clip(map);
  vell_destroy_voxmap(target);
}

void exercise_media(vell_pod* pod) {
  const std::vector<void*> anims = items_of(pod, VPOD_ANIM);
  for (void* m : items_of(pod, VPOD_MODEL)) {
    skin(static_cast<vell_model*>(m), anims);
    edit(static_cast<vell_model*>(m));
  }
  for (void* a : anims) {
    auto* anim = static_cast<vell_anim*>(a);
    if (anim->actor_count == 0) continue;
    vell_actor* act = &anim->actors[0];
    vell_anim_channel* c = act->vector_channels[0];
    vanim_channel_insert_state(c, 5);
    vanim_channel_delete(c, 0);
    vanim_delete_actor(anim, 0);
  }
  for (void* v : items_of(pod, VPOD_VOXMAP)) draw(static_cast<vell_voxmap*>(v));
  for (void* item : items_of(pod, VPOD_SYNTH)) {
    // Small buffers only: a delay's cost grows with the square of the length.
    auto* synth = static_cast<vell_synth*>(item);
    if (synth->buffer_length < 0 || synth->buffer_length > 512) continue;
    vell_synth_generate(synth, nullptr, synth->seed & 1);
    vell_sound* other = vell_create_sound(synth->buffer_length / 8, 16);
    vell_synth_generate(synth, other, 0);
    vell_destroy_sound(other);
  }
}

void read_pods(vell_file* f, int depth, bool compress) {
  for (int i = 0; i < 4; i++) {
    vell_pod* pod = vell_load_pod_file("", f);
    if (!pod) return;
    if (depth == 0) {
      for (int32_t slot = 0; slot < pod->count; slot++) {
        auto* item = static_cast<vell_file*>(vpod_get_item(pod, slot, VPOD_FILE));
        if (!item) continue;
        item->position = 0;
        read_pods(item, 1, compress);
      }
    }
    round_trip(pod, compress);
    exercise_media(pod);
    vell_destroy_pod(pod);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // An exactly sized copy: a read past the input is a heap overflow.
  std::vector<uint8_t> bytes(data, data + size);
  int32_t before = vell_items_created;
  vell_file* f = vell_fopen_memory(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
  read_pods(f, 0, size > 0 && (data[size - 1] & 1));
  vell_fclose(f);
  if (vell_items_created != before) __builtin_trap();
  return 0;
}
