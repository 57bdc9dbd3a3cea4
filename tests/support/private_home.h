// The home of every test, fuzz and benchmark binary: the process runs with HOME in a fresh temporary
// folder, so what the code under test writes beside the user's files (the app-data folder, cstore,
// captures on the desktop) lands there and goes when the process ends. A binary that links the
// library also takes the player's title, which names the app-data folder: without one, files land in
// ~/.quillmoss/ itself.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef MIRL6_TEST_LINKS_VELL
#include "vell/lifetime/lifetime.h"
#endif

namespace mirl6_test {

namespace private_home_detail {

struct folder {
  std::string path;
  pid_t owner = getpid();
  folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/mirl6_home_XXXXXX";
    // Never fall back to the real home: that is what this folder keeps the tests out of.
    if (!mkdtemp(tmpl.data())) {
      std::perror("mirl6: cannot make a temporary HOME");
      std::exit(2);
    }
    path = tmpl;
    setenv("HOME", path.c_str(), 1);
#ifdef MIRL6_TEST_LINKS_VELL
    vell_set_application_title("mirl-6");
#endif
  }
  ~folder() {
    // A forked child (a death test, a writer killed on purpose) ends without taking its parent's home.
    if (getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  folder(const folder&) = delete;
  folder& operator=(const folder&) = delete;
};

}  // namespace private_home_detail

// Makes the temporary home on the first call and points HOME at it; returns its path (no trailing
// slash). Tests that set HOME themselves still can: they restore this one afterwards.
inline const std::string& use_private_home() {
  static private_home_detail::folder home;
  return home.path;
}

}  // namespace mirl6_test
