// Downloads against a loopback HTTP server, through libcurl and through the wget tool: success,
// failures that leave the target alone, a slow server, the newest-only rule, address preparation,
// refusals, the libcurl loader's fallback, the job ring and its sweep; and the worker threads.
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_server.h"
#include "test_support.h"
#include "vell/platform/platform.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/core/vell.h"

namespace fs = std::filesystem;

namespace {

enum class backend { curl, wget };

bool wget_installed() {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    if (!dir.empty() && access((dir + "/wget").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Compares a downloaded file without printing megabytes of bytes when it differs.
::testing::AssertionResult holds(const std::string& path, const std::string& expected) {
  std::string got = vt::read_file(path);
  if (got == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) i++;
  return ::testing::AssertionFailure() << path << " holds " << got.size() << " bytes, expected " << expected.size()
                                       << ", first difference at " << i;
}

// Picks the transfer method for one test and puts the settings back afterwards.
class Download : public ::testing::TestWithParam<backend> {
 protected:
  void SetUp() override {
    saved_use_wget_ = vconfig.use_wget;
    if (GetParam() == backend::curl) {
      if (!vell_wget_curl_available()) GTEST_SKIP() << "libcurl cannot be loaded here";
      vconfig.use_wget = 0;
    } else {
      if (!wget_installed()) GTEST_SKIP() << "the wget tool is not installed";
      vconfig.use_wget = 1;
    }
    ASSERT_TRUE(server.ok());
  }
  void TearDown() override { vconfig.use_wget = saved_use_wget_; }

  vt::loopback_http server;
  vt::temp_dir dir;
  int32_t saved_use_wget_ = 0;
};

std::string backend_name(const ::testing::TestParamInfo<backend>& info) {
  return info.param == backend::curl ? "libcurl" : "wget";
}

TEST_P(Download, FetchesTheFileAndReplacesTheTarget) {
  std::string target = dir.str("cart.qv.png");
  EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), target.c_str()), VELL_WGET_OK);
  EXPECT_TRUE(holds(target, vt::loopback_http::file_body()));

  // A second fetch of another file replaces the first whole.
  EXPECT_EQ(vell_wget(server.url("/slow.bin").c_str(), target.c_str()), VELL_WGET_OK);
  EXPECT_TRUE(holds(target, vt::loopback_http::slow_body()));
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"cart.qv.png"});

  // A name as long as the file system allows still downloads.
  std::string longest = dir.str(std::string(251, 'n') + ".png");
  EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), longest.c_str()), VELL_WGET_OK);
  EXPECT_TRUE(holds(longest, vt::loopback_http::file_body()));
}

// Every failure is reported as one, and the target keeps what it held before (or stays absent):
// the data never goes straight into it.
TEST_P(Download, FailuresLeaveTheTargetAlone) {
  struct failure_case {
    const char* what;
    std::string url;
  };
  const std::vector<failure_case> cases = {
      {"missing file (404)", server.url("/missing.bin")},
      {"connection cut short", server.url("/short.bin")},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(vt::loopback_http::closed_port()) + "/file.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool had_old : {false, true}) {
      vt::temp_dir d;
      std::string target = d.str("out.bin");
      if (had_old) vt::write_file(target, "the previous download");
      EXPECT_EQ(vell_wget(c.url.c_str(), target.c_str()), VELL_WGET_FAILED);
      if (had_old) {
        EXPECT_EQ(vt::read_file(target), "the previous download");
        EXPECT_EQ(listing(d.path), std::vector<std::string>{"out.bin"});
      } else {
        EXPECT_TRUE(listing(d.path).empty());
      }
    }
  }
}

TEST_P(Download, SlowServerIsWaitedFor) {
  std::string target = dir.str("slow.bin");
  EXPECT_EQ(vell_wget(server.url("/slow.bin").c_str(), target.c_str()), VELL_WGET_OK);
  EXPECT_TRUE(holds(target, vt::loopback_http::slow_body()));
}

