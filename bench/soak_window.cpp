// Soak of the player in a window: the shipped head cart played for a while (default 30 minutes)
// with random input typed on the X server through xdotool: play keys, the pause menu (continue,
// options, sound, volume, the controls page, reset), quick resets, volume and mute keys,
// screenshots (F6), GIF saves (F9) and new video starting points (F8). Every menu choice is made
// only after a picture of the window (xwd) shows the menu open on the expected entry, so a lost
// key can never pick "quit" or full screen. Each minute: resident memory, the library's
// live-object count and the captures, which are checked (whole PNG and GIF files) and removed;
// at the end: the slopes from the first minute on, the count at exit and the log's warnings.
// The first minute takes every kind of input once, so that what a run keeps for good (the video
// ring's frames, a GIF save's buffers) is in place before the slope is measured.
// Needs an X display: DISPLAY, or a private Xvfb started here.
// Run with tools/bench.sh soak_window [-minutes m] [-seed s] [-trace].
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/soak_probe.h"
#include "bench/x_player.h"
#include "tests/support/palette.h"
#include "tests/support/xwd.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kBench = "soak_window";
constexpr int kWindow = 256;  // the 128 x 128 page twice over

// The pause menu as a picture of the window shows it: its entry count (0: no menu box) and the
// selected entry (-1: none told apart).
struct menu_view {
  int entries = 0;
  int selected = -1;
};

struct counts {
  int keys = 0, plays = 0, menu_continue = 0, menu_reset = 0, options = 0, sound = 0, volume = 0, controls = 0,
      back = 0, quick_reset = 0, hot_volume = 0, screenshots = 0, gifs = 0, video_starts = 0, recoveries = 0;
  int png_files = 0, gif_files = 0;
  std::vector<std::string> bad_files;
};

struct driver {
  driver(std::string display, fs::path folder, fs::path desktop, pid_t pid, uint32_t seed)
      : display_(std::move(display)), folder_(std::move(folder)), desktop_(std::move(desktop)), pid_(pid), rng_(seed) {}

  counts n;
  bool trace = false;           // -trace: every action, and menus not as expected
  const char* action = "start";

