// The player as a user starts it: no cart named, the built data.pod beside it. The boot sequence
// runs frame by frame and ends by running data.pod's item 3, the head cart, whose title screen
// writes its trace line to standard output (asked for with the parameter "trace").
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

TEST(Boot, TheBuiltDataFileBootsIntoTheHeadCart) {
  mirl6_test::temp_home home;
  const auto out = home.path / "out.txt";
  const pid_t pid =
      mirl6_test::spawn_program({MIRL6_BINARY_DIR "/mirl6", "-p", "trace"}, mirl6_test::dummy_sdl_env(home.path), out);
  ASSERT_GT(pid, 0);
  std::string text;
  const auto end = std::chrono::steady_clock::now() + mirl6_test::kHangLimit;
  while (std::chrono::steady_clock::now() < end && !mirl6_test::has_ended(pid)) {
    text = mirl6_test::read_file(out);
    if (text.find("title best ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(mirl6_test::wait_exit(pid, mirl6_test::kHangLimit), 128 + SIGTERM);
  EXPECT_NE(text.find("title best 0"), std::string::npos) << text;
  EXPECT_NE(mirl6_test::read_file(home.appdata("log.txt")).find("mount_embedded_cart: head.qv"), std::string::npos);
}

// A cart named with -run is the one that runs, though data.pod has a head cart (the head cart is
// still mounted for load()). The cart ends the program itself, so everything that ran is in the
// output by then.
TEST(Boot, ACommandLineCartWithRunIsTheOneThatRuns) {
  mirl6_test::temp_home home;
  const auto out = home.path / "out.txt";
  mirl6_test::write_file(home.path / "mine.lua",
                         "printh('mine runs') n = 0\n"
                         "function _update() n += 1 if n == 10 then extcmd('shutdown') end end\n");
  EXPECT_EQ(mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6", "-run", (home.path / "mine.lua").string(), "-p", "trace"},
                                    mirl6_test::dummy_sdl_env(home.path), out, false, mirl6_test::kHangLimit),
            0);
  const std::string text = mirl6_test::read_file(out);
  EXPECT_NE(text.find("mine runs"), std::string::npos) << text;
  EXPECT_EQ(text.find("title best"), std::string::npos) << text;
  EXPECT_NE(mirl6_test::read_file(home.appdata("log.txt")).find("mount_embedded_cart: head.qv"), std::string::npos);
}

}  // namespace
