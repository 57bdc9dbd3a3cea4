// The cart named on the command line goes through the one working-cart loader: every format,
// the names tried for it, the legacy migration and the preparation (sandboxed patch), headless
// (-x: printh on standard output, the exit status) and in a window through the boot (-run, under
// the Xvfb server ./test.sh starts). A cart that does not load says why, on standard error and
// in the log. The carts are the writers' fixtures in tests/carts/ or made here.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirl6_test::read_file;
using mirl6_test::temp_home;
using mirl6_test::write_file;

std::string fixture(const char* name) { return read_file(std::string(MIRL6_SOURCE_DIR "/tests/carts/") + name); }

// A text cart of an old format version with the patterns and notes the migration changes.
// Version 0: sprite flags as single digits, patterns without their flag field (a zero channel
// word is silent); pattern 0 plays effect 1 (320 ticks) beside effect 2 (640), neither looping,
// so its channels swap; effect 1's first note (waveform 6, volume 6) drops to volume 5.
std::string version0_cart() {
  const std::string notes0(160, '0');
  return "mirl-6 cartridge // https://mirl-6.example\nversion 0\n__lua__\n"
         "printh(fget(0)..\" \"..peek(0x3100)..\" \"..peek(0x3101)..\" \"..peek(0x3104)..\" \"..peek(0x3245))\n"
         "__gff__\n3" + std::string(127, '0') + "\n" + std::string(128, '0') + "\n"
         "__sfx__\n" + "00010000" + notes0 + "\n" + "000a0000" + "18660" + std::string(155, '0') + "\n" +
         "00140000" + notes0 + "\n"
         "__music__\n01024142\n00000000\n";
}

// Version 4: patterns with their flag field; pattern 0 plays effect 0 (speed 10) beside effect 1
// (speed 20) and swaps; effect 0's notes: waveform 6 at volume 7 (becomes 5), and effect 1 at
// volume 0 (becomes no effect: a cart of version 10 or below with no custom instrument).
std::string version4_cart() {
  const std::string notes0(160, '0');
  return "mirl-6 cartridge // https://mirl-6.example\nversion 4\n__lua__\n"
         "printh(peek(0x3100)..\" \"..peek(0x3101)..\" \"..peek(0x3201)..\" \"..peek(0x3203))\n"
         "__sfx__\n000a0000" "18670" "00001" + std::string(150, '0') + "\n" + "00140000" + notes0 + "\n"
         "__music__\n00 00014142\n";
}

// A plain script in the unit form a byte-order mark gives.
std::string script_units(const std::string& ascii, int unit, bool big, bool marker) {
  std::string out;
  if (marker) {
    if (unit == 1) out = "\xEF\xBB\xBF";
    if (unit == 2) out = big ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    if (unit == 4) out = big ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
  }
  for (char c : ascii) {
    std::string u(size_t(unit), '\0');
    u[big ? size_t(unit - 1) : 0] = c;
    out += u;
  }
  return out;
}

struct cart_file {
  std::string name, bytes;
};

// One command-line load: the files it finds beside it, the name as typed (relative to the HOME
// folder, which is the program's current folder), options, and the cart's printh lines.
struct load_case {
  const char* what;
  std::vector<cart_file> files;
  std::string name;
  std::vector<std::string> options;
  std::string printed;
};

const std::string image_rom = fixture("image.qv.rom");

std::vector<load_case> load_cases() {
  return {
      {"text cart", {{"text.qv", fixture("text.qv")}}, "text.qv", {}, "text cart\n129 1 7\n"},
      {"png cart", {{"picture.qv.png", fixture("picture.qv.png")}}, "picture.qv.png", {}, "png cart\n129 1 7\n"},
      {"rom, full image", {{"image.qv.rom", image_rom}}, "image.qv.rom", {}, "rom cart\n129 1 7\n"},
      // Shorter than an image: zero-filled, memory first, then the start of the code region.
      {"rom, short image", {{"short.qv.rom", image_rom.substr(0, 20000)}}, "short.qv.rom", {}, "rom cart\n129 1 7\n"},
      {"rom, code only", {{"code.qv.rom", fixture("code.qv.rom")}}, "code.qv.rom", {}, "code rom cart\n0 0 0\n"},
      {"rom, upper-case name", {{"GAME.QV.ROM", fixture("code.qv.rom")}}, "GAME.QV.ROM", {}, "code rom cart\n0 0 0\n"},
      {"rom, upper-case extension alone", {{"GAME.ROM", image_rom}}, "GAME.ROM", {}, "rom cart\n129 1 7\n"},
      {"no extension: .qv", {{"game.qv", fixture("text.qv")}}, "game", {}, "text cart\n129 1 7\n"},
      {"no extension: .qv.png", {{"game.qv.png", fixture("picture.qv.png")}}, "game", {}, "png cart\n129 1 7\n"},
      {"no extension: .png", {{"game.png", fixture("picture.qv.png")}}, "game", {}, "png cart\n129 1 7\n"},
      {"lua, bytes", {{"a.lua", script_units("printh('bytes')", 1, false, false)}}, "a.lua", {}, "bytes\n"},
      {"lua, utf-8 marker", {{"a.lua", script_units("printh('utf8')\r\n", 1, false, true)}}, "a.lua", {}, "utf8\n"},
      {"lua, 16-bit le", {{"a.lua", script_units("printh('u16le')", 2, false, true)}}, "a.lua", {}, "u16le\n"},
      {"lua, 16-bit be", {{"a.lua", script_units("printh('u16be')", 2, true, true)}}, "a.lua", {}, "u16be\n"},
      {"lua, 32-bit le", {{"a.lua", script_units("printh('u32le')", 4, false, true)}}, "a.lua", {}, "u32le\n"},
      {"lua, 32-bit be", {{"a.lua", script_units("printh('u32be')", 4, true, true)}}, "a.lua", {}, "u32be\n"},
      {"lua, upper-case extension", {{"B.LUA", "printh('upper')"}}, "B.LUA", {}, "upper\n"},
      {"version 0, migrated", {{"old.qv", version0_cart()}}, "old.qv", {}, "3 2 1 65 11\n"},
      {"version 4, migrated", {{"old.qv", version4_cart()}}, "old.qv", {}, "1 0 11 0\n"},
      {"newer png, accept_future", {{"future.qv.png", fixture("future.qv.png")}}, "future.qv.png",
       {"-accept_future", "1"}, "future png cart\n129 1 7\n"},
      // The web address form's code replaces the command-line cart's (plain text in base64).
      {"url code", {{"text.qv", fixture("text.qv")}}, "text.qv", {"-url_code", "cHJpbnRoKCJ1cmwgY29kZSIp"}, "url code\n"},
  };
}

