// The SDL2 platform's clipboard, and its copies to and from files.
#include "vell/platform/sdl2/sdl_api.h"

#include <cstdio>
#include <cstring>

#include "vell/platform/sdl2/sdl2.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

// Text goes to SDL only while the video subsystem is running; a null text, or no video, leaves the
// system clipboard as it was.
void vell_set_clipboard_text(const char* text) {
  if (text && sdl_was_init(SDL_INIT_VIDEO)) SDL_SetClipboardText(text);
}

int vell_set_clipboard_text_preemptive(const char*) { return 0; }

// Returns a new vell_malloc block of n + 1 bytes even when there is no video or no clipboard text,
// so the caller always has something to free. Only the n text bytes are copied, so the final 0
// comes from the block being zeroed.
char* vell_get_clipboard_text() {
  char* from = sdl_was_init(SDL_INIT_VIDEO) ? SDL_GetClipboardText() : nullptr;
  const int32_t n = from ? int32_t(std::strlen(from)) : 0;
  char* out = static_cast<char*>(vell_malloc(n + 1));
  if (out && n) std::memcpy(out, from, size_t(n));
  // SDL's own copy is released on every path; the caller owns only the returned block.
  SDL_free(from);
  return out;
}

int vell_has_clipboard_text() { return sdl_was_init(SDL_INIT_VIDEO) && SDL_HasClipboardText() ? 1 : 0; }

// Reads at most 1048576 bytes, so a longer file reaches the clipboard cut to that length. Once the
// file is open it answers 0, even if the block could not be allocated.
int vell_load_clipboard_from_file(const char* path) {
  vell_file* f = vell_fopen(path, "rb");
  if (!f) return 1;
  constexpr int32_t kMax = 1048576;
  char* block = static_cast<char*>(vell_malloc(kMax + 1));  // zeroed: the text ends at the first 0
  if (block) {
    // The byte past kMax is never read into, so the text always ends in a 0; a 0 inside the file
    // ends the text there.
    vell_fread_bytes(block, kMax, f);
    vell_set_clipboard_text(block);
    vell_free(block);
  }
  vell_fclose(f);
  return 0;
}

int vell_save_clipboard_to_file(const char* path) {
  // All refusals return 1 before the file is created, so a failed check leaves no empty file
  // behind.
  if (!vell_has_clipboard_text() || !path || !vell_is_legal_filename(path)) return 1;
  FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  char* text = vell_get_clipboard_text();
  const size_t n = text ? std::strlen(text) : 0;
  // An empty clipboard text counts as written and leaves an empty file.
  bool written = n == 0 || std::fwrite(text, 1, n, out) == n;
  vell_free(text);
  // A failure while closing, such as a flush error, still turns the result into 1.
  written = std::fclose(out) == 0 && written;
  return written ? 0 : 1;
}