// A newer newest-only request ends the older one while it still waits for data: the older one
// reports 4, hangs up on the server and leaves no file; the newer one completes.
TEST_P(Download, NewerRequestSupersedesTheOlder) {
  std::string first = dir.str("first.bin"), second = dir.str("second.bin");
  std::atomic<int> first_result{-1};
  testing::internal::CaptureStdout();
  std::thread older([&] { first_result = vell_wget(server.url("/stall.bin").c_str(), first.c_str()); });
  bool stalled = vt::loopback_http::wait_for([&] { return server.stalled() == 1; });
  int second_result = stalled ? vell_wget(server.url("/file.bin").c_str(), second.c_str()) : -1;
  bool hung_up = vt::loopback_http::wait_for([&] { return server.hangups() == 1; });
  older.join();
  std::string out = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(stalled);
  EXPECT_TRUE(hung_up) << "the superseded transfer kept its connection";
  EXPECT_EQ(first_result.load(), VELL_WGET_SUPERSEDED);
  EXPECT_EQ(second_result, VELL_WGET_OK);
  EXPECT_TRUE(holds(second, vt::loopback_http::file_body()));
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"second.bin"});
  EXPECT_NE(out.find("[vell] requested completed but not newest so discard: " + server.url("/stall.bin") + "\n"),
            std::string::npos)
      << out;
}

// Independent requests neither supersede nor get superseded.
TEST_P(Download, IndependentRequestsRunSideBySide) {
  struct overlap_case {
    int first_independent, second_independent;
  };
  for (overlap_case c : {overlap_case{1, 0}, overlap_case{0, 1}, overlap_case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "first " << c.first_independent << ", second " << c.second_independent);
    vt::temp_dir d;
    std::string first = d.str("first.bin"), second = d.str("second.bin");
    int before = server.slow_started();
    std::atomic<int> first_result{-1};
    std::thread older([&] {
      first_result = vell_wget_ex(server.url("/slow.bin").c_str(), first.c_str(), nullptr, c.first_independent);
    });
    ASSERT_TRUE(vt::loopback_http::wait_for([&] { return server.slow_started() > before; }));
    EXPECT_EQ(vell_wget_ex(server.url("/file.bin").c_str(), second.c_str(), nullptr, c.second_independent),
              VELL_WGET_OK);
    older.join();
    EXPECT_EQ(first_result.load(), VELL_WGET_OK);
    EXPECT_TRUE(holds(first, vt::loopback_http::slow_body()));
    EXPECT_TRUE(holds(second, vt::loopback_http::file_body()));
  }
}

// What the server is asked for: http(s) addresses lower-cased and escaped, others as given.
TEST_P(Download, SendsThePreparedAddress) {
  std::string target = dir.str("echo.txt");
  ASSERT_EQ(vell_wget((server.base() + "/Echo Path/ABC?X=1&y=\xC3\xA9").c_str(), target.c_str()), VELL_WGET_OK);
  EXPECT_EQ(vt::read_file(target), "/echo%20path/abc?x=1&y=%c3%a9");
  ASSERT_EQ(vell_wget(("HTTP://127.0.0.1:" + server.base().substr(17) + "/echoAsGiven").c_str(), target.c_str()),
            VELL_WGET_OK);
  EXPECT_EQ(vt::read_file(target), "/echoAsGiven");
}

TEST_P(Download, RefusesWhatDoesNotFit) {
  // 256 characters is the longest address taken; one more is refused before anything is sent.
  std::string prefix = server.url("/echo?");
  std::string longest = prefix + std::string(256 - prefix.size(), 'a');
  std::string target = dir.str("out.bin");
  EXPECT_EQ(vell_wget(longest.c_str(), target.c_str()), VELL_WGET_OK);
  EXPECT_EQ(vt::read_file(target), longest.substr(server.base().size()));
  size_t asked = server.paths().size();
  std::string too_long = longest + "a";
  std::string target2 = dir.str("out2.bin");
  EXPECT_EQ(vell_wget(too_long.c_str(), target2.c_str()), VELL_WGET_REFUSED);
  EXPECT_FALSE(fs::exists(target2));
  EXPECT_EQ(server.paths().size(), asked);

  // A target in a folder that does not exist cannot be created.
  EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), dir.str("no/such/folder/out.bin").c_str()),
            VELL_WGET_REFUSED);
}

