// The real program with a real window, under the Xvfb server that ./test.sh starts: the window
// is found by its title, photographed from outside (xwd), the presented page checked for its
// scaling, and the window asked to close as a window manager would. Also the scancode viewer.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/palette.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"
#include "tests/support/xwd.h"
#include "vell/core/vell.h"

#ifdef MIRL6_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirl6_test::read_file;
using mirl6_test::temp_home;
using mirl6_test::console_colours;
using mirl6_test::decode_xwd;
using mirl6_test::rgb_image;
using mirl6_test::wait_exit;

bool wait_for_text(const fs::path& p, const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (read_file(p).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

const std::string box_end = "  `============================================================================'\n";

TEST(ScancodeViewer, PrintsTheListAndBoxAndEndsOnAQuitRequest) {
  temp_home home("mirl6_win");
  fs::path out = home.path / "stdout.txt";
  pid_t pid = mirl6_test::spawn_program({MIRL6_BINARY_DIR "/mirl6", "-scancodes"},
                                        mirl6_test::dummy_sdl_env(home.path), out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_text(out, box_end, 20s)) << read_file(out);
  kill(pid, SIGTERM);  // SDL turns it into a quit event
  EXPECT_EQ(wait_exit(pid, 20s), 0);
  const std::string text = read_file(out);
  EXPECT_NE(text.find("                   A:004   "), std::string::npos);
  EXPECT_NE(text.find("              RETURN:040   "), std::string::npos);
  EXPECT_NE(text.find("  |  map_scancodes 42=41,229=79                                                |\n"),
            std::string::npos);
  // The viewer never writes config.txt.
  EXPECT_FALSE(fs::exists(home.path / ".quillmoss" / "vell" / "config.txt"));
  EXPECT_TRUE(fs::exists(home.path / ".quillmoss" / "vell" / "log.txt"));
}

TEST(ScancodeViewer, HeadlessPrintsAndEnds) {
  temp_home home("mirl6_win");
  fs::path out = home.path / "stdout.txt";
  pid_t pid = mirl6_test::spawn_program({MIRL6_BINARY_DIR "/mirl6", "-scancodes", "-x"},
                                        mirl6_test::dummy_sdl_env(home.path), out);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_exit(pid, 20s), 0);
  EXPECT_NE(read_file(out).find(box_end), std::string::npos);
}

// A window asked for that cannot be had stops the player before the boot with status 1 and the
// reason on standard error, so that a launcher never reads the failure as success.
// - No display and no driver named: SDL would start its off-screen driver and the player would run
//   unseen until killed; it says so instead. A DISPLAY that no server answers is the same (a busy X
//   server that does not answer at once looks like this).
// - A driver named in SDL_VIDEODRIVER that cannot start: the fatal start-up error, its text on
//   standard output and in the log as ever, SDL's reason on standard error.
TEST(NoDisplay, AFailedStartSaysWhyAndEndsWithStatus1) {
  struct run_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string said;     // on standard error
    const char* logged;   // in log.txt, and on standard output too when `printed`
    bool printed;
    const char* appdata;  // the app-data folder of the run: the scancode viewer's title is the library's
  };
  temp_home home("mirl6_nodisplay");
  const fs::path cart = home.path / "cart.lua";
  mirl6_test::write_file(cart, "printh('ran')\n");
  const std::string player = MIRL6_BINARY_DIR "/mirl6";
  const std::string no_display =
      "mirl6: no display could be opened (video driver: offscreen); to run a cart without a window use -x\n";
  const char* no_display_logged = "** mirl6: no display could be opened";
  const char* fatal = "\n\n** FATAL ERROR: Unable to initialize SDL\n\n";
  const std::vector<run_case> cases = {
      {"a plain start", {player}, {}, no_display, no_display_logged, false, "mirl-6"},
      {"-run with a DISPLAY no server answers", {player, "-run", cart.string()}, {"DISPLAY=:4999"}, no_display,
       no_display_logged, false, "mirl-6"},
      {"the scancode viewer", {player, "-scancodes"}, {}, no_display, no_display_logged, false, "vell"},
      {"x11 named with no DISPLAY", {player, "-run", cart.string()}, {"SDL_VIDEODRIVER=x11"},
       "mirl6: Unable to initialize SDL: x11 not available\n", fatal, true, "mirl-6"},
      {"x11 named with a DISPLAY no server answers", {player, "-run", cart.string()},
       {"SDL_VIDEODRIVER=x11", "DISPLAY=:4999"}, "mirl6: Unable to initialize SDL: x11 not available\n", fatal, true,
       "mirl-6"},
      {"wayland named with no compositor", {player, "-run", cart.string()},
       {"SDL_VIDEODRIVER=wayland", "XDG_RUNTIME_DIR=" + home.path.string()},
       "mirl6: Unable to initialize SDL: wayland not available\n", fatal, true, "mirl-6"},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path / ".quillmoss");
    const fs::path out = home.path / "stdout.txt", err = home.path / "stderr.txt";
    std::vector<std::string> env = c.env;
    env.push_back("HOME=" + home.path.string());
    env.push_back("SDL_AUDIODRIVER=dummy");
    // Nothing else of the test's environment reaches it: no DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER
    // but the case's. A few seconds at most: the limit only stops a run that would otherwise go on.
    EXPECT_EQ(mirl6_test::run_program(c.args, env, out, false, 20s, err), 1);
    EXPECT_NE(read_file(err).find(c.said), std::string::npos) << read_file(err);
    const std::string printed = read_file(out);
    EXPECT_EQ(printed.find("ran"), std::string::npos);
    if (c.printed) {
      EXPECT_NE(printed.find(c.logged), std::string::npos) << printed;
    }
    const fs::path appdata = home.path / ".quillmoss" / c.appdata;
    EXPECT_NE(read_file(appdata / "log.txt").find(c.logged), std::string::npos);
    // Stopped before the boot: no settings written, no app-data folders made.
    EXPECT_FALSE(fs::exists(appdata / "config.txt"));
    EXPECT_FALSE(fs::exists(appdata / "carts"));
  }
}

