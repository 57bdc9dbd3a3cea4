// Synth graph records: creation, destruction and the "VSYN" chunk writer.
#include "vell/sound/synth.h"

#include <cstring>

#include "vell/sound/sound.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"

// Allocates a zeroed record and sets buffer_length to four values per requested sample. The
// product is taken in unsigned arithmetic, so it wraps instead of overflowing as a signed value.
// For example, n = 22050 gives 88200 values, which write_output later averages back into 22050
// samples. vell_items_created counts live records, and vell_destroy_synth decrements it.
vell_synth* vell_create_synth(int32_t n) {
  auto* s = static_cast<vell_synth*>(vell_calloc(int32_t(sizeof(vell_synth))));
  if (!s) return nullptr;
  s->buffer_length = int32_t(uint32_t(n) * 4u);
  vell_items_created++;
  return s;
}

void vell_synth_clear_buffers(vell_synth* s) {
  if (!s) return;
  // Clearing the rendered sound and every node buffer forces the next generation to render each
  // node again, because evaluate_synth_node skips any node whose buffer is already set.
  vell_destroy_sound(s->rendered_sound);
  s->rendered_sound = nullptr;
  for (synth_node& node : s->nodes) {
    vell_free(node.buffer);
    node.buffer = nullptr;
  }
}

void vell_destroy_synth(vell_synth* s) {
  if (!s) return;
  vell_synth_clear_buffers(s);
  vell_free(s);
  vell_items_created--;
}

int vell_serialise_synth(vell_synth* s, vell_file* f) {
  if (!s || !f) return 0;
  vell_fwrite_bytes("VSYN", 4, f);
  // The id is followed by a zero word and then the synth's own fields.
  vell_fwrite_int32(0, f);
  vell_fwrite_int32(s->buffer_length, f);
  vell_fwrite_int32(s->seed, f);
  vell_fwrite_int32(1, f);  // format: lengths in values
  vell_fwrite_int32(0, f);
  // Only the first 16 nodes and, for each, the first 8 parameters are written. Each group is
  // preceded by its count, so a reader knows the layout. The `current` values, the buffers and the
  // nodes above 15 are not saved.
  vell_fwrite_int32(VELL_SYNTH_SAVED_NODES, f);
  for (int k = 0; k < VELL_SYNTH_SAVED_NODES; k++) {
    const synth_node& node = s->nodes[k];
    vell_fwrite_int32(node.node_type, f);
    vell_fwrite_int32(node.subtype, f);
    vell_fwrite_int32(node.node_flags, f);
    vell_fwrite_int32(node.node_extra, f);
    // wave_length is clamped to 0..64, so the byte write never reads past wave_table. For example,
    // a wave_length of 100 writes 64 bytes, and -3 writes none.
    int32_t len = node.wave_length < 0 ? 0 : node.wave_length > VELL_SYNTH_WAVE_TABLE ? VELL_SYNTH_WAVE_TABLE : node.wave_length;
    vell_fwrite_int32(len, f);
    vell_fwrite_bytes(node.wave_table, len, f);
    vell_fwrite_int32(VELL_SYNTH_SAVED_PARAMS, f);
    for (int p = 0; p < VELL_SYNTH_SAVED_PARAMS; p++) {
      vell_fwrite_int32(node.params[p].base, f);
      vell_fwrite_int32(node.params[p].source, f);
      vell_fwrite_int32(node.params[p].mod_kind, f);
    }
  }
  return 0;
}
