// Writing pods: one chunk per item, laid out exactly as the pod reader takes it (LZ4 forms when
// vconfig.compress_pods is set), and pod sets.
#include <lz4.h>
#include <lz4hc.h>

#include <cstdio>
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

// Set by vell_set_save_item_func; write_item hands every slot of type VPOD_APPLICATION or above to
// it, and when it is null such items are left out of the file.
vell_save_item_fn save_item_func = nullptr;

// Every write goes through bytes, which only records a short write instead of stopping, so a
// writer always lays out its whole chunk and vell_save_pod_file turns the flag into result 2 at
// the end.
struct chunk_out {
  vell_file* f;
  bool short_write = false;

  void bytes(const void* p, int64_t n) {
    if (n <= 0) return;
    if (vell_fwrite(p, 1, int32_t(n), f) != int32_t(n)) short_write = true;
  }
  // Writes n zero bytes from a static buffer in steps of at most 256: for 600 bytes, 256, 256 and
  // 88.
  void zeros(int64_t n) {
    static const uint8_t z[256] = {};
    while (n > 0) {
      int64_t step = n < 256 ? n : 256;
      bytes(z, step);
      n -= step;
    }
  }
  void i32(int32_t v) { bytes(&v, 4); }
  void i16(int16_t v) { bytes(&v, 2); }
  void f32(float v) { bytes(&v, 4); }
  // Several writers pass 0 as the size (VMOD, VANI, VFIL): the reader uses the size field only to
  // skip chunks it does not know, so known chunks can carry any size.
  void id(const char* s, int32_t size) {
    bytes(s, 4);
    i32(size);
  }
  // One LZ4 block (int32 size, then the bytes) made with the high-compression compressor.
  void lz4(const void* data, int64_t n) {
    int32_t bound = LZ4_compressBound(int32_t(n));
    char* tmp = static_cast<char*>(vell_malloc_(bound > 0 ? bound : 1));
    // With no buffer, or a compressor failure, packed is 0; that size is still written, and the
    // reader refuses a block size of 0 or less, so a damaged item fails the read instead of being
    // misread.
    int32_t packed = tmp ? LZ4_compress_HC(static_cast<const char*>(data), tmp, int32_t(n), bound, LZ4HC_CLEVEL_DEFAULT) : 0;
    if (packed <= 0) short_write = true;  // the item cannot be stored
    i32(packed);
    if (packed > 0) bytes(tmp, packed);
    vell_free(tmp);
  }
};

void write_bitmap(chunk_out& out, const vell_bitmap* b, bool compress) {
  // Any depth but 32 is stored as 8, one byte a pixel: a 10x5 bitmap at depth 32 has row 40 and
  // 200 bytes, so the chunk size is 220.
  int32_t depth = b->depth == 32 ? 32 : 8;
  int64_t row = int64_t(b->width) * (depth / 8);
  int64_t bytes = row * b->height;
  // Depths other than 8 and 32 are written as 8-bit pictures of zeros, so the reader keeps pace.
  bool known = b->depth == 8 || b->depth == 32;
  // The size counts the five int32 fields of the header plus the unpacked pixels, also for the
  // compressed form.
  out.id(compress ? "vBMP" : "VBMP", int32_t(bytes + 20));
  out.i32(b->width);
  out.i32(b->height);
  out.i32(depth);
  out.i32(b->user_word);
  out.i32(0);
  if (compress) {
    // Rows are reached through b->rows, so they are gathered into one buffer to make the single
    // LZ4 block the reader expects; without memory a block size of 0 is written and the save
    // reports a short write.
    auto* packed = static_cast<uint8_t*>(vell_malloc_(int32_t(bytes > 0 ? bytes : 1)));
    if (!packed) {
      out.short_write = true;
      out.i32(0);
      return;
    }
    for (int32_t y = 0; y < b->height; y++) {
      if (known) std::memcpy(packed + y * row, b->rows[y], size_t(row));
      else std::memset(packed + y * row, 0, size_t(row));
    }
    out.lz4(packed, bytes);
    vell_free(packed);
  } else {
    for (int32_t y = 0; y < b->height; y++) {
      if (known) out.bytes(b->rows[y], row);
      else out.zeros(row);
    }
  }
}

void write_voxmap(chunk_out& out, const vell_voxmap* m, bool compress) {
  int64_t bytes = vell_voxmap_bytes(m->size_x, m->size_y, m->size_z);
  // Same header layout as a bitmap: three sides, the extra word and a zero word, 20 bytes before
  // the voxels.
  out.id(compress ? "vVMP" : "VVMP", int32_t(bytes + 20));
  out.i32(m->size_x);
  out.i32(m->size_y);
  out.i32(m->size_z);
  out.i32(m->extra);
  out.i32(0);
  if (compress) out.lz4(m->voxels, bytes);
  else out.bytes(m->voxels, bytes);
}

