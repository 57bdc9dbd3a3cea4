// Shared helpers of the library tests: temporary folders, a settable clock, a captured log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vell/vell.h"

namespace vt {

// A fresh folder under /tmp, removed again at the end of the test.
struct temp_dir {
  std::filesystem::path path;
  temp_dir() {
    char tmpl[] = "/tmp/vell_test_XXXXXX";
    char* made = mkdtemp(tmpl);
    path = made ? made : "/tmp";
  }
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string str(const std::string& rel = "") const { return rel.empty() ? path.string() : (path / rel).string(); }
};

inline std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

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