// Nothing in an address or a path reaches a shell or reads as an option of the tool.
TEST_P(Download, AddressesAndPathsCannotChangeTheCommand) {
  vt::temp_dir out_dir;
  std::string marker = dir.str("pwned");
  std::string evil_target = out_dir.str("out.bin");
  // Read as an option, this one would fetch the listed file into the target and succeed.
  std::string list = dir.str("list.txt");
  vt::write_file(list, server.url("/file.bin") + "\n");
  const std::vector<std::string> addresses = {
      "--input-file=" + list,
      "--output-document=" + marker,
      "-e robots=off -O " + marker,
      "x\"; touch " + marker + "; echo \"",
      "$(touch " + marker + ")",
      "http://127.0.0.1:1/`touch " + marker + "`",
  };
  for (const std::string& a : addresses) {
    SCOPED_TRACE(a);
    int r = vell_wget(a.c_str(), evil_target.c_str());
    EXPECT_NE(r, VELL_WGET_OK);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(listing(out_dir.path).empty());
  }
  // An odd target name is just a name.
  std::string odd = dir.str("we ird \"$(touch pwned)\" -q;`touch pwned`.bin");
  EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), odd.c_str()), VELL_WGET_OK);
  EXPECT_TRUE(holds(odd, vt::loopback_http::file_body()));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists("pwned"));
}

INSTANTIATE_TEST_SUITE_P(Both, Download, ::testing::Values(backend::curl, backend::wget), backend_name);

TEST(DownloadAddress, Preparation) {
  struct prep_case {
    const char* in;
    const char* out;
  };
  const prep_case cases[] = {
      {"http://BBS.Example/Get Cart.php?Lid=AbC-1&x=_.~", "http://bbs.example/get%20cart.php?lid=abc-1&x=_.%7e"},
      {"https://h/%41+#\xE9\x01", "https://h/%2541%2b%23%e9%01"},
      {"HTTP://H/A B", "HTTP://H/A B"},  // the scheme test is case-sensitive
      {"ftp://H/A B", "ftp://H/A B"},
      {"http:/H", "http:/H"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[VELL_WGET_PREPARED_SIZE];
    vell_wget_prepare_url(c.in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // The worst case (every byte escaped) fits the buffer whole.
  std::string worst = "http://" + std::string(VELL_WGET_MAX_URL - 7, ' ');
  char out[VELL_WGET_PREPARED_SIZE];
  vell_wget_prepare_url(worst.c_str(), out);
  EXPECT_EQ(std::strlen(out), 7 + 3 * size_t(VELL_WGET_MAX_URL - 7));
}

// ---------------------------------------------------------------------------------------------
// Choosing libcurl or the wget tool.

class DownloadLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wget_installed()) GTEST_SKIP() << "the wget tool is not installed";
    ASSERT_TRUE(server.ok());
    saved_use_wget_ = vconfig.use_wget;
    // Forget a libcurl an earlier test loaded: each test here watches the loading itself.
    vell_wget_set_curl_names(nullptr);
  }
  void TearDown() override {
    vconfig.use_wget = saved_use_wget_;
    vell_wget_set_curl_names(nullptr);
  }
  vt::loopback_http server;
  vt::temp_dir dir;
  int32_t saved_use_wget_ = 0;
};

TEST_F(DownloadLoader, MissingLibcurlFallsBackToWgetOnEveryRequest) {
  static const char* const none[] = {"libmirl6-no-such-curl.so", "libmirl6-no-such-curl.so.4", nullptr};
  vell_wget_set_curl_names(none);
  vconfig.use_wget = 0;
  vt::log_capture log;
  for (int i = 0; i < 2; i++) {
    std::string target = dir.str("f" + std::to_string(i));
    EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), target.c_str()), VELL_WGET_OK);
    EXPECT_TRUE(holds(target, vt::loopback_http::file_body()));
  }
  std::string text = log.text();
  size_t first = text.find("failed to find libcurl.so -> dropping down to wget\n");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("failed to find libcurl.so -> dropping down to wget\n", first + 1), std::string::npos) << text;
}