// Each vertex is 12 bytes; each polygon is an i16 corner count and two i16 words, then 12 bytes a
// corner (index and two floats), which is what the reader's bound of left/12 corners relies on.
void write_model(chunk_out& out, const vell_model* m) {
  out.id("VMOD", 0);
  out.i32(m->vertex_count);
  out.i32(m->polygon_count);
  out.i32(m->bone_count);
  out.bytes(m->vertices, int64_t(m->vertex_count) * 12);
  for (int32_t i = 0; i < m->polygon_count; i++) {
    const vell_poly& p = m->polygons[i];
    out.i16(p.count);
    out.i16(int16_t(p.words[0]));
    out.i16(int16_t(p.words[1]));
    for (int32_t k = 0; k < p.count; k++) {
      out.i32(p.vertices[k]);
      out.f32(p.uv[2 * k]);
      out.f32(p.uv[2 * k + 1]);
    }
  }
  bool has_table = m->bone_vertices != nullptr;
  // The bone table must exist exactly when bone_count is above zero.
  if (has_table != (m->bone_count > 0)) vell_assert_failed("Error: bad bone_vertex syncronisation!\n");
  // The table goes exactly where the reader looks for it; missing records are written as new ones.
  if (m->bone_count > 0 && m->vertex_count > 0) {
    for (int32_t i = 0; i < m->vertex_count; i++) {
      // Without a table each vertex gets bones 0 and 0 and weight 1.0, so the reader still finds
      // one 8-byte record per vertex.
      vell_bone_vertex bv{};
      bv.weight = 1.0f;
      if (has_table) bv = m->bone_vertices[i];
      out.i16(int16_t(bv.bone_a));
      out.i16(int16_t(bv.bone_b));
      out.bytes(&bv.weight, 4);
    }
  }
}

// A null or empty channel is written as a count of 0, which the reader turns into an empty
// channel; otherwise each state is cut or zero-padded to state_size, e.g. 12 stored bytes written
// as 16 with four zeros.
void write_channel(chunk_out& out, const vell_anim_channel* c, int32_t state_size) {
  if (!c || c->count <= 0) {
    out.i32(0);
    return;
  }
  out.i32(c->count);
  for (int32_t i = 0; i < c->count; i++) {
    uint8_t state[VELL_COMMAND_STATE_SIZE] = {};
    std::memcpy(state, c->states + int64_t(i) * c->state_size, size_t(c->state_size < state_size ? c->state_size : state_size));
    out.bytes(state, state_size);
  }
  out.bytes(c->times, int64_t(c->count) * 4);
  out.bytes(c->modes, int64_t(c->count) * 4);
}

void write_anim(chunk_out& out, const vell_anim* anim) {
  out.id("VANI", 0);
  // The header is the actor count, two words and 20 zero bytes, matching the reader's skip of 20.
  out.i32(anim->actor_count);
  out.i32(anim->words[0]);
  out.i32(anim->words[1]);
  out.zeros(20);
  for (int32_t a = 0; a < anim->actor_count; a++) {
    vell_actor act = anim->actors[a];
    out.bytes(act.name, 32);
    out.bytes(act.second_name, 32);
    out.i32(act.words[0]);
    out.i32(act.words[1]);
    out.i32(act.words[2]);
    out.i32(act.word);
    // The bone channel count goes before words[3], the order the reader takes them in.
    int32_t extra = vactor_bone_channel_count(&act);
    out.i32(extra);
    out.i32(act.words[3]);
    out.zeros(12);
    for (const vell_anim_channel* c : act.vector_channels) write_channel(out, c, VELL_VECTOR_STATE_SIZE);
    for (int32_t e = 0; e < extra; e++) write_channel(out, act.bone_channels ? act.bone_channels[e] : nullptr, VELL_BONE_STATE_SIZE);
    write_channel(out, act.command_channel, VELL_COMMAND_STATE_SIZE);
  }
}

void write_sound(chunk_out& out, vell_sound* s) {
  // The chunk holds n*b/8 sample bytes, e.g. 1000 samples at 12 bits give 1500; what the block
  // lacks is filled with zeros so the reader's count always matches.
  int64_t file_bytes = sound_file_bytes(s->sample_count, s->bits_per_sample);
  int64_t block = vell_sound_block_bytes(s->sample_count, s->bits_per_sample);
  if (block < 0) block = 0;
  // Plus 24 for the six int32 header fields.
  out.id("VSND", int32_t(file_bytes + 24));
  out.i32(int32_t(s->sample_count));
  out.i32(int32_t(s->bits_per_sample));
  out.i32(int32_t(s->frequency));
  out.i32(int32_t(s->channel_count));
  out.i32(0);
  out.i32(0);
  const uint8_t* samples = vell_sound_lock(s);
  int64_t have = samples ? (block < file_bytes ? block : file_bytes) : 0;
  out.bytes(samples, have);
  out.zeros(file_bytes - have);
  vell_sound_release(s);
}

