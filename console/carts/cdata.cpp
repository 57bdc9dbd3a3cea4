// Cart data files: eight lines of eight "%08x" words.
#include "console/carts/cdata.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/carts/paths.h"
#include "console/machine/state.h"
#include "vell/files/disk.h"
#include "console/machine/runner_state.h"
#include "console/machine/hooks.h"

namespace {

// Longest cart data id accepted, in bytes, not counting the NUL.
constexpr size_t kIdMax = 64;

// Builds "<id>.qvd.txt" under pstate.cdata_path through cart_path_in_root into a 1024-byte out;
// false when no folder is set or that call does not return CART_PATH_OK.
bool cdata_file_name(const char* id, char* out) {
  if (!pstate.cdata_path[0]) return false;
  const std::string name = std::string(id) + ".qvd.txt";
  return cart_path_in_root(pstate.cdata_path, name.c_str(), out, 1024) == CART_PATH_OK;
}

}  // namespace

int is_legal_cdata_cart_label_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int read_cdata_file(const char* id) {
  // Words are cleared first, so a missing file or short text leaves them zero.
  std::memset(pstate.cart_data, 0, sizeof pstate.cart_data);
  char path[1024];
  if (!id || !cdata_file_name(id, path)) return 1;
  vell_file* f = vell_fopen(path, "rb");
  if (!f) return 1;
  char text[1024];
  const int32_t n = vell_fread_bytes(text, int32_t(sizeof text), f);
  vell_fclose(f);
  char digits[513];
  int32_t count = 0;
  // Non-hex characters such as newlines are skipped, and at most 512 digits (64 words) are kept.
  for (int32_t i = 0; i < n && count < 512; i++) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) digits[count++] = c;
  }
  for (int32_t w = 0; w < 64 && 8 * (w + 1) <= count; w++) {
    uint32_t v = 0;
    for (int k = 0; k < 8; k++) {
      const char c = digits[8 * w + k];
      // Most significant digit first, so "0000ff01" gives 0xff01; (c | 32) lowercases A-F.
      v = v * 16 + uint32_t(c <= '9' ? c - '0' : (c | 32) - 'a' + 10);
    }
    pstate.cart_data[w] = v;
  }
  return 0;
}

int write_cdata_file() {
  // No id, or one over kIdMax, means there is nothing to write, which counts as success.
  if (!pstate.cart_data_id[0] || std::strlen(pstate.cart_data_id) > kIdMax) return 0;
  char path[1024];
  if (!cdata_file_name(pstate.cart_data_id, path)) return 1;
  char text[521];
  for (int w = 0; w < 64; w++)
    std::snprintf(text + (w / 8) * 65 + (w % 8) * 8, 9, "%08x", pstate.cart_data[w]);
  for (int line = 0; line < 8; line++) text[line * 65 + 64] = '\n';
  return vell_save_file_safely(path, text, 520) == 0 ? 0 : 1;
}

int load_cdata(const char* id) {
  if (!id) return 3;
  if (!mirl6_cart_running()) return 1;
  // An id too long for a slot is refused before it could take one.
  const size_t n = strnlen(id, kIdMax + 1);
  if (n == 0 || n > kIdMax) {
    machine_hook.runtime_error("bad cart data id");
    return 2;
  }
  // An id already holding a slot reuses it; otherwise the first empty one of the four is taken.
  int slot = -1;
  for (int i = 0; i < 4 && slot < 0; i++)
    if (std::strcmp(pstate.cart_data_slots[i], id) == 0) slot = i;
  for (int i = 0; i < 4 && slot < 0; i++)
    if (!pstate.cart_data_slots[i][0]) {
      std::memcpy(pstate.cart_data_slots[i], id, n + 1);
      slot = i;
    }
  if (slot < 0) {
    machine_hook.runtime_error("too many cartdata() slots");
    return 2;
  }
  for (size_t i = 0; i < n; i++)
    if (!is_legal_cdata_cart_label_char(uint8_t(id[i]))) {
      machine_hook.runtime_error("cart data id: bad char");
      return 2;
    }
  // The previous id's words are saved before the file read below replaces them.
  if (std::strcmp(id, pstate.cart_data_id) != 0) {
    save_cdata();
    std::memcpy(pstate.cart_data_id, id, n + 1);
  }
  return read_cdata_file(id);
}

int save_cdata() {
  // With nothing running or no id, nothing can be written, so the dirty flag is dropped.
  if (!mirl6_cart_running() || !pstate.cart_data_id[0]) {
    pstate.cart_data_dirty = 0;
    return 0;
  }
  const int result = write_cdata_file();
  // Cleared only once the whole file is on disk, so a failed save is tried again.
  if (result == 0) pstate.cart_data_dirty = 0;
  return result;
}
