// BBS downloads against a loopback server (never the internet), over libcurl and over the wget
// tool: cache names and addresses, pages fetched, polled, read and cached; failures of every kind
// leave the old cache as it was and no stray file; cancel and restart; the prefetch queue.
#include <unistd.h>

#include "tests/browse/browse_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/http_server.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"

using mirl6_test::read_file;
using mirl6_test::write_file;
namespace fs = std::filesystem;

// An all-digit id goes in folder id/10000 (23456 to 2, 99 to 0), and any other accepted id goes in
// carts. Each refused id ("9", a path, a slash, a pipe, ten digits) gets empty names for both the
// cart and the record.
TEST_F(Browse, CacheNamesAndAddresses) {
  const std::string bbs = (appdata() / "bbs").string();
  const struct {
    const char* lid;
    std::string cart, record;
  } cases[] = {
      {"23456", bbs + "/2/23456.qv.png", bbs + "/2/temp-23456.nfo"},
      {"99", bbs + "/0/99.qv.png", bbs + "/0/temp-99.nfo"},
      {"abc-3", bbs + "/carts/abc-3.qv.png", bbs + "/carts/temp-abc-3.nfo"},
      {"12a", bbs + "/carts/12a.qv.png", bbs + "/carts/temp-12a.nfo"},
      {"9", "", ""},
      {"../x", "", ""},
      {"a/b", "", ""},
      {"a|b", "", ""},
      {"1234567890", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(get_bbs_cart_filename(c.lid)), c.cart) << c.lid;
    EXPECT_EQ(std::string(get_bbs_cart_filename_nfo(c.lid)), c.record) << c.lid;
  }
  // The "-3" suffix is removed, leaving "abc".
  EXPECT_STREQ(strip_lid_version("abc-3"), "abc");
  // Refused ids made no folders of their own.
  for (const auto& f : bt::files_below(appdata())) ADD_FAILURE() << "stray file " << f;
  EXPECT_FALSE(fs::exists(appdata() / "bbs" / "x"));

  // No address: nothing is fetched and no URL is made.
  EXPECT_STREQ(get_bbs_cart_url("", "abc-3"), "");
  EXPECT_STREQ(bbs_list_url(0, "cat=7"), "");
  vell_copy_text(app.bbs_url, sizeof app.bbs_url, "http://bbs.test/");
  EXPECT_STREQ(get_bbs_cart_url(app.bbs_url, "abc-3"), "http://bbs.test/bbs/get_cart.php?cat=7&play_src=2&lid=abc-3");
  // The id "a" gives no URL even when an address is set.
  EXPECT_STREQ(get_bbs_cart_url(app.bbs_url, "a"), "");
  EXPECT_STREQ(bbs_list_url(32, "cat=7&sub=2"),
               "http://bbs.test/bbs/cpost_lister3.php?max=32&start_index=32&cat=7&sub=2&version=000207l&cfil=0");
  EXPECT_STREQ(bbs_record_url("abc-3"), "http://bbs.test/bbs/cpost_lister3.php?nfo=1&version=000207l&lid=abc-3");
  // The thread link uses https even though the configured address is http.
  EXPECT_STREQ(bbs_thread_url("abc-3"), "https://bbs.test/bbs/?pid=abc-3");
  char escaped[64];
  // The characters ':' '&' '=' '#' and space are percent-encoded, so the text cannot add query
  // fields.
  ASSERT_TRUE(bbs_escape_query("by:x&max=1#a b", escaped, sizeof escaped));
  EXPECT_STREQ(escaped, "by%3Ax%26max%3D1%23a%20b");
}

