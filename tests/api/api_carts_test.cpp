// The family carts of tests/carts/api: each prints a line per case, compared with the expected
// file beside it (MIRL6_WRITE_CARTS=1 writes the expected files instead, to be read and checked).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/machine/runner_state.h"
#include "tests/api/api_host.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

class ApiCarts : public ApiHost {
 protected:
  void SetUp() override {
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path.c_str(), 1);
    ApiHost::SetUp();
    // The carts run as carts do: cart data opens only for a running cart.
    runner.machine_mode = MODE_RUNNING;
    runner.cart_running = 1;
  }
  void TearDown() override {
    ApiHost::TearDown();
    setenv("HOME", old_home.c_str(), 1);
  }
  mirl6_test::temp_home home;
  std::string old_home;
};

TEST_F(ApiCarts, FamilyCartsPrintTheirExpectedLines) {
  const fs::path folder = fs::path(MIRL6_SOURCE_DIR) / "tests" / "carts" / "api";
  const bool write = std::getenv("MIRL6_WRITE_CARTS") != nullptr;
  int carts = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".lua") continue;
    carts++;
    TearDown();
    SetUp();
    const std::string got = output(mirl6_test::read_file(entry.path()));
    fs::path expected = entry.path();
    expected.replace_extension(".txt");
    if (write) {
      std::ofstream(expected) << got;
      continue;
    }
    EXPECT_EQ(got, mirl6_test::read_file(expected)) << entry.path().filename();
  }
  EXPECT_GT(carts, 0);
}

// The same carts through the real program (mirl6 -x: prelude, trailer, runner, real CPU charges). A
// cart whose lines differ there (the prelude's own tostr and extcmd) keeps them in <name>.x.txt.
std::vector<std::string> family_carts() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(MIRL6_SOURCE_DIR) / "tests" / "carts" / "api"))
    if (entry.path().extension() == ".lua") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ApiCartsProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(ApiCartsProgram, RunsHeadless) {
  const fs::path cart = fs::path(MIRL6_SOURCE_DIR) / "tests" / "carts" / "api" / (GetParam() + ".lua");
  mirl6_test::temp_home home;
  const fs::path out = home.path / "out.txt";
  const pid_t pid = mirl6_test::spawn_program({MIRL6_BINARY_DIR "/mirl6", "-x", cart.string()},
                                              mirl6_test::dummy_sdl_env(home.path), out);
  ASSERT_EQ(mirl6_test::wait_exit(pid, std::chrono::seconds(30)), 0);
  std::string got = mirl6_test::read_file(out);
  if (got.rfind("RUNNING:", 0) == 0) got.erase(0, got.find('\n') + 1);
  fs::path expected = cart;
  expected.replace_extension(".x.txt");
  if (!fs::exists(expected)) expected = cart.parent_path() / (GetParam() + ".txt");
  EXPECT_EQ(got, mirl6_test::read_file(expected));
}

INSTANTIATE_TEST_SUITE_P(Family, ApiCartsProgram, ::testing::ValuesIn(family_carts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
