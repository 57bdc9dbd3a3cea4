// Console lines reach standard output, as in a headless run's console view, while this lives.
#pragma once

#include "console/machine/runner_state.h"

namespace mirl6_test {

struct headless_console {
  int32_t headless = runner.headless, mode = runner.machine_mode;
  headless_console() {
    runner.headless = 1;
    runner.machine_mode = MODE_CONSOLE;
  }
  ~headless_console() {
    runner.headless = headless;
    runner.machine_mode = mode;
  }
  headless_console(const headless_console&) = delete;
  headless_console& operator=(const headless_console&) = delete;
};

}  // namespace mirl6_test
