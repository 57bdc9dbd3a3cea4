// Pod files: every chunk type written and read back (plain and LZ4), several pods in one file, pod
// sets, list files, and a table of damaged inputs that must all be refused cleanly.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vell/media/anim.h"
#include "vell/gfx/bitmap.h"
#include "vell/media/model.h"
#include "vell/pods/pod.h"
#include "vell/sound/sound.h"
#include "vell/sound/synth.h"
#include "vell/media/voxmap.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/vell.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Byte helpers.

std::string save(vell_pod* pod, int compress = 0) {
  // The global compress_pods switch picks plain or LZ4 chunks for this one save. Its old value is
  // put back right after the write, even when the EXPECT fails, because EXPECT does not leave the
  // function.
  int32_t was = vconfig.compress_pods;
  vconfig.compress_pods = compress;
  // The buffer starts at size 0 and grows as the writer writes, so its size afterwards is the
  // exact length of the saved pod.
  vell_file* buf = vell_create_buffer(0);
  EXPECT_EQ(vell_save_pod_file("test", pod, buf), 0);
  vconfig.compress_pods = was;
  // The bytes are copied into the string before vell_fclose, since the buffer's data belongs to
  // the file.
  std::string bytes(reinterpret_cast<char*>(buf->data), size_t(buf->size));
  vell_fclose(buf);
  return bytes;
}

vell_pod* load(const std::string& bytes) {
  // The memory file reads from the string's own bytes, and the string outlives the file. The
  // const_cast only matches the parameter type.
  vell_file* f = vell_fopen_memory(const_cast<char*>(bytes.data()), int32_t(bytes.size()));
  // The tests below expect NULL when the bytes are refused. The file is closed before returning,
  // so the pod must not need it afterwards.
  vell_pod* pod = vell_load_pod_file("test", f);
  vell_fclose(f);
  return pod;
}

