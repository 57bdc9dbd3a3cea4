// The platform seam with its headless (no-window) table, the replaceable clock, and the host's
// services outside the window: folders and folder searches, opening links, dates.
#include "vell/p_common.h"

#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "vell/vell.h"

// The process environment, passed to every spawned handler so it starts with the caller's
// variables.
extern char** environ;

// ---------------------------------------------------------------------------------------------
// The headless platform: no window, no devices, no events.

namespace {

// Stands in for a window's event pump. It sleeps the configured foreground time, capped at 200 ms
// (500 becomes 200; zero or negative skips the sleep), then sweeps the download ring. It always
// reports 0 messages.
int headless_handle_system_messages() {
  int32_t ms = vconfig.foreground_sleep_ms;
  if (ms > 200) ms = 200;
  if (ms > 0) vell_delay(uint32_t(ms));
  // The sweep detaches the workers of finished download jobs. Without it, a finished job keeps its
  // thread handle until the ring wraps back onto its slot.
  vell_sweep_wget_job_threads();
  return 0;
}

// Without a window the windowed setting stays as the file and options left it.
int headless_get_windowed() { return vconfig.windowed ? 1 : 0; }

}  // namespace

// Built by a lambda so that only these two entries are set. ops{} leaves every other entry
// value-initialized.
const vell_platform_ops vell_headless_platform = [] {
  vell_platform_ops ops{};
  ops.handle_system_messages = headless_handle_system_messages;
  ops.get_windowed = headless_get_windowed;
  return ops;
}();

// Points at the headless table until vell_set_platform installs another one.
const vell_platform_ops* vell_platform = &vell_headless_platform;

// Null restores the headless table, so vell_platform is never null.
void vell_set_platform(const vell_platform_ops* ops) { vell_platform = ops ? ops : &vell_headless_platform; }

// ---------------------------------------------------------------------------------------------
// The clock.

namespace {

// Fixed during static initialization. vell_get_time counts milliseconds from this point.
const auto clock_origin = std::chrono::steady_clock::now();

// The count is cut to 32 bits, so it wraps after 2^32 ms, about 49.7 days.
uint32_t steady_now_ms() {
  auto d = std::chrono::steady_clock::now() - clock_origin;
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void steady_sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Atomic so that a replacement made by vell_set_time_source is never read half-written by another
// thread.
std::atomic<uint32_t (*)()> now_fn{steady_now_ms};
std::atomic<void (*)(uint32_t)> sleep_fn{steady_sleep_ms};

timespec timer_t0{};

}  // namespace

// Each entry falls back on its own. A source with only now_ms keeps the real sleep, and a null
// source restores both.
void vell_set_time_source(const vell_time_source* source) {
  now_fn = (source && source->now_ms) ? source->now_ms : steady_now_ms;
  sleep_fn = (source && source->sleep_ms) ? source->sleep_ms : steady_sleep_ms;
}

uint32_t vell_get_time() { return now_fn.load()(); }

void vell_delay(uint32_t ms) { sleep_fn.load()(ms); }

// Measures process CPU time, not wall time, into a single shared start. A second start before the
// end resets it.
void vell_timer_start() { clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &timer_t0); }

// Gives nanoseconds, with the seconds and nanoseconds differenced separately. For a start of {1 s,
// 900000000} and an end of {2 s, 100000000}: 1000000000 - 800000000 = 200000000.
int64_t vell_timer_end() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (int64_t(t.tv_sec) - timer_t0.tv_sec) * 1000000000 + (int64_t(t.tv_nsec) - timer_t0.tv_nsec);
}

// ---------------------------------------------------------------------------------------------
// Host folders.

