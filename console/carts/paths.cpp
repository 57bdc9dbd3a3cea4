// The check every cart-supplied name passes before it reaches the host's file system.
#include "console/carts/paths.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kComponentMax = 255;

// The real path of a folder or file, or "" when it does not resolve.
std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return {};
  return buf;
}

bool inside(const std::string& real, const std::string& root_real) {
  if (real == root_real) return true;
  const std::string prefix = root_real == "/" ? root_real : root_real + "/";
  return real.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int cart_path_in_root(const char* root, const char* name, char* out, int32_t out_size) {
  if (out && out_size > 0) out[0] = 0;
  if (!root || !root[0] || !name || !out || out_size < 2) return CART_PATH_BAD;
  std::vector<std::string> parts;
  for (const char* p = name; *p;) {
    while (*p == '/' || *p == '\\') p++;
    const char* start = p;
    while (*p && *p != '/' && *p != '\\') p++;
    const std::string part(start, size_t(p - start));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (part.size() > kComponentMax) return CART_PATH_TOO_LONG;
    parts.push_back(part);
  }
  std::string host = root;
  if (host.back() != '/') host += '/';
  const size_t root_length = host.size();
  for (size_t i = 0; i < parts.size(); i++) host += (i ? "/" : "") + parts[i];
  if (host.size() >= size_t(out_size)) return CART_PATH_TOO_LONG;

  // Every existing step must resolve inside the root's real folder.
  const std::string root_real = real_path(host.substr(0, root_length));
  if (!root_real.empty()) {
    std::string step = host.substr(0, root_length);
    for (size_t i = 0; i < parts.size(); i++) {
      step += (i ? "/" : "") + parts[i];
      struct stat st;
      if (lstat(step.c_str(), &st) != 0) break;  // the rest does not exist yet
      const std::string real = real_path(step);
      if (real.empty() || !inside(real, root_real)) return CART_PATH_OUTSIDE;
    }
  }
  std::memcpy(out, host.c_str(), host.size() + 1);
  return CART_PATH_OK;
}