// Builds pod bytes by hand. Every value is appended in host byte order, and each method returns
// the writer so calls chain, as in tag("VFIL").i32(0).i32(3).
struct byte_writer {
  std::string s;
  byte_writer& tag(const char* id) {
    // Exactly four bytes of id are taken, so id needs at least four characters, and no terminator
    // is written.
    s.append(id, 4);
    return *this;
  }
  byte_writer& i32(int32_t v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  byte_writer& i16(int16_t v) {
    s.append(reinterpret_cast<const char*>(&v), 2);
    return *this;
  }
  byte_writer& f32(float v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  byte_writer& raw(const std::string& b) {
    s += b;
    return *this;
  }
  byte_writer& zeros(size_t n) {
    s.append(n, '\0');
    return *this;
  }
  // A pod header is the tag "VPOD", the size word 68, then exactly 68 bytes: 4 for the 1, 32 for
  // the name, 4 for the 0 and 28 zeros (4 + 32 + 4 + 28 = 68).
  byte_writer& header(const char* name = "hand") {
    tag("VPOD").i32(68).i32(1);
    char field[32] = {};
    // Copying at most 31 characters into a zeroed 32-byte field leaves the name terminated.
    // HandMadeChunks writes a full 32-byte name with raw() instead, to test the reader's cut.
    std::strncpy(field, name, 31);
    s.append(field, 32);
    return i32(0).zeros(28);
  }
};

// ---------------------------------------------------------------------------------------------
// Objects of every type, filled with recognisable data.

vell_bitmap* make_bitmap(int32_t w, int32_t h, int32_t depth) {
  // Each pixel's value comes from its place, so a shifted or swapped pixel shows in the
  // comparison. At 8 bits the value is x*7+y, which for 7x5 tops out at 6*7+4 = 46. At 32 bits the
  // top bit is set, x goes in the upper half and y*3 in the lower half.
  vell_bitmap* b = vell_create_bitmap(w, h, depth);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) vell_putpixel(b, x, y, depth == 8 ? uint32_t(x * 7 + y) : 0x80000000u + uint32_t(x * 65536 + y * 3));
  // A non-zero user word lets the round trip prove that this field is stored too.
  b->user_word = 0x1234;
  return b;
}

// Builds four vertices and three polygons of 2, 2 and 6 corners. The two 2-corner polygons come
// first and, with bone_count 2, serve as the bones: polygon 0 joins vertices 0 and 1, and polygon
// 1 joins vertices 1 and 2.
vell_model* make_model() {
  vell_model* m = vell_create_model();
  m->bone_count = 2;
  // Room for vertices and polygons is reserved before the counts are set and the arrays filled.
  vmodel_max_vertices(m, 4);
  vmodel_max_polygons(m, 3);
  m->vertex_count = 4;
  // Three floats make one vertex, and the last vertex is (0, 1, 2.5).
  const float v[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 2.5f};
  std::memcpy(m->vertices, v, sizeof v);
  m->polygon_count = 3;
  const int32_t corners[3] = {2, 2, 6};
  for (int i = 0; i < 3; i++) {
    // The corner count is set before the corners are written. The index (i + k) % 4 keeps every
    // corner inside 0..3, so polygon 2 uses 2, 3, 0, 1, 2, 3.
    vpoly_set_num_vertices(&m->polygons[i], corners[i]);
    m->polygons[i].words[0] = uint16_t(100 + i);
    // The value 0xFFFF checks that all sixteen bits of the word survive.
    m->polygons[i].words[1] = 0xFFFF;
    for (int k = 0; k < corners[i]; k++) {
      m->polygons[i].vertices[k] = (i + k) % 4;
      m->polygons[i].uv[2 * k] = 0.25f * k;
      m->polygons[i].uv[2 * k + 1] = -0.5f * i;
    }
  }
  for (int i = 0; i < 4; i++) {
    // The weights 0, 0.125, 0.25 and 0.375 are exact in binary floating point, so expect_same_pods
    // can compare them with EXPECT_EQ.
    m->bone_vertices[i].bone_a = uint16_t(i % 2);
    m->bone_vertices[i].bone_b = 1;
    m->bone_vertices[i].weight = 0.125f * i;
  }
  return m;
}

// Builds two actors that differ in every filled field. Actor 0 has an empty second name and one
// bone channel; actor 1 has the name "second" and two. Both the empty-string case and the
// several-channel case are therefore written and read.
vell_anim* make_anim() {
  vell_anim* a = vell_create_anim();
  a->words[0] = 7;
  a->words[1] = -3;
  for (int n = 0; n < 2; n++) {
    int32_t i = vanim_new_actor(a);
    vell_actor* act = &a->actors[i];
    std::strcpy(act->second_name, n ? "second" : "");
    act->words[2] = 42 + n;
    act->word = 9;
    vactor_set_num_bone_channels(act, n + 1);
    for (int32_t e = 0; e <= n; e++) {
      // Each bone channel holds two states of VELL_BONE_STATE_SIZE bytes. They are filled with k +
      // e, so two channels of one actor differ by one in every byte.
      act->bone_channels[e] = vell_create_anim_channel(VELL_BONE_STATE_SIZE);
      vanim_channel_set_num_states(act->bone_channels[e], 2);
      for (int k = 0; k < 2 * VELL_BONE_STATE_SIZE; k++) act->bone_channels[e]->states[k] = uint8_t(k + e);
      act->bone_channels[e]->times[1] = 10;
      act->bone_channels[e]->modes[0] = 1;
    }
    // The vector and command channels already exist on a new actor. Only their state counts are
    // set here: one state for vector channel 1 and three for the command channel.
    vanim_channel_set_num_states(act->vector_channels[1], 1);
    act->vector_channels[1]->states[5] = 0x55;
    vanim_channel_set_num_states(act->command_channel, 3);
    act->command_channel->states[24 * 2] = 2;
    act->command_channel->times[2] = 30;
  }
  return a;
}

// 1000 samples at 16 bits make 2000 bytes. They are written through the lock and filled with i *
// 13, which wraps modulo 256.
vell_sound* make_sound() {
  vell_sound* s = vell_create_sound(1000, 16);
  uint8_t* p = vell_sound_lock(s);
  for (int i = 0; i < 2000; i++) p[i] = uint8_t(i * 13);
  vell_sound_release(s);
  vsound_set_frequency(s, 11025);
  s->channel_count = 2;
  return s;
}

// All 16 nodes differ. wave_length k * 4 runs from 0 to 60, inside the 64-entry table, so nothing
// is clipped on write; ChunkLayoutDetails shows a length of 100 coming back as 64.
vell_synth* make_synth() {
  vell_synth* s = vell_create_synth(2205);
  s->seed = 99;
  for (int k = 0; k < 16; k++) {
    s->nodes[k].node_type = k % 3;
    s->nodes[k].subtype = k;
    s->nodes[k].node_flags = k & 1;
    s->nodes[k].node_extra = -k;
    s->nodes[k].wave_length = k * 4;
    for (int j = 0; j < 64; j++) s->nodes[k].wave_table[j] = int8_t(j - k);
    for (int p = 0; p < 8; p++) s->nodes[k].params[p] = {p * 0x10000 + k, 0, p, p % 3};
  }
  return s;
}

vell_voxmap* make_voxmap() {
  // The map holds 3 x 4 x 5 = 60 voxels, so i * 3 stays below 256 (the top value is 177).
  vell_voxmap* m = vell_create_voxmap(3, 4, 5);
  for (int i = 0; i < 60; i++) m->voxels[i] = uint8_t(i * 3);
  m->extra = 77;
  return m;
}

// The buffer is sized to the data and then written. expect_same_pods checks that the loaded copy
// is at position 0, whatever position this buffer is left at.
vell_file* make_file(const char* name, const std::string& data) {
  vell_file* f = vell_create_buffer(int32_t(data.size()));
  vell_fwrite(data.data(), 1, int32_t(data.size()), f);
  std::strncpy(f->name, name, sizeof f->name - 1);
  return f;
}

// One pod holding an item of every storable type.
vell_pod* make_everything() {
  // Besides one item of each other type, the pod holds both bitmap depths and two files. The
  // second file has an empty name and empty data, so zero lengths pass through the writer and the
  // reader.
  vell_pod* pod = vell_create_pod(0);
  std::strcpy(pod->name, "everything");
  vpod_add_item(pod, VPOD_BITMAP, make_bitmap(7, 5, 8));
  vpod_add_item(pod, VPOD_BITMAP, make_bitmap(3, 9, 32));
  vell_rgb_palette* pal = vell_create_palette();
  for (int i = 0; i < 256; i++) pal->entry[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
  vpod_add_item(pod, VPOD_PALETTE, pal);
  vell_material* mat = vell_create_material();
  // Adding rather than assigning offsets each of the 24 words (96 bytes, the size compared later)
  // by its index while keeping the values the material was created with.
  for (int i = 0; i < 24; i++) mat->words[i] += uint32_t(i);
  vpod_add_item(pod, VPOD_MATERIAL, mat);
  vpod_add_item(pod, VPOD_MODEL, make_model());
  vpod_add_item(pod, VPOD_ANIM, make_anim());
  vpod_add_item(pod, VPOD_SOUND, make_sound());
  vpod_add_item(pod, VPOD_VOXMAP, make_voxmap());
  vpod_add_item(pod, VPOD_SYNTH, make_synth());
  vpod_add_item(pod, VPOD_FILE, make_file("notes.txt", std::string(300, 'n') + "end"));
  vpod_add_item(pod, VPOD_FILE, make_file("", ""));
  return pod;
}

// The pixels are compared as one block of width * height * depth / 8 bytes, e.g. 3 * 9 * 32 / 8 =
// 108 for the 32-bit bitmap. Both blocks are therefore read as tightly packed rows.
void expect_same_bitmap(const vell_bitmap* a, const vell_bitmap* b) {
  // An ASSERT here leaves only this helper, so the caller goes on to the next slot.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->depth, b->depth);
  EXPECT_EQ(a->user_word, b->user_word);
  EXPECT_EQ(std::memcmp(a->pixels, b->pixels, size_t(a->width) * a->height * a->depth / 8), 0);
}

// The counts must match before the memcmps, so no block is read past its length. With no states
// the data pointers are never touched.
void expect_same_channel(const vell_anim_channel* a, const vell_anim_channel* b) {
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->count, b->count);
  EXPECT_EQ(b->state_size, a->state_size);
  if (a->count == 0) return;
  EXPECT_EQ(std::memcmp(a->states, b->states, size_t(a->count) * a->state_size), 0);
  // Times and modes take four bytes per state.
  EXPECT_EQ(std::memcmp(a->times, b->times, size_t(a->count) * 4), 0);
  EXPECT_EQ(std::memcmp(a->modes, b->modes, size_t(a->count) * 4), 0);
}

// Slots are compared in order, so the reader must keep the writer's order. The count ASSERT stops
// the test before the loop could index past the shorter pod's arrays.
void expect_same_pods(vell_pod* a, vell_pod* b) {
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->name, b->name);
  ASSERT_EQ(a->count, b->count);
  for (int32_t slot = 0; slot < a->count; slot++) {
    // Each failure message names its slot.
    SCOPED_TRACE("slot " + std::to_string(slot));
    ASSERT_EQ(a->types[slot], b->types[slot]);
    void* x = a->items[slot];
    void* y = b->items[slot];
    switch (a->types[slot]) {
      case VPOD_BITMAP: expect_same_bitmap(static_cast<vell_bitmap*>(x), static_cast<vell_bitmap*>(y)); break;
      case VPOD_PALETTE: EXPECT_EQ(std::memcmp(x, y, 768), 0); break;
      case VPOD_MATERIAL: EXPECT_EQ(std::memcmp(x, y, 96), 0); break;
      case VPOD_MODEL: {
        auto* m = static_cast<vell_model*>(x);
        auto* n = static_cast<vell_model*>(y);
        ASSERT_EQ(m->vertex_count, n->vertex_count);
        ASSERT_EQ(m->polygon_count, n->polygon_count);
        ASSERT_EQ(m->bone_count, n->bone_count);
        // A vertex takes twelve bytes (three floats). Below, each corner takes four bytes for its
        // index and eight for its uv pair.
        EXPECT_EQ(std::memcmp(m->vertices, n->vertices, size_t(m->vertex_count) * 12), 0);
        for (int32_t i = 0; i < m->polygon_count; i++) {
          ASSERT_EQ(m->polygons[i].count, n->polygons[i].count);
          EXPECT_EQ(m->polygons[i].words[0], n->polygons[i].words[0]);
          EXPECT_EQ(m->polygons[i].words[1], n->polygons[i].words[1]);
          EXPECT_EQ(std::memcmp(m->polygons[i].vertices, n->polygons[i].vertices, size_t(m->polygons[i].count) * 4), 0);
          EXPECT_EQ(std::memcmp(m->polygons[i].uv, n->polygons[i].uv, size_t(m->polygons[i].count) * 8), 0);
        }
        for (int32_t i = 0; i < m->vertex_count; i++) {
          EXPECT_EQ(m->bone_vertices[i].bone_a, n->bone_vertices[i].bone_a);
          EXPECT_EQ(m->bone_vertices[i].bone_b, n->bone_vertices[i].bone_b);
          EXPECT_EQ(m->bone_vertices[i].weight, n->bone_vertices[i].weight);
        }
        break;
      }
      case VPOD_ANIM: {
        auto* p = static_cast<vell_anim*>(x);
        auto* q = static_cast<vell_anim*>(y);
        ASSERT_EQ(p->actor_count, q->actor_count);
        EXPECT_EQ(p->words[0], q->words[0]);
        EXPECT_EQ(p->words[1], q->words[1]);
        for (int32_t i = 0; i < p->actor_count; i++) {
          vell_actor* s = &p->actors[i];
          vell_actor* t = &q->actors[i];
          EXPECT_STREQ(s->name, t->name);
          EXPECT_STREQ(s->second_name, t->second_name);
          EXPECT_EQ(std::memcmp(s->words, t->words, sizeof s->words), 0);
          EXPECT_EQ(s->word, t->word);
          ASSERT_EQ(vactor_bone_channel_count(s), vactor_bone_channel_count(t));
          for (int c = 0; c < 3; c++) expect_same_channel(s->vector_channels[c], t->vector_channels[c]);
          for (int32_t e = 0; e < vactor_bone_channel_count(s); e++) expect_same_channel(s->bone_channels[e], t->bone_channels[e]);
          expect_same_channel(s->command_channel, t->command_channel);
        }
        break;
      }
      case VPOD_SOUND: {
        auto* s = static_cast<vell_sound*>(x);
        auto* t = static_cast<vell_sound*>(y);
        EXPECT_EQ(s->sample_count, t->sample_count);
        EXPECT_EQ(s->bits_per_sample, t->bits_per_sample);
        EXPECT_EQ(s->frequency, t->frequency);
        EXPECT_EQ(s->channel_count, t->channel_count);
        // The sample bytes are sample_count * (bits_per_sample / 8), which is 1000 * 2 = 2000 for
        // make_sound.
        EXPECT_EQ(std::memcmp(s->sample_block, t->sample_block, s->sample_count * (s->bits_per_sample / 8)), 0);
        break;
      }
      case VPOD_VOXMAP: {
        auto* s = static_cast<vell_voxmap*>(x);
        auto* t = static_cast<vell_voxmap*>(y);
        EXPECT_EQ(s->size_x, t->size_x);
        EXPECT_EQ(s->size_y, t->size_y);
        EXPECT_EQ(s->size_z, t->size_z);
        EXPECT_EQ(s->extra, t->extra);
        EXPECT_EQ(std::memcmp(s->voxels, t->voxels, size_t(s->size_x) * s->size_y * s->size_z), 0);
        // The reader rebuilds the layer and row pointers over its own voxel block. For the 3 x 4 x
        // 5 map a layer is 3 * 4 = 12 bytes and a row is 3, so layer 2 row 1 starts 2 * 12 + 3 =
        // 27 bytes in.
        EXPECT_EQ(t->layers[2]->rows[1], t->voxels + 2 * 12 + 3) << "layers look into the voxels";
        break;
      }
      case VPOD_SYNTH: {
        auto* s = static_cast<vell_synth*>(x);
        auto* t = static_cast<vell_synth*>(y);
        EXPECT_EQ(s->buffer_length, t->buffer_length);
        EXPECT_EQ(s->seed, t->seed);
        for (int k = 0; k < 16; k++) {
          const synth_node& a = s->nodes[k];
          const synth_node& b = t->nodes[k];
          EXPECT_EQ(a.node_type, b.node_type);
          EXPECT_EQ(a.subtype, b.subtype);
          EXPECT_EQ(a.node_flags, b.node_flags);
          EXPECT_EQ(a.node_extra, b.node_extra);
          EXPECT_EQ(a.wave_length, b.wave_length);
          // Only the first wave_length bytes of each table are compared.
          EXPECT_EQ(std::memcmp(a.wave_table, b.wave_table, size_t(a.wave_length)), 0);
          for (int p = 0; p < 8; p++) {
            EXPECT_EQ(a.params[p].base, b.params[p].base);
            EXPECT_EQ(a.params[p].source, b.params[p].source);
            EXPECT_EQ(a.params[p].mod_kind, b.params[p].mod_kind);
          }
        }
        break;
      }
      case VPOD_FILE: {
        auto* f = static_cast<vell_file*>(x);
        auto* g = static_cast<vell_file*>(y);
        EXPECT_STREQ(f->name, g->name);
        ASSERT_EQ(f->size, g->size);
        // The copy must be read back at position 0, whatever position the source buffer had when
        // it was saved.
        EXPECT_EQ(g->position, 0);
        EXPECT_EQ(std::memcmp(f->data, g->data, size_t(f->size)), 0);
        break;
      }
      // A type code not handled here fails the test instead of passing silently.
      default: ADD_FAILURE() << "unexpected type " << a->types[slot];
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(PodFile, EveryChunkTypeRoundTrips) {
  // The counter is sampled before anything is made, so the final check covers both the test's own
  // objects and those made by each read.
  int32_t before = vell_items_created;
  vell_pod* pod = make_everything();
  // Both forms are saved from the same pod and must each read back equal to it.
  for (int compress : {0, 1}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    std::string bytes = save(pod, compress);
    // The ids name the form actually written.
    EXPECT_EQ(bytes.find(compress ? "VBMP" : "vBMP"), std::string::npos);
    EXPECT_NE(bytes.find(compress ? "vBMP" : "VBMP"), std::string::npos);
    EXPECT_NE(bytes.find(compress ? "vVMP" : "VVMP"), std::string::npos);
    EXPECT_NE(bytes.find(compress ? "vFIL" : "VFIL"), std::string::npos);
    vell_pod* back = load(bytes);
    expect_same_pods(pod, back);
    vell_destroy_pod(back);
  }
  vell_destroy_pod(pod);
  EXPECT_EQ(vell_items_created, before) << "every object the reader made was destroyed with its pod";
}

// Reads back the values that make_model never sets but the reader fills in: bone parents, bone
// order, bone data size and polygon normals.
TEST(PodFile, ReadModelGetsNormalsAndBoneParents) {
  vell_pod* pod = vell_create_pod(0);
  vpod_add_item(pod, VPOD_MODEL, make_model());
  vell_pod* back = load(save(pod));
  ASSERT_NE(back, nullptr);
  auto* m = static_cast<vell_model*>(vpod_get_item(back, 0, VPOD_MODEL));
  ASSERT_NE(m, nullptr);
  // Bone 0 runs 0 -> 1, bone 1 runs 1 -> 2: bone 1's parent is bone 0.
  ASSERT_NE(m->bone_parents, nullptr);
  // The value -1 marks the bone with no parent.
  EXPECT_EQ(m->bone_parents[0], -1);
  EXPECT_EQ(m->bone_parents[1], 0);
  EXPECT_EQ(m->bone_order[0], 0);
  EXPECT_EQ(m->bone_order[1], 1);
  EXPECT_EQ(m->bone_data_size, 48);
  // The six-cornered polygon starts with vertices 2, 3, 0: (1,1,0), (0,1,2.5), (0,0,0).
  const float* n = m->polygons[2].normal;
  // Only the normal's unit length is checked, not its direction.
  EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-5f);
  EXPECT_EQ(m->polygons[0].normal[1], 1.0f) << "a bone gets (0, 1, 0)";
  vell_destroy_pod(back);
  vell_destroy_pod(pod);
}

TEST(PodFile, WriterSavesEveryLiveSlotAfterDeletions) {
  vell_pod* pod = vell_create_pod(0);
  // Writes four files f0..f3 of lengths 1..4. Deleting slots 0 and 1 leaves the live items in
  // slots 2 and 3, and the reader packs them into slots 0 and 1 in the same order.
  for (int i = 0; i < 4; i++) vpod_add_item(pod, VPOD_FILE, make_file(("f" + std::to_string(i)).c_str(), std::string(size_t(i + 1), 'x')));
  vpod_delete_item(pod, 0);
  vpod_delete_item(pod, 1);
  // Slots 2 and 3 are live with count 2.
  vell_pod* back = load(save(pod));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->count, 2);
  EXPECT_STREQ(static_cast<vell_file*>(vpod_get_item(back, 0, VPOD_FILE))->name, "f2");
  EXPECT_STREQ(static_cast<vell_file*>(vpod_get_item(back, 1, VPOD_FILE))->name, "f3");
  vell_destroy_pod(back);
  vell_destroy_pod(pod);
}

TEST(PodFile, ChunkLayoutDetails) {
  vell_pod* pod = vell_create_pod(0);
  vpod_add_item(pod, VPOD_SOUND, make_sound());
  std::string bytes = save(pod);
  size_t at = bytes.find("VSND");
  ASSERT_NE(at, std::string::npos);
  int32_t size;
  std::memcpy(&size, bytes.data() + at + 4, 4);
  EXPECT_EQ(size, 2024) << "1000 16-bit samples plus 24";
  // Total length is 8 + 68 for the pod header, 8 for the sound's tag and size, 24 for its fields
  // and 2000 sample bytes, making 2108.
  EXPECT_EQ(bytes.size(), 8 + 68 + 8 + 24 + 2000u);
  vell_destroy_pod(pod);

  // A synth whose wave table claims 100 entries is written with 64.
  pod = vell_create_pod(0);
  vell_synth* s = vell_create_synth(10);
  s->nodes[3].wave_length = 100;
  vpod_add_item(pod, VPOD_SYNTH, s);
  vell_pod* back = load(save(pod));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<vell_synth*>(back->items[0])->nodes[3].wave_length, 64);
  vell_destroy_pod(back);
  vell_destroy_pod(pod);
}

