// Reading pods: the chunks of one pod ("VPOD" header, one chunk per item, LZ4 forms for bitmaps,
// voxel maps and files), pod sets, and list files of pods.
#include <lz4.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vell/media/anim.h"
#include "vell/gfx/bitmap.h"
#include "vell/media/model.h"
#include "vell/pods/pod.h"
#include "vell/pods/pod_io.h"
#include "vell/sound/sound.h"
#include "vell/sound/synth.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/media/voxmap.h"

namespace {

using namespace pod_io;

vell_load_item_fn load_item_func = nullptr;

bool id_is(const char id[4], const char* want) { return std::memcmp(id, want, 4) == 0; }

// The same id with the first letter in either case (the lower-case form is the compressed one).
bool id_is_either(const char id[4], const char* want) {
  return (id[0] | 0x20) == (want[0] | 0x20) && std::memcmp(id + 1, want + 1, 3) == 0;
}

// Every count and size from the file is checked against what the input still holds before
// anything is allocated for it; a failed check fails the whole read.

struct chunk_in {
  vell_file* f;
  const char* why = nullptr;  // the first failure, for the log
  char id[5] = {};

  // Bytes left in the input; for a stream that cannot tell (a pipe), as much as a block may hold.
  // A file's size is taken once, so a file cut short while it is read ends early against it.
  int64_t stream_end = -2;
  int64_t left() {
    if (f->kind == VELL_FILE_MEMORY) {
      int64_t n = int64_t(f->size) - f->position;
      return n > 0 ? n : 0;
    }
    if (!f->stream) return 0;
    const long at = std::ftell(f->stream);
    if (stream_end == -2) {
      stream_end = -1;
      if (at >= 0 && std::fseek(f->stream, 0, SEEK_END) == 0) {
        const long end = std::ftell(f->stream);
        if (std::fseek(f->stream, at, SEEK_SET) == 0 && end >= 0) stream_end = end;
      }
    }
    if (stream_end < 0 || at < 0) return VELL_MAX_BLOCK;
    int64_t n = stream_end - at;
    return n > 0 ? n : 0;
  }
  // The input ended before the size it had at the start.
  bool cut_short() { return f->kind != VELL_FILE_MEMORY && stream_end >= 0 && left() > 0; }

  bool fail(const char* what) {
    if (!why) why = what;
    return false;
  }
  bool ok() const { return why == nullptr; }

  // n bytes must still be there.
  bool need(int64_t n) { return n >= 0 && n <= left() ? true : fail("truncated chunk"); }

  bool bytes(void* dst, int64_t n) {
    if (!ok() || !need(n)) return false;
    if (n == 0) return true;
    if (vell_fread(dst, 1, int32_t(n), f) != int32_t(n)) return fail("truncated chunk");
    return true;
  }
  bool skip(int64_t n) {
    if (!ok() || !need(n)) return false;
    // Forward only, in steps a 32-bit seek can take; a stream that cannot seek (a pipe) is read
    // through instead.
    while (n > 0) {
      int32_t step = n > 0x40000000 ? 0x40000000 : int32_t(n);
      if (vell_fseek(f, step, 1) != 0) {
        char scratch[4096];
        step = n > int64_t(sizeof scratch) ? int32_t(sizeof scratch) : int32_t(n);
        if (vell_fread(scratch, 1, step, f) != step) return fail("truncated chunk");
      }
      n -= step;
    }
    return true;
  }
  int32_t i32() {
    int32_t v = 0;
    bytes(&v, 4);
    return v;
  }
  int16_t i16() {
    int16_t v = 0;
    bytes(&v, 2);
    return v;
  }
  float f32() {
    float v = 0;
    bytes(&v, 4);
    return v;
  }
  // A count of records of at least `each` bytes that the input must still hold.
  int32_t count(int64_t each, const char* what) {
    int32_t n = i32();
    if (!ok()) return 0;
    if (n < 0 || (each > 0 && n > left() / each)) {
      fail(what);
      return 0;
    }
    return n;
  }

