// The private HOME every test binary runs in (tests/support/private_home.h): the app-data folder lies
// in it under the player's title, and a forked child that ends leaves it to its parent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/private_home.h"
#include "vell/core/vell.h"
#include "vell/platform/host.h"

namespace {

TEST(PrivateHome, HoldsTheAppDataFolderAndOutlivesAForkedChild) {
  const std::string& home = mirl6_test::use_private_home();
  ASSERT_STREQ(std::getenv("HOME"), home.c_str());
  EXPECT_NE(home.find("/mirl6_home_"), std::string::npos) << home;

  // The default folder, not one a setting names.
  char setting[sizeof vconfig.home];
  std::memcpy(setting, vconfig.home, sizeof setting);
  vconfig.home[0] = 0;
  char out[VELL_PATH_MAX];
  vell_prefix_with_appdata_path("probe.txt", out);
  std::memcpy(vconfig.home, setting, sizeof setting);
  EXPECT_EQ(std::string(out), home + "/.quillmoss/mirl-6/probe.txt");
  EXPECT_TRUE(std::filesystem::is_directory(home + "/.quillmoss/mirl-6"));

  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::is_directory(home)) << "the child's exit removed its parent's home";
}

}  // namespace