TEST(PodFile, HandMadeChunks) {
  // A synth of format 0 halves its length.
  byte_writer w;
  // These hand-made known chunks carry a size word of 0 and still load, so their own fields say
  // how much follows. Reading 8820 back as 4410 shows the halving.
  w.header().tag("VSYN").i32(0).i32(8820).i32(5).i32(0).i32(0).i32(0);
  vell_pod* pod = load(w.s);
  ASSERT_NE(pod, nullptr);
  EXPECT_EQ(static_cast<vell_synth*>(pod->items[0])->buffer_length, 4410);
  vell_destroy_pod(pod);

  // A file name that fills its 64 bytes is cut to 63; a pod name that fills 32 to 31.
  byte_writer f;
  // A hand-built header whose name field holds 32 'P's and no zero byte.
  f.tag("VPOD").i32(68).i32(1).raw(std::string(32, 'P')).i32(1).zeros(28);
  // The chunk has size word 0 and data length 3, then a 64-byte name of 'N's with no terminator,
  // then the three data bytes.
  f.tag("VFIL").i32(0).i32(3).raw(std::string(64, 'N')).raw("abc");
  pod = load(f.s);
  ASSERT_NE(pod, nullptr);
  EXPECT_EQ(std::string(pod->name), std::string(31, 'P'));
  auto* file = static_cast<vell_file*>(vpod_get_item(pod, 0, VPOD_FILE));
  EXPECT_EQ(std::string(file->name), std::string(63, 'N'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file->data), 3), "abc");
  vell_destroy_pod(pod);

  // A 12-bit sound keeps the bytes its block has room for and passes over the rest.
  byte_writer s;
  // Four 12-bit samples take 4 * 12 / 8 = 6 bytes in the chunk, but the block holds only 4 * (12 /
  // 8) = 4. The reader keeps "ABCD" and must still pass over "EF".
  s.header().tag("VSND").i32(0).i32(4).i32(12).i32(8000).i32(1).i32(0).i32(0).raw("ABCDEF");
  // This file chunk loads only if the reader ends exactly after the sound's six bytes, which a
  // count of 2 confirms.
  s.tag("VFIL").i32(0).i32(1).zeros(64).raw("z");
  pod = load(s.s);
  ASSERT_NE(pod, nullptr);
  ASSERT_EQ(pod->count, 2);
  auto* sound = static_cast<vell_sound*>(vpod_get_item(pod, 0, VPOD_SOUND));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sound->sample_block), 4), "ABCD");
  EXPECT_EQ(sound->frequency, 8000u);
  vell_destroy_pod(pod);
}

