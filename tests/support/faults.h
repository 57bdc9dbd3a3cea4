// Faults under the writers, for a program a test starts and for the test's own process: a full
// disk (a file-size limit, so that a write past it fails with EFBIG; SIGXFSZ is ignored, which
// turns the limit into an error instead of the end of the process) and a read-only folder (mode
// 0555; as root, whose writes mode bits do not stop, without CAP_DAC_OVERRIDE).
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace mirl6_test {

enum class fault { disk_full, read_only };

inline const char* fault_name(fault f) { return f == fault::disk_full ? "disk full" : "read-only folder"; }

// Exit status of a child that could not set up its fault (a root without CAP_SETPCAP).
constexpr int kFaultSetupFailed = 125;

// Turns CAP_DAC_OVERRIDE on or off in this thread's effective set (threads it starts later inherit
// the set). True when done; a process that is not root needs neither.
inline bool set_dac_override(bool on) {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &head, data) != 0) return false;
  const uint32_t bit = 1u << CAP_DAC_OVERRIDE;
  if (on && !(data[0].permitted & bit)) return false;
  data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
  return syscall(SYS_capset, &head, data) == 0;
}

// A folder made read-only while this lives: mode 0555, and for root this thread loses
// CAP_DAC_OVERRIDE until the end (programs started meanwhile drop it themselves, see
// run_with_fault). `ok` is false when the fault could not be made.
struct read_only_folder {
  std::filesystem::path path;
  bool dropped = false, ok = false;
  explicit read_only_folder(std::filesystem::path p) : path(std::move(p)) {
    ok = chmod(path.c_str(), 0555) == 0;
    if (ok && geteuid() == 0) ok = dropped = set_dac_override(false);
  }
  ~read_only_folder() {
    if (dropped) set_dac_override(true);
    chmod(path.c_str(), 0755);
  }
  read_only_folder(const read_only_folder&) = delete;
  read_only_folder& operator=(const read_only_folder&) = delete;
};

// A full disk for this process while this lives: no file grows past `bytes`.
struct file_size_limit {
  rlimit before{};
  struct sigaction handler_before {};
  explicit file_size_limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &handler_before);
    const rlimit now{bytes, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &now);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &handler_before, nullptr);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;
};

// Standard output goes into a pipe while this lives, where no file-size limit cuts it (a capture
// into a file would be cut); text() ends the capture and gives what was printed. For short output:
// the pipe holds 64 KiB.
struct stdout_to_pipe {
  int saved = -1, fds[2] = {-1, -1};
  std::string captured;
  stdout_to_pipe() {
    std::fflush(stdout);
    if (pipe(fds) != 0) return;
    saved = dup(1);
    dup2(fds[1], 1);
    close(fds[1]);
  }
  const std::string& text() {
    if (saved < 0) return captured;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    saved = -1;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) captured.append(buf, size_t(n));
    close(fds[0]);
    return captured;
  }
  ~stdout_to_pipe() { text(); }
  stdout_to_pipe(const stdout_to_pipe&) = delete;
  stdout_to_pipe& operator=(const stdout_to_pipe&) = delete;
};

struct faulted_run {
  int status = -1;  // the exit status; -1 when the program did not exit normally or in time
  std::string out;  // standard output and standard error
};

// Runs args[0] (a path) under a fault with `env` (plus the test's sanitizer settings and PATH).
// disk_full: no file the program writes grows past limit_bytes. read_only: the program may not
// write into folders of mode 0555, even as root (the caller sets the mode). The output comes
// through a pipe, which no file-size limit cuts.
inline faulted_run run_with_fault(std::vector<std::string> args, std::vector<std::string> env, fault f,
                                  rlim_t limit_bytes = 0,
                                  std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  faulted_run run;
  add_test_environment(env);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  const bool root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    if (f == fault::disk_full) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGXFSZ, &ignore, nullptr);
      const rlimit r{limit_bytes, limit_bytes};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(kFaultSetupFailed);
    } else if (root && prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0) {
      _exit(kFaultSetupFailed);  // exec gives root back every capability of its bounding set
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n <= 0) break;
    run.out.append(buf, size_t(n));
  }
  close(pipe_fds[0]);
  run.status = wait_exit(pid, std::chrono::milliseconds(std::max<int64_t>(
                                  1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         end - std::chrono::steady_clock::now()).count())));
  return run;
}

// Every file below a folder with its bytes, by path relative to it.
inline std::map<std::string, std::string> files_with_bytes(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    if (it->is_regular_file()) out[std::filesystem::relative(it->path(), root).string()] = read_file(it->path());
  return out;
}

}  // namespace mirl6_test
