// The player as a user meets it, under the Xvfb server that ./test.sh starts: the real program
// beside the built data.pod in a folder of its own boots with the logo into the head cart, takes
// keys typed on the X server (xdotool, through XTest, after focusing its window) and is watched
// from outside (xwd). Every probe colour comes from data.pod's palette source.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/palette.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"
#include "tests/support/xwd.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirl6_test::read_file;
using mirl6_test::console_colours;
using mirl6_test::decode_xwd;
using mirl6_test::rgb_image;
using mirl6_test::kHangLimit;
using mirl6_test::wait_exit;

// A page pixel and the console colour it should (or should not) show.
struct probe {
  int x, y, colour;
  bool equal = true;
};

// The window is 256 x 256: the 128 x 128 page twice over, from (0, 0).
constexpr int kWindow = 256;

// One player run on the X display: its own folder with mirl6 beside a copy of data.pod, its own HOME.
struct x_player {
  std::string display;
  mirl6_test::display_lock lock{display};
  mirl6_test::temp_dir folder{"mirl6_xvfb"};
  fs::path home = folder.path / "home";
  fs::path out = folder.path / "stdout.txt";
  fs::path err = folder.path / "stderr.txt";
  std::array<uint32_t, 16> colours = console_colours();
  pid_t pid = -1;
  std::string window;  // xdotool's decimal window id
  rgb_image shot;
  std::string last_problem;  // why the last picture could not be taken