TEST(PodFile, UnknownChunksAreLoggedAndSkipped) {
  // log_capture gathers log text for as long as it lives.
  vt::log_capture log;
  vell_pod* two = vell_create_pod(0);
  vpod_add_item(two, VPOD_BITMAP, make_bitmap(2, 2, 8));
  vpod_add_item(two, VPOD_BITMAP, make_bitmap(3, 3, 8));
  std::string bytes = save(two);
  // Searching again from one past the first match finds the second bitmap's id.
  size_t second = bytes.find("VBMP", bytes.find("VBMP") + 1);
  // The unknown chunk goes between the two bitmaps with a size word of 12 and twelve bytes.
  // Skipping it by its size word lands exactly on the second bitmap.
  bytes.insert(second, byte_writer().tag("XXXX").i32(12).zeros(12).s);
  vell_pod* back = load(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->count, 2);
  std::string text = log.text();
  size_t first = text.find("Unknown Chunk!");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Unknown Chunk!", first + 1), std::string::npos) << "logged once";
  vell_destroy_pod(back);
  vell_destroy_pod(two);
}

// Counts the APPX chunks that hook has taken.
int hooked_chunks = 0;
// Returning 1 leaves a chunk to the reader. For APPX, hook counts the chunk, seeks past its size
// bytes from the current position and returns 0, and the pod gets no item for it.
int hook(vell_file* f, vell_pod*, const char id[4], int32_t size) {
  // The id has no terminating zero, so exactly four bytes are compared.
  if (std::memcmp(id, "APPX", 4) != 0) return 1;
  hooked_chunks++;
  vell_fseek(f, size, 1);
  return 0;
}

