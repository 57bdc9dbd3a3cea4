// A load by id end to end: a running cart, the record and the PNG cart served by a loopback server,
// a real worker thread, and the player's update hook driven frame by frame on a fake clock. Over
// libcurl and wget.
#include <unistd.h>

#include <string>

#include "console/machine/cart.h"
#include "console/app/frames.h"
#include "console/carts/cart_image.h"
#include "console/machine/buttons.h"
#include "tests/browse/browse_fixture.h"
#include "tests/console/machine.h"
#include "tests/support/faults.h"
#include "tests/support/http_server.h"
#include "vell/input/keys.h"
#include "vell/net/wget.h"
#include "vell/text/vtext.h"
#include "console/app/load_download.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "vell/lifetime/lifetime.h"

namespace fs = std::filesystem;
using mirl6_test::read_file;

namespace {

constexpr const char* kLid = "owl_tree-2";
constexpr const char* kRecordPath = "/bbs/cpost_lister3.php";
constexpr const char* kCartPath = "/bbs/get_cart.php";

// PNG cart bytes whose code prints a line on every update.
std::string png_cart(const std::string& code) {
  mirl6_test::temp_dir t;
  cart_record* c = vell_create_mirl6_cart();
  std::memcpy(c->code, code.data(), code.size());
  const std::string path = (t.path / "c.qv.png").string();
  EXPECT_EQ(save_mirl6_cart_png(c, path.c_str()), 0);
  vell_destroy_mirl6_cart(c);
  return read_file(path);
}

class LoadById : public BrowseOverNet {
 protected:
  void SetUp() override {
    BrowseOverNet::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    vell_copy_text(app.bbs_cart_server, sizeof app.bbs_cart_server, server.base().c_str());
    mt::start_machine();
    create_code_tabs(1);
    reset_lua_machine();
    reset_frame_state();
    std::memset(vellkey, 0, sizeof vellkey);
    app.frame_accumulator = 0;
    pstate.download_load_result = 0;
    // A cart runs in a window: a finished load runs the new cart (a headless run would end instead).
    runner.headless = 0;
    set_code("function _update() end");
    run_cart();
    ASSERT_EQ(runner.machine_mode, MODE_RUNNING);
    ASSERT_EQ(runner.cart_running, 1);
    frame();
  }
  void TearDown() override {
    std::memset(vellkey, 0, sizeof vellkey);
    if (!HasFatalFailure() && !IsSkipped()) {
      suspend_program();
      vell_quit = 0;
    }
    Browse::TearDown();
    if (L0_cart) lua_close(L0_cart);
    L0_cart = L0_command = L0 = nullptr;
    for (auto& t : runner.code_tabs) {
      vell_destroy_vtext(t);
      t = nullptr;
    }
    runner.machine_mode = MODE_CONSOLE;
    runner.cart_running = 0;
    runner.pending_request = REQUEST_NONE;
    runner.hold_counter = 0;
    mt::stop_machine();
  }

