// Writers killed (SIGKILL) at random moments while they save, 200 times: the program
// killed_writer (tests/cartfile/helpers/) forks a child that saves two versions of a file in turn
// without end and kills it during a save, 50 times a writer. The file on disk must always be the
// one version or the other, whole, never a mix.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// A folder in memory when there is one: the saves then cost no disk time, and a kill lands in the
// writer's work rather than in a flush.
const char* scratch_base() {
  struct stat st {};
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

struct scratch_dir {
  fs::path path;
  scratch_dir() {
    std::string tmpl = std::string(scratch_base()) + "/mirl6_killed_XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path = tmpl;
  }
  ~scratch_dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

class KilledWriter : public ::testing::TestWithParam<const char*> {};

TEST_P(KilledWriter, LeavesTheOldFileOrTheNewOneNeverAMix) {
  scratch_dir dir;
  const fs::path out = dir.path.string() + ".txt";
  const int status = mirl6_test::run_program(
      {MIRL6_BINARY_DIR "/tests/killed_writer", GetParam(), dir.path.string(), "50", "31"}, {}, out, true);
  const std::string report = mirl6_test::read_file(out);
  fs::remove(out);
  ASSERT_EQ(status, 0) << report;
  std::printf("%s", report.c_str());
  EXPECT_NE(report.find("50 kills"), std::string::npos) << report;
  EXPECT_NE(report.find("torn 0,"), std::string::npos) << "a kill left a file of neither version: " << report;
}

// The shared safe save (carts, cstore, backups, installs), cart data, config.txt and captures.
INSTANTIATE_TEST_SUITE_P(Writers, KilledWriter, ::testing::Values("cart", "cdata", "config", "capture"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