struct run_result {
  int status;
  std::string out, err;
};

// mirl6 -x name in the HOME folder (its current folder too), standard output and error apart.
run_result run_headless(const temp_home& home, const std::string& name, std::vector<std::string> options = {}) {
  std::vector<std::string> args = {MIRL6_BINARY_DIR "/mirl6"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-x");
  if (!name.empty()) args.push_back(name);
  std::vector<std::string> env = mirl6_test::dummy_sdl_env(home.path);
  const fs::path out = home.path / "stdout.txt", err = home.path / "stderr.txt";
  // The program starts in HOME, so a name without a folder is found there.
  std::vector<std::string> in_home = {"/bin/sh", "-c", "cd \"$HOME\" && exec \"$@\"", "sh"};
  in_home.insert(in_home.end(), args.begin(), args.end());
  const int status = mirl6_test::run_program(in_home, env, out, false, 60s, err);
  return {status, read_file(out), read_file(err)};
}

void write_files(const temp_home& home, const std::vector<cart_file>& files) {
  for (const cart_file& f : files) write_file(home.path / f.name, f.bytes);
}

TEST(LoaderE2E, EveryFormatLoadsFromTheCommandLineHeadless) {
  for (const load_case& c : load_cases()) {
    SCOPED_TRACE(c.what);
    temp_home home("mirl6_load");
    write_files(home, c.files);
    const run_result r = run_headless(home, c.name, c.options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "RUNNING: " + c.name + "\n" + c.printed);
    EXPECT_EQ(r.err, "");
  }
}

// A newer cart without -accept_future, and the cart that can not be read whole, name their reason.
TEST(LoaderE2E, ACartThatDoesNotLoadSaysWhyOnStandardErrorAndInTheLog) {
  const struct {
    const char* what;
    std::vector<cart_file> files;
    std::string name;
    const char* reason;
  } cases[] = {
      {"missing", {}, "nope/missing.qv", "not found"},
      {"not a cart", {{"notes.txt", "just some text\n"}}, "notes.txt", "not a cart"},
      {"a picture", {{"pic.png", fixture("picture.qv.png").substr(0, 60)}}, "pic.png", "not a cart"},
      {"newer version", {{"future.qv.png", fixture("future.qv.png")}}, "future.qv.png", "newer version"},
      {"code too large", {{"big.lua", "printh(1)--" + std::string(70000, 'c')}}, "big.lua", "code too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_home home("mirl6_load");
    write_files(home, c.files);
    const run_result r = run_headless(home, c.name);
    EXPECT_EQ(r.status, 1);
    // The console line keeps the name as typed; the report gives the path that was tried.
    EXPECT_NE(r.out.find("RUNNING: " + c.name + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("could not load " + c.name + "\n"), std::string::npos) << r.out;
    const std::string report = "could not load " + (home.path / c.name).string() + ": " + c.reason + "\n";
    EXPECT_EQ(r.err, "mirl6: " + report);
    EXPECT_NE(read_file(home.appdata("log.txt")).find("** " + report), std::string::npos)
        << read_file(home.appdata("log.txt"));
  }
  // No cart named at all: its own message, not a load of an empty name.
  temp_home home("mirl6_load");
  const run_result r = run_headless(home, "", {"--help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "no boot cartridge specified\n");
  EXPECT_EQ(r.err, "mirl6: no boot cartridge specified\n");
}

// The prepared cart: its sandboxed cstore patch (named by the cart's hash) is applied when it
// loads again.
TEST(LoaderE2E, TheCommandLineCartGetsItsSandboxedPatch) {
  temp_home home("mirl6_load");
  write_file(home.path / "keep.lua", "printh(peek(0x3000)) poke(0x3000, 42) cstore(0x3000, 0x3000, 1)\n");
  const run_result first = run_headless(home, "keep.lua");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "RUNNING: keep.lua\n0\n");
  const run_result second = run_headless(home, "keep.lua");
  EXPECT_EQ(second.out, "RUNNING: keep.lua\n42\n");
  EXPECT_NE(read_file(home.appdata("log.txt")).find("prepare_loaded_cart: looking for sandboxed cart patch: "),
            std::string::npos);
}

// The same loads in a window: the boot's step that loads the command-line cart, then the run.
TEST(LoaderE2E, EachFormatLoadsThroughTheBootInAWindow) {
  const char* display = std::getenv("MIRL6_XVFB_DISPLAY");
  if (!display || !display[0]) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  const std::vector<std::string> wanted = {"no extension: .qv",   "png cart",           "rom, upper-case name",
                                           "lua, 16-bit be",      "version 4, migrated", "newer png, accept_future"};
  struct player {
    std::string what, printed;
    temp_home home{"mirl6_load_win"};
    pid_t pid = -1;
  };
  std::vector<std::unique_ptr<player>> players;
  for (const load_case& c : load_cases()) {
    if (std::find(wanted.begin(), wanted.end(), c.what) == wanted.end()) continue;
    auto p = std::make_unique<player>();
    p->what = c.what;
    p->printed = c.printed;
    write_files(p->home, c.files);
    // Small windows near the top middle of the screen, clear of the corners other window tests
    // photograph.
    std::vector<std::string> args = {"/bin/sh", "-c", "cd \"$HOME\" && exec \"$@\"", "sh",
                                     MIRL6_BINARY_DIR "/mirl6", "-windowed", "1", "-width", "128", "-height", "128",
                                     "-window_x", "660", "-window_y", "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-run", c.name});
    p->pid = mirl6_test::spawn_program(args,
                                       {"HOME=" + p->home.path.string(), std::string("DISPLAY=") + display,
                                        "SDL_AUDIODRIVER=dummy"},
                                       p->home.path / "stdout.txt", false, p->home.path / "stderr.txt");
    ASSERT_GT(p->pid, 0);
    players.push_back(std::move(p));
  }
  ASSERT_EQ(players.size(), wanted.size());
  // Each cart has run once its lines are out; the limit only keeps a broken boot from hanging.
  const auto limit = std::chrono::steady_clock::now() + 60s;
  for (auto& p : players) {
    SCOPED_TRACE(p->what);
    const fs::path out = p->home.path / "stdout.txt";
    while (read_file(out).find(p->printed) == std::string::npos && std::chrono::steady_clock::now() < limit &&
           kill(p->pid, 0) == 0)
      std::this_thread::sleep_for(50ms);
    EXPECT_NE(read_file(out).find(p->printed), std::string::npos)
        << read_file(out) << read_file(p->home.path / "stderr.txt");
    EXPECT_EQ(read_file(p->home.path / "stderr.txt"), "");
  }
  for (auto& p : players) {
    kill(p->pid, SIGTERM);
    EXPECT_EQ(mirl6_test::wait_exit(p->pid, 30s), 128 + SIGTERM) << p->what;
  }
}

// A cart given with -run that does not load: the boot says so on standard error and in the log,
// then plays the head cart as the boot does without a cart.
TEST(LoaderE2E, AMissingCartInAWindowIsReported) {
  const char* display = std::getenv("MIRL6_XVFB_DISPLAY");
  if (!display || !display[0]) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  temp_home home("mirl6_load_win");
  const fs::path err = home.path / "stderr.txt";
  const std::string missing = (home.path / "nope" / "missing.qv").string();
  const pid_t pid = mirl6_test::spawn_program(
      {MIRL6_BINARY_DIR "/mirl6", "-windowed", "1", "-width", "128", "-height", "128", "-window_x", "660",
       "-window_y", "0", "-run", missing},
      {"HOME=" + home.path.string(), std::string("DISPLAY=") + display, "SDL_AUDIODRIVER=dummy"},
      home.path / "stdout.txt", false, err);
  ASSERT_GT(pid, 0);
  const std::string report = "could not load " + missing + ": not found\n";
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (read_file(home.appdata("log.txt")).find("mount_embedded_cart: head.qv") == std::string::npos &&
         std::chrono::steady_clock::now() < limit && kill(pid, 0) == 0)
    std::this_thread::sleep_for(50ms);
  kill(pid, SIGTERM);
  EXPECT_EQ(mirl6_test::wait_exit(pid, 30s), 128 + SIGTERM);
  EXPECT_EQ(read_file(err), "mirl6: " + report);
  const std::string log = read_file(home.appdata("log.txt"));
  EXPECT_NE(log.find("** " + report), std::string::npos) << log;
  EXPECT_NE(log.find("mount_embedded_cart: head.qv"), std::string::npos) << log;
}

}  // namespace