  static void set_code(const std::string& code) {
    cart_record* cart = loaded_cart();
    std::memset(cart->code, 0, CART_CODE_BUFFER);
    std::memcpy(cart->code, code.data(), code.size());
    split_code_to_tabs();
  }
  // One host frame of the player at 30 fps.
  static void frame() {
    bt::fake_now += 34;
    vell_main_update();
  }
  // Frames (with real time for the worker) until done holds; false after 15 s.
  static bool frames_until(const std::function<bool()>& done) {
    return bt::wait_for([&] {
      frame();
      return done();
    }, 15000);
  }
  // Starts the load by id as the player's BBS load would: the record first, into its temporary name.
  static void start_load(const char* lid) {
    pstate.download_load_result = 0;
    download_file(bbs_record_url(lid), get_bbs_cart_filename_nfo(lid), 0);
  }
  static std::string record(const char* lid, const char* catsub = "7") {
    return std::string("lid ") + lid + "\ntitle owl tree\nauthor wren\nmid 77\ncatsub " + catsub + "\n";
  }
  size_t requests() { return server.paths().size(); }
};

TEST_P(LoadById, DownloadedThenCachedCartBecomesTheWorkingCartAndRuns) {
  server.set_route(kRecordPath, 200, record(kLid));
  server.set_route(kCartPath, 200, png_cart("function _update() printh(\"owl tree frame\") end"));
  const fs::path cart_file = appdata() / "bbs" / "carts" / (std::string(kLid) + ".qv.png");

  testing::internal::CaptureStdout();
  start_load(kLid);
  ASSERT_EQ(load_download_status(), DOWNLOAD_RUNNING);
  const bool loaded = frames_until([] { return pstate.download_load_result != 0; });
  // The run request is taken by the next update; a few frames of the new cart follow the hold.
  for (int i = 0; i < 30; i++) frame();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << "no result; requests: " << requests();
  EXPECT_EQ(pstate.download_load_result, 6);
  EXPECT_EQ(load_download_status(), DOWNLOAD_IDLE);
  ASSERT_EQ(requests(), 2u);
  EXPECT_EQ(server.paths()[0], std::string(kRecordPath) + "?nfo=1&version=000207l&lid=" + kLid);
  EXPECT_EQ(server.paths()[1], std::string(kCartPath) + "?cat=7&play_src=2&lid=" + kLid);
  EXPECT_NE(std::string(loaded_cart()->code).find("owl tree frame"), std::string::npos);
  EXPECT_STREQ(pstate.working_file, cart_file.c_str());
  EXPECT_TRUE(fs::exists(cart_file));
  EXPECT_TRUE(fs::exists(appdata() / "bbs" / "carts" / (std::string(kLid) + ".nfo"))) << "the record is cached";
  EXPECT_EQ(runner.machine_mode, MODE_RUNNING);
  EXPECT_NE(out.find("owl tree frame"), std::string::npos) << "the downloaded cart did not run:\n" << out;
  EXPECT_STREQ(app.bbs_title, "owl tree");

  // The same id again: the record is fetched again, the cart comes from the cache.
  set_code("function _update() end");
  run_cart();
  testing::internal::CaptureStdout();
  start_load(kLid);
  const bool cached = frames_until([] { return pstate.download_load_result != 0; });
  for (int i = 0; i < 30; i++) frame();
  out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(cached);
  EXPECT_EQ(pstate.download_load_result, 5);
  ASSERT_EQ(requests(), 3u) << "one request more: the record";
  EXPECT_EQ(server.paths()[2], server.paths()[0]);
  EXPECT_NE(std::string(loaded_cart()->code).find("owl tree frame"), std::string::npos);
  EXPECT_NE(out.find("owl tree frame"), std::string::npos) << out;
}

// The disk fills once the record has arrived: the record cached by an earlier load stays whole
// (it is replaced only by a whole copy), and the load fails.
TEST_P(LoadById, AFullDiskKeepsTheCachedRecordWhole) {
  const fs::path cached = appdata() / "bbs" / "carts" / (std::string(kLid) + ".nfo");
  fs::create_directories(cached.parent_path());
  const std::string old_record = record(kLid) + "note cached by an earlier load\n";
  mirl6_test::write_file(cached, old_record);
  server.set_route(kRecordPath, 200, record(kLid));
  server.set_route(kCartPath, 200, png_cart("function _update() end"));
  start_load(kLid);
  ASSERT_TRUE(bt::wait_for([] { return load_download_status() == DOWNLOAD_DONE; }, 15000));
  bool ended = false;
  {
    mirl6_test::file_size_limit full(16);
    ended = frames_until([] { return pstate.download_load_result != 0; });
  }
  ASSERT_TRUE(ended);
  EXPECT_LT(pstate.download_load_result, 0);
  EXPECT_EQ(read_file(cached), old_record);
  for (const auto& f : bt::files_below(appdata())) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

TEST_P(LoadById, BadIdsAndRecordsFetchNoCart) {
  // An id that could name another file or address starts nothing at all.
  for (const char* lid : {"../x", "a/b", "x", "", "a|b", "a\nb"}) {
    SCOPED_TRACE(lid);
    start_load(lid);
    EXPECT_EQ(load_download_status(), DOWNLOAD_IDLE);
    frame();
  }
  EXPECT_EQ(requests(), 0u);

  // Records the server gets wrong: each ends with its result after one request (the record's), and
  // nothing but records is written, all in the record folder.
  const struct {
    const char* what;
    std::string body;
    int32_t result;
  } records[] = {
      {"no such cart", record("", "0"), -1},
      {"lid out of the folder", record("../x"), -2},
      {"lid with a slash", record("a/b"), -2},
      {"ten-digit numeric lid", record("1234567890"), -2},
      {"no lid and no cached record", "title x\ncatsub 7\n", -3},
  };
  size_t expected = 0;
  int n = 0;
  for (const auto& r : records) {
    SCOPED_TRACE(r.what);
    server.set_route(kRecordPath, 200, r.body);
    start_load(("cart_" + std::to_string(n++)).c_str());
    ASSERT_EQ(load_download_status(), DOWNLOAD_RUNNING);
    ASSERT_TRUE(frames_until([] { return pstate.download_load_result != 0; }));
    EXPECT_EQ(pstate.download_load_result, r.result);
    EXPECT_EQ(requests(), ++expected);
    EXPECT_EQ(load_download_status(), DOWNLOAD_IDLE);
    EXPECT_EQ(runner.machine_mode, MODE_RUNNING) << "the old cart goes on";
  }
  for (const auto& f : bt::files_below(appdata())) {
    if (f.rfind("bbs/carts/", 0) == 0 && f.size() > 4 && f.compare(f.size() - 4, 4, ".nfo") == 0) continue;
    if (f == "log.txt" || f == "activity_log.txt") continue;
    ADD_FAILURE() << "unexpected file " << f;
  }
  EXPECT_FALSE(fs::exists(home.path / "x.nfo"));
  EXPECT_FALSE(fs::exists(appdata() / "bbs" / "x.nfo"));
}

TEST_P(LoadById, SilenceTimesOutAndEscapeCancels) {
  server.set_route(kRecordPath, vt::loopback_http::stall, "");
  vconfig.timeout = 1;
  start_load(kLid);
  ASSERT_TRUE(bt::wait_for([&] { return server.stalled() > 0; }));
  // Not before the whole second has passed on the player's clock.
  const uint32_t started = uint32_t(bbs_download.start_time);
  while (bt::fake_now + 34 <= started + 1000) frame();
  EXPECT_EQ(load_download_status(), DOWNLOAD_RUNNING);
  frame();
  frame();
  EXPECT_EQ(load_download_status(), DOWNLOAD_IDLE);
  EXPECT_EQ(pstate.download_load_result, 0) << "a time-out leaves the result alone";
  EXPECT_EQ(runner.machine_mode, MODE_RUNNING);
  ASSERT_TRUE(bt::wait_for([] { return download_workers_running() == 0; }, 15000));

  // Escape, and the pause button of a running cart, cancel at once (the player's clock stays well
  // inside the time-out; the short one only ends the stalled workers soon).
  for (int key : {0, 1}) {
    SCOPED_TRACE(key ? "pause button" : "escape");
    const size_t seen = requests();
    start_load(kLid);
    ASSERT_TRUE(bt::wait_for([&] { return requests() > seen; }));
    frame();
    ASSERT_EQ(load_download_status(), DOWNLOAD_RUNNING);
    if (key) pstate.button_state[0][6] = 1;
    else vellkey[41] = 1;
    update_load_download();
    vellkey[41] = 0;
    EXPECT_EQ(load_download_status(), DOWNLOAD_IDLE);
    EXPECT_EQ(pstate.button_blocked[0][6], 1u);
    EXPECT_EQ(pstate.download_load_result, 0);
    pstate.button_blocked[0][6] = 0;
    frame();
    EXPECT_EQ(runner.machine_mode, MODE_RUNNING);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, LoadById, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "wget" : "libcurl"; });

}  // namespace