namespace {

// out = a + b, cut at the buffer's end.
void join(char* out, const char* a, const char* b) {
  // The second part is copied after the first and gets only the room the first left.
  int32_t n = vell_copy_text(out, VELL_PATH_MAX, a);
  vell_copy_text(out + n, VELL_PATH_MAX - n, b);
}

// Appends '/' only when it is missing and a terminator still fits after it. An empty path becomes
// "/".
void add_slash(char* path) {
  size_t n = std::strlen(path);
  if ((n == 0 || path[n - 1] != '/') && n < size_t(VELL_PATH_MAX - 1)) {
    path[n] = '/';
    path[n + 1] = 0;
  }
}

// An empty setting, or one starting with a blank, counts as unset.
bool is_set(const char* s) { return s[0] != 0 && s[0] != ' '; }

// folder = a + b, made when missing, ending in '/'.
void make_folder(char* folder, const char* a, const char* b) {
  // The folder is created before the slash is added. An already existing folder is fine, since
  // vell_mkdir reports nothing.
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

// Uses mode 0755. The result is discarded, so "already exists" and real failures look the same.
void vell_mkdir(const char* path) { ::mkdir(path, 0755); }

int vell_remove(const char* path) { return std::remove(path); }

// Tries the home setting first, then $HOME plus a per-platform folder plus the app title, and
// without $HOME leaves the bare name. On macOS the Application Support folder is joined but not
// created here.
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
  // readlink writes no terminator. A result that fills the buffer may be cut short, so it is
  // treated as a failure and "./name" is used instead.
  ssize_t n = readlink("/proc/self/exe", link, sizeof link);
  if (n <= 0 || n >= ssize_t(sizeof link)) {
    vell_debug("** ERROR: vell_prefix_with_program_path failed.\n");
    join(out, "./", name);
    return;
  }
  link[n] = 0;
  char* slash = std::strrchr(link, '/');
  // Keeps the trailing slash. A link with no slash gives an empty prefix.
  if (slash) slash[1] = 0;
  else link[0] = 0;
  join(out, link, name);
}

void vell_prefix_with_current_path(const char* name, char* out) {
  char cwd[VELL_PATH_MAX];
  // If the working folder cannot be read, the bare name is returned.
  if (!getcwd(cwd, sizeof cwd)) {
    vell_copy_text(out, VELL_PATH_MAX, name);
    return;
  }
  add_slash(cwd);
  join(out, cwd, name);
}

// Tries the desktop setting first, else $HOME/Desktop/, which unlike the app folder is not
// created.
void vell_prefix_with_desktop_path(const char* name, char* out) {
  if (is_set(vconfig.desktop_path)) {
    prefix_with_setting(vconfig.desktop_path, name, out);
    return;
  }
  const char* home = home_or_bare(name, out);
  if (!home) return;
  char folder[VELL_PATH_MAX];
  join(folder, home, "/Desktop/");
  join(out, folder, name);
}

// ---------------------------------------------------------------------------------------------
// Folder searches and file tests.

int vell_find_first(const char* folder, const char* pattern, vell_find_data* data, uint32_t mode_mask) {
  // The memset clears handle first, so vell_find_close after any early failure does nothing. Only
  // a pattern of the form "*suffix" filters: "*.png" keeps ".png", while null or any other pattern
  // matches every name.
  if (!data) return 1;
  std::memset(data, 0, sizeof *data);
  if (!folder || std::strlen(folder) >= sizeof data->folder) return 1;
  std::strcpy(data->folder, folder);
  const char* suffix = (pattern && pattern[0] == '*') ? pattern + 1 : "";
  // No entry name is longer than the field, so a longer suffix matches nothing.
  if (std::strlen(suffix) >= sizeof data->suffix) return 1;
  std::strcpy(data->suffix, suffix);
  data->suffix_length = int32_t(std::strlen(suffix));
  data->mode_mask = mode_mask;
  data->handle = opendir(folder);
  if (!data->handle) return 1;
  return vell_find_next(data);
}

// Returns 0 with name, mode, size and time filled for the next match. At the end it closes the
// search and returns 1, so a caller that reads to the end needs no close.
int vell_find_next(vell_find_data* data) {
  if (!data || !data->handle) return 1;
  DIR* dir = static_cast<DIR*>(data->handle);
  while (dirent* entry = readdir(dir)) {
    size_t len = std::strlen(entry->d_name);
    if (len >= sizeof data->name) continue;
    std::memcpy(data->name, entry->d_name, len + 1);
    std::string full = std::string(data->folder) + "/" + entry->d_name;
    struct stat st {};
    // An entry that cannot be stat'd gets mode 0 and so fails every mask. Size keeps only its low
    // 32 bits.
    if (stat(full.c_str(), &st) == 0) {
      data->mode = uint32_t(st.st_mode);
      data->size = uint32_t(uint64_t(st.st_size));
      data->time = int64_t(st.st_mtime);
    } else {
      data->mode = 0;
      data->size = 0;
      data->time = 0;
    }
    // The suffix test ignores case, so "IMG.PNG" matches "*.png".
    if (len < size_t(data->suffix_length)) continue;
    if (strcasecmp(data->name + len - size_t(data->suffix_length), data->suffix) != 0) continue;
    // Only the file-type bits count, so that a mask without the folder bit leaves folders out
    // whatever their permissions.
    if ((data->mode & data->mode_mask & S_IFMT) == 0) continue;
    return 0;
  }
  vell_find_close(data);
  return 1;
}

int vell_find_close(vell_find_data* data) {
  if (data && data->handle) {
    closedir(static_cast<DIR*>(data->handle));
    data->handle = nullptr;
  }
  return 0;
}

// Succeeds only when vell_fopen can open the path for reading, so an unreadable file counts as
// missing.
int vell_file_exists(const char* path) {
  vell_file* f = vell_fopen(path, "r");
  if (!f) return 0;
  vell_fclose(f);
  return 1;
}

int vell_directory_exists(const char* path) {
  vell_find_data data;
  // Every listed folder holds its own "." entry, which is a directory. So any folder that opendir
  // can open counts as existing.
  int found = vell_find_first(path, "", &data, S_IFDIR) == 0;
  vell_find_close(&data);
  return found ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Opening links and folders with the desktop's handler.

namespace {

#ifdef MIRL6_PLATFORM_MACOS
constexpr const char* launch_handler = "open";
#else
constexpr const char* launch_handler = "xdg-open";
#endif

constexpr int32_t LAUNCH_COMMAND_SIZE = 1024;

// Only these two prefixes take the escaping path. Any other scheme is passed as a plain target.
bool is_web_address(const char* s) { return std::strncmp(s, "http:", 5) == 0 || std::strncmp(s, "https:", 6) == 0; }

// The handler runs in the background; a detached waiter collects its exit status so it leaves no
// zombie behind.
int spawn_in_background(const char* program, const char* argument) {
  // The argument is a single argv entry and no shell is involved, so quotes or spaces in it stay
  // literal.
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  pid_t pid = 0;
  int err = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (err != 0) return err;
  try {
    std::thread([pid] {
      int status = 0;
      // Retries only on interruption. Any other error ends the wait.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the finished handler stays a zombie until the program ends.
  }
  return 0;
}

}  // namespace

// Keeps letters, digits and "&-./:=?_", and writes every other byte as lowercase %xx: a space
// becomes "%20", 0xC3 becomes "%c3". The c test stops strchr from matching the string's own
// terminator for byte 0.
int32_t vell_url_escape_byte(unsigned char c, char out[3]) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && std::strchr("&-./:=?_", c))) {
    out[0] = char(c);
    return 1;
  }
  static const char hex[] = "0123456789abcdef";
  out[0] = '%';
  out[1] = hex[c >> 4];
  out[2] = hex[c & 15];
  return 3;
}

// The result is the handler, a space, a quote, the escaped address and a closing quote. With size
// 1024, the text before the closing quote may be at most 1020 bytes.
int vell_create_osx_launch_html_string(const char* url, char* out, int32_t size) {
  if (!out || size <= 0) return 1;
  out[0] = 0;
  if (!url) return 1;
  std::string cmd = std::string(launch_handler) + " \"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; p++) {
    char escaped[3];
    cmd.append(escaped, size_t(vell_url_escape_byte(*p, escaped)));
  }
  // An address cut short would open some other page: refuse it instead.
  if (cmd.size() > size_t(size) - 4) return 1;
  cmd += '"';
  std::memcpy(out, cmd.c_str(), cmd.size() + 1);
  return 0;
}

