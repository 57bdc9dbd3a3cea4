// Fuzz target of the string tables (downloaded cart records are read with them): any bytes in the
// config form and in the block form. Every lookup answers a string, never NULL, within the key's
// entries; destroying the table brings the live count back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vell/files/string_table.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  const int32_t before = vell_items_created;
  for (bool config_form : {true, false}) {
    vell_file* f = vell_fopen_memory(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    vell_stable* t = config_form ? vell_load_stable_config_from_file(f) : vell_load_stable_from_file(f);
    vell_fclose(f);
    if (!t) __builtin_trap();
    if (t->key_count < 0 || t->string_count < 0) __builtin_trap();
    // The first keys are enough: each lookup searches from the start.
    for (int32_t k = 0; k < t->key_count && k < 64; k++) {
      const char* key = t->keys[k];
      const int32_t n = vdict_entries(t, key);
      if (n < 0 || n > t->string_count) __builtin_trap();
      for (int32_t i = 0; i < n && i < 64; i++) {
        const char* s = vell_sts(t, key, i);
        if (!s || s == vell_no_stable_string) __builtin_trap();
        (void)std::strlen(s);
      }
      if (vell_sts(t, key, n) != vell_no_stable_string || vell_sts(t, key, -1) != vell_no_stable_string)
        __builtin_trap();
    }
    if (vell_sts(t, "", 0) == nullptr) __builtin_trap();
    vell_destroy_stable(t);
  }
  if (vell_items_created != before) __builtin_trap();
  return 0;
}
