// Opening links and folders with the desktop's handler, as one argument of it, never a shell string.
#include "vell/platform/host.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "vell/core/strings.h"
#include "vell/core/vell.h"

extern char** environ;

// ---------------------------------------------------------------------------------------------
// Opening links and folders with the desktop's handler.

namespace {

#ifdef MIRL6_PLATFORM_MACOS
constexpr const char* launch_handler = "open";
#else
constexpr const char* launch_handler = "xdg-open";
#endif

constexpr int32_t LAUNCH_COMMAND_SIZE = 1024;

bool is_web_address(const char* s) { return std::strncmp(s, "http:", 5) == 0 || std::strncmp(s, "https:", 6) == 0; }

// The handler runs in the background; a detached waiter collects its exit status so it leaves no
// zombie behind.
int spawn_in_background(const char* program, const char* argument) {
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  pid_t pid = 0;
  int err = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (err != 0) return err;
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the finished handler stays a zombie until the program ends.
  }
  return 0;
}

}  // namespace

int vell_create_osx_launch_html_string(const char* url, char* out, int32_t size) {
  if (!out || size <= 0) return 1;
  out[0] = 0;
  if (!url) return 1;
  std::string cmd = std::string(launch_handler) + " \"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; p++) {
    char escaped[3];
    cmd.append(escaped, size_t(vell_url_escape_byte(*p, escaped)));
  }
  // An address cut short would open some other page: refuse it instead.
  if (cmd.size() > size_t(size) - 4) return 1;
  cmd += '"';
  std::memcpy(out, cmd.c_str(), cmd.size() + 1);
  return 0;
}

void vell_launch_html(const char* target) {
  if (!target) return;
  char command[LAUNCH_COMMAND_SIZE];
  std::string argument;
  bool fits;
  if (is_web_address(target)) {
    fits = vell_create_osx_launch_html_string(target, command, sizeof command) == 0;
    if (fits) {
      // The argument is the escaped address between the quotes.
      size_t skip = std::strlen(launch_handler) + 2;
      argument.assign(command + skip, std::strlen(command) - skip - 1);
    }
  } else {
    int n = std::snprintf(command, sizeof command, "%s \"%s\"", launch_handler, target);
    fits = n >= 0 && n <= int(sizeof command) - 3;
    // A name that begins with "-" would read as an option of the handler.
    argument = target[0] == '-' ? std::string("./") + target : std::string(target);
  }
  if (!fits) {
    vell_debug("launch: refused, the target is too long\n");
    return;
  }
  vell_debugf("launch: [%s] ", command);
  int result = spawn_in_background(launch_handler, argument.c_str());
  vell_debugf("result: %d\n", result);
}