  // The player's window, focused as a user's would be.
  bool find_window() {
    const std::string ids = run_xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", std::to_string(pid_),
                                         "--name", "^mirl-6$"});
    std::istringstream in(ids);
    std::string id;
    while (in >> id) window_ = id;
    if (window_.empty()) return false;
    run_xdotool({"windowfocus", "--sync", window_});
    return true;
  }

  // xdotool on the display; its standard output.
  std::string run_xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    const fs::path out = folder_ / "xdotool.txt";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t p = bench_x::spawn(args, {"DISPLAY=" + display_}, fd, true);
    close(fd);
    wait_child(p, 20s);
    return soak::read_file(out);
  }

  // Keys held together, by default for 100 ms (three frames at 30 fps: a player held up for a
  // frame still sees them), then released in reverse order.
  void press(std::vector<std::string> keys, int hold_ms = 100) {
    std::vector<std::string> a;
    for (const std::string& k : keys) a.insert(a.end(), {"keydown", k});
    a.insert(a.end(), {"sleep", seconds(hold_ms)});
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) a.insert(a.end(), {"keyup", *k});
    run_xdotool(a);
    n.keys++;
  }
  // One key, then a pause long enough for the player to see it in its own frame.
  void tap(const std::string& key, int after_ms = 150) {
    press({key});
    pause(after_ms);
  }

  void begin(const char* what) {
    action = what;
    if (trace) std::printf("%s: %s\n", kBench, what);
  }
  void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  menu_view look() {
    menu_view v;
    const fs::path xwd = folder_ / "shot.xwd";
    std::error_code ec;
    fs::remove(xwd, ec);
    const int fd = open("/dev/null", O_WRONLY);
    pid_t p = bench_x::spawn({"xwd", "-display", display_, "-id", window_, "-silent", "-out", xwd.string()}, {}, fd,
                             true);
    close(fd);
    mirl6_test::rgb_image shot;
    if (!wait_child(p, 20s) || !mirl6_test::decode_xwd(soak::read_file(xwd), shot) || shot.w != kWindow ||
        shot.h != kWindow)
      return v;
    const uint32_t white = colours_[7];
    const auto at = [&](int x, int y) { return shot.at(2 * x + 1, 2 * y + 1) == white; };
    // The box's outline for n entries: (24, 64 - h) to (103, 63 + h), h = 4n + 4.
    for (int entries = 1; entries <= 8 && !v.entries; entries++) {
      const int h = 4 * entries + 4;
      bool outline = true;
      for (int y = 64 - h; y <= 63 + h && outline; y++) outline = at(24, y) && at(103, y);
      for (int x = 24; x <= 103 && outline; x++) outline = at(x, 64 - h) && at(x, 63 + h);
      if (!outline) continue;
      v.entries = entries;
      // The selected entry's text starts one pixel further right.
      int shifted = 0;
      for (int i = 0; i < entries; i++) {
        const int y = 70 - h + 8 * i;
        int left = 99;
        for (int x = 33; x <= 38 && left == 99; x++)
          for (int r = 0; r < 6; r++)
            if (at(x, y + r)) left = x;
        if (left == 35) {
          v.selected = i;
          shifted++;
        }
      }
      if (shifted != 1) v.selected = -1;
    }
    return v;
  }

  // Closes a menu that shows when it should not; true when none shows afterwards.
  bool ensure_closed() {
    for (int i = 0; i < 4; i++) {
      const menu_view v = look();
      if (v.entries == 0) return true;
      if (trace) std::printf("%s: after %s a menu of %d entries (selected %d) shows: Escape\n", kBench, action, v.entries, v.selected);
      n.recoveries++;
      tap("Escape", 300);
    }
    return look().entries == 0;
  }

  bool menu_is(int entries, int selected) {
    const menu_view v = look();
    if (trace && (v.entries != entries || v.selected != selected))
      std::printf("%s: %s: expected %d entries (selected %d), saw %d (%d)\n", kBench, action, entries, selected, v.entries,
                  v.selected);
    return v.entries == entries && v.selected == selected;
  }

  void open_menu() { tap(between(0, 1) ? "p" : "Return", 300); }

  // ---- the actions ----
  void play() {
    begin("play");
    static const char* const keys[] = {"Left", "Right", "z", "x"};
    std::vector<std::string> held;
    for (const char* k : keys)
      if (between(0, 2) == 0) held.emplace_back(k);
    if (held.empty()) held.emplace_back(keys[between(0, 3)]);
    press(held, between(80, 1200));
    n.plays++;
  }
  void menu_continue() {
    begin("menu continue");
    open_menu();
    if (menu_is(4, 0)) {
      tap("z");
      n.menu_continue++;
    }
    ensure_closed();
  }
  void menu_reset() {
    begin("menu reset");
    open_menu();
    tap("Down");
    tap("Down");
    if (menu_is(4, 2)) {
      tap("z", 300);
      n.menu_reset++;
    }
    ensure_closed();
  }
  void options() {
    begin("options");
    open_menu();
    tap("Down");
    if (!menu_is(4, 1)) {
      ensure_closed();
      return;
    }
    tap("z", 250);
    if (!menu_is(5, 0)) {
      ensure_closed();
      return;
    }
    n.options++;
    switch (between(0, 3)) {
      case 0:  // sound on or off
        tap("z", 250);
        if (menu_is(5, 0)) tap("Escape", 300);
        n.sound++;
        break;
      case 1:  // the volume line
        tap("Down");
        for (int i = between(1, 3), left = between(0, 1); i > 0; i--) tap(left ? "Left" : "Right");
        if (menu_is(5, 1)) tap("Escape", 300);
        n.volume++;
        break;
      case 2:  // the controls page, closed by the pause button
        tap("Down");
        tap("Down");
        tap("Down");
        if (menu_is(5, 3)) {
          tap("z", between(300, 1500));
          tap("p", 300);
          n.controls++;
        }
        break;
      default:  // back to the main menu, then continue
        for (int i = 0; i < 4; i++) tap("Down");
        if (menu_is(5, 4)) {
          tap("z", 250);
          if (menu_is(4, 0)) tap("z");
          n.back++;
        }
        break;
    }
    ensure_closed();
  }
  void quick_reset() {
    begin("quick reset");
    press({"ctrl", "r"});
    pause(300);
    n.quick_reset++;
  }
  void hot_volume() {
    begin("hot volume");
    static const char* const keys[] = {"m", "minus", "equal"};
    press({"ctrl", keys[between(0, 2)]});
    pause(150);
    n.hot_volume++;
  }
  void screenshot() {
    begin("screenshot");
    tap("F6");
    n.screenshots++;
  }
  // The save holds the player up for a moment: wait for the whole file, so that no later key
  // meets a player still saving (and a picture of the window taken then would be stale).
  void gif() {
    begin("gif");
    std::error_code ec;
    std::vector<fs::path> before;
    for (const auto& e : fs::directory_iterator(desktop_, ec)) before.push_back(e.path());
    tap("F9", 200);
    n.gifs++;
    for (auto end = clock_type::now() + 20s; clock_type::now() < end; pause(200)) {
      for (const auto& e : fs::directory_iterator(desktop_, ec)) {
        if (e.path().extension() != ".gif" || std::find(before.begin(), before.end(), e.path()) != before.end()) continue;
        const uintmax_t size = fs::file_size(e.path(), ec);
        pause(200);
        const std::string d = soak::read_file(e.path());
        if (!ec && size > 0 && d.size() == size && d.back() == 0x3b) return;
      }
    }
  }
  void video_start() {
    begin("video start");
    tap("F8");
    n.video_starts++;
  }
  void start_game() {
    begin("start game");
    tap(between(0, 1) ? "z" : "x");
  }

  // Every kind of input once, after 20 s of play: the video ring then holds as many distinct
  // frames as it ever will (its bitmaps are made as frames differ).
  void warm_up() {
    start_game();
    for (auto end = clock_type::now() + 20s; clock_type::now() < end;) play();
    screenshot();
    gif();
    video_start();
    menu_continue();
    for (int i = 0; i < 4; i++) options();
    menu_reset();
    quick_reset();
    hot_volume();
  }

  void random_action() {
    const int r = between(0, 99);
    if (r < 45) play();
    else if (r < 55) start_game();
    else if (r < 62) menu_continue();
    else if (r < 68) menu_reset();
    else if (r < 76) options();
    else if (r < 80) quick_reset();
    else if (r < 84) hot_volume();
    else if (r < 92) screenshot();
    else if (r < 97) gif();
    else video_start();
    pause(between(100, 1500));
  }

  // Checks the captures older than `settled` (a GIF may still be being written) and removes them.
  void check_captures(std::chrono::seconds settled) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(desktop_, ec)) files.push_back(e.path());
    for (const fs::path& f : files) {
      const auto when = fs::last_write_time(f, ec);
      if (ec || now - when < settled) continue;
      const std::string d = soak::read_file(f);
      const std::string ext = f.extension().string();
      bool whole = false;
      if (ext == ".png") {
        // Signature, then IHDR with the screenshot's size (128 x the default scale 3), then IEND last.
        whole = d.size() > 57 && d.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && d.compare(12, 4, "IHDR") == 0 &&
                soak_be32(d, 16) == 384 && soak_be32(d, 20) == 384 && d.compare(d.size() - 8, 4, "IEND") == 0;
        if (whole) n.png_files++;
      } else if (ext == ".gif") {
        whole = d.size() > 14 && d.compare(0, 6, "GIF89a") == 0 && uint8_t(d[6]) + 256 * uint8_t(d[7]) == 384 &&
                uint8_t(d[8]) + 256 * uint8_t(d[9]) == 384 && d.back() == 0x3b;
        if (whole) n.gif_files++;
      }
      if (!whole) n.bad_files.push_back(f.filename().string() + " (" + std::to_string(d.size()) + " bytes)");
      fs::remove(f, ec);
    }
  }

  static std::string seconds(int ms) {
    char s[16];
    std::snprintf(s, sizeof s, "%.3f", ms / 1000.0);
    return s;
  }
  static uint32_t soak_be32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint8_t(d[at + 3]);
  }
  static bool wait_child(pid_t& p, std::chrono::seconds limit) {
    const auto end = clock_type::now() + limit;
    while (p > 0 && clock_type::now() < end) {
      int status;
      if (waitpid(p, &status, WNOHANG) == p) {
        p = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(5ms);
    }
    bench_x::stop(p);
    return false;
  }

  std::string display_;
  fs::path folder_, desktop_;
  pid_t pid_;
  std::mt19937 rng_;
  std::string window_;
  std::array<uint32_t, 16> colours_ = mirl6_test::console_colours();
};

}  // namespace