TEST_F(DownloadLoader, LibraryWithoutTheEntryPointsIsForgotten) {
  static const char* const not_curl[] = {"libz.so.1", nullptr};
  vell_wget_set_curl_names(not_curl);
  vconfig.use_wget = 0;
  vt::log_capture log;
  std::string target = dir.str("f");
  EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), target.c_str()), VELL_WGET_OK);
  std::string text = log.text();
  EXPECT_NE(text.find("found libz.so.1\n"), std::string::npos) << text;
  for (int i = 1; i <= 5; i++)
    EXPECT_NE(text.find("libcurl loading error (" + std::to_string(i) + "): "), std::string::npos) << text;
  EXPECT_EQ(vell_wget_curl_available(), 0);
}

TEST_F(DownloadLoader, UseWgetSkipsLoading) {
  static const char* const none[] = {"libmirl6-no-such-curl.so", nullptr};
  vell_wget_set_curl_names(none);
  vconfig.use_wget = 1;
  vt::log_capture log;
  std::string target = dir.str("f");
  EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), target.c_str()), VELL_WGET_OK);
  EXPECT_EQ(log.text().find("libcurl"), std::string::npos) << log.text();
}

// Without libcurl and without the tool there is no transfer to start, and no file is left.
TEST_F(DownloadLoader, NothingToTransferWith) {
  static const char* const none[] = {"libmirl6-no-such-curl.so", nullptr};
  vell_wget_set_curl_names(none);
  vt::temp_dir empty;
  vt::scoped_env path("PATH", empty.str().c_str());
  for (int use_wget : {0, 1}) {
    vconfig.use_wget = use_wget;
    vt::log_capture log;
    EXPECT_EQ(vell_wget(server.url("/file.bin").c_str(), dir.str("f").c_str()), VELL_WGET_NO_TRANSFER);
    EXPECT_NE(log.text().find("could not start wget: "), std::string::npos) << log.text();
    EXPECT_TRUE(listing(dir.path).empty());
  }
}

TEST_F(DownloadLoader, FindsTheInstalledLibcurl) {
  vconfig.use_wget = 0;
  vt::log_capture log;
  if (!vell_wget_curl_available()) GTEST_SKIP() << "libcurl cannot be loaded here";
  EXPECT_NE(log.text().find("found libcurl.so"), std::string::npos) << log.text();
}

// ---------------------------------------------------------------------------------------------
// The job ring.

std::mutex callback_mutex;
std::vector<std::string> callback_calls;

void on_ok(const char* path) {
  std::lock_guard<std::mutex> lock(callback_mutex);
  callback_calls.push_back(std::string("ok ") + path);
}
void on_fail(const char* path) {
  std::lock_guard<std::mutex> lock(callback_mutex);
  callback_calls.push_back(std::string("fail ") + path);
}