// Neither a short id nor a missing bbs_url starts a job: the status stays 0 and the last message
// reads "download failed".
TEST_F(Browse, ShortLidOrNoAddressRefusesToStart) {
  bbs_clear_last_message();
  download_bbs_cart("x");
  EXPECT_EQ(bbs_download.status.load(), 0);
  download_bbs_cart("abc-3");  // no bbs_url set
  EXPECT_EQ(bbs_download.status.load(), 0);
  download_list("new", "cat=7&sub=2", 0);
  EXPECT_EQ(bbs_download.status.load(), 0);
  EXPECT_STREQ(bbs_last_message(), "download failed");
  // The setting takes http and https only, and nothing with blanks or control bytes.
  const struct {
    const char* line;
    const char* value;
  } lines[] = {{"bbs_url ftp://x", ""},
               {"bbs_url file:///etc", ""},
               {"bbs_url javascript:x", ""},
               {"bbs_url http://a b", "http://a"},
               {"bbs_url   http://x/\x01", "http://x/"}};
  for (const auto& l : lines) {
    mirl6_load_config(l.line);
    EXPECT_STREQ(app.bbs_url, l.value) << l.line;
    // Clears the address so each line is checked on its own.
    app.bbs_url[0] = 0;
  }
  mirl6_load_config("bbs_url https://bbs.example/");
  EXPECT_STREQ(app.bbs_url, "https://bbs.example/");
  mirl6_load_config("bbs_cart_server http://pics.example");
  EXPECT_STREQ(app.bbs_cart_server, "http://pics.example");
}

// The same checks over both transfer tools.
class BrowseNet : public BrowseOverNet {
 protected:
  void SetUp() override {
    BrowseOverNet::SetUp();
    // Skips list setup when the base fixture skipped or failed.
    if (IsSkipped() || HasFatalFailure()) return;
    init_lists();
  }
  // Waits for the worker, then lets the poll take the result.
  int32_t finish_and_poll() {
    // Waits until the worker ends. The fake clock is then moved 600 forward, past the half-second
    // hold, so the poll takes the result and sets the job idle.
    bt::wait_for([] {
      const int32_t s = bbs_download.status.load();
      return s == DOWNLOAD_DONE || s == DOWNLOAD_FAILED;
    }, 15000);
    const int32_t status = bbs_download.status.load();
    bt::fake_now += 600;
    update_browse_download();
    return status;
  }
};

TEST_P(BrowseNet, PageFetchedPolledReadAndCached) {
  bt::page p;
  p.full(40000);
  ASSERT_TRUE(p.save((home.path / "page.png").string()));
  const std::string page = read_file(home.path / "page.png");
  server.set_route("/bbs/cpost_lister3.php", 200, page);

  download_list("new", browse_list[2].request, 0);
  EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_RUNNING);
  EXPECT_EQ(std::string(bbs_download.list_file), (appdata() / "bbs" / "new.pip.png").string());
  // Nothing is taken before half a second has passed.
  bt::wait_for([] { return bbs_download.status.load() == DOWNLOAD_DONE; });
  // The clock has not moved yet, so this poll leaves the finished job DONE.
  update_browse_download();
  EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_DONE);
  EXPECT_EQ(finish_and_poll(), DOWNLOAD_DONE);
  EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_IDLE);
  EXPECT_EQ(browse_list[2].count, 34);
  EXPECT_EQ(read_file(appdata() / "bbs" / "new.pip.png"), page);
  ASSERT_FALSE(server.paths().empty());
  EXPECT_EQ(server.paths().back(),
            "/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2&version=000207l&cfil=0");

  // A following page lands in its own temporary file and names no list file.
  download_list("new", browse_list[2].request, 32);
  EXPECT_EQ(std::string(bbs_download.list_file), "");
  EXPECT_NE(std::string(bbs_download.local_file).find("temp_new__.pip.png"), std::string::npos);
  EXPECT_EQ(finish_and_poll(), DOWNLOAD_DONE);
  // The second page's 32 entries are added to the first page's 34, giving 66.
  EXPECT_EQ(browse_list[2].count, 66);

  // The next start reads the cached page.
  browse_shutdown();
  init_lists();
  EXPECT_EQ(browse_list[2].count, 34);
}

