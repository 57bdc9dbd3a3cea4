// A console for the capture tests: a temporary desktop and app-data folder, a palette of distinct
// colours (entry 16 the opaque stand-in for colour 0), the capture settings at their defaults, a
// live and a loaded cart, and a program title set through the resource pod.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/capture/names.h"
#include "console/capture/video.h"
#include "console/machine/state.h"
#include "tests/console/machine.h"
#include "tests/support/files.h"
#include "tests/support/headless_console.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/host.h"

namespace capture_test {

inline vell_rgb colour_of(int i) { return {uint8_t(i * 3 + 1), uint8_t(255 - i), uint8_t(i * 7 + 2)}; }

inline void set_title(const char* title) {
  if (pstate.resource_pod) vell_destroy_pod(pstate.resource_pod);
  pstate.resource_pod = vell_create_pod(8);
  for (int i = 0; i < 5; i++) {
    vell_file* f = vell_create_buffer(64);
    if (i == 4) vell_fwrite_bytes(title, int32_t(std::strlen(title)), f);
    ASSERT_EQ(vpod_add_item(pstate.resource_pod, VPOD_FILE, f), i);
  }
}

// Every file below a folder, as paths relative to it.
inline std::set<std::string> files_below(const std::filesystem::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    if (!it->is_directory()) out.insert(std::filesystem::relative(it->path(), root).string());
  return out;
}

using mirl6_test::headless_console;

struct capture_fixture : ::testing::Test {
  mirl6_test::temp_dir desk{"mirl6_desk"};
  mirl6_test::temp_dir home{"mirl6_home"};
  vell_rgb_palette palette{};

  void SetUp() override {
    std::snprintf(vconfig.desktop_path, sizeof vconfig.desktop_path, "%s/", desk.str().c_str());
    std::snprintf(vconfig.home, sizeof vconfig.home, "%s/", home.str().c_str());
    for (int i = 0; i < 256; i++) palette.entry[i] = colour_of(i);
    vell_set_palette(&palette);
    mt::start_machine();
    app.screenshot_scale = 3;
    app.gif_scale = 3;
    app.gif_len = 16;
    app.gif_reset_mode = 0;
    app.capture_timestamps = 0;
    reset_video();
    set_title("Moon Base");
  }
  void TearDown() override {
    reset_video();
    vell_destroy_pod(pstate.resource_pod);
    pstate.resource_pod = nullptr;
    mt::stop_machine();
    vconfig.desktop_path[0] = 0;
    vconfig.home[0] = 0;
  }
};

}  // namespace capture_test
