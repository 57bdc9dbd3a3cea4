// Test support for running built programs: started with a chosen environment (plus the
// sanitizers' settings and PATH of the test), waited for with a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mirl6_test {

// HOME in a temporary folder and SDL's dummy drivers: a program run that needs no display.
inline std::vector<std::string> dummy_sdl_env(const std::filesystem::path& home) {
  return {"HOME=" + home.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
}

// Adds the test's ASAN_*, UBSAN_*, TSAN_* and PATH variables and the leak checker's suppressions to env.
inline void add_test_environment(std::vector<std::string>& env) {
  for (char** e = environ; *e; e++)
    if (std::strncmp(*e, "ASAN_", 5) == 0 || std::strncmp(*e, "UBSAN_", 6) == 0 || std::strncmp(*e, "TSAN_", 5) == 0 ||
        std::strncmp(*e, "PATH=", 5) == 0)
      env.emplace_back(*e);
  // The X, D-Bus and OpenGL libraries keep blocks the leak checker would blame on us.
  env.emplace_back("LSAN_OPTIONS=suppressions=" MIRL6_SOURCE_DIR "/tests/support/lsan_system_libs.supp:print_suppressions=0");
}

// Starts args[0] (searched in PATH when it has no slash) with `env` as its environment, to which
// the test's ASAN_*, UBSAN_* and PATH variables are added. Standard output goes to `out` when it
// is given, standard error too with `with_stderr`, or to `err` of its own. Returns the pid, or -1.
inline pid_t spawn_program(std::vector<std::string> args, std::vector<std::string> env,
                           const std::filesystem::path& out = {}, bool with_stderr = false,
                           const std::filesystem::path& err = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  add_test_environment(env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (with_stderr) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (!err.empty() && !with_stderr)
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok ? pid : -1;
}

// A test waits for the state it expects of a program for as long as the program lives; this limit
// only ends the wait on a program that hangs. The slowest build (ThreadSanitizer, with a software
// renderer for the window tests, on a busy machine) reaches every state long before it.
constexpr std::chrono::milliseconds kHangLimit = std::chrono::minutes(3);

// Whether the program has ended; it stays waitable for wait_exit.
inline bool has_ended(pid_t pid) {
  if (pid <= 0) return true;
  siginfo_t info{};
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

// The exit status; -1 when the program did not exit normally or not within the limit (it is then
// killed).
inline int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Runs a program to its end: its exit status, or -1 as wait_exit gives it. The limit only keeps a
// hung program from hanging the test run.
inline int run_program(std::vector<std::string> args, std::vector<std::string> env,
                       const std::filesystem::path& out = {}, bool with_stderr = false,
                       std::chrono::milliseconds limit = std::chrono::minutes(2),
                       const std::filesystem::path& err = {}) {
  return wait_exit(spawn_program(std::move(args), std::move(env), out, with_stderr, err), limit);
}

}  // namespace mirl6_test