void write_file_item(chunk_out& out, const vell_file* f, bool compress) {
  // Only memory files carry their bytes; any other handle is stored empty.
  int32_t length = f->kind == VELL_FILE_MEMORY && f->data ? f->size : 0;
  char name[kFileNameSize] = {};
  std::memcpy(name, f->name, sizeof name);
  name[kFileNameSize - 1] = 0;
  // An empty payload is stored in the plain form, so no LZ4 block is written for it.
  out.id(compress && length > 0 ? "vFIL" : "VFIL", 0);
  out.i32(length);
  out.bytes(name, kFileNameSize);
  if (compress && length > 0) out.lz4(f->data, length);
  else out.bytes(f->data, length);
}

void write_item(chunk_out& out, vell_pod* pod, int32_t slot) {
  void* item = pod->items[slot];
  int32_t type = pod->types[slot];
  bool compress = vconfig.compress_pods != 0;
  // Application types reach the callback before the null-item check, so it also sees slots whose
  // item is null.
  if (type >= VPOD_APPLICATION) {
    if (save_item_func) save_item_func(out.f, pod, slot);
    return;
  }
  if (!item) return;
  switch (type) {
    case VPOD_BITMAP: write_bitmap(out, static_cast<vell_bitmap*>(item), compress); break;
    case VPOD_VOXMAP: write_voxmap(out, static_cast<vell_voxmap*>(item), compress); break;
    case VPOD_PALETTE:
      out.id("VPAL", 768);
      out.bytes(item, 768);
      break;
    case VPOD_MODEL: write_model(out, static_cast<vell_model*>(item)); break;
    case VPOD_MATERIAL:
      out.id("VMAT", VELL_MATERIAL_SIZE);
      out.bytes(static_cast<vell_material*>(item)->words, VELL_MATERIAL_SIZE);
      break;
    case VPOD_ANIM: write_anim(out, static_cast<vell_anim*>(item)); break;
    case VPOD_SOUND: write_sound(out, static_cast<vell_sound*>(item)); break;
    // The synth writes straight to the file, not through chunk_out; its write errors show only
    // through stream_failed's check of the stream.
    case VPOD_SYNTH: vell_serialise_synth(static_cast<vell_synth*>(item), out.f); break;
    case VPOD_FILE: write_file_item(out, static_cast<vell_file*>(item), compress); break;
    default: break;  // reserved slots, memory blocks, nested pods: not stored
  }
}

// Reports the error flag of a stdio stream, which also covers writes made around chunk_out.
bool stream_failed(vell_file* f) { return f->kind == VELL_FILE_STDIO && f->stream && std::ferror(f->stream); }

}  // namespace

int vell_save_pod_file(const char*, vell_pod* pod, vell_file* file) {
  if (!file) return 1;
  chunk_out out{file};
  if (!pod) {
    // A missing pod is an 8-byte VNOP chunk: the reader returns null for it, so each entry of a
    // pod set keeps its position.
    out.id("VNOP", 0);
  } else {
    out.id("VPOD", kHeaderPayload);
    out.i32(1);
    char name[32] = {};
    std::memcpy(name, pod->name, sizeof name);
    name[31] = 0;
    out.bytes(name, 32);
    out.i32(pod->count);
    // 4 + 32 + 4 + 28 bytes make up the 68-byte header payload.
    out.zeros(28);
    // Every live slot in slot order, including those above count after deletions.
    for (int32_t slot = 0; slot < pod->capacity; slot++)
      if (vpod_slot_live(pod, slot)) write_item(out, pod, slot);
  }
  return out.short_write || stream_failed(file) ? 2 : 0;
}

int vell_save_pod(const char* path, vell_pod* pod) {
  int result = 1;
  if (path && vell_is_legal_filename(path)) {
    FILE* stream = std::fopen(path, "wb");
    if (vell_file* f = vell_fopen_stream(stream)) {
      result = vell_save_pod_file(path, pod, f);
      // Buffered bytes may fail only when flushed, so a failed flush turns success into 2.
      if (std::fflush(stream) != 0 && result == 0) result = 2;
      vell_fclose(f);
    } else if (stream) {
      std::fclose(stream);
    }
  }
  vell_debugf("vell_save_pod: %s %d \n", path ? path : "", result);
  return result;
}

int vell_save_pod_set(const char* path, vell_pod_set set) {
  if (!path || !vell_is_legal_filename(path)) return 1;
  FILE* stream = std::fopen(path, "wb");
  vell_file* f = vell_fopen_stream(stream);
  if (!f) {
    if (stream) std::fclose(stream);
    return 1;
  }
  int result = 0;
  // All 256 entries are written even after one fails; any failure makes the result 2.
  for (int i = 0; i < VPOD_SET_SIZE; i++)
    if (vell_save_pod_file(path, set[i], f) != 0) result = 2;
  if (std::fflush(stream) != 0) result = 2;
  vell_fclose(f);
  return result;
}

void vell_set_save_item_func(vell_save_item_fn fn) { save_item_func = fn; }