#ifdef MIRL6_HAVE_X11

struct x_display {
  Display* d = nullptr;
  explicit x_display(const char* name) : d(XOpenDisplay(name)) {
    // Windows may vanish while the tree is walked (SDL replaces its first window when it sets up
    // its renderer): Xlib's default handler would end the test process over that.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~x_display() {
    if (d) XCloseDisplay(d);
  }
};

// The process a window says it belongs to (_NET_WM_PID, which SDL sets), or 0.
long window_pid(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && count == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

// A window of the process whose name is `title`, searched through the whole tree: the last one
// found, as SDL may replace the first window it maps.
Window find_window(Display* d, Window w, const std::string& title, pid_t pid) {
  Window found = 0;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    if (title == name && window_pid(d, w) == pid) found = w;
    XFree(name);
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; i++)
      if (Window child = find_window(d, children[i], title, pid)) found = child;
    if (children) XFree(children);
  }
  return found;
}

// The window photographed from outside with xwd; its dump (a true-colour ZPixmap of 32-bit
// pixels, as the server gives at depth 24) read into RGB.
bool screenshot(const std::string& display, Window id, const fs::path& folder, rgb_image& image) {
  const fs::path xwd = folder / "shot.xwd";
  char id_text[32];
  std::snprintf(id_text, sizeof id_text, "0x%lx", static_cast<unsigned long>(id));
  pid_t p = mirl6_test::spawn_program({"xwd", "-display", display, "-id", id_text, "-silent", "-out", xwd.string()}, {});
  if (p <= 0 || wait_exit(p, 20s) != 0) return false;
  return decode_xwd(read_file(xwd), image);
}