int main(int argc, char** argv) {
  double minutes = 30;
  uint32_t seed = uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  bool trace = false, usage = false;
  for (int i = 1; i < argc; i++) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "-trace") == 0) trace = true;
    else if (value && std::strcmp(argv[i], "-minutes") == 0) minutes = std::atof(argv[++i]);
    else if (value && std::strcmp(argv[i], "-seed") == 0) seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else usage = true;
  }
  if (usage || !(minutes >= 1)) {
    std::fprintf(stderr, "usage: soak_window [-minutes m (1 or more)] [-seed s] [-trace]\n");
    return 2;
  }

  bench_x::x_server x;
  if (x.display.empty()) {
    std::fprintf(stderr, "%s: no X display (set DISPLAY or install Xvfb)\n", kBench);
    return 1;
  }
  soak::temp_folder tmp(kBench);
  if (tmp.path.empty()) return 1;
  const fs::path program = tmp.path / "mirl6", appdata = tmp.path / "appdata", desktop = tmp.path / "desktop",
                 home = tmp.path / "home";
  for (const fs::path& p : {appdata, desktop, home}) fs::create_directories(p);
  fs::copy_file(MIRL6_BINARY_DIR "/mirl6", program);
  fs::copy_file(MIRL6_BINARY_DIR "/data.pod", tmp.path / "data.pod");

  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t pid = bench_x::spawn({program.string(), "-windowed", "1", "-width", std::to_string(kWindow), "-height",
                              std::to_string(kWindow), "-home", appdata.string(), "-desktop", desktop.string(), "-p", "trace"},
                             {"HOME=" + home.string(), "DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy",
                              "SDL_VIDEODRIVER=x11"},
                             fds[1]);
  close(fds[1]);
  std::printf("%s: display %s, %.1f minutes, seed %u, in %s\n", kBench, x.display.c_str(), minutes, seed,
              tmp.path.c_str());

  // The player's output: read as it comes so that its pipe never fills; errors kept.
  std::string pending;
  std::vector<std::string> errors;
  int title_lines = 0;
  const auto drain = [&](int wait_ms) {
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, wait_ms) > 0) {
      char buf[4096];
      const ssize_t got = read(fds[0], buf, sizeof buf);
      if (got <= 0) return false;
      pending.append(buf, size_t(got));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
        const std::string line = pending.substr(0, nl);
        if (line.compare(0, 11, "title best ") == 0) title_lines++;
        if (line.find("error") != std::string::npos) errors.push_back(line);
      }
      wait_ms = 0;
    }
    return true;
  };
  // The head cart shows its title screen after the boot (its trace, asked for by "-p trace", says so).
  for (auto end = clock_type::now() + 60s; title_lines == 0 && clock_type::now() < end;) drain(200);
  driver d(x.display, tmp.path, desktop, pid, seed);
  d.trace = trace;
  if (pid <= 0 || title_lines == 0 || !d.find_window()) {
    std::fprintf(stderr, "%s: the head cart did not start in a window\n", kBench);
    bench_x::stop(pid);
    return 1;
  }

  soak::live_count live;
  const bool live_ok = live.attach(pid, program);
  const auto start = clock_type::now();
  std::vector<soak::reading> readings;
  bool alive = true;
  const auto take_reading = [&]() {
    soak::reading r;
    r.minute = std::chrono::duration<double>(clock_type::now() - start).count() / 60.0;
    r.rss_kib = soak::rss_kib(pid);
    int32_t v;
    r.live = live_ok && live.read(v) ? v : -1;
    d.check_captures(10s);
    r.note = "keys " + std::to_string(d.n.keys) + ", titles " + std::to_string(title_lines) + ", png " +
             std::to_string(d.n.png_files) + ", gif " + std::to_string(d.n.gif_files);
    readings.push_back(r);
    soak::print_reading(kBench, r);
    alive = r.rss_kib >= 0 && waitpid(pid, nullptr, WNOHANG) == 0;
  };

  take_reading();
  d.warm_up();
  auto next_minute = start + 1min;
  const auto end = start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(minutes * 60));
  while (alive && clock_type::now() < end) {
    d.random_action();
    if (!drain(0)) alive = false;
    if (clock_type::now() >= next_minute) {
      take_reading();
      next_minute += 1min;
    }
  }
  if (alive && readings.back().minute < minutes - 0.05) take_reading();

  // Shut down as a stop signal asks: the same exit as a closed window, then the log's count.
  int status = -1;
  if (alive) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; i++) {
      drain(0);
      std::this_thread::sleep_for(100ms);
    }
  }
  if (status == -1) {
    bench_x::stop(pid);
  }
  drain(0);
  close(fds[0]);
  d.check_captures(0s);

  bool ok = true;
  const counts& c = d.n;
  std::printf("%s: %d keys: %d plays, pause menu %d continue / %d reset / %d options (%d sound, %d volume, %d controls, "
              "%d back), %d quick resets, %d volume keys, F6 %d, F9 %d, F8 %d, %d menus closed after a lost key (a busy machine)\n",
              kBench, c.keys, c.plays, c.menu_continue, c.menu_reset, c.options, c.sound, c.volume, c.controls, c.back,
              c.quick_reset, c.hot_volume, c.screenshots, c.gifs, c.video_starts, c.recoveries);
  std::printf("%s: title screens %d; captures: %d PNG for %d F6, %d GIF for %d F9\n", kBench, title_lines, c.png_files,
              c.screenshots, c.gif_files, c.gifs);
  if (!alive) {
    std::printf("%s: the player ended before the soak did\n", kBench);
    ok = false;
  }
  if (c.png_files != c.screenshots || c.gif_files != c.gifs) ok = false;
  for (const std::string& f : c.bad_files) {
    std::printf("%s: capture not whole: %s\n", kBench, f.c_str());
    ok = false;
  }
  const int exit_code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%s: exit status %d (128 + SIGTERM expected)\n", kBench, exit_code);
  if (exit_code != 128 + SIGTERM) ok = false;
  for (const std::string& e : errors) {
    std::printf("%s: player: %s\n", kBench, e.c_str());
    ok = false;
  }
  if (!live_ok) std::printf("%s: the live-object count could not be read during the run\n", kBench);
  // The window's resident memory also holds the X client and the software renderer's buffers.
  if (!soak::report_slopes(kBench, readings, 64.0)) ok = false;
  const std::string log = soak::read_file(appdata / "log.txt");
  const long at_exit = soak::exit_count(log);
  std::printf("%s: live objects at exit (log): %ld\n", kBench, at_exit);
  if (at_exit != 0) ok = false;
  for (const auto& [line, count] : soak::log_warnings(log)) {
    std::printf("%s: log: %dx %s\n", kBench, count, line.c_str());
    ok = false;
  }
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(home, ec)) {
    std::printf("%s: unexpected file in HOME: %s\n", kBench, e.path().c_str());
    ok = false;
  }
  const bool removed = tmp.remove();
  std::printf("%s: temporary folder removed: %s\n", kBench, removed ? "yes" : "NO");
  if (!removed) ok = false;
  std::printf("%s: %s\n", kBench, ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
