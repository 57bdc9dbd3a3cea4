// A clipboard for tests: the platform table in use with its clipboard entries over a text held in
// the process, so clipboard paths run without a platform (the real one lives in SDL's video
// subsystem and is tested with the SDL2 platform in tests/vell/sdl2_test.cpp).
#pragma once

#include <cstring>
#include <string>

#include "vell/core/mem.h"
#include "vell/platform/platform.h"

namespace mirl6_test {

struct test_clipboard {
  inline static std::string text;
  inline static bool holds = false;

  // Installed for the guard's life, over the table that was in use (restored afterwards).
  test_clipboard() : saved(vell_platform) {
    ops = *saved;
    ops.set_clipboard_text = [](const char* t) {
      text = t;
      holds = true;
    };
    ops.get_clipboard_text = [] {
      char* out = static_cast<char*>(vell_malloc(int32_t(text.size()) + 1));
      if (out && holds) std::memcpy(out, text.data(), text.size());
      return out;
    };
    ops.has_clipboard_text = [] { return holds && !text.empty() ? 1 : 0; };
    vell_set_platform(&ops);
    clear();
  }
  ~test_clipboard() {
    vell_set_platform(saved);
    clear();
  }
  test_clipboard(const test_clipboard&) = delete;
  test_clipboard& operator=(const test_clipboard&) = delete;

  static void clear() {
    text.clear();
    holds = false;
  }

 private:
  vell_platform_ops ops{};
  const vell_platform_ops* saved;
};

}  // namespace mirl6_test