TEST(PodFile, ApplicationReaderTakesItsChunks) {
  // The hook is removed right after the load, before any ASSERT can leave the test, so later tests
  // read with no hook.
  vell_set_load_item_func(hook);
  byte_writer w;
  // The APPX chunk has size 4 and four bytes. It is followed by an empty file chunk that the
  // reader handles itself.
  w.header().tag("APPX").i32(4).i32(0).tag("VFIL").i32(0).i32(0).zeros(64);
  vell_pod* pod = load(w.s);
  vell_set_load_item_func(nullptr);
  ASSERT_NE(pod, nullptr);
  EXPECT_EQ(hooked_chunks, 1);
  EXPECT_EQ(pod->count, 1);
  vell_destroy_pod(pod);
}

TEST(PodFile, PodsBackToBackAndEmptyOnes) {
  vell_pod* a = vell_create_pod(0);
  std::strcpy(a->name, "first");
  vpod_add_item(a, VPOD_FILE, make_file("a", "1"));
  vell_pod* b = vell_create_pod(0);
  std::strcpy(b->name, "second");
  vpod_add_item(b, VPOD_FILE, make_file("b", "22"));
  // Two saved pods laid end to end in one buffer.
  std::string bytes = save(a) + save(b);
  vell_file* f = vell_fopen_memory(bytes.data(), int32_t(bytes.size()));
  vell_pod* first = vell_load_pod_file("", f);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "first");
  // After the first pod the file stands exactly on the second header, so finding a pod's end does
  // not consume the next pod.
  EXPECT_EQ(std::memcmp(f->data + f->position, "VPOD", 4), 0) << "left on the second header";
  vell_pod* second = vell_load_pod_file("", f);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->name, "second");
  // A third call finds the data used up and returns NULL.
  EXPECT_EQ(vell_load_pod_file("", f), nullptr);
  vell_fclose(f);
  vell_destroy_pod(first);
  vell_destroy_pod(second);
  vell_destroy_pod(a);
  vell_destroy_pod(b);

  EXPECT_EQ(load(byte_writer().header().s), nullptr) << "a header alone is no pod";
  // "VNOP" with size 0 is what the writer writes for no pod (see SavingReportsFailures), and it
  // loads as NULL.
  EXPECT_EQ(load(byte_writer().tag("VNOP").i32(0).s), nullptr);
  EXPECT_EQ(load(""), nullptr);
  EXPECT_EQ(vell_load_pod_file("", nullptr), nullptr);
  // Zero bytes after the items end the pod like the end of the data.
  vell_pod* padded = load(byte_writer().header().tag("VFIL").i32(0).i32(0).zeros(64).zeros(16).s);
  EXPECT_NE(padded, nullptr);
  vell_destroy_pod(padded);
}