// Web addresses are escaped and quoted. Other targets are quoted as given, and that command text
// serves only for the length check and the log.
void vell_launch_html(const char* target) {
  if (!target) return;
  char command[LAUNCH_COMMAND_SIZE];
  std::string argument;
  bool fits;
  if (is_web_address(target)) {
    fits = vell_create_osx_launch_html_string(target, command, sizeof command) == 0;
    if (fits) {
      // The argument is the escaped address between the quotes.
      size_t skip = std::strlen(launch_handler) + 2;
      // With "xdg-open", skip is 10: eight letters plus the space and the opening quote. The final
      // -1 drops the closing quote.
      argument.assign(command + skip, std::strlen(command) - skip - 1);
    }
  } else {
    int n = std::snprintf(command, sizeof command, "%s \"%s\"", launch_handler, target);
    // Accepts at most 1021 characters, matching the limit the web path allows.
    fits = n >= 0 && n <= int(sizeof command) - 3;
    // A name that begins with "-" would read as an option of the handler.
    argument = target[0] == '-' ? std::string("./") + target : std::string(target);
  }
  if (!fits) {
    vell_debug("launch: refused, the target is too long\n");
    return;
  }
  vell_debugf("launch: [%s] ", command);
  int result = spawn_in_background(launch_handler, argument.c_str());
  vell_debugf("result: %d\n", result);
}

// ---------------------------------------------------------------------------------------------
// Dates.

void vell_get_datetime(vell_datetime* record, int local) {
  if (!record) return;
  time_t now = std::time(nullptr);
  struct tm t {};
  // If the conversion fails, record is left untouched.
  if (!(local ? localtime_r(&now, &t) : gmtime_r(&now, &t))) return;
  record->year = t.tm_year + 1900;
  record->month = t.tm_mon + 1;
  record->day = t.tm_mday;
  record->hour = t.tm_hour;
  record->minute = t.tm_min;
  record->second = t.tm_sec;
}

// Packs the local date as decimal YYYYMMDD (y*10000 + m*100 + d), so a later day compares greater.
// It returns 0 on failure, and each output pointer may be null.
int32_t vell_get_date(int32_t* year, int32_t* month, int32_t* day) {
  time_t now = std::time(nullptr);
  struct tm t {};
  if (!localtime_r(&now, &t)) {
    vell_debug("warning: vell_get_date failed\n");
    return 0;
  }
  int32_t y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  return y * 10000 + m * 100 + d;
}

// text must hold 32 bytes. The format needs 19 characters plus the terminator. On failure the
// result is left empty.
void vell_print_date(int64_t time, char* text) {
  if (!text) return;
  text[0] = 0;
  time_t when = time_t(time);
  struct tm t {};
  if (!localtime_r(&when, &t)) return;
  if (std::strftime(text, 32, "%Y-%m-%d %H:%M:%S", &t) == 0) text[0] = 0;
}

// The name is chosen at compile time from the platform macros, with Linux as the default.
const char* vell_platform_name() {
#if defined(MIRL6_PLATFORM_MACOS)
  return "macOS";
#elif defined(MIRL6_PLATFORM_RPI)
  return "Raspberry Pi";
#else
  return "Linux";
#endif
}
