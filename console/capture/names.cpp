// Capture file names: base name from the program title, numbered, time-stamped or cart-set names,
// in the desktop folder or the file output folder.
#include "console/machine/app_state.h"
#include "console/capture/names.h"
#include "console/carts/cstore.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/machine/state.h"
#include "vell/core/vell.h"
#include "vell/platform/host.h"

namespace {

char gofnb_buf[1024];
char get_output_filename_buffer[1024];
// The path get_output_filename last reserved (created empty), so a failed write can remove it.
char reserved_path[1024];

constexpr int32_t NAME_MAX_CHARS = 63;
constexpr int32_t NUMBER_LIMIT = 10000;

void local_datetime(vell_datetime* out) { vell_get_datetime(out, 1); }

// The base-name rule: anything but letters, digits, blank, '-' and '_' becomes a blank.
std::string cleaned(const char* text) {
  std::string s = text ? text : "";
  clean_output_name(s.data());
  return s;
}

bool only_blanks(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The folder the name goes into, with its final '/'.
std::string output_folder(int in_output_folder) {
  char out[1024];
  if (!in_output_folder) {
    vell_prefix_with_desktop_path("", out);
    return out;
  }
  prefix_with_file_output_path("", out);
  return out;
}

}  // namespace

void (*capture_datetime_source)(vell_datetime* out) = local_datetime;

char* get_output_file_name_base() {
  const char* title = get_embedded_cart_title();
  std::string base = cleaned(title && title[0] ? title : "MIRL-6");
  std::snprintf(gofnb_buf, sizeof gofnb_buf, "%s", base.c_str());
  return gofnb_buf;
}

const char* get_output_filename(const char* extension, int in_output_folder) {
  std::memset(get_output_filename_buffer, 0, sizeof get_output_filename_buffer);
  reserved_path[0] = 0;
  const std::string ext = cleaned(extension);
  std::string base = get_output_file_name_base();
  // The cart's own name, cleaned by the same rule; blanks only count as unset.
  std::string cart_name = cleaned(pstate.capture_file_name);
  if (only_blanks(cart_name)) cart_name.clear();

  // Names are literal text (never a format) and fit 63 characters with their suffix.
  auto cut = [](std::string s, size_t suffix) {
    const size_t room = suffix < size_t(NAME_MAX_CHARS) ? NAME_MAX_CHARS - suffix : 0;
    if (s.size() > room) s.resize(room);
    return s;
  };
  std::string fixed;  // a name used as it is (time-stamped or cart-set); empty for numbered names
  if (!cart_name.empty()) {
    fixed = cut(cart_name, 1 + ext.size()) + "." + ext;
  } else if (app.capture_timestamps != 0) {
    vell_datetime t{};
    capture_datetime_source(&t);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "_%d%02d%02d_%02d%02d%02d.", int(t.year), int(t.month), int(t.day),
                  int(t.hour), int(t.minute), int(t.second));
    fixed = cut(base, std::strlen(stamp) + ext.size()) + stamp + ext;
  }
  // No folder (refused or unknown): no name, rather than one relative to wherever we run.
  const std::string folder = output_folder(in_output_folder);
  if (folder.empty()) return get_output_filename_buffer;

  std::string path;
  if (!fixed.empty()) {
    path = folder + fixed;
  } else {
    base = cut(base, 1 + 4 + 1 + ext.size());  // "_9999." + extension
    for (int32_t n = 0; n < NUMBER_LIMIT; n++) {
      std::string candidate = folder + base + "_" + std::to_string(n) + "." + ext;
      if (vell_file_exists(candidate.c_str())) continue;
      // Created here, exclusively: a file, folder or link that appears meanwhile is never taken over.
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        // The folder cannot take a file: the writer reports the failure for this name.
        path = candidate;
        break;
      }
      ::close(fd);
      std::snprintf(reserved_path, sizeof reserved_path, "%s", candidate.c_str());
      path = candidate;
      break;
    }
  }
  if (path.size() >= sizeof get_output_filename_buffer) return get_output_filename_buffer;
  std::memcpy(get_output_filename_buffer, path.data(), path.size());
  return get_output_filename_buffer;
}

bool capture_begin_write(const char* path, char* tmp) {
  tmp[0] = 0;
  if (!path || !path[0] || std::strlen(path) + 16 >= 1024) return false;
  // Created exclusively with the usual mode less the umask (the file keeps it through the rename).
  static uint32_t serial = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::snprintf(tmp, 1024, "%s.tmp-%d-%u", path, int(::getpid()), unsigned(serial++));
    const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) break;
  }
  tmp[0] = 0;
  return false;
}

bool capture_end_write(const char* tmp, const char* path, bool ok) {
  if (ok && tmp[0]) ok = ::rename(tmp, path) == 0;
  if (!ok) {
    if (tmp[0]) ::unlink(tmp);
    if (path && reserved_path[0] && std::strcmp(path, reserved_path) == 0) ::unlink(path);
  }
  if (path && std::strcmp(path, reserved_path) == 0) reserved_path[0] = 0;
  return ok;
}

bool capture_write_file(const char* path, const void* data, int64_t size) {
  char tmp[1024];
  if (!capture_begin_write(path, tmp)) {
    capture_end_write(tmp, path, false);
    return false;
  }
  bool ok = false;
  if (FILE* f = std::fopen(tmp, "wb")) {
    ok = size <= 0 || std::fwrite(data, 1, size_t(size), f) == size_t(size);
    ok = (std::fclose(f) == 0) && ok;
  }
  return capture_end_write(tmp, path, ok);
}
