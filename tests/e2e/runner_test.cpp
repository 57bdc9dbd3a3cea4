// Carts run with mirl6 -x: what they print on standard output and the exit status (0 the program
// ended, 1 the cart could not load, 2 a failed compile, runtime error or out of memory, 128 + n
// on signal n). Test carts live in tests/carts/; generated ones are written to the test's HOME.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using mirl6_test::read_file;
using mirl6_test::temp_home;
using mirl6_test::write_file;

struct run_result {
  int status;
  std::string out;
};

run_result run_cart(const temp_home& home, const std::string& cart, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {MIRL6_BINARY_DIR "/mirl6"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("-x");
  args.push_back(cart);
  const fs::path out = home.path / "stdout.txt";
  const int status = mirl6_test::run_program(std::move(args), mirl6_test::dummy_sdl_env(home.path), out, false,
                                             std::chrono::seconds(60));
  return {status, read_file(out)};
}

std::string cart_path(const char* name) { return std::string(MIRL6_SOURCE_DIR "/tests/carts/") + name; }

// The lines after the "RUNNING:" line.
std::string report(const run_result& r) {
  const size_t nl = r.out.find('\n');
  return nl == std::string::npos ? "" : r.out.substr(nl + 1);
}

TEST(RunnerE2E, PrinthWritesLinesAndTheCartEndsWithStatusZero) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("printh.lua"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "RUNNING: " + cart_path("printh.lua") + "\nhello\n3\ntrue [nil] 0xffff.0000\n");
}

TEST(RunnerE2E, SyntaxErrorNamesTabAndLineAndShowsTheLine) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("syntax_tab1.lua"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(report(r).rfind("syntax error line 2 (tab 1)\ny=(2+\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("tab 0 is fine"), std::string::npos) << "nothing runs after a failed compile";
}

TEST(RunnerE2E, RuntimeErrorInTabOneGivesLineSourceMessageAndTraceback) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("runtime_tab1.lua"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(report(r),
            "start\n"
            "runtime error line 3 tab 1\n"
            "  return t.field\n"
            "attempt to index local 't' (a nil value)\n"
            "in inner line 3 (tab 1)\n"
            "in outer line 2 (tab 0)\n"
            "at line 5 (tab 1)\n");
}

// printh(x) and statements of one or two tokens make a program of exactly n tokens.
std::string program_of_tokens(int n) {
  std::string s;
  n -= 3;  // the last line, printh(x): printh ( x
  for (; n >= 3; n -= 3) s += "x=1\n";
  for (; n > 0; n--) s += "do end\n";  // 1 token: end is free
  return s + "printh(x)\n";
}

TEST(RunnerE2E, TokenLimitPasses8192AndRefuses8193) {
  temp_home home("mirl6_run");
  write_file(home.path / "t8192.lua", program_of_tokens(8192));
  write_file(home.path / "t8193.lua", program_of_tokens(8193));
  const run_result ok = run_cart(home, (home.path / "t8192.lua").string());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(report(ok), "1\n");
  const run_result big = run_cart(home, (home.path / "t8193.lua").string());
  EXPECT_EQ(big.status, 2);
  EXPECT_EQ(report(big), "program too large\n8193 / 8192 tokens\n\n");
}

TEST(RunnerE2E, LongestWholeLuaRunsALongerOneIsRefused) {
  temp_home home("mirl6_run");
  const std::string head = "printh('ok')\n--";
  auto sized = [&](size_t n) { return head + std::string(n - head.size(), 'c'); };
  write_file(home.path / "max.lua", sized(65536));
  write_file(home.path / "over.lua", sized(65537));
  write_file(home.path / "huge.lua", sized(200000));
  const run_result max = run_cart(home, (home.path / "max.lua").string());
  EXPECT_EQ(max.status, 0);
  EXPECT_EQ(report(max), "ok\n");
  const run_result over = run_cart(home, (home.path / "over.lua").string());
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(report(over), "program exceeds char limit\n65537 / 65536 chars\n\n");
  // Past what the code buffer holds, the file is refused whole: never cut and run.
  const run_result huge = run_cart(home, (home.path / "huge.lua").string());
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.out.find("could not load"), std::string::npos) << huge.out;
}

TEST(RunnerE2E, Update60BesideUpdateRunsAt60AndNeverCallsUpdate) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("update60.lua"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(report(r), "u60 1 fps 60\nu60 2 fps 60\nu60 3 fps 60\n");
}

TEST(RunnerE2E, PastTheMemoryLimitTheCartStopsWithOutOfMemory) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("out_of_memory.lua"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(report(r), "filling\nout of memory\n");
  EXPECT_NE(read_file(home.appdata("log.txt")).find("vell_items_created: 0"), std::string::npos)
      << "a clean shut-down after the state was replaced";
}

TEST(RunnerE2E, EndlessLoopEndsOnSigintAndSigterm) {
  for (const auto& [sig, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    temp_home home("mirl6_run");
    const fs::path out = home.path / "stdout.txt";
    const pid_t pid = mirl6_test::spawn_program({MIRL6_BINARY_DIR "/mirl6", "-x", cart_path("busy.lua")},
                                                mirl6_test::dummy_sdl_env(home.path), out);
    ASSERT_GT(pid, 0);
    // The cart prints before it loops, so the handlers are in place when the signal comes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(out).find("go\n") == std::string::npos && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, sig);
    EXPECT_EQ(mirl6_test::wait_exit(pid, std::chrono::seconds(30)), status) << "signal " << sig;
    EXPECT_NE(read_file(home.appdata("log.txt")).find("vell_items_created: 0"), std::string::npos);
  }
}

TEST(RunnerE2E, IncludeOfASiblingOrParentFileIsRefused) {
  for (const char* cart : {"include_sibling.lua", "include_parent.lua"}) {
    temp_home home("mirl6_run");
    const run_result r = run_cart(home, cart_path(cart));
    EXPECT_EQ(r.status, 2) << cart;
    EXPECT_EQ(report(r), "can not #include\n") << cart;
  }
}

TEST(RunnerE2E, CoroutineOutlastingASliceReturnsAllValues) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("coroutine_slices.lua"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(report(r), "5\ndead\ntrue 1 [nil] 3 [nil]\n");
}

TEST(RunnerE2E, ScriptRunFromANativePastTheBudgetRunsOn) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("tostring_past_budget.lua"));
  EXPECT_EQ(r.status, 0) << r.out;
  std::string want;
  for (int i = 0; i < 6; i++) want += "long 20000\n";
  EXPECT_EQ(report(r), want + "3\n");
}

TEST(RunnerE2E, CartDataSurvivesAResetOfTheCart) {
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("reset_keeps_cart_data.lua"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(report(r), "run 1\nrun 2\nrun 3\n");
}

TEST(RunnerE2E, MissingCartAndUnknownFormatsCannotLoad) {
  temp_home home("mirl6_run");
  for (const char* name : {"nothing_here.lua", "nothing_here.qv", "nothing_here.png"}) {
    const run_result r = run_cart(home, (home.path / name).string());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.out.find("could not load"), std::string::npos) << r.out;
  }
}

}  // namespace