TEST_P(BrowseNet, FailuresKeepTheOldCacheAndLeaveNoStrayFile) {
  // A time-out of 1 keeps the stalled route from holding the test for long.
  vconfig.timeout = 1;
  const std::string old_page = "OLD PAGE BYTES";
  const std::string old_cart = bt::png_bytes(160, 205);
  fs::create_directories(appdata() / "bbs" / "carts");
  write_file(appdata() / "bbs" / "new.pip.png", old_page);
  write_file(appdata() / "bbs" / "carts" / "abc-3.qv.png", old_cart);
  // Snapshot of every file before the failures. Each failure must leave exactly this set.
  const auto before = bt::files_below(appdata());

  const struct {
    const char* what;
    int code;
    std::string body;
  } routes[] = {
      {"404", 404, "missing"},
      {"stall", vt::loopback_http::stall, ""},
      {"oversize", vt::loopback_http::endless, ""},
      {"short", vt::loopback_http::cut, ""},
      {"not a png", 200, "plain text, not a picture"},
      {"bad png", 200, bt::png_bytes(1024, 544).substr(0, 60)},
      {"redirect out", 302, "file:///etc/passwd"},
  };
  // Each failure kind is served to both the list page and the cart fetch. Each kind must end
  // FAILED with the same message, the old files unchanged, and no new file.
  for (const auto& r : routes) {
    SCOPED_TRACE(r.what);
    server.set_route("/bbs/cpost_lister3.php", r.code, r.body);
    server.set_route("/bbs/get_cart.php", r.code, r.body);
    for (int cart = 0; cart < 2; cart++) {
      bbs_clear_last_message();
      if (cart)
        download_bbs_cart("abc-3");
      else
        download_list("new", browse_list[2].request, 0);
      EXPECT_EQ(finish_and_poll(), DOWNLOAD_FAILED);
      EXPECT_STREQ(bbs_last_message(), "could not connect to bbs.");
      EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_IDLE);
      // Waits for the worker to exit, so a late write would be caught by the checks below.
      bt::wait_for([] { return download_workers_running() == 0; });
      EXPECT_EQ(read_file(appdata() / "bbs" / "new.pip.png"), old_page);
      EXPECT_EQ(read_file(appdata() / "bbs" / "carts" / "abc-3.qv.png"), old_cart);
      EXPECT_EQ(bt::files_below(appdata()), before);
    }
  }
  EXPECT_EQ(browse_list[2].count, 1) << "the list keeps what it had (its head entry)";
}

// A full disk or a read-only cache folder: the fetch fails as any failed fetch does, and the cart
// cached before stays whole, with nothing beside it.
TEST_P(BrowseNet, AFullDiskOrReadOnlyCacheKeepsTheOldCart) {
  const std::string old_cart = bt::png_bytes(160, 205);
  const fs::path folder = appdata() / "bbs" / "carts", file = folder / "abc-3.qv.png";
  fs::create_directories(folder);
  write_file(file, old_cart);
  server.set_route("/bbs/get_cart.php", 200, bt::png_bytes(160, 205, 0xff405060u));
  const auto before = bt::files_below(appdata());
  // The disk-full fault is a 16-byte file size limit. The read-only fault is the carts folder made
  // read-only.
  for (mirl6_test::fault f : {mirl6_test::fault::disk_full, mirl6_test::fault::read_only}) {
    SCOPED_TRACE(mirl6_test::fault_name(f));
    bbs_clear_last_message();
    {
      // The worker starts under the fault (a thread takes its creator's rights).
      std::unique_ptr<mirl6_test::file_size_limit> full;
      std::unique_ptr<mirl6_test::read_only_folder> read_only;
      if (f == mirl6_test::fault::disk_full) full = std::make_unique<mirl6_test::file_size_limit>(16);
      else read_only = std::make_unique<mirl6_test::read_only_folder>(folder);
      if (read_only && !read_only->ok) GTEST_SKIP() << "cannot make a folder read-only here";
      download_bbs_cart("abc-3");
      EXPECT_EQ(finish_and_poll(), DOWNLOAD_FAILED);
      bt::wait_for([] { return download_workers_running() == 0; });
    }
    EXPECT_STREQ(bbs_last_message(), "could not connect to bbs.");
    EXPECT_EQ(read_file(file), old_cart);
    EXPECT_EQ(bt::files_below(appdata()), before);
  }
}

