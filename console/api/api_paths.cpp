// Checks of cart-supplied file names: lexical rules first, then the real folder (links resolved)
// must lie inside the root's real folder, compared as a path prefix, not a substring.
#include "console/carts/cstore.h"
#include "console/machine/state.h"
#include "console/api/api_paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "console/machine/state.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

namespace {

// realpath of the deepest existing prefix of path, with the rest appended; "" on failure. A part
// that exists but does not resolve (a dangling link) fails: opening it would follow the link.
std::string resolve_existing(std::string path) {
  std::string tail;
  for (;;) {
    char real[PATH_MAX];
    if (!path.empty() && realpath(path.c_str(), real)) {
      std::string r = real;
      if (!tail.empty()) r += (r == "/" ? "" : "/") + tail;
      return r;
    }
    struct stat st;
    if (!path.empty() && lstat(path.c_str(), &st) == 0) return "";
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return "";
    const std::string part = path.substr(cut + 1);
    if (part == "..") return "";
    if (!part.empty() && part != ".") tail = tail.empty() ? part : part + "/" + tail;
    path = cut == 0 ? "/" : path.substr(0, cut);
  }
}

bool lexically_ok(const char* name) {
  if (!name || !*name) return false;
  if (name[0] == '/' || name[0] == '~') return false;
  if (std::strchr(name, '\\')) return false;
  if (std::strstr(name, "..")) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
    if (*p < 32 || *p == 127) return false;
  return true;
}

}  // namespace

int api_root_folder(api_root root, char* out) {
  out[0] = 0;
  switch (root) {
    case API_ROOT_CSTORE: vell_prefix_with_appdata_path("cstore/", out); break;
    case API_ROOT_OUTPUT: prefix_with_file_output_path("", out); break;
    case API_ROOT_DESKTOP: vell_prefix_with_desktop_path("", out); break;
    case API_ROOT_CONSOLE: std::snprintf(out, API_PATH_MAX, "%s", pstate.root_path); break;
  }
  if (!out[0]) return 1;
  const size_t n = std::strlen(out);
  if (out[n - 1] != '/') {
    if (n + 1 >= size_t(API_PATH_MAX)) return 1;
    out[n] = '/';
    out[n + 1] = 0;
  }
  return 0;
}

int api_path_inside(const char* folder, const char* path) {
  const std::string root = resolve_existing(folder);
  const std::string real = resolve_existing(path);
  if (root.empty() || real.empty()) return 0;
  if (real == root) return 1;
  const std::string prefix = root == "/" ? root : root + "/";
  return real.compare(0, prefix.size(), prefix) == 0;
}

int api_check_name_in(const char* folder, const char* name, char* out) {
  out[0] = 0;
  if (!lexically_ok(name)) return 1;
  const size_t fl = std::strlen(folder), nl = std::strlen(name);
  if (fl + nl + 1 > size_t(API_PATH_MAX) - 8) return 1;  // room for an added extension
  std::string path = std::string(folder) + name;
  if (!api_path_inside(folder, path.c_str())) return 1;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}

int api_check_name(api_root root, const char* name, char* out) {
  char folder[API_PATH_MAX];
  out[0] = 0;
  if (api_root_folder(root, folder) != 0) return 1;
  vell_mkdir(folder);
  return api_check_name_in(folder, name, out);
}