TEST(PodFile, PodSetsKeepEmptyEntries) {
  vt::temp_dir dir;
  vell_pod_set set;
  // The set is initialised before entries 0 and 2 are filled, and entry 1 stays empty.
  vpod_set_init(set);
  set[0] = vell_create_pod(0);
  vpod_add_item(set[0], VPOD_FILE, make_file("zero", "0"));
  set[2] = vell_create_pod(0);
  vpod_add_item(set[2], VPOD_FILE, make_file("two", "2"));
  std::string path = dir.str("set.pods");
  EXPECT_EQ(vell_save_pod_set(path.c_str(), set), 0);
  // back is not initialised before loading, yet entries 1 and 3..255 are checked to be NULL, so
  // the loader must set every entry.
  vell_pod_set back;
  ASSERT_EQ(vell_load_pod_set(path.c_str(), back), 0);
  ASSERT_NE(back[0], nullptr);
  EXPECT_EQ(back[1], nullptr);
  ASSERT_NE(back[2], nullptr);
  EXPECT_STREQ(static_cast<vell_file*>(back[2]->items[0])->name, "two");
  for (int i = 3; i < 256; i++) EXPECT_EQ(back[i], nullptr) << i;
  vpod_set_clear(back);

  std::string bytes = vt::read_file(path);
  // Loading the same file's bytes from memory must give the same entries.
  ASSERT_EQ(vell_load_pod_set_from_memory(bytes.data(), int32_t(bytes.size()), back), 0);
  EXPECT_NE(back[0], nullptr);
  EXPECT_EQ(back[1], nullptr);
  EXPECT_NE(back[2], nullptr);
  vpod_set_clear(back);
  vpod_set_clear(set);
  // A set that cannot be loaded is reported as 1.
  EXPECT_EQ(vell_load_pod_set(dir.str("missing").c_str(), back), 1);
  EXPECT_EQ(vell_load_pod_set("CON.pod", back), 1);
}

TEST(PodFile, ListFilesLoadEntriesInRange) {
  vt::temp_dir dir;
  vt::log_capture log;
  vell_pod* pod = vell_create_pod(0);
  vpod_add_item(pod, VPOD_FILE, make_file("x", "x"));
  std::string pod_path = dir.str("one.pod");
  EXPECT_EQ(vell_save_pod(pod_path.c_str(), pod), 0);
  vell_destroy_pod(pod);
  std::string list = dir.str("list.txt");
  // Each line holds an entry number and a pod path. Out-of-range numbers (256, -1, 2147483647)
  // load nothing, and neither do lines like the comment and "x". 4294967296 and -4294967295 do not
  // fit an int and must not wrap: -4294967295 + 2^32 would give entry 1.
  vt::write_file(list, "// a comment\n"
                       "3 " + pod_path + "\n"
                       "x\n"
                       "256 " + pod_path + "\n"
                       "-1 " + pod_path + "\n"
                       "2147483647 " + pod_path + "\n"
                       "4294967296 " + pod_path + "\n"  // no int: not entry 0
                       "-4294967295 " + pod_path + "\n"
                       "255 " + pod_path + "\n"
                       "7 " + dir.str("missing.pod") + "\n");
  vell_pod_set set;
  // A missing pod is logged as failed, but the list as a whole still returns 0.
  ASSERT_EQ(vell_load_pod_set_from_text_file(list.c_str(), set), 0);
  for (int i = 0; i < 256; i++) EXPECT_EQ(set[i] != nullptr, i == 3 || i == 255) << i;
  EXPECT_NE(log.text().find("entry 256 is outside 0..255"), std::string::npos);
  EXPECT_NE(log.text().find("missing.pod failed"), std::string::npos);
  vpod_set_clear(set);
  // A list file that cannot be read returns 1.
  EXPECT_EQ(vell_load_pod_set_from_text_file(dir.str("nope.txt").c_str(), set), 1);
}

TEST(PodFile, SavingReportsFailures) {
  vell_pod* pod = vell_create_pod(0);
  vpod_add_item(pod, VPOD_FILE, make_file("x", "x"));
  // Saving returns 1 for no file or a file that cannot be opened.
  EXPECT_EQ(vell_save_pod_file("", pod, nullptr), 1);
  EXPECT_EQ(vell_save_pod("/nonexistent-folder/x.pod", pod), 1);
  EXPECT_EQ(vell_save_pod("NUL.pod", pod), 1);
  // A fixed block too small for the pod is a short write.
  char small[20];
  vell_file* f = vell_fopen_memory(small, sizeof small);
  // A 20-byte fixed block cannot hold even the 8 + 68 = 76-byte pod header, so the write comes up
  // short and the save returns 2.
  EXPECT_EQ(vell_save_pod_file("", pod, f), 2);
  vell_fclose(f);
  vell_destroy_pod(pod);
  // No pod: a "VNOP" chunk.
  EXPECT_EQ(save(nullptr), byte_writer().tag("VNOP").i32(0).s);
}

TEST(PodFile, LoadFromDiskAndVirtualDisk) {
  vt::temp_dir dir;
  vt::log_capture log;
  vell_pod* pod = vell_create_pod(0);
  vpod_add_item(pod, VPOD_FILE, make_file("x", "hello"));
  std::string path = dir.str("disk.pod");
  ASSERT_EQ(vell_save_pod(path.c_str(), pod), 0);
  vell_pod* back = vell_load_pod(path.c_str());
  ASSERT_NE(back, nullptr);
  vell_destroy_pod(back);
  // A successful disk load logs the path followed by "ok".
  EXPECT_NE(log.text().find("vell_load_pod: " + path + " ok"), std::string::npos);

  std::string bytes = save(pod);
  // A virtual-disk file holding the same bytes under the bare file name.
  vell_file* v = vell_fopen_vdisk("podtest_vdisk.pod", "w");
  ASSERT_NE(v, nullptr);
  vell_fwrite(bytes.data(), 1, int32_t(bytes.size()), v);
  // No such file exists on disk in dir, yet the load succeeds from the virtual-disk file.
  back = vell_load_pod(dir.str("podtest_vdisk.pod").c_str());
  ASSERT_NE(back, nullptr) << "falls back to the virtual disk";
  vell_destroy_pod(back);
  // Opening the virtual-disk name again returns the same handle, so the load did not close it.
  EXPECT_EQ(vell_fopen_vdisk("podtest_vdisk.pod", "r"), v) << "the virtual-disk file stays open";
  EXPECT_EQ(vell_load_pod("COM1.pod"), nullptr);
  vell_destroy_pod(pod);
}

