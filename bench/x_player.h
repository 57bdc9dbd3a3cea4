// Shared by the benchmarks that watch the real player in a window: an X display (DISPLAY, or a
// private Xvfb started here), the built mirl6 run on a cart from a folder of its own with its
// standard output in a pipe, its window found and focused, its CPU time read from /proc.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench_x {

namespace fs = std::filesystem;

// Starts args[0] (found in PATH) with `extra` added to our environment; standard output into
// `out_fd` when it is not -1, standard error to /dev/null when `quiet`.
inline pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra, int out_fd = -1,
                   bool quiet = false) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) env.emplace_back(*e);
  for (const std::string& e : extra) {
    const std::string key = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& v) { return v.compare(0, key.size(), key) == 0; });
    env.push_back(e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok ? pid : -1;
}

inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// The next whole line read from fd (bytes read past it stay in `pending`), waiting at most `ms`;
// false when none came.
inline bool read_line(int fd, std::string& pending, std::string& text, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (const size_t nl = pending.find('\n'); nl != std::string::npos) {
      text = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, size_t(n));
  }
}

// The display to use: DISPLAY when set, else a private Xvfb on the first free number from 93.
struct x_server {
  std::string display;
  pid_t xvfb = -1;
  x_server() {
    if (const char* d = std::getenv("DISPLAY"); d && d[0]) {
      display = d;
      return;
    }
    for (int n = 93; n < 130 && display.empty(); n++) {
      char lock[32], name[16];
      std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
      std::snprintf(name, sizeof name, ":%d", n);
      if (fs::exists(lock)) continue;
      xvfb = spawn({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, -1, true);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (xvfb > 0 && waitpid(xvfb, nullptr, WNOHANG) == 0) {
        display = name;
      } else {
        xvfb = -1;
      }
    }
  }
  ~x_server() { stop(xvfb); }
  x_server(const x_server&) = delete;
  x_server& operator=(const x_server&) = delete;
};

// The player on one cart: `mirl6 -run cart.lua` in a temporary folder with its own HOME.
struct player {
  fs::path folder;
  pid_t pid = -1;
  int out = -1;  // read end of its standard output
  std::string pending;

  player(const std::string& display, const std::string& cart_text) {
    char tmpl[] = "/tmp/mirl6_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    folder = tmpl;
    fs::create_directories(folder / "home");
    fs::copy_file(MIRL6_BINARY_DIR "/mirl6", folder / "mirl6");
    fs::copy_file(MIRL6_BINARY_DIR "/data.pod", folder / "data.pod");
    std::ofstream(folder / "cart.lua") << cart_text;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = spawn({(folder / "mirl6").string(), "-windowed", "1", "-width", "512", "-height", "512", "-run",
                 (folder / "cart.lua").string()},
                {"HOME=" + (folder / "home").string(), "DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                 "SDL_VIDEODRIVER=x11"},
                fds[1]);
    close(fds[1]);
    out = fds[0];
  }
  ~player() {
    stop(pid);
    if (out >= 0) close(out);
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
  player(const player&) = delete;
  player& operator=(const player&) = delete;

  // The next whole line of standard output, waiting at most `ms`; false when none came.
  bool line(std::string& text, int ms) { return read_line(out, pending, text, ms); }

  // Waits for a line containing `text`.
  bool wait_for(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string l;
    while (std::chrono::steady_clock::now() < end)
      if (line(l, 100) && l.find(text) != std::string::npos) return true;
    return false;
  }

  // Gives its window the keyboard focus, as a user looking at it would.
  void focus(const std::string& display) const {
    const fs::path ids = folder / "ids.txt";
    const int fd = open(ids.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t p = spawn({"xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                     "^mirl-6$", "windowfocus"},
                    {"DISPLAY=" + display}, fd, true);
    close(fd);
    for (int i = 0; i < 250 && p > 0; i++) {
      if (waitpid(p, nullptr, WNOHANG) == p) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop(p);
  }

  // Process CPU time (all threads) in seconds: the kernel's exact count through the process's CPU
  // clock, else the tick counts of /proc/<pid>/stat.
  double cpu_seconds() const {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0) return double(t.tv_sec) + t.tv_nsec / 1e9;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close_paren = all.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream fields(all.substr(close_paren + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; i++) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
};

}  // namespace bench_x
