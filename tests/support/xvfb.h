// Test support for the window tests, which share one X server (MIRL6_XVFB_DISPLAY, started by
// ./test.sh): the display and one test's window at a time on it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace mirl6_test {

// The display of the window tests; null when none was started (the tests then skip).
inline const char* xvfb_display() {
  const char* display = std::getenv("MIRL6_XVFB_DISPLAY");
  return display && display[0] ? display : nullptr;
}

// Held for as long as a test has a window on the display. ctest runs the tests alone and again all
// in one process, side by side, and without a window manager SDL gives the input focus to every
// window it shows: another test's new window would take this test's keys, and its probes could
// meet the other's picture.
struct display_lock {
  int fd = -1;
  explicit display_lock(const std::string& display) {
    const std::string path = "/tmp/mirl6_xvfb" + display.substr(display.find(':') + 1) + ".lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~display_lock() {
    if (fd >= 0) close(fd);  // also lets the lock go
  }
  display_lock(const display_lock&) = delete;
  display_lock& operator=(const display_lock&) = delete;
};

}  // namespace mirl6_test