// ---------------------------------------------------------------------------------------------
// Damaged input: every case is refused with NULL and a log line, without reading past the data
// (the test runs under AddressSanitizer with the bytes in an exactly sized block).

vell_pod* load_exact(const std::string& bytes) {
  // The bytes go into a vector of exactly their size, so a read one byte past the end leaves the
  // allocation. An empty input passes a null pointer with size 0.
  std::vector<char> exact(bytes.begin(), bytes.end());
  vell_file* f = vell_fopen_memory(exact.empty() ? nullptr : exact.data(), int32_t(exact.size()));
  vell_pod* pod = vell_load_pod_file("", f);
  vell_fclose(f);
  return pod;
}

std::string bitmap_chunk(int32_t w, int32_t h, int32_t depth, const std::string& pixels) {
  // The size word counts the five fields (w, h, depth and two zeros, 4 * 5 = 20 bytes) plus the
  // pixels. For example, a 4 x 4 8-bit bitmap given 15 pixel bytes says 35, though 16 pixels are
  // needed.
  return byte_writer().tag("VBMP").i32(int32_t(pixels.size()) + 20).i32(w).i32(h).i32(depth).i32(0).i32(0).raw(pixels).s;
}

TEST(PodFile, MalformedInputIsRefused) {
  // A valid compressed 16 x 16 8-bit bitmap, which the LZ4 rows below damage in different ways.
  std::string good_lz4;
  {
    vell_pod* p = vell_create_pod(0);
    vpod_add_item(p, VPOD_BITMAP, make_bitmap(16, 16, 8));
    good_lz4 = save(p, 1);
    vell_destroy_pod(p);
  }
  size_t lz4_at = good_lz4.find("vBMP") + 8 + 20;  // the block's size word
  // Overwrites four bytes at offset at with v, in host byte order, on a copy of s.
  auto patched = [](std::string s, size_t at, int32_t v) {
    std::memcpy(s.data() + at, &v, 4);
    return s;
  };
  // A valid header that the hand-made rows start from, so only the chunk after it is faulty.
  std::string head = byte_writer().header().s;
  struct row {
    const char* what;
    std::string bytes;
  };
  const row rows[] = {
      {"negative unknown chunk size", head + byte_writer().tag("XXXX").i32(-8).s},
      {"unknown chunk larger than the data", head + byte_writer().tag("XXXX").i32(1000).zeros(10).s},
      {"huge unknown chunk size", head + byte_writer().tag("XXXX").i32(INT32_MAX).s},
      {"id cut short", head + "VB"},
      {"size cut short", head + "VBMP\x01"},
      {"header cut short", byte_writer().tag("VPOD").i32(68).zeros(30).s},
      {"bitmap pixels cut short", head + bitmap_chunk(4, 4, 8, std::string(15, 'p'))},
      {"bitmap of zero width", head + bitmap_chunk(0, 4, 8, "")},
      {"bitmap of negative height", head + bitmap_chunk(4, -4, 8, "")},
      {"bitmap depth 24", head + bitmap_chunk(1, 1, 24, "abc")},
      {"bitmap size overflows 32 bits", head + bitmap_chunk(65536, 65536, 8, "")},
      {"bitmap size overflows with depth", head + bitmap_chunk(0x40000000, 2, 32, "")},
      {"bitmap size overflows 64 bits", head + bitmap_chunk(INT32_MAX, INT32_MAX, 32, "")},
      {"LZ4 block size negative", patched(good_lz4, lz4_at, -1)},
      {"LZ4 block size past the data", patched(good_lz4, lz4_at, 100000)},
      {"LZ4 block damaged", [&] {
         // Every byte after the block size word becomes 0xFF, leaving the size word itself valid.
         std::string s = good_lz4;
         for (size_t i = lz4_at + 4; i < s.size(); i++) s[i] = char(0xFF);
         return s;
       }()},
      {"LZ4 block decodes short", [&] {
         // A valid block of 255 bytes where 256 are needed.
         return patched(good_lz4, good_lz4.find("vBMP") + 12, 17);
       }()},
      {"compressed bitmap claiming far more than its block can hold",
       head + byte_writer().tag("vBMP").i32(0).i32(16384).i32(16384).i32(32).i32(0).i32(0).i32(8).zeros(8).s},
      {"voxel map of zero depth", head + byte_writer().tag("VVMP").i32(0).i32(2).i32(2).i32(0).i32(0).i32(0).s},
      {"voxel map overflowing", head + byte_writer().tag("VVMP").i32(0).i32(0x10000).i32(0x10000).i32(0x10000).i32(0).i32(0).s},
      {"palette cut short", head + byte_writer().tag("VPAL").i32(768).zeros(767).s},
      {"material cut short", head + byte_writer().tag("VMAT").i32(96).zeros(95).s},
      {"model with negative vertices", head + byte_writer().tag("VMOD").i32(0).i32(-1).i32(0).i32(0).s},
      {"model with more vertices than data", head + byte_writer().tag("VMOD").i32(0).i32(1000000).i32(0).i32(0).zeros(12).s},
      {"model with more bones than polygons", head + byte_writer().tag("VMOD").i32(0).i32(0).i32(0).i32(1).s},
      {"model vertex index out of range",
       head + byte_writer().tag("VMOD").i32(0).i32(1).i32(1).i32(0).zeros(12).i16(1).i16(0).i16(0).i32(1).f32(0).f32(0).s},
      {"model vertex index very negative",
       head + byte_writer().tag("VMOD").i32(0).i32(1).i32(1).i32(0).zeros(12).i16(1).i16(0).i16(0).i32(-7).f32(0).f32(0).s},
      {"model polygon with negative corners",
       head + byte_writer().tag("VMOD").i32(0).i32(1).i32(1).i32(0).zeros(12).i16(-3).i16(0).i16(0).s},
      {"model bone without two vertices",
       head + byte_writer().tag("VMOD").i32(0).i32(1).i32(1).i32(1).zeros(12).i16(1).i16(0).i16(0).i32(0).f32(0).f32(0).s},
      {"model bone table cut short",
       head + byte_writer().tag("VMOD").i32(0).i32(2).i32(1).i32(1).zeros(24).i16(2).i16(0).i16(0)
                  .i32(0).f32(0).f32(0).i32(1).f32(0).f32(0).zeros(12).s},
      {"animation with negative actors", head + byte_writer().tag("VANI").i32(0).i32(-1).zeros(28).s},
      {"animation with more actors than data", head + byte_writer().tag("VANI").i32(0).i32(1000).zeros(28).s},
      {"animation channel with negative states",
       head + byte_writer().tag("VANI").i32(0).i32(1).zeros(28).zeros(64).zeros(40).i32(-5).s},
      {"animation with negative bone channels",
       head + byte_writer().tag("VANI").i32(0).i32(1).zeros(28).zeros(64).zeros(16).i32(-1).zeros(16).s},
      {"sound with negative samples", head + byte_writer().tag("VSND").i32(0).i32(-1).i32(16).zeros(16).s},
      {"sound samples cut short", head + byte_writer().tag("VSND").i32(0).i32(100).i32(16).zeros(16).zeros(199).s},
      {"synth with 33 nodes", head + byte_writer().tag("VSYN").i32(0).i32(8).i32(0).i32(1).i32(0).i32(33).s},
      {"synth with negative nodes", head + byte_writer().tag("VSYN").i32(0).i32(8).i32(0).i32(1).i32(0).i32(-1).s},
      {"synth wave table of 65", head + byte_writer().tag("VSYN").i32(0).i32(8).i32(0).i32(1).i32(0).i32(1).zeros(16).i32(65).s},
      {"synth with 17 parameters",
       head + byte_writer().tag("VSYN").i32(0).i32(8).i32(0).i32(1).i32(0).i32(1).zeros(16).i32(0).i32(17).s},
      {"synth cut short", head + byte_writer().tag("VSYN").i32(0).i32(8).i32(0).i32(1).i32(0).i32(2).zeros(16).s},
      {"file with negative length", head + byte_writer().tag("VFIL").i32(0).i32(-1).zeros(64).s},
      {"file longer than the data", head + byte_writer().tag("VFIL").i32(0).i32(10).zeros(64).raw("short").s},
      {"compressed file with a huge length", head + byte_writer().tag("vFIL").i32(0).i32(0x3FFFFFFF).zeros(64).i32(4).zeros(4).s},
  };
  // Each row gets its own log capture and counter, so a log line or a leftover object is charged
  // to that row.
  for (const row& r : rows) {
    vt::log_capture log;
    int32_t before = vell_items_created;
    vell_pod* pod = load_exact(r.bytes);
    EXPECT_EQ(pod, nullptr) << r.what;
    vell_destroy_pod(pod);
    // The reader must destroy whatever it made before refusing, bringing the counter back to its
    // value before the load.
    EXPECT_EQ(vell_items_created, before) << r.what << ": nothing left behind";
    // Every refusal logs a line naming vell_load_pod_file.
    EXPECT_NE(log.text().find("vell_load_pod_file"), std::string::npos) << r.what << ": logged";
  }
}

