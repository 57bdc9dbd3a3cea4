// The application hooks the library calls by name, as scriptable stand-ins for the library tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vell/core/vell.h"
#include "vell/platform/platform.h"

namespace vt {

struct test_app {
  // Defaults act like the application: title "mirl-6", config hooks, vell_init; quit after one
  // frame; the exit hook calls vell_exit.
  std::function<void(int, char**)> init;
  std::function<void()> update;
  std::function<void()> draw;
  std::function<void()> exit;
  int frames = 0, draws = 0, exits = 0;
  std::vector<std::string> config_lines;  // lines handed to the app's config reader
  std::string config_section;             // what the app's writer appends to config.txt
};

extern test_app app;
// Back to the defaults, with the library stopped, the headless platform and the real clock.
void reset_app();
// Runs vell_main over the given arguments (the program name is added).
int run_main(std::vector<std::string> args);

// A platform that records each call it receives, in order.
extern std::vector<std::string> platform_trace;
extern const vell_platform_ops recording_platform;

}  // namespace vt
