// The SDL function table and its loader (see sdl_api.h).
#define MIRL6_SDL_API_TABLE
#include "vell/sdl2/sdl_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>

namespace {

[[noreturn]] void missing_sdl() {
  const char* why = dlerror();
  std::fprintf(stderr, "mirl-6: could not load SDL2 (libSDL2-2.0.so.0)%s%s\n", why ? ": " : "", why ? why : "");
  std::exit(1);
}

// A slot's first value: loads the table, then calls the real function through it.
template <typename F>
struct trampoline;
template <typename R, typename... A>
struct trampoline<R (*)(A...)> {
  template <auto Slot>
  static R call(A... a) {
    if (!sdl_api_load()) missing_sdl();
    return (sdl_fn.*Slot)(a...);
  }
};

}  // namespace

sdl_api sdl_fn = {
#define MIRL6_SDL_FIRST(name) &trampoline<decltype(&::name)>::template call<&sdl_api::name>,
    MIRL6_SDL_FUNCTIONS(MIRL6_SDL_FIRST)
#undef MIRL6_SDL_FIRST
};

namespace {
std::atomic<bool> loaded{false};
// A copy linked into the program is there from its start, so one look that finds none holds for
// the process: asked every host frame, the look was a search of the library path each time.
std::atomic<bool> not_linked{false};
}  // namespace

bool sdl_api_loaded() {
  if (loaded.load(std::memory_order_acquire)) return true;
  if (not_linked.load(std::memory_order_relaxed)) return false;
  // A program that links SDL itself (the tests) may have started it without us: use that copy.
  void* present = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!present) {
    not_linked.store(true, std::memory_order_relaxed);
    return false;
  }
  dlclose(present);
  return sdl_api_load();
}

bool sdl_api_load() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    sdl_api table;
#define MIRL6_SDL_LOOKUP(name)                                          \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name)); \
  if (!table.name) return;
    MIRL6_SDL_FUNCTIONS(MIRL6_SDL_LOOKUP)
#undef MIRL6_SDL_LOOKUP
    sdl_fn = table;
    loaded.store(true, std::memory_order_release);
  });
  return sdl_api_loaded();
}
