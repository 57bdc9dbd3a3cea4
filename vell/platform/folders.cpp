// Host folders: the app-data, program and desktop folders, and making and removing folders.
#include "vell/platform/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vell/core/strings.h"
#include "vell/core/vell.h"

// ---------------------------------------------------------------------------------------------
// Host folders.

namespace {

// out = a + b, cut at the buffer's end.
void join(char* out, const char* a, const char* b) {
  int32_t n = vell_copy_text(out, VELL_PATH_MAX, a);
  vell_copy_text(out + n, VELL_PATH_MAX - n, b);
}

void add_slash(char* path) {
  size_t n = std::strlen(path);
  if ((n == 0 || path[n - 1] != '/') && n < size_t(VELL_PATH_MAX - 1)) {
    path[n] = '/';
    path[n + 1] = 0;
  }
}

bool is_set(const char* s) { return s[0] != 0 && s[0] != ' '; }

// folder = a + b, made when missing, ending in '/'.
void make_folder(char* folder, const char* a, const char* b) {
  join(folder, a, b);
  vell_mkdir(folder);
  add_slash(folder);
}

// `name` inside a folder the user set (home, desktop_path).
void prefix_with_setting(const char* setting, const char* name, char* out) {
  char folder[VELL_PATH_MAX];
  make_folder(folder, setting, "");
  join(out, folder, name);
}

// $HOME; when there is none, `name` is copied to `out` as it is and null returned.
const char* home_or_bare(const char* name, char* out) {
  const char* home = std::getenv("HOME");
  if (home && home[0]) return home;
  vell_copy_text(out, VELL_PATH_MAX, name);
  return nullptr;
}

}  // namespace

void vell_mkdir(const char* path) { ::mkdir(path, 0755); }

int vell_remove(const char* path) { return std::remove(path); }

void vell_prefix_with_appdata_path(const char* name, char* out) {
  if (is_set(vconfig.home)) {
    prefix_with_setting(vconfig.home, name, out);
    return;
  }
  const char* home = home_or_bare(name, out);
  if (!home) return;
  char folder[VELL_PATH_MAX];
#ifdef MIRL6_PLATFORM_MACOS
  join(folder, home, "/Library/Application Support/");
#else
  make_folder(folder, home, "/.quillmoss");
#endif
  char titled[VELL_PATH_MAX];
  make_folder(titled, folder, vell_state.app_title);
  join(out, titled, name);
}

void vell_prefix_with_program_path(const char* name, char* out) {
  char link[512];
  ssize_t n = readlink("/proc/self/exe", link, sizeof link);
  if (n <= 0 || n >= ssize_t(sizeof link)) {
    vell_debug("** ERROR: vell_prefix_with_program_path failed.\n");
    join(out, "./", name);
    return;
  }
  link[n] = 0;
  char* slash = std::strrchr(link, '/');
  if (slash) slash[1] = 0;
  else link[0] = 0;
  join(out, link, name);
}

void vell_prefix_with_desktop_path(const char* name, char* out) {
  if (is_set(vconfig.desktop_path)) {
    prefix_with_setting(vconfig.desktop_path, name, out);
    return;
  }
  const char* home = home_or_bare(name, out);
  if (!home) return;
  // Made like the set folder: a fresh account may have no Desktop, and a capture key must not
  // fail on its first use.
  char folder[VELL_PATH_MAX];
  make_folder(folder, home, "/Desktop");
  join(out, folder, name);
}
