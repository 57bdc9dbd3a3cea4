// Test and fuzz binaries keep out of the user's home: run with HOME and TMPDIR in empty folders, a
// test binary and a fuzz replay program whose code writes app-data files leave both empty (their
// private HOME is made in TMPDIR and removed when they end).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using mirl6_test::temp_dir;

std::string listing(const fs::path& folder) {
  std::string text;
  for (const auto& e : fs::recursive_directory_iterator(folder)) text += " " + fs::relative(e.path(), folder).string();
  return text;
}

TEST(PrivateHome, TestAndFuzzBinariesLeaveHomeAndTempEmpty) {
  temp_dir work("mirl6_private_home");
  // A cart that writes a printh file and a cstore file into the app-data folder.
  mirl6_test::write_file(work.path / "writer.lua", "printh(\"x\", \"probe\")\ncstore(0, 0, 16, \"probe.qv\")\n");
  struct row {
    const char* what;
    std::vector<std::string> args;
  };
  const row rows[] = {
      {"test binary", {MIRL6_BINARY_DIR "/tests/app_tests", "--gtest_filter=PrivateHome.*"}},
      {"fuzz replay", {MIRL6_BINARY_DIR "/tests/fuzz/fuzz_cart_run", work.str("writer.lua")}},
  };
  for (const row& r : rows) {
    temp_dir home("mirl6_user_home"), tmp("mirl6_tmpdir");
    std::vector<std::string> env = mirl6_test::dummy_sdl_env(home.path);
    env.push_back("TMPDIR=" + tmp.str());
    const fs::path out = work.path / "out.txt";
    EXPECT_EQ(mirl6_test::run_program(r.args, env, out, true), 0) << r.what << ":\n" << mirl6_test::read_file(out);
    EXPECT_TRUE(fs::is_empty(home.path)) << r.what << " wrote into HOME:" << listing(home.path);
    EXPECT_TRUE(fs::is_empty(tmp.path)) << r.what << " left in TMPDIR:" << listing(tmp.path);
  }
}

}  // namespace
