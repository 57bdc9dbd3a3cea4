// The system clipboard through the platform table, and its copies to and from files.
#include <cstdio>
#include <cstring>

#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/platform/host.h"
#include "vell/platform/platform.h"

// A null text never reaches the platform, and without a set_clipboard_text entry the text is
// simply dropped, so a later read finds nothing.
void vell_set_clipboard_text(const char* text) {
  if (text && vell_platform->set_clipboard_text) vell_platform->set_clipboard_text(text);
}

int vell_set_clipboard_text_preemptive(const char*) { return 0; }

char* vell_get_clipboard_text() {
  if (vell_platform->get_clipboard_text) return vell_platform->get_clipboard_text();
  // Without a platform entry the caller still gets a buffer it can free with vell_free and read as
  // the empty string.
  return static_cast<char*>(vell_malloc(1));  // zeroed: the empty text
}

int vell_has_clipboard_text() {
  // Both the entry and its answer are needed; a missing entry counts as no text.
  return vell_platform->has_clipboard_text && vell_platform->has_clipboard_text() ? 1 : 0;
}

int vell_load_clipboard_from_file(const char* path) {
  vell_file* f = vell_fopen(path, "rb");
  if (!f) return 1;
  constexpr int32_t kMax = 1048576;
  // One byte beyond kMax stays zero even when the file fills all 1048576 bytes, so the block
  // always ends in a terminator; a 10-byte file leaves bytes 10 onward zero.
  char* block = static_cast<char*>(vell_malloc(kMax + 1));  // zeroed: the text ends at the first 0
  if (block) {
    vell_fread_bytes(block, kMax, f);
    vell_set_clipboard_text(block);
    vell_free(block);
  }
  vell_fclose(f);
  return 0;
}

int vell_save_clipboard_to_file(const char* path) {
  // These checks come before fopen, so a refused call never creates or truncates the file.
  if (!vell_has_clipboard_text() || !path || !vell_is_legal_filename(path)) return 1;
  FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  char* text = vell_get_clipboard_text();
  const size_t n = text ? std::strlen(text) : 0;
  // An empty text counts as written without calling fwrite, leaving an empty file.
  bool written = n == 0 || std::fwrite(text, 1, n, out) == n;
  vell_free(text);
  // fclose flushes buffered bytes, so its failure also fails the save; it runs even when fwrite
  // already failed.
  written = std::fclose(out) == 0 && written;
  return written ? 0 : 1;
}