// The test card: 4 x 4 squares of 32 page pixels, colour 4 * row + column, in the console's colours.
TEST(RealWindow, PresentsThePageScaledAndClosesOnRequest) {
  const char* display = mirl6_test::xvfb_display();
  if (!display) GTEST_SKIP() << "no Xvfb display (./test.sh starts one)";
  mirl6_test::display_lock lock(display);
  x_display x(display);
  ASSERT_NE(x.d, nullptr) << "cannot reach " << display;
  const std::array<uint32_t, 16> card = console_colours();

  temp_home home("mirl6_win");
  // A cart draws the card every frame; the window shows it through the default screen palette.
  const fs::path card_cart = home.path / "card.lua";
  mirl6_test::write_file(card_cart, "function _draw() for i = 0, 15 do local x, y = i % 4 * 32, i \\ 4 * 32 "
                                    "rectfill(x, y, x + 31, y + 31, i) end end\n");
  // SDL's X11 driver by name: left to choose, SDL falls back to its off-screen driver when it cannot
  // reach a loaded X server at once, and the program then stops for want of a display. Named, it
  // fails to start instead (status 1), and only such a start is tried again.
  pid_t pid = -1;
  // Whatever fails below, the program does not outlive the test.
  struct reaper {
    pid_t* pid;
    ~reaper() {
      if (*pid > 0 && kill(*pid, 0) == 0) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
      }
    }
  } reap{&pid};

  // Each wait below is for a state, for as long as the program lives.
  auto end = std::chrono::steady_clock::now() + mirl6_test::kHangLimit;
  auto waiting = [&] { return std::chrono::steady_clock::now() < end && !mirl6_test::has_ended(pid); };
  Window w = 0;
  for (int attempt = 0; attempt < 3; attempt++) {
    pid = mirl6_test::spawn_program({MIRL6_BINARY_DIR "/mirl6", "-windowed", "1", "-width", "640", "-height", "540",
                                     "-run", card_cart.string()},
                                    {"HOME=" + home.path.string(), std::string("DISPLAY=") + display,
                                     "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"});
    ASSERT_GT(pid, 0);
    end = std::chrono::steady_clock::now() + mirl6_test::kHangLimit;
    while (!(w = find_window(x.d, DefaultRootWindow(x.d), "mirl-6", pid)) && waiting())
      std::this_thread::sleep_for(50ms);
    if (w || !mirl6_test::has_ended(pid)) break;
    const int status = wait_exit(pid, 1s);
    pid = -1;
    if (status != 1) break;
  }
  ASSERT_NE(w, 0u) << "no window titled mirl-6";

  // The page is 128 x 128 in a 640 x 540 window: four times, at (64, 14).
  struct probe {
    int x, y;
    uint32_t colour;
  };
  std::vector<probe> probes;
  for (int i = 0; i < 16; i++) probes.push_back({64 + (i % 4) * 128 + 64, 14 + (i / 4) * 128 + 64, card[i]});
  const int row2 = 14 + 2 * 128 + 64;
  probes.insert(probes.end(), {{63, row2, 0}, {64, row2, card[8]}, {575, row2, card[11]}, {576, row2, 0},
                               {256, 13, 0}, {256, 14, card[1]}, {256, 525, card[13]}, {256, 526, 0},
                               {191, row2, card[8]}, {192, row2, card[9]}});
  rgb_image shot;
  bool shown = false;
  for (bool first = true; !shown && waiting(); first = false) {
    if (!first) std::this_thread::sleep_for(100ms);
    if (!screenshot(display, w, home.path, shot) || shot.w != 640 || shot.h != 540) {
      // Setting up its renderer, SDL may replace the first window it made: look the title up again.
      if (Window again = find_window(x.d, DefaultRootWindow(x.d), "mirl-6", pid)) w = again;
      continue;
    }
    shown = true;
    for (const probe& p : probes) shown = shown && shot.at(p.x, p.y) == p.colour;
  }
  EXPECT_EQ(shot.w, 640);
  EXPECT_EQ(shot.h, 540);
  if (shot.w == 640 && shot.h == 540) {
    for (const probe& p : probes) EXPECT_EQ(shot.at(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
  }
  ASSERT_TRUE(shown) << "the window does not show the page scaled four times";

  // Close it the way a window manager does.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(x.d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(x.d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.d, w, False, NoEventMask, &ev);
  XFlush(x.d);
  EXPECT_EQ(wait_exit(pid, mirl6_test::kHangLimit), 0);

  const std::string log = read_file(home.appdata("log.txt"));
  EXPECT_NE(log.find("Current video driver: x11"), std::string::npos);
  EXPECT_TRUE(log.find("  renderer ") != std::string::npos ||
              log.find("dropping down to software_blit") != std::string::npos)
      << log;
  EXPECT_NE(log.find("window closed ("), std::string::npos);
  EXPECT_NE(log.find("vell_items_created: 0\n"), std::string::npos);
  EXPECT_NE(read_file(home.appdata("config.txt")).find("\nwindowed 1 //"), std::string::npos);
}

#endif

}  // namespace
