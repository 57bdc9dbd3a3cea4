// Carts run with mirl6 -x: what they print on standard output and the exit status (0 the program
// ended, 1 the cart could not load, 2 a failed compile, runtime error or out of memory, 128 + n
// on signal n). Test carts live in tests/carts/; generated ones are written to the test's HOME.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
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

// run() starts the cart again from fresh drawing state: palette, camera, pen colour and fill
// pattern set by the first run are gone (user memory at 0x4300 tells the runs apart).
TEST(RunnerE2E, RunStartsAgainFromFreshDrawingState) {
  temp_home home("mirl6_run");
  const fs::path cart = home.path / "rerun.lua";
  write_file(cart,
             "if peek(0x4300)==0 then\n"
             " poke(0x4300,1) pal(7,8) camera(5,0) color(9) fillp(0x5a5a)\n"
             " run()\n"
             "else\n"
             " printh(peek(0x5f07)..\" \"..peek(0x5f28)..\" \"..peek(0x5f25)..\" \"..peek(0x5f31))\n"
             "end\n");
  const run_result r = run_cart(home, cart.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(report(r), "7 0 6 0\n");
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

TEST(RunnerE2E, ReloadPutsBackWhatTheCartHoldsInEveryRegion) {
  // Each line: region, the cart's byte, the byte poked over it, the byte after reload(a, a, 1), the
  // count reload returned. The cart holds data in sprites (both halves), map, flags, music and sfx.
  temp_home home("mirl6_run");
  const run_result r = run_cart(home, cart_path("reload.qv"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(report(r),
            "sprite 55 109 55 1\n"
            "sprite low 169 243 169 1\n"
            "map 66 24 66 1\n"
            "flags 129 219 129 1\n"
            "music 138 208 138 1\n"
            "sfx note 88 2 88 1\n"
            "sfx note hi 10 80 10 1\n"
            "sfx flags 1 91 1 1\n"
            "sfx speed 16 74 16 1\n"
            "poke 42 55\n"
            "map cell 66 169 sprite 9 flag 129\n"
            "spoilt yes\n"
            "reload() 17152 differ 0\n"
            "after map 66 169 flag 129 sprite 7\n");
}

// The files of a folder, by name.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The content lines of a text cart's section (the lines after its name, up to the next section).
std::vector<std::string> section(const std::string& text, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("__", 0) == 0) {
      inside = line == name;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

TEST(RunnerE2E, CstoreKeepsEveryStoreOfARunInTheCartsOneOwnPatch) {
  // Each store changes the loaded cart too; the patch must stay the one named when the cart was
  // loaded, or the next load finds only the first store.
  temp_home home("mirl6_run");
  write_file(home.path / "own.lua",
             "poke(0, 5) printh(cstore(0, 0, 1))\n"
             "poke(1, 6) printh(cstore(1, 1, 1))\n"
             "poke(0x3000, 0x81) printh(cstore(0x3000, 0x3000, 1))\n"
             "poke(0, 0) reload() printh(peek(0)..' '..peek(1)..' '..peek(0x3000))\n");
  const run_result r = run_cart(home, (home.path / "own.lua").string());
  EXPECT_EQ(r.status, 0) << r.out;
  // reload() reads the loaded cart, which the stores changed as well.
  EXPECT_EQ(report(r), "1\n1\n1\n5 6 129\n");
  const std::vector<std::string> patches = files_in(home.appdata("cstore"));
  ASSERT_EQ(patches.size(), 1u) << "one patch file, not one per store";
  ASSERT_EQ(patches[0].size(), 2 + 40 + 3u) << patches[0];
  EXPECT_EQ(patches[0].rfind("__", 0), 0u) << patches[0];
  const std::string patch = read_file(home.appdata("cstore") / patches[0]);
  const std::vector<std::string> gfx = section(patch, "__gfx__");
  ASSERT_FALSE(gfx.empty()) << patch;
  EXPECT_EQ(gfx[0].substr(0, 6), "506000");
  const std::vector<std::string> gff = section(patch, "__gff__");
  ASSERT_FALSE(gff.empty()) << patch;
  EXPECT_EQ(gff[0].substr(0, 4), "8100");
  const std::vector<std::string> mask = section(patch, "__change_mask__");
  ASSERT_EQ(mask.size(), 1u) << patch;
  ASSERT_EQ(mask[0].size(), 2 * 2144u);
  // Bytes 0, 1 and 0x3000 and nothing else.
  std::string want(2 * 2144, '0');
  want.replace(0, 2, "03");
  want.replace(2 * (0x3000 / 8), 2, "01");
  EXPECT_EQ(mask[0], want);
}

TEST(RunnerE2E, CstoreToANamedFileAndReloadFromItMoveLiveMemory) {
  temp_home home("mirl6_run");
  write_file(home.path / "named.lua",
             "poke(0x2000, 7, 8) poke(0x3242, 9)\n"
             "printh(cstore(0x2000, 0x2000, 2, 'keep.qv')..' '..cstore(0x3242, 0x3242, 1, 'keep.qv'))\n"
             "poke(0x2000, 0, 0) poke(0x3242, 3)\n"
             "printh(reload(0x2000, 0x2000, 2, 'keep.qv')..' '..reload(0x4300, 0x3242, 1, 'keep.qv'))\n"
             "printh(mget(0, 0)..' '..mget(1, 0)..' '..peek(0x3242)..' '..peek(0x4300))\n"
             "reload() printh(mget(0, 0)..' '..peek(0x3242))\n");
  const run_result r = run_cart(home, (home.path / "named.lua").string());
  EXPECT_EQ(r.status, 0) << r.out;
  // The named file got live memory; the reloads put it back into live memory (0x3242 stays as
  // poked, the file's byte went to 0x4300); reload() then restores the cart's own image.
  EXPECT_EQ(report(r), "2 1\n2 1\n7 8 3 9\n0 0\n");
  EXPECT_TRUE(fs::exists(home.appdata("cstore") / "keep.qv"));
}

TEST(RunnerE2E, BadCartDataIdsRaiseTheirErrorAndWriteNothing) {
  const struct {
    const char* id;  // as Lua source
    const char* message;
  } rows[] = {
      {"''", "bad cart data id"},
      {"'../up'", "cart data id: bad char"},
      {"'a/b'", "cart data id: bad char"},
      {"'/tmp/x'", "cart data id: bad char"},
      {"'.'", "cart data id: bad char"},
      {"'save.qvd'", "cart data id: bad char"},
      {"'Upper'", "cart data id: bad char"},
      {"'a b'", "cart data id: bad char"},
      {"'x\\0y'", "cart data id: bad char"},
  };
  for (const auto& row : rows) {
    temp_home home("mirl6_run");
    write_file(home.path / "id.lua", std::string("printh('open') cartdata(") + row.id + ") printh('after')\n");
    const run_result r = run_cart(home, (home.path / "id.lua").string());
    EXPECT_EQ(r.status, 2) << row.id << "\n" << r.out;
    EXPECT_EQ(report(r), "open\n" + std::string(row.message) + "\nat line 1 (tab 0)\n") << row.id;
    EXPECT_TRUE(files_in(home.appdata("cdata")).empty()) << row.id;
    EXPECT_FALSE(fs::exists(home.path / ".quillmoss" / "mirl-6" / "up.qvd.txt")) << row.id;
  }
  // Too long for an id: no result and no error; a good id opens (no saved data yet: false).
  temp_home home("mirl6_run");
  write_file(home.path / "ok.lua", "printh(select('#', cartdata('" + std::string(65, 'a') +
                                       "'))) printh(cartdata('" + std::string(64, 'a') + "'))\n");
  const run_result ok = run_cart(home, (home.path / "ok.lua").string());
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(report(ok), "0\nfalse\n");
}

TEST(RunnerE2E, MissingCartAndUnknownFormatsCannotLoad) {
  temp_home home("mirl6_run");
  for (const char* name : {"nothing_here.lua", "nothing_here.qv", "nothing_here.png"}) {
    const run_result r = run_cart(home, (home.path / name).string());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.out.find("could not load"), std::string::npos) << r.out;
  }
}

// What drawing leaves for later calls (the copies flipped sprites are drawn through, the TV frame's
// picture) goes at exit with everything else: the log's live-object count is 0 after the run.
TEST(RunnerE2E, DrawingScratchIsReleasedAtExit) {
  const std::vector<std::vector<std::string>> options = {{}, {"-tv_frame", "1"}};
  for (const auto& extra : options) {
    temp_home home("mirl6_run");
    write_file(home.path / "flip.lua",
               "function _draw() cls(1) spr(1,10,10,2,2,true) sspr(0,0,8,8,20,20,16,12,true,true)\n"
               " f=(f or 0)+1 if f==3 then printh('drawn') stop() end end\n");
    const run_result r = run_cart(home, (home.path / "flip.lua").string(), extra);
    const std::string what = extra.empty() ? "plain" : extra[0];
    EXPECT_EQ(r.status, 0) << what << ": " << r.out;
    EXPECT_EQ(report(r), "drawn\n") << what;
    EXPECT_NE(read_file(home.appdata("log.txt")).find("vell_items_created: 0\n"), std::string::npos) << what;
  }
}

}  // namespace
