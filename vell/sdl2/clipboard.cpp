// The SDL2 platform's clipboard, which lives in SDL's video subsystem: without it there is none.
#include "vell/sdl2/sdl_api.h"

#include <cstring>

#include "vell/core/mem.h"
#include "vell/sdl2/sdl2_shared.h"

namespace sdl2_shared {

void set_clipboard_text(const char* text) {
  if (text && sdl_was_init(SDL_INIT_VIDEO)) SDL_SetClipboardText(text);
}

char* get_clipboard_text() {
  char* from = sdl_was_init(SDL_INIT_VIDEO) ? SDL_GetClipboardText() : nullptr;
  const int32_t n = from ? int32_t(std::strlen(from)) : 0;
  char* out = static_cast<char*>(vell_malloc(n + 1));
  if (out && n) std::memcpy(out, from, size_t(n));
  SDL_free(from);
  return out;
}

int has_clipboard_text() { return sdl_was_init(SDL_INIT_VIDEO) && SDL_HasClipboardText() ? 1 : 0; }

}  // namespace sdl2_shared
