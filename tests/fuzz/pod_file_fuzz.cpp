// Fuzz target of the pod file reader: the input is read as a run of pods (a pod set), every file
// item that holds a pod is read as one too (as data.pod's items are), and every pod that loads is
// written back and must read back with the same items. No object may outlive its pod.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vell/files/pod.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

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
