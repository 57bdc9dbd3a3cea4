// The BBS fuzz targets' app-data folder, the private HOME (cache names create folders under it), and
// the checks every entry must pass whatever it was read from.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/state.h"
#include "tests/support/private_home.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"

inline const std::string& fuzz_bbs_home() {
  static std::string home = [] {
    std::string h = mirl6_test::use_private_home() + "/";
    vell_copy_text(vconfig.home, sizeof vconfig.home, h.c_str());
    vell_copy_text(pstate.root_path, sizeof pstate.root_path, h.c_str());
    if (!vell_palette) vell_gfx_init();
    return h;
  }();
  return home;
}

inline void fuzz_check_entry(const browse_item& e) {
  const char* fields[] = {e.title, e.author, e.lid, e.mid, e.file};
  for (const char* f : fields)
    if (strnlen(f, BROWSE_TEXT) >= size_t(BROWSE_TEXT)) std::abort();
  if (e.lid[0] && !bbs_lid_ok(e.lid)) std::abort();
  if (e.mid[0] && !bbs_lid_ok(e.mid)) std::abort();
  if (std::strpbrk(e.file, "|\r\n") || std::strpbrk(e.title, "|\r\n") || std::strlen(e.author) > 16) std::abort();
}
