// Soak of chained loads without a window: the player, headless, boots a data.pod whose head cart
// (bench/soak_carts/head.qv) loads itself again and again, each run one link that checks and
// renews its cart data (two ids), a cart file in each format through reload and cstore, its own
// sandboxed store, and a breadcrumb now and then. Each minute: resident memory and the library's
// live-object count; at the end: the slopes from the first minute on, the log's count at exit and
// warnings, and the files the run made, all in a temporary folder that is removed.
// Run with tools/bench.sh soak_chain [-count links] (default 100000; 10 to 25 links a second, a
// load taking a few frames: the default takes one to two hours).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/soak_probe.h"
#include "bench/x_player.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr const char* kBench = "soak_chain";

// Files under a folder, by path relative to it, with their sizes.
std::vector<std::pair<std::string, uintmax_t>> files_under(const fs::path& folder) {
  std::vector<std::pair<std::string, uintmax_t>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) out.emplace_back(fs::relative(it->path(), folder).string(), it->file_size());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 100000;
  bool usage = false;
  for (int i = 1; i < argc; i++) {
    if (i + 1 < argc && std::strcmp(argv[i], "-count") == 0) count = std::atol(argv[++i]);
    else usage = true;
  }
  if (usage || count < 1 || count > 32767999) {
    std::fprintf(stderr, "usage: soak_chain [-count links]   (1 to 32767999)\n");
    return 2;
  }

  soak::temp_folder tmp(kBench);
  if (tmp.path.empty()) {
    std::fprintf(stderr, "%s: no temporary folder\n", kBench);
    return 1;
  }
  const fs::path program = tmp.path / "mirl6", appdata = tmp.path / "appdata", desktop = tmp.path / "desktop",
                 home = tmp.path / "home";
  for (const fs::path& p : {appdata, desktop, home}) fs::create_directories(p);
  fs::copy_file(MIRL6_BINARY_DIR "/mirl6", program);
  fs::copy_file(MIRL6_BINARY_DIR "/bench/soak/data.pod", tmp.path / "data.pod");

  // The cart counts links as thousands and units (its numbers stop at 32767).
  const std::string param = std::to_string(count / 1000) + " " + std::to_string(count % 1000);
  int fds[2];
  if (pipe(fds) != 0) return 1;
  // No idle sleep between frames (a headless player has no window to wait for).
  pid_t pid = bench_x::spawn({program.string(), "-headless", "-home", appdata.string(), "-desktop", desktop.string(),
                              "-foreground_sleep_ms", "0", "-p", param},
                             {"HOME=" + home.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, fds[1]);
  close(fds[1]);
  if (pid <= 0) {
    std::fprintf(stderr, "%s: could not start %s\n", kBench, program.c_str());
    return 1;
  }
  std::printf("%s: %ld links in %s\n", kBench, count, tmp.path.c_str());

  soak::live_count live;
  auto start = clock_type::now();
  std::vector<soak::reading> readings;
  std::vector<std::string> errors;
  std::string pending, last_link = "0", done;
  const auto take_reading = [&](const std::string& note) {
    soak::reading r;
    r.minute = std::chrono::duration<double>(clock_type::now() - start).count() / 60.0;
    r.rss_kib = soak::rss_kib(pid);
    int32_t v;
    if (live.address || live.attach(pid, program)) r.live = live.read(v) ? v : -1;
    r.note = note;
    readings.push_back(r);
    soak::print_reading(kBench, r);
  };

  int status = -1;
  // The clock starts with the first link, after the boot.
  bool started = false;
  auto next_minute = start + std::chrono::minutes(1), last_output = start;
  for (bool open = true; open;) {
    const auto now = clock_type::now();
    if (started && now >= next_minute) {
      take_reading("links " + last_link);
      next_minute += std::chrono::minutes(1);
    }
    if (now - last_output > std::chrono::minutes(2)) {
      std::printf("%s: no output from the player for 2 minutes: stopped\n", kBench);
      errors.push_back("hung after link " + last_link);
      bench_x::stop(pid);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int wait_ms =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(next_minute - clock_type::now()).count()) + 1;
    if (poll(&p, 1, wait_ms < 1 ? 1 : wait_ms) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      // The player closed its output: it is ending. One last reading while it still runs.
      open = false;
      break;
    }
    last_output = clock_type::now();
    pending.append(buf, size_t(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const std::string line = pending.substr(0, nl);
      if (line.compare(0, 5, "link ") == 0) {
        const size_t sp = line.find(' ', 5);
        if (sp != std::string::npos) last_link = std::to_string(std::atol(line.c_str() + 5) * 1000 + std::atol(line.c_str() + sp + 1));
        if (!started) {
          started = true;
          start = clock_type::now();
          next_minute = start + std::chrono::minutes(1);
          take_reading("links " + last_link);
        }
      } else if (line.compare(0, 5, "done ") == 0) {
        done = line;
        take_reading("links " + std::to_string(count) + " (done)");
      } else if (line.find("error") != std::string::npos) {
        errors.push_back(line);
      }
    }
  }
  close(fds[0]);
  if (pid > 0) waitpid(pid, &status, 0);
  const double minutes = std::chrono::duration<double>(clock_type::now() - start).count() / 60.0;

  bool ok = true;
  const int exit_code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%s: %ld links in %.1f min (%.1f a second), exit status %d\n", kBench, count, minutes,
              double(count) / (minutes * 60.0), exit_code);
  if (done.empty() || exit_code != 0) {
    std::printf("%s: the chain did not finish (last link %s)\n", kBench, last_link.c_str());
    ok = false;
  }
  for (const std::string& e : errors) {
    std::printf("%s: cart: %s\n", kBench, e.c_str());
    ok = false;
  }
  if (live.address == 0) std::printf("%s: the live-object count could not be read during the run\n", kBench);
  if (!soak::report_slopes(kBench, readings, 16.0)) ok = false;

  const std::string log = soak::read_file(appdata / "log.txt");
  const long at_exit = soak::exit_count(log);
  std::printf("%s: live objects at exit (log): %ld\n", kBench, at_exit);
  if (at_exit != 0) ok = false;
  for (const auto& [line, n] : soak::log_warnings(log)) {
    std::printf("%s: log: %dx %s\n", kBench, n, line.c_str());
    ok = false;
  }
  // What the run made: its app-data folder only (the desktop and home stay empty).
  const auto made = files_under(appdata);
  uintmax_t bytes = 0;
  for (const auto& [name, size] : made) bytes += size;
  std::printf("%s: %zu files in the app-data folder (%ju bytes, log.txt included):", kBench, made.size(), bytes);
  for (const auto& [name, size] : made) std::printf(" %s", name.c_str());
  std::printf("\n");
  for (const fs::path& p : {desktop, home})
    for (const auto& [name, size] : files_under(p)) {
      std::printf("%s: unexpected file %s\n", kBench, (p / name).c_str());
      ok = false;
    }
  const bool removed = tmp.remove();
  std::printf("%s: temporary folder removed: %s\n", kBench, removed ? "yes" : "NO");
  if (!removed) ok = false;
  std::printf("%s: %s\n", kBench, ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
