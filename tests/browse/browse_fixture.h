// The browser tests' world: a fresh app-data folder and root folder, empty lists, an idle download
// job, a clock the test moves, and helpers that make list pages and PNG files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/state.h"
#include "tests/support/files.h"
#include "tests/support/headless_console.h"
#include "tests/support/http_server.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/gfx/image.h"
#include "vell/gfx/bitmap.h"
#include "vell/net/wget.h"
#include "vell/core/clock.h"

namespace bt {

namespace fs = std::filesystem;

inline uint32_t fake_now = 1000;
inline uint32_t fake_clock() { return fake_now; }
inline void fake_sleep(uint32_t ms) { fake_now += ms; }
inline const vell_time_source fake_source{fake_clock, fake_sleep};

// A list page's pixels: every cell's text rows as given (cell, row 0-4 -> text), labels black.
struct page {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(1024 * 544, 0xff000000u);
  void text(int cell, int row, const std::string& s) {
    const int x = (cell % 8) * 128, y = (cell / 8) * 136 + 128 + row;
    for (size_t i = 0; i < 128; i++) {
      const uint8_t c = i < s.size() ? uint8_t(s[i]) : 0;
      pixels[size_t(y) * 1024 + size_t(x) + i] = 0xff000000u | (uint32_t(c) << 8);
    }
  }
  // A cart in a cell: id, post id, catsub and the four texts.
  void cart(int cell, int id, const std::string& title, const std::string& lid = "", const std::string& author = "a") {
    text(cell, 0, std::to_string(id) + " " + std::to_string(id + 1) + " 7");
    text(cell, 1, title);
    text(cell, 2, author);
    text(cell, 3, lid);
    text(cell, 4, "");
  }
  void full(int first_id = 100) {
    for (int i = 0; i < 32; i++) cart(i, first_id + i, "cart " + std::to_string(i));
  }
  bool save(const std::string& path) const {
    vell_bitmap* b = vell_create_bitmap(1024, 544, 32);
    std::memcpy(b->pixels, pixels.data(), pixels.size() * 4);
    const bool ok = vell_save_png(path.c_str(), b) == 0;
    vell_destroy_bitmap(b);
    return ok;
  }
};

// PNG bytes of a w x h picture of one colour.
inline std::string png_bytes(int w, int h, uint32_t colour = 0xff102030u) {
  mirl6_test::temp_dir t;
  vell_bitmap* b = vell_create_bitmap(w, h, 32);
  for (int i = 0; i < w * h; i++) reinterpret_cast<uint32_t*>(b->pixels)[i] = colour;
  const std::string path = (t.path / "p.png").string();
  vell_save_png(path.c_str(), b);
  vell_destroy_bitmap(b);
  return mirl6_test::read_file(path);
}

inline bool wait_for(const std::function<bool()>& pred, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Every file below a folder, relative, sorted.
inline std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace bt

class Browse : public ::testing::Test {
 protected:
  mirl6_test::temp_dir home;
  mirl6_test::headless_console console_lines;
  char saved_home[sizeof vconfig.home] = {};
  char saved_root[sizeof pstate.root_path] = {};
  char saved_dir[sizeof pstate.current_dir] = {};
  int32_t saved_timeout = 0, saved_wget = 0;

  void SetUp() override {
    std::memcpy(saved_home, vconfig.home, sizeof saved_home);
    std::memcpy(saved_root, pstate.root_path, sizeof saved_root);
    std::memcpy(saved_dir, pstate.current_dir, sizeof saved_dir);
    saved_timeout = vconfig.timeout;
    saved_wget = vconfig.use_wget;
    vell_copy_text(vconfig.home, sizeof vconfig.home, (home.path.string() + "/appdata/").c_str());
    std::filesystem::create_directories(home.path / "appdata");
    std::filesystem::create_directories(home.path / "root");
    vell_copy_text(pstate.root_path, sizeof pstate.root_path, (home.path.string() + "/root/").c_str());
    pstate.current_dir[0] = 0;
    app.bbs_url[0] = app.bbs_cart_server[0] = 0;
    app.play_src = 2;
    app.check_for_cart_updates = 1;
    vconfig.timeout = 30;
    bt::fake_now = 1000;
    vell_set_time_source(&bt::fake_source);
    if (!vell_palette) vell_gfx_init();
    browse_shutdown();
    reset_download();
    std::memset(prefetch_queue, 0, sizeof prefetch_queue);
    prefetch_queue_pos = prefetch_queue_pos_process = 0;
    last_prefetch_item_t = 0;
    generate_cart_menu(0);
  }

  void TearDown() override {
    reset_download();
    // A cancelled job's worker runs on to its end: let it finish before the folders go.
    bt::wait_for([] { return download_workers_running() == 0; }, 20000);
    browse_shutdown();
    vell_set_time_source(nullptr);
    std::memcpy(vconfig.home, saved_home, sizeof saved_home);
    std::memcpy(pstate.root_path, saved_root, sizeof saved_root);
    std::memcpy(pstate.current_dir, saved_dir, sizeof saved_dir);
    vconfig.timeout = saved_timeout;
    vconfig.use_wget = saved_wget;
    app.bbs_url[0] = app.bbs_cart_server[0] = 0;
  }

  std::filesystem::path appdata() const { return home.path / "appdata"; }
  std::filesystem::path root() const { return home.path / "root"; }
  std::string fav_path() const { return (appdata() / "favourites.txt").string(); }

  // The lists as browse_init makes them (favourites read, cached pages read).
  void init_lists() { browse_init(); }
  // The lists set up, and list i current and empty (no head entry).
  browse_list_record* empty_list(int i) {
    browse_init();
    clear_browse_list(&browse_list[i]);
    list_index = i;
    return &browse_list[i];
  }
};

// The browser against a loopback BBS, once over libcurl (0) and once over the wget tool (1).
class BrowseOverNet : public Browse, public ::testing::WithParamInterface<int> {
 protected:
  vt::loopback_http server;

  void SetUp() override {
    Browse::SetUp();
    ASSERT_TRUE(server.ok());
    vconfig.use_wget = GetParam();
    if (GetParam() == 0 && !vell_wget_curl_available()) GTEST_SKIP() << "no libcurl here";
    if (GetParam() == 1 && access("/usr/bin/wget", X_OK) != 0 && access("/bin/wget", X_OK) != 0)
      GTEST_SKIP() << "no wget here";
    vell_copy_text(app.bbs_url, sizeof app.bbs_url, server.base().c_str());
  }
};
