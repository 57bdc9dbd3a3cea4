// Shared helpers of the library tests: temporary folders, a settable clock, a captured log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "tests/support/files.h"
#include "vell/core/vell.h"
#include "vell/core/clock.h"

namespace vt {

// Temporary folders and whole files, as every test binary has them.
using mirl6_test::read_file;
using mirl6_test::temp_dir;
using mirl6_test::write_file;

// Sets an environment variable for the length of a test.
struct scoped_env {
  std::string name, old;
  bool had;
  scoped_env(const char* n, const char* value) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (o) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~scoped_env() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// A clock that only moves when told to (or when the program sleeps).
struct fake_clock {
  static inline uint32_t now = 0;
  static uint32_t now_ms() { return now; }
  static void sleep_ms(uint32_t ms) { now += ms; }
  fake_clock(uint32_t start = 0) {
    now = start;
    static const vell_time_source source{now_ms, sleep_ms};
    vell_set_time_source(&source);
  }
  ~fake_clock() { vell_set_time_source(nullptr); }
};

// Points the log at a temporary stream and hands back what was written.
struct log_capture {
  FILE* f;
  log_capture() {
    f = std::tmpfile();
    vell_log_set_streams(f, nullptr);
    vell_debug_reset();
  }
  ~log_capture() {
    vell_log_set_streams(nullptr, nullptr);
    std::fclose(f);
    vell_debug_reset();
  }
  std::string text() const {
    std::fflush(f);
    long end = std::ftell(f);
    std::string s(size_t(end), '\0');
    std::rewind(f);
    size_t got = std::fread(s.data(), 1, s.size(), f);
    s.resize(got);
    std::fseek(f, 0, SEEK_END);
    return s;
  }
};

}  // namespace vt
