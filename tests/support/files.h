// Test support shared by the test binaries: temporary folders (and HOMEs) removed at the end of
// the test, and whole-file reads and writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace mirl6_test {

// A fresh folder under /tmp, removed again with everything in it at the end of the scope.
struct temp_dir {
  std::filesystem::path path;
  explicit temp_dir(const std::string& prefix = "mirl6_test") {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    // Never fall back to a shared folder: the destructor removes what `path` names.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path = tmpl;
  }
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string str(const std::string& rel = "") const { return rel.empty() ? path.string() : (path / rel).string(); }
};

// A temporary folder used as HOME by a program under test; its files land in the app-data folder.
struct temp_home : temp_dir {
  explicit temp_home(const std::string& prefix = "mirl6_home") : temp_dir(prefix) {}
  std::filesystem::path appdata(const std::string& name) const { return path / ".quillmoss" / "mirl-6" / name; }
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace mirl6_test
