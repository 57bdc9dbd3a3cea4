// The family carts of tests/carts/api: each prints a line per case, compared with the expected
// file beside it (MIRL6_WRITE_CARTS=1 writes the expected files instead, to be read and checked).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/api/api_host.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

class ApiCarts : public ApiHost {
 protected:
  void SetUp() override {
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path.c_str(), 1);
    ApiHost::SetUp();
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

}  // namespace