  explicit x_player(std::string d) : display(std::move(d)) {
    fs::create_directories(home);
    fs::copy_file(MIRL6_BINARY_DIR "/mirl6", folder.path / "mirl6");
    fs::copy_file(MIRL6_BINARY_DIR "/data.pod", folder.path / "data.pod");
  }
  ~x_player() {
    if (pid > 0 && kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  x_player(const x_player&) = delete;
  x_player& operator=(const x_player&) = delete;

  // Starts the program in the screen's far corner, which the real-window test never reaches, at
  // twice the page size.
  bool start(std::vector<std::string> args) {
    int screen_w = 1280, screen_h = 1024, w = 0, h = 0;
    if (std::istringstream(xdotool({"getdisplaygeometry"})) >> w >> h && w > 0 && h > 0) {
      screen_w = w;
      screen_h = h;
    }
    const std::string x = std::to_string(std::max(0, screen_w - kWindow - 14));
    const std::string y = std::to_string(std::max(0, screen_h - kWindow - 18));
    std::vector<std::string> argv = {(folder.path / "mirl6").string(), "-windowed", "1", "-width", "256",
                                     "-height", "256", "-window_x", x, "-window_y", y};
    argv.insert(argv.end(), args.begin(), args.end());
    // SDL's X11 driver by name: left to choose, SDL falls back to its off-screen driver when it
    // cannot reach a loaded X server at once, and the player then runs with no window at all. Named,
    // it fails to start instead (status 1), and only such a start is tried again.
    for (int attempt = 0; attempt < 3; attempt++) {
      pid = mirl6_test::spawn_program(
          argv, {"HOME=" + home.string(), "DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"}, out,
          false, err);
      if (pid <= 0) return false;
      const auto end = std::chrono::steady_clock::now() + kHangLimit;
      while (!find_window() && !mirl6_test::has_ended(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(40ms);
      if (!window.empty()) return true;
      if (!mirl6_test::has_ended(pid)) return false;
      const int status = mirl6_test::wait_exit(pid, 1s);
      pid = -1;
      if (status != 1) return false;
    }
    return false;
  }

  std::string appdata(const std::string& name) const { return read_file(home / ".quillmoss" / "mirl-6" / name); }

  // xdotool on our display; its standard output.
  std::string xdotool(std::vector<std::string> args) {
    const fs::path text = folder.path / "xdotool.txt";
    args.insert(args.begin(), "xdotool");
    mirl6_test::run_program(args, {"DISPLAY=" + display}, text, false, 10s);
    return read_file(text);
  }

  // The program's window (the newest of its pid: SDL may replace the first one it maps).
  bool find_window() {
    std::istringstream ids(
        xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^mirl-6$"}));
    std::string id, last;
    while (ids >> id) last = id;
    if (last.empty()) return false;
    window = last;
    return true;
  }

  bool screenshot() {
    if (window.empty() && !find_window()) {
      // What the server has of the program, named or not, mapped or not: a failure then says which.
      std::string all = xdotool({"search", "--all", "--pid", std::to_string(pid)});
      std::replace(all.begin(), all.end(), '\n', ' ');
      last_problem = "no visible window of the program; its windows: [" + all + "]";
      return false;
    }
    const fs::path xwd = folder.path / "shot.xwd";
    std::error_code ec;
    fs::remove(xwd, ec);
    const int status = mirl6_test::run_program(
        {"xwd", "-display", display, "-id", window, "-silent", "-out", xwd.string()}, {}, {}, false, 10s);
    if (status != 0 || !decode_xwd(read_file(xwd), shot) || shot.w != kWindow || shot.h != kWindow) {
      last_problem = "window " + window + ": xwd status " + std::to_string(status) + ", picture " +
                     std::to_string(shot.w) + "x" + std::to_string(shot.h);
      window.clear();
      return false;
    }
    return true;
  }

  bool matches(const std::vector<probe>& probes) const {
    for (const probe& p : probes)
      if ((shot.at(2 * p.x + 1, 2 * p.y + 1) == colours[size_t(p.colour)]) != p.equal) return false;
    return true;
  }

  // Photographs the window until `ok` holds for the picture (window pixels) or the program ends.
  ::testing::AssertionResult window_shows(const std::function<bool(const rgb_image&)>& ok, const char* what) {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    bool any = false;
    do {
      if (screenshot()) {
        any = true;
        if (ok(shot)) return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(40ms);
    } while (std::chrono::steady_clock::now() < end && !mirl6_test::has_ended(pid));
    auto failure = ::testing::AssertionFailure() << "the window does not show " << what;
    if (!any) failure << " (no picture of it: " << last_problem << ")";
    return failure;
  }

  // Photographs the window until every probe holds (or the program ends); false with what failed.
  ::testing::AssertionResult shows(const std::vector<probe>& probes, const char* what) {
    ::testing::AssertionResult result = window_shows([&](const rgb_image&) { return matches(probes); }, what);
    if (result || shot.w != kWindow) return result;
    char hex[16];
    for (const probe& p : probes) {
      std::snprintf(hex, sizeof hex, "%06x", shot.at(2 * p.x + 1, 2 * p.y + 1));
      result << "; (" << p.x << "," << p.y << ") " << hex << (p.equal ? " want " : " not ") << p.colour;
    }
    return result;
  }

  // A key pressed on the focused window as a person presses it, held for a few frames at full
  // speed. However slow the program, a press is never lost (a key down and up between two of its
  // samples is still seen for one frame); each test then waits for what the key changes before
  // the next, so two keys never land in one frame.
  void key(const std::string& keys) { xdotool({"windowfocus", window, "keydown", keys, "sleep", "0.15", "keyup", keys}); }
  // A synthetic tap: press and release sent back to back, well inside one frame.
  void tap(const std::string& keys) { xdotool({"windowfocus", window, "key", "--delay", "0", keys}); }
};

// The selection arrow of the pause menu's item n (rows 49 + 8n to 55 + 8n) and of the options
// page's (rows 45 + 8n to 51 + 8n): its middle row at x = 28.
probe menu_arrow(int n, bool shown = true) { return {28, 52 + 8 * n, 7, shown}; }
probe options_arrow(int n, bool shown = true) { return {28, 48 + 8 * n, 7, shown}; }

// Boot logo, the head cart, the pause menu and its options page, the volume lowered by the menu and
// by ctrl+minus (the message bar), Escape, then quit from the menu: config.txt keeps the volume.
TEST(XvfbPlayer, BootsTheHeadCartAndTakesMenuAndVolumeKeys) {
  const char* display = mirl6_test::xvfb_display();
  if (!display) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  x_player p(display);
  ASSERT_TRUE(p.start({"-p", "trace"}));  // the head cart's trace

  // The logo at (1, 1): its amber ring's inner rows, an ivory stroke of the letters, the red rim.
  EXPECT_TRUE(p.shows({{5, 9, 11}, {14, 5, 7}, {5, 6, 8}}, "the boot logo")) << read_file(p.out);
  // The head cart's title box: amber outline, black inside.
  EXPECT_TRUE(p.shows({{12, 24, 9}, {12, 50, 9}, {115, 50, 9}, {20, 40, 0}, {24, 60, 0}}, "the head cart's title"));
  EXPECT_NE(read_file(p.out).find("title best "), std::string::npos) << read_file(p.out);

  // P: the main menu (continue, options, reset cart, quit) in its ivory outline, rows 44-83.
  p.key("p");
  ASSERT_TRUE(p.shows({{24, 60, 7}, {103, 60, 7}, {60, 44, 7}, {60, 83, 7}, menu_arrow(0)}, "the pause menu"));
  // Down, Z: the options page (five entries, rows 40-87), the volume line full (8 bars).
  p.key("Down");
  ASSERT_TRUE(p.shows({menu_arrow(1), menu_arrow(0, false)}, "options chosen"));
  p.key("z");
  ASSERT_TRUE(p.shows({{60, 40, 7}, {60, 87, 7}, {92, 54, 7}, {96, 54, 7}, options_arrow(0)},
                      "the options page at full volume"));
  // Down to the volume line, Left: seven bars (224).
  p.key("Down");
  ASSERT_TRUE(p.shows({options_arrow(1), options_arrow(0, false)}, "the volume line chosen"));
  p.key("Left");
  ASSERT_TRUE(p.shows({{92, 54, 7}, {96, 54, 7, false}}, "the volume lowered to seven bars"));
  // ctrl+minus: six bars (192), and the message bar along the bottom rows.
  p.key("ctrl+minus");
  ASSERT_TRUE(p.shows({{88, 54, 7}, {92, 54, 7, false}, {0, 121, 8}, {127, 127, 8}}, "the volume bar"));
  // Escape closes the menu; P opens it again, Up wraps to "quit", Z ends the program.
  p.key("Escape");
  ASSERT_TRUE(p.shows({{60, 40, 7, false}, {12, 50, 9}}, "the cart again"));
  p.key("p");
  ASSERT_TRUE(p.shows({{60, 44, 7}, menu_arrow(0)}, "the pause menu again"));
  p.key("Up");
  ASSERT_TRUE(p.shows({menu_arrow(3), menu_arrow(0, false)}, "quit chosen"));
  p.key("z");
  EXPECT_EQ(wait_exit(p.pid, kHangLimit), 0);
  EXPECT_NE(p.appdata("config.txt").find("\nvolume 192\n"), std::string::npos) << p.appdata("config.txt");
  const std::string log = p.appdata("log.txt");
  EXPECT_NE(log.find("Current video driver: x11"), std::string::npos) << log;
  EXPECT_NE(log.find("vell_items_created: 0\n"), std::string::npos) << log;
}

// A cart that stops leaves the console view with its bottom bar; the pause button does not end
// it, Z does.
TEST(XvfbPlayer, AStoppedCartsConsoleViewQuitsOnZ) {
  const char* display = mirl6_test::xvfb_display();
  if (!display) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  x_player p(display);
  const fs::path cart = p.folder.path / "halt.lua";
  mirl6_test::write_file(cart, "cls(12) printh('halting') stop()\n");
  ASSERT_TRUE(p.start({"-run", cart.string()}));
  // " stopped. press button to exit": silver rows 121-127 under a black row 120.
  const std::vector<probe> view = {{0, 121, 6}, {126, 124, 6}, {0, 127, 6}, {64, 120, 0}};
  ASSERT_TRUE(p.shows(view, "the console view")) << read_file(p.out);
  EXPECT_NE(read_file(p.out).find("halting"), std::string::npos);
  p.key("p");
  EXPECT_EQ(waitpid(p.pid, nullptr, WNOHANG), 0) << "the pause button ended the program";
  EXPECT_TRUE(p.shows(view, "the console view after the pause button"));
  p.key("z");
  EXPECT_EQ(wait_exit(p.pid, kHangLimit), 0);
}

// The first file in `folder` with this extension, once one exists and begins with
// `header`; empty when none did while the program lived.
fs::path wait_for_capture(const fs::path& folder, const std::string& extension, const std::string& header,
                          pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  do {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.path().extension() == extension && read_file(e.path()).compare(0, header.size(), header) == 0)
        return e.path();
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end && !mirl6_test::has_ended(pid));
  return {};
}

// A cart that paints the whole screen one colour every frame.
fs::path solid_cart(const x_player& p, int colour) {
  const fs::path cart = p.folder.path / "solid.lua";
  mirl6_test::write_file(cart, "function _draw() cls(" + std::to_string(colour) + ") end\n");
  return cart;
}

// On a fresh account there is no ~/Desktop and no desktop_path: F6 and F9 make the folder (with the
// mode mkdir gives 0755 under the umask the program inherits) and save there.
TEST(XvfbPlayer, CaptureKeysSaveIntoAFreshHomesDesktop) {
  const char* display = mirl6_test::xvfb_display();
  if (!display) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  x_player p(display);
  ASSERT_FALSE(fs::exists(p.home / "Desktop"));
  ASSERT_TRUE(p.start({"-run", solid_cart(p, 12).string()}));
  ASSERT_TRUE(p.shows({{2, 2, 12}, {120, 120, 12}}, "the cart"))
      << read_file(p.out) << read_file(p.err);

  p.key("F6");
  const fs::path png = wait_for_capture(p.home / "Desktop", ".png", "\x89PNG\r\n\x1a\n", p.pid);
  EXPECT_FALSE(png.empty()) << "no screenshot under " << (p.home / "Desktop");
  p.key("F9");
  const fs::path gif = wait_for_capture(p.home / "Desktop", ".gif", "GIF8", p.pid);
  EXPECT_FALSE(gif.empty()) << "no gif under " << (p.home / "Desktop");
  struct stat st {};
  ASSERT_EQ(stat((p.home / "Desktop").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
  EXPECT_EQ(p.appdata("log.txt").find("EGifOpenFileName"), std::string::npos) << p.appdata("log.txt");
  p.key("ctrl+q");
  EXPECT_EQ(wait_exit(p.pid, kHangLimit), 0);
}

// -show_fps 1 with the renderer (not the software path): the counter's white text in the window's
// top-left corner, over a page of one console colour.
TEST(XvfbPlayer, FrameRateShowsWithTheRenderer) {
  const char* display = mirl6_test::xvfb_display();
  if (!display) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  x_player p(display);
  ASSERT_TRUE(p.start({"-show_fps", "1", "-run", solid_cart(p, 12).string()}));
  ASSERT_TRUE(p.shows({{60, 60, 12}, {120, 120, 12}}, "the cart"))
      << read_file(p.out) << read_file(p.err);
  const std::string log = p.appdata("log.txt");
  if (log.find("  renderer ") == std::string::npos || log.find("dropping down to software_blit") != std::string::npos)
    GTEST_SKIP() << "no renderer on this display, only the software path:\n" << log;
  const uint32_t page = p.colours[12];
  EXPECT_TRUE(p.window_shows(
      [page](const rgb_image& shot) {
        int white = 0;
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 128; x++) white += shot.at(x, y) == 0xffffff;
        // The text sits in the corner band only; the rest of the window is the page.
        return white >= 10 && shot.at(130, 4) == page && shot.at(4, 12) == page;
      },
      "the frame counter in its corner"));
  p.key("ctrl+q");
  EXPECT_EQ(wait_exit(p.pid, kHangLimit), 0);
}

// The pause menu's cursor follows an instant synthetic tap of Down, as the game does.
TEST(XvfbPlayer, ATapOfDownMovesThePauseMenuCursor) {
  const char* display = mirl6_test::xvfb_display();
  if (!display) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  x_player p(display);
  ASSERT_TRUE(p.start({"-run", solid_cart(p, 12).string()}));
  ASSERT_TRUE(p.shows({{2, 2, 12}, {120, 120, 12}}, "the cart"))
      << read_file(p.out) << read_file(p.err);
  p.key("p");
  // Five entries with -run (continue, options, reset cart, quit, shutdown): the pointer's ivory
  // left column at x 25, rows 45-51 beside the first, 53-59 beside the second.
  ASSERT_TRUE(p.shows({{24, 60, 7}, {25, 48, 7}, {25, 56, 7, false}}, "the pause menu on its first entry"));
  p.tap("Down");
  EXPECT_TRUE(p.shows({{25, 48, 7, false}, {25, 56, 7}}, "the cursor on the second entry"));
  p.tap("Up");
  EXPECT_TRUE(p.shows({{25, 48, 7}, {25, 56, 7, false}}, "the cursor back on the first entry"));
  p.key("ctrl+q");
  EXPECT_EQ(wait_exit(p.pid, kHangLimit), 0);
}

// A cart ending in a runtime error in a window: the screen shows the report, and its heading,
// source line, message and call chain also reach standard error, where a terminal shows them.
TEST(XvfbPlayer, ARuntimeErrorIsReportedOnStandardErrorToo) {
  const char* display = mirl6_test::xvfb_display();
  if (!display) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  x_player p(display);
  const fs::path cart = p.folder.path / "boom.lua";
  mirl6_test::write_file(cart,
                         "function boom(t)\n return t.x\nend\nfunction _update()\n boom(nil)\nend\n"
                         "function _draw() cls(1) end\n");
  ASSERT_TRUE(p.start({"-run", cart.string()}));
  // The console view's bottom bar once the cart has stopped.
  ASSERT_TRUE(p.shows({{0, 121, 6}, {126, 124, 6}, {64, 120, 0}}, "the stopped cart's console view"))
      << read_file(p.err);
  const std::string err = read_file(p.err);
  for (const char* line : {"runtime error line 2 tab 0\n", " return t.x\n",
                           "attempt to index local 't' (a nil value)\n", "in boom line 2 (tab 0)\n",
                           "in _update line 5 (tab 0)\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << " is not in:\n" << err;
  EXPECT_EQ(read_file(p.out).find("runtime error"), std::string::npos) << "the report belongs on standard error";
  p.key("z");
  EXPECT_EQ(wait_exit(p.pid, kHangLimit), 0);
}

}  // namespace