TEST(DownloadJobs, CallbacksStatusAndSweep) {
  if (!wget_installed() && !vell_wget_curl_available()) GTEST_SKIP() << "no way to download here";
  vt::loopback_http server;
  ASSERT_TRUE(server.ok());
  vt::temp_dir dir;
  {
    std::lock_guard<std::mutex> lock(callback_mutex);
    callback_calls.clear();
  }
  struct job_case {
    std::string url;
    int32_t status;
    const char* call;
  };
  const std::vector<job_case> cases = {
      {server.url("/file.bin"), 1, "ok "},
      {server.url("/missing.bin"), 2, "fail "},
      {server.url("/echo?") + std::string(300, 'a'), 2, "fail "},  // fits the job, not a request
  };
  size_t asked = server.paths().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60));
    std::string target = dir.str("job.bin");
    std::filesystem::remove(target);
    int32_t slot = dl_job_index;
    int32_t threads = vell_num_threads();
    ASSERT_EQ(vell_wget_with_callbacks(c.url.c_str(), target.c_str(), on_ok, on_fail), 0);
    vell_wget_job& job = dl_job[slot];
    EXPECT_EQ(job.slot, slot);
    EXPECT_EQ(dl_job_index, (slot + 1) % VELL_WGET_JOBS);
    ASSERT_TRUE(vt::loopback_http::wait_for([&] { return job.status.load() != 0; }));
    EXPECT_EQ(job.status.load(), c.status);
    EXPECT_EQ(vell_num_threads(), threads + 1);
    vell_sweep_wget_job_threads();
    EXPECT_EQ(job.worker, nullptr);
    EXPECT_EQ(vell_num_threads(), threads);
    std::lock_guard<std::mutex> lock(callback_mutex);
    ASSERT_FALSE(callback_calls.empty());
    EXPECT_EQ(callback_calls.back(), c.call + target);
    EXPECT_EQ(fs::exists(target), c.status == 1);
  }
  // The over-long address never reached the server.
  EXPECT_EQ(server.paths().size(), asked + 2);
  // An address or a path too long for the job is refused, not cut.
  std::string huge(VELL_WGET_JOB_TEXT, 'a');
  int32_t slot = dl_job_index;
  EXPECT_EQ(vell_wget_with_callbacks(huge.c_str(), dir.str("x").c_str(), on_ok, on_fail), 1);
  EXPECT_EQ(vell_wget_with_callbacks(server.url("/file.bin").c_str(), huge.c_str(), on_ok, on_fail), 1);
  EXPECT_EQ(dl_job_index, slot);
}

// The headless event pump reaps finished workers each frame, as the window's pump does.
TEST(DownloadJobs, HeadlessPumpSweeps) {
  vt::loopback_http server;
  ASSERT_TRUE(server.ok());
  vt::temp_dir dir;
  int32_t saved_sleep = vconfig.foreground_sleep_ms;
  vconfig.foreground_sleep_ms = 0;
  int32_t slot = dl_job_index;
  // A refused request (output folder missing) finishes quickly whatever the method.
  ASSERT_EQ(vell_wget_with_callbacks(server.url("/file.bin").c_str(), dir.str("none/x").c_str(), nullptr, nullptr), 0);
  ASSERT_TRUE(vt::loopback_http::wait_for([&] { return dl_job[slot].status.load() != 0; }));
  EXPECT_EQ(dl_job[slot].status.load(), 2);
  EXPECT_NE(dl_job[slot].worker, nullptr);
  vell_headless_platform.handle_system_messages();
  EXPECT_EQ(dl_job[slot].worker, nullptr);
  vconfig.foreground_sleep_ms = saved_sleep;
}

// ---------------------------------------------------------------------------------------------
// Worker threads.

std::atomic<int> release_worker{0};
std::atomic<int> worker_done{0};
char worker_name[32];

int waiting_worker(void* data) {
  pthread_getname_np(pthread_self(), worker_name, sizeof worker_name);
  while (!release_worker.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker_done = data ? *static_cast<int*>(data) : -1;
  return 0;
}

TEST(Threads, DestroyingTheHandleDetachesAndTheWorkerRunsOn) {
  static int argument = 42;
  for (bool with_argument : {false, true}) {
    SCOPED_TRACE(with_argument ? "with argument" : "without");
    release_worker = 0;
    worker_done = 0;
    int32_t before = vell_num_threads();
    vell_thread_handle* h =
        with_argument ? vell_create_thread_ex(waiting_worker, &argument) : vell_create_thread(waiting_worker);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vell_thread_started(h), 1);
    EXPECT_EQ(vell_num_threads(), before + 1);
    vell_destroy_thread(h);
    EXPECT_EQ(vell_num_threads(), before);
    EXPECT_EQ(worker_done.load(), 0);  // still waiting: destroying did not join or stop it
    release_worker = 1;
    ASSERT_TRUE(vt::loopback_http::wait_for([] { return worker_done.load() != 0; }));
    EXPECT_EQ(worker_done.load(), with_argument ? 42 : -1);
    EXPECT_STREQ(worker_name, "vell_thread");
  }
  vell_destroy_thread(nullptr);
  EXPECT_EQ(vell_thread_started(nullptr), 0);
}

}  // namespace