TEST_P(BrowseNet, CancelAndRestart) {
  vconfig.timeout = 3;
  bt::page p;
  p.full();
  ASSERT_TRUE(p.save((home.path / "page.png").string()));
  // The exact first-page path of "new" stalls, and any other list path gets a good page. So the
  // later "top" download succeeds.
  server.set_route("/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2&version=000207l&cfil=0",
                   vt::loopback_http::stall, "");
  server.set_route("/bbs/cpost_lister3.php", 200, read_file(home.path / "page.png"));

  download_list("new", browse_list[2].request, 0);
  ASSERT_EQ(bbs_download.status.load(), DOWNLOAD_RUNNING);
  // A second start while one runs is dropped, and does not re-aim the running page's list file.
  download_list("top", browse_list[3].request, 0);
  EXPECT_EQ(std::string(bbs_download.list_file), (appdata() / "bbs" / "new.pip.png").string());
  // Waits until the server holds the request, so the cancel hits a transfer that is truly running.
  ASSERT_TRUE(bt::wait_for([&] { return server.stalled() > 0; }));
  cancel_download("download cancelled");
  EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_IDLE);

  download_list("top", browse_list[3].request, 0);
  EXPECT_EQ(finish_and_poll(), DOWNLOAD_DONE);
  EXPECT_EQ(browse_list[3].count, 34);
  // The cancelled worker ends without touching the job, and leaves no file.
  ASSERT_TRUE(bt::wait_for([] { return download_workers_running() == 0; }, 15000));
  EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_IDLE);
  // The cancelled "new" page was never written to the cache.
  EXPECT_FALSE(fs::exists(appdata() / "bbs" / "new.pip.png"));
  for (const auto& f : bt::files_below(appdata())) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

TEST_P(BrowseNet, TheForegroundPollTimesOutAndBackgroundFetchesEndToo) {
  server.set_route("/bbs/cpost_lister3.php", vt::loopback_http::stall, "");
  vconfig.timeout = 1;
  download_list("new", browse_list[2].request, 0);
  bbs_clear_last_message();
  // With a time-out of 1, the job is still running after 1000 of fake time and times out once one
  // more passes.
  bt::fake_now += 1000;
  update_browse_download();
  const bool still_running = bbs_download.status.load() == DOWNLOAD_RUNNING;
  bt::fake_now += 1;
  update_browse_download();
  EXPECT_TRUE(still_running) << "not before the whole time-out has passed";
  EXPECT_STREQ(bbs_last_message(), "timeout");
  EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_IDLE);
  ASSERT_TRUE(bt::wait_for([] { return download_workers_running() == 0; }, 15000));

  // A background job is never timed out by the poll, but its fetch has a time limit of its own.
  download_list("new", browse_list[2].request, 0);
  download_set_background();
  // A background job survives any amount of fake time in the poll, and its own fetch limit later
  // ends it as FAILED.
  bt::fake_now += 100000;
  update_browse_download();
  EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_BACKGROUND);
  ASSERT_TRUE(bt::wait_for([] { return bbs_download.status.load() == DOWNLOAD_FAILED; }, 15000));
}

TEST_P(BrowseNet, PrefetchQueueAtZeroAndTwoThreads) {
  const std::string cart = bt::png_bytes(160, 205);
  server.set_route("/pre-1.qv.png", 200, cart);
  // Points the cart server at the loopback server, so the prefetch fetches /pre-1.qv.png from it.
  vell_copy_text(app.bbs_cart_server, sizeof app.bbs_cart_server, server.base().c_str());
  prefetch_bbs_cart("pre-1");
  // With a limit of 0 threads, the queued id stays in slot 0.
  app.max_prefetch_threads = 0;
  bt::fake_now += 1000;
  update_prefetch_queue();
  EXPECT_STREQ(prefetch_queue[0], "pre-1") << "no thread allowed: nothing taken";
  app.max_prefetch_threads = 2;
  bt::fake_now += 1000;
  update_prefetch_queue();
  EXPECT_STREQ(prefetch_queue[0], "");
  const fs::path file = appdata() / "bbs" / "carts" / "pre-1.qv.png";
  ASSERT_TRUE(bt::wait_for([&] { return fs::exists(file); }));
  EXPECT_EQ(read_file(file), cart);
  // Sweeps finished wget job threads until none remain, so no thread outlives the test.
  bt::wait_for([] {
    vell_sweep_wget_job_threads();
    return vell_num_threads() == 0;
  });
}

// Parameter 0 runs every BrowseNet test over libcurl and 1 over the wget tool.
INSTANTIATE_TEST_SUITE_P(Tools, BrowseNet, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "wget" : "libcurl"; });