TEST(PodFile, EveryTruncationIsRefusedCleanly) {
  vell_pod* pod = make_everything();
  for (int compress : {0, 1}) {
    // Every prefix of a full save is loaded, in both the plain and the compressed form.
    std::string bytes = save(pod, compress);
    vt::log_capture log;
    int32_t before = vell_items_created;
    // Cut inside the header or inside an item: NULL. (A cut exactly between chunks is a valid
    // shorter pod.)
    for (size_t n = 0; n < bytes.size(); n += 1 + n / 64) {
      // The step is 1 + n / 64, so lengths 0..64 are each tried, then every second length up to
      // 128, then every third, and so on.
      vell_pod* back = load_exact(bytes.substr(0, n));
      if (back) {
        // A prefix that ends between chunks loads as a shorter pod, which must hold fewer items
        // than the whole.
        EXPECT_LT(back->count, pod->count) << n;
      }
      vell_destroy_pod(back);
    }
    // One check per form covers the load and destroy of every prefix.
    EXPECT_EQ(vell_items_created, before);
  }
  vell_destroy_pod(pod);
}

TEST(PodFile, ReadsFromAPipeWithoutKnowingItsSize) {
  vell_pod* pod = vell_create_pod(0);
  vpod_add_item(pod, VPOD_BITMAP, make_bitmap(4, 4, 32));
  // The 4 x 4 bitmap keeps the save small, so the whole write fits in the pipe's buffer before
  // anything reads it. A larger save would block the write in this single thread.
  std::string bytes = save(pod, 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // Closing the write end lets the reader see the end of the data after the last byte.
  close(fds[1]);
  // A stream over the pipe's read end, whose size cannot be known in advance.
  vell_file* f = vell_fopen_stream(fdopen(fds[0], "rb"));
  vell_pod* back = vell_load_pod_file("", f);
  vell_fclose(f);
  expect_same_pods(pod, back);
  vell_destroy_pod(back);
  vell_destroy_pod(pod);
}

// Many actors with empty channels are the smallest an animation gets: the reader's bound on the
// actor count must admit what the writer writes (it once asked 4 bytes an actor too many).
TEST(PodFile, AnimationOfManyEmptyActorsReadsBack) {
  vell_pod* pod = vell_create_pod(0);
  vell_anim* anim = vell_create_anim();
  // Forty actors made by vanim_new_actor, with no states added.
  for (int i = 0; i < 40; i++) vanim_new_actor(anim);
  vpod_add_item(pod, VPOD_ANIM, anim);
  // load_exact gives the reader no spare bytes, so its bound on the actor count is checked against
  // exactly what the writer wrote.
  vell_pod* back = load_exact(save(pod));
  ASSERT_NE(back, nullptr);
  auto* read = static_cast<vell_anim*>(vpod_get_item(back, 0, VPOD_ANIM));
  ASSERT_NE(read, nullptr);
  // All forty actors must read back.
  EXPECT_EQ(read->actor_count, 40);
  vell_destroy_pod(back);
  vell_destroy_pod(pod);
}

}  // namespace