  // One LZ4 block (int32 c, then c bytes) that must decompress to exactly n bytes at dst.
  bool lz4_block(void* dst, int64_t n) {
    int32_t c = i32();
    if (!ok()) return false;
    if (c <= 0 || c > LZ4_compressBound(int32_t(n > 0 ? n : 1))) return fail("bad LZ4 block size");
    if (!need(c)) return false;
    auto* tmp = static_cast<char*>(vell_malloc_(c));
    if (!tmp) return fail("out of memory");
    bool good = bytes(tmp, c);
    if (good) {
      int got = LZ4_decompress_safe(tmp, static_cast<char*>(dst), c, int32_t(n));
      if (got != n) good = fail("damaged LZ4 block");
    }
    vell_free(tmp);
    return good;
  }

  // Before allocating n bytes for a compressed payload: an LZ4 block expands at most about 255
  // times, so a short block cannot stand for a huge object.
  bool plausible_compressed(int64_t n) {
    int64_t room = left();
    if (room < 4) return fail("truncated chunk");
    return n <= (room - 4) * 255 + 16 ? true : fail("compressed size out of range");
  }
};

// An object's payload of n bytes, stored or as one LZ4 block, read into the object `make`
// allocates (`data` says where its bytes go). The input must be able to hold the payload before
// anything is allocated; on failure the object is destroyed and the result is null.
template <typename Make, typename Data, typename Destroy>
auto read_payload(chunk_in& in, int64_t n, bool compressed, Make make, Data data, Destroy destroy) -> decltype(make()) {
  if (compressed ? !in.plausible_compressed(n) : !in.need(n)) return nullptr;
  auto* object = make();
  if (!object) return in.fail("out of memory"), nullptr;
  if (compressed ? in.lz4_block(data(object), n) : in.bytes(data(object), n)) return object;
  destroy(object);
  return nullptr;
}

bool read_header(chunk_in& in, vell_pod* pod) {
  if (!in.need(kHeaderPayload)) return false;
  in.i32();  // version
  in.bytes(pod->name, 32);
  pod->name[31] = 0;  // a full field is not terminated in the file
  in.i32();  // item count, informative
  return in.skip(28);
}

vell_bitmap* read_bitmap(chunk_in& in, bool compressed) {
  int32_t w = in.i32(), h = in.i32(), depth = in.i32(), extra = in.i32();
  in.i32();
  if (!in.ok()) return nullptr;
  if (w < 1 || h < 1 || (depth != 8 && depth != 32)) return in.fail("bad bitmap size"), nullptr;
  // Two int32 sides and four bytes a pixel need not fit 64 bits: the pixel count is checked first.
  if (int64_t(w) * h > VELL_MAX_BLOCK) return in.fail("bitmap too big"), nullptr;
  int64_t bytes = int64_t(w) * h * (depth / 8);
  if (bytes > VELL_MAX_BLOCK) return in.fail("bitmap too big"), nullptr;
  vell_bitmap* b = read_payload(
      in, bytes, compressed, [&] { return vell_create_bitmap(w, h, depth); },
      [](vell_bitmap* made) { return made->pixels; }, vell_destroy_bitmap);
  if (b) b->user_word = extra;
  return b;
}

vell_voxmap* read_voxmap(chunk_in& in, bool compressed) {
  int32_t x = in.i32(), y = in.i32(), z = in.i32(), extra = in.i32();
  in.i32();
  if (!in.ok()) return nullptr;
  int64_t bytes = vell_voxmap_bytes(x, y, z);
  if (bytes < 0) return in.fail("bad voxel map size"), nullptr;
  vell_voxmap* m = read_payload(
      in, bytes, compressed, [&] { return vell_create_voxmap(x, y, z); },
      [](vell_voxmap* made) { return made->voxels; }, vell_destroy_voxmap);
  if (m) m->extra = extra;
  return m;
}

vell_rgb_palette* read_palette(chunk_in& in) {
  return read_payload(
      in, 768, false, vell_create_palette, [](vell_rgb_palette* made) { return made; }, vell_destroy_palette);
}

vell_material* read_material(chunk_in& in) {
  return read_payload(
      in, VELL_MATERIAL_SIZE, false, vell_create_material, [](vell_material* made) { return made->words; },
      vell_destroy_material);
}

vell_model* read_model(chunk_in& in) {
  int32_t nv = in.i32(), np = in.i32(), nb = in.i32();
  if (!in.ok()) return nullptr;
  // Each vertex takes 12 bytes, each polygon at least 6, each bone-vertex record 8.
  if (nv < 0 || np < 0 || nb < 0 || nv > in.left() / 12 || np > in.left() / 6)
    return in.fail("bad model counts"), nullptr;
  if (nb > np) return in.fail("more bones than polygons"), nullptr;
  vell_model* m = vell_create_model();
  if (!m) return in.fail("out of memory"), nullptr;
  m->bone_count = nb;
  if (vmodel_max_vertices(m, nv) != 0 || vmodel_max_polygons(m, np) != 0) {
    vell_destroy_model(m);
    return in.fail("out of memory"), nullptr;
  }
  m->vertex_count = nv;
  in.bytes(m->vertices, int64_t(nv) * 12);
  for (int32_t i = 0; i < np && in.ok(); i++) {
    vell_poly* p = &m->polygons[i];
    m->polygon_count = i + 1;  // so destroying frees what this polygon may allocate
    int32_t corners = in.i16();
    p->words[0] = uint16_t(in.i16());
    p->words[1] = uint16_t(in.i16());
    if (!in.ok()) break;
    if (corners < 0 || corners > in.left() / 12) {
      in.fail("bad polygon size");
      break;
    }
    if (i < nb && corners != 2) {
      in.fail("a bone without two vertices");
      break;
    }
    if (vpoly_set_num_vertices(p, corners) != 0) {
      in.fail("out of memory");
      break;
    }
    for (int32_t k = 0; k < corners && in.ok(); k++) {
      int32_t v = in.i32();
      // -1 marks a deleted vertex; anything else must name one of the model's vertices.
      if (v < -1 || v >= nv) {
        in.fail("vertex index out of range");
        break;
      }
      p->vertices[k] = v;
      p->uv[2 * k] = in.f32();
      p->uv[2 * k + 1] = in.f32();
    }
  }
  m->polygon_count = np;
  if (in.ok() && nb > 0 && nv > 0) {
    if (!in.need(int64_t(nv) * 8)) {
      vell_destroy_model(m);
      return nullptr;
    }
    for (int32_t i = 0; i < nv; i++) {
      vell_bone_vertex* bv = &m->bone_vertices[i];
      int32_t a = uint16_t(in.i16()), b = uint16_t(in.i16());
      bv->bone_a = uint16_t(a < nb ? a : nb - 1);
      bv->bone_b = uint16_t(b < nb ? b : nb - 1);
      in.bytes(&bv->weight, 4);  // the weight's own four bytes
    }
  }
  if (!in.ok()) {
    vell_destroy_model(m);
    return nullptr;
  }
  vmodel_decorate(m);
  return m;
}

bool read_channel(chunk_in& in, vell_anim_channel* c, int32_t state_size) {
  int32_t k = in.count(int64_t(state_size) + 8, "bad channel size");
  if (!in.ok()) return false;
  if (k == 0) {
    vanim_channel_set_num_states(c, 0);
    return true;
  }
  if (vanim_channel_set_num_states(c, k) != 0) return in.fail("out of memory");
  // A channel made with another state size keeps the file's bytes it has room for.
  for (int32_t i = 0; i < k; i++) {
    uint8_t state[VELL_COMMAND_STATE_SIZE] = {};
    in.bytes(state, state_size);
    std::memcpy(c->states + int64_t(i) * c->state_size, state, size_t(state_size < c->state_size ? state_size : c->state_size));
  }
  in.bytes(c->times, int64_t(k) * 4);
  in.bytes(c->modes, int64_t(k) * 4);
  return in.ok();
}

vell_anim* read_anim(chunk_in& in) {
  // An actor takes at least two names, 36 bytes of words and four empty channels (no bone ones).
  int32_t actors = in.count(64 + 36 + 4 * 4, "bad actor count");
  vell_anim* anim = nullptr;
  if (in.ok()) {
    anim = vell_create_anim();
    if (!anim) in.fail("out of memory");
  }
  if (anim) {
    anim->words[0] = in.i32();
    anim->words[1] = in.i32();
    in.skip(20);
  }
  for (int32_t a = 0; a < actors && in.ok(); a++) {
    int32_t index = vanim_new_actor(anim);
    if (index < 0) {
      in.fail("out of memory");
      break;
    }
    vell_actor* act = &anim->actors[index];
    in.bytes(act->name, 32);
    act->name[31] = 0;
    in.bytes(act->second_name, 32);
    act->second_name[31] = 0;
    act->words[0] = in.i32();
    act->words[1] = in.i32();
    act->words[2] = in.i32();
    act->word = in.i32();
    int32_t extra = in.count(4, "bad bone channel count");
    act->words[3] = in.i32();
    in.skip(12);
    if (!in.ok()) break;
    if (vactor_set_num_bone_channels(act, extra) != 0) {
      in.fail("out of memory");
      break;
    }
    for (vell_anim_channel* c : act->vector_channels)
      if (!read_channel(in, c, VELL_VECTOR_STATE_SIZE)) break;
    for (int32_t e = 0; e < extra && in.ok(); e++) {
      act->bone_channels[e] = vell_create_anim_channel(VELL_BONE_STATE_SIZE);
      if (!act->bone_channels[e]) in.fail("out of memory");
      else read_channel(in, act->bone_channels[e], VELL_BONE_STATE_SIZE);
    }
    if (in.ok()) read_channel(in, act->command_channel, VELL_COMMAND_STATE_SIZE);
  }
  if (!in.ok()) {
    vell_destroy_anim(anim);
    return nullptr;
  }
  return anim;
}


// A sound that cannot be allocated is skipped (its samples passed over) and reads as no item.
vell_sound* read_sound(chunk_in& in) {
  int32_t n = in.i32(), b = in.i32();
  int32_t freq = in.i32(), channels = in.i32();
  in.skip(8);
  if (!in.ok()) return nullptr;
  if (n < 0 || b < 0) return in.fail("bad sound format"), nullptr;
  int64_t file_bytes = sound_file_bytes(n, b);
  if (!in.need(file_bytes)) return nullptr;
  vell_sound* s = vell_create_sound(n, b);
  int64_t block = vell_sound_block_bytes(n, b);
  if (!s || (block > 0 && !s->sample_block)) {
    vell_destroy_sound(s);
    vell_debug("vell_load_pod_file: no memory for a sound, skipped\n");
    in.skip(file_bytes);
    return nullptr;
  }
  s->channel_count = uint32_t(channels);
  // The block holds n whole bytes per sample width; a width that is not a multiple of 8 leaves
  // file bytes the block has no room for.
  uint8_t* samples = vell_sound_lock(s);
  int64_t keep = block < file_bytes ? block : file_bytes;
  in.bytes(samples, keep);
  in.skip(file_bytes - keep);
  vell_sound_release(s);
  vsound_set_frequency(s, uint32_t(freq));
  if (!in.ok()) {
    vell_destroy_sound(s);
    return nullptr;
  }
  return s;
}

vell_synth* read_synth(chunk_in& in) {
  int32_t length = in.i32(), seed = in.i32(), format = in.i32();
  in.i32();
  int32_t nodes = in.i32();
  if (!in.ok()) return nullptr;
  if (nodes < 0 || nodes > VELL_SYNTH_NODES) return in.fail("bad synth node count"), nullptr;
  if (length < 0) return in.fail("bad synth length"), nullptr;
  vell_synth* s = vell_create_synth(0);
  if (!s) return in.fail("out of memory"), nullptr;
  s->buffer_length = format == 0 ? length / 2 : length;
  s->seed = seed;
  for (int32_t k = 0; k < nodes && in.ok(); k++) {
    synth_node& node = s->nodes[k];
    node.node_type = in.i32();
    node.subtype = in.i32();
    node.node_flags = in.i32();
    node.node_extra = in.i32();
    int32_t len = in.i32();
    if (!in.ok()) break;
    if (len < 0 || len > VELL_SYNTH_WAVE_TABLE) {
      in.fail("bad wave table length");
      break;
    }
    node.wave_length = len;
    in.bytes(node.wave_table, len);
    int32_t params = in.i32();
    if (in.ok() && (params < 0 || params > VELL_SYNTH_PARAMS)) {
      in.fail("bad synth parameter count");
      break;
    }
    for (int32_t p = 0; p < params && in.ok(); p++) {
      node.params[p].base = in.i32();
      node.params[p].source = in.i32();
      node.params[p].mod_kind = in.i32();
    }
  }
  if (!in.ok()) {
    vell_destroy_synth(s);
    return nullptr;
  }
  return s;
}

vell_file* read_file_item(chunk_in& in, bool compressed) {
  int32_t length = in.i32();
  char name[kFileNameSize] = {};
  in.bytes(name, kFileNameSize);
  name[kFileNameSize - 1] = 0;
  if (!in.ok()) return nullptr;
  if (length < 0) return in.fail("bad file length"), nullptr;
  vell_file* f = read_payload(
      in, length, compressed, [&] { return vell_create_buffer(length); }, [](vell_file* made) { return made->data; },
      vell_fclose);
  if (!f) return nullptr;
  f->size = length;
  f->position = 0;
  std::memcpy(f->name, name, sizeof f->name);
  return f;
}

// Reads one item chunk into the pod. False when the read must stop (the reason is in `in`).
bool read_item(chunk_in& in, vell_pod* pod, int32_t size) {
  const char* id = in.id;
  void* item = nullptr;
  int32_t type = 0;
  bool compressed = id[0] == 'v';
  if (id_is_either(id, "VBMP")) {
    item = read_bitmap(in, compressed);
    type = VPOD_BITMAP;
  } else if (id_is_either(id, "VVMP")) {
    item = read_voxmap(in, compressed);
    type = VPOD_VOXMAP;
  } else if (id_is(id, "VPAL")) {
    item = read_palette(in);
    type = VPOD_PALETTE;
  } else if (id_is(id, "VMAT")) {
    item = read_material(in);
    type = VPOD_MATERIAL;
  } else if (id_is(id, "VMOD")) {
    item = read_model(in);
    type = VPOD_MODEL;
  } else if (id_is(id, "VANI")) {
    item = read_anim(in);
    type = VPOD_ANIM;
  } else if (id_is(id, "VSND")) {
    item = read_sound(in);
    type = VPOD_SOUND;
    if (!item && in.ok()) return true;  // out of memory: skipped
  } else if (id_is(id, "VSYN")) {
    item = read_synth(in);
    type = VPOD_SYNTH;
  } else if (id_is_either(id, "VFIL")) {
    item = read_file_item(in, compressed);
    type = VPOD_FILE;
  } else {
    if (load_item_func && load_item_func(in.f, pod, id, size) == 0) return true;
    vell_debug("vell_load_pod_file: Unknown Chunk!\n");
    if (size < 0) return in.fail("negative chunk size");
    return in.skip(size);
  }
  if (!item) return in.fail("bad chunk");
  if (vpod_add_item(pod, type, item) < 0) {
    vell_destroy_pod_item(item, type);
    return in.fail("out of memory");
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

vell_pod* vell_load_pod_file(const char*, vell_file* file) {
  if (!file) return nullptr;
  vell_pod* pod = vell_create_pod(0);
  if (!pod) return nullptr;
  chunk_in in{file};
  bool first = true;
  while (in.ok()) {
    if (in.left() == 0) break;
    char id[4] = {};
    int32_t got = vell_fread(id, 1, 4, file);
    if (got == 0) {
      if (in.cut_short()) in.fail("file cut short while read");
      break;
    }
    if (got < 4) {
      in.fail("truncated chunk");
      break;
    }
    if (std::memcmp(id, "\0\0\0\0", 4) == 0) break;
    std::memcpy(in.id, id, 4);
    int32_t size = in.i32();
    if (!in.ok()) break;
    if (first) {
      first = false;
      if (!id_is(id, "VPOD")) {
        vell_destroy_pod(pod);
        return nullptr;
      }
      read_header(in, pod);
      continue;
    }
    if (id_is(id, "VPOD") || id_is(id, "VNOP")) {
      vell_fseek(file, -8, 1);  // the next pod starts here
      break;
    }
    read_item(in, pod, size);
  }
  if (!in.ok()) {
    vell_debugf("vell_load_pod_file: %s in chunk \"%.4s\"\n", in.why, in.id);
    vell_destroy_pod(pod);
    return nullptr;
  }
  if (pod->count == 0) {
    vell_destroy_pod(pod);
    return nullptr;
  }
  return pod;
}

vell_pod* vell_load_pod(const char* path) {
  if (!path || !vell_is_legal_filename(path)) return nullptr;
  vell_file* f = vell_fopen(path, "rb");
  vell_pod* pod = f ? vell_load_pod_file(path, f) : nullptr;
  vell_fclose(f);  // leaves a virtual-disk file open
  vell_debugf("vell_load_pod: %s %s \n", path, pod ? "ok" : "failed");
  return pod;
}

namespace {

void read_pod_set(vell_file* f, vell_pod_set set) {
  for (int i = 0; i < VPOD_SET_SIZE; i++) set[i] = vell_load_pod_file(nullptr, f);
}

}  // namespace

int vell_load_pod_set(const char* path, vell_pod_set set) {
  vpod_set_init(set);
  if (!path || !vell_is_legal_filename(path)) return 1;
  vell_file* f = vell_fopen(path, "rb");
  if (!f) return 1;
  vell_debugf("vell_load_pod_set: %s ", path);
  read_pod_set(f, set);
  vell_fclose(f);
  vell_debug("ok\n");
  return 0;
}

int vell_load_pod_set_from_memory(const void* data, int32_t length, vell_pod_set set) {
  vpod_set_init(set);
  vell_file* f = vell_fopen_memory(const_cast<void*>(data), length);
  if (!f) return 1;
  vell_debugf("vell_load_pod_set_from_memory  len %d ", length);
  read_pod_set(f, set);
  vell_fclose(f);
  vell_debug("ok\n");
  return 0;
}

int vell_load_pod_set_from_text_file(const char* path, vell_pod_set set) {
  if (!path || !vell_is_legal_filename(path)) return 1;
  vell_file* list = vell_fopen(path, "rb");
  if (!list) return 1;
  vpod_set_init(set);
  char line[256];
  while (vell_fgets_sensitive(line, 255, list)) {
    if (line[0] == '/' || std::strlen(line) < 4) continue;
    // The entry number is read wide: one beyond int must be refused, not wrapped into range.
    char* rest = nullptr;
    errno = 0;
    const long long entry = std::strtoll(line, &rest, 10);
    char pod_path[256] = {};
    if (rest == line || std::sscanf(rest, "%255s", pod_path) != 1) continue;
    if (errno == ERANGE || entry < 0 || entry >= VPOD_SET_SIZE) {
      vell_debugf("vell_load_pod_set_from_text_file: entry %lld is outside 0..255\n", entry);
      continue;
    }
    vell_destroy_pod(set[entry]);  // a repeated entry replaces the earlier pod
    set[entry] = vell_load_pod(pod_path);
  }
  vell_fclose(list);
  return 0;
}

void vell_set_load_item_func(vell_load_item_fn fn) { load_item_func = fn; }
