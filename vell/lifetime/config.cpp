// The library's settings: defaults, the command-line options, and config.txt (reading at start-up,
// writing at shut-down unless the file changed on disk meanwhile).
#include "vell/lifetime/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/platform/host.h"

int32_t vell_config_loaded = 0;

namespace {

vell_load_config_fn load_config_func = nullptr;
vell_save_config_fn save_config_func = nullptr;

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One "%d" conversion: blanks, a sign, decimal digits. Values beyond int32 saturate (a huge
// number in a file or option is clamped, never undefined). Returns the text after the number,
// or NULL when there are no digits.
const char* scan_int(const char* s, int32_t* out) {
  while (is_space(*s)) s++;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!is_digit(*s)) return nullptr;
  int64_t v = 0;
  for (; is_digit(*s); s++) {
    v = v * 10 + (*s - '0');
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  *out = int32_t(v);
  return s;
}

int32_t value_or_zero(const char* s) {
  int32_t v = 0;
  scan_int(s, &v);
  return v;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------------------------
// The settings: one row each drives the config.txt reader, the writer and the command-line option.

// How a row's value is read from config.txt and what an option's value does to it.
enum class form : uint8_t {
  words,             // " %d" for each word, as many as parse
  words_past_blank,  // the same, from one character past the key (sessions, rmb_key)
  path_past_blank,   // a folder cleaned from one character past the key; an option's text is taken whole
  text,              // option only: the text taken whole (home)
  scancode_map,      // pairs a=b, then the reverse table rebuilt
  draw_rect,         // option only: "%d,%d,%d,%d" over 0, 0, 4096, 4096
  flag,              // option only: set at once, takes no value
};

// The record the writer saves a key from: the live one, or the snapshot taken once config.txt was
// read, so that an option given for one run does not end up in the file.
enum class saved : uint8_t { not_written, live, snapshot };

// An option's value is clamped to lo..hi as it is taken; a file's value after the last line, or
// replaced by `fallback` when it lies outside.
enum class limit : uint8_t { none, option, file, file_or_fallback };

struct setting {
  const char* key = nullptr;     // in config.txt; the first key that begins the line takes it
  const char* option = nullptr;  // matched as a prefix of the argument's name; the last match wins
  size_t field = 0;              // offset of the first word (or of the text) in vell_config
  int32_t words = 1;             // words the key reads and writes
  form value = form::words;
  saved from = saved::not_written;
  const char* before = "";  // written before the key
  const char* after = "";   // written after the value
  limit bound = limit::none;
  int32_t lo = 0, hi = 0, fallback = 0;
  void (*then)(vell_config& c, int32_t words_read) = nullptr;  // after the key's line was read
};

// In the writer's order; keys that are only read, and options without a key, follow.
constexpr setting settings[] = {
    {.key = "window_size", .field = offsetof(vell_config, window_size), .words = 2, .from = saved::snapshot,
     .before = "\n\n// :: Video Settings\n\n", .after = " // window width, height\n"},
    {.key = "screen_size", .field = offsetof(vell_config, screen_size), .words = 2, .from = saved::snapshot,
     .after = " // screen width, height (stretched to window) \n"},
    {.key = "show_fps", .option = "show_fps", .field = offsetof(vell_config, show_fps), .from = saved::snapshot,
     .after = " // Draw frames per second in the corner\n"},
    {.key = "windowed", .option = "windowed", .field = offsetof(vell_config, windowed), .from = saved::live,
     .before = "\n\n// :: Window Settings\n\n", .after = " // 1 to start up in windowed mode\n"},
    {.key = "window_position", .field = offsetof(vell_config, window_position), .words = 2, .from = saved::live,
     .after = " // x and y position of window (-1, -1 to let the window manager decide)\n",
     .then = [](vell_config& c, int32_t) {
       vell_debugf("new window position: %d, %d\n", c.window_position[0], c.window_position[1]);
     }},
    {.key = "frameless", .option = "frameless", .field = offsetof(vell_config, frameless), .from = saved::snapshot,
     .after = " // 1 to use a window with no frame\n"},
    {.key = "fullscreen_method", .option = "fullscreen_method", .field = offsetof(vell_config, fullscreen_method),
     .from = saved::live,
     .after = " // 0 maximized window (linux)  1 borderless desktop-sized window  2 hardware fullscreen (warning: "
              "erratic behaviour under some drivers)\n"},
    {.key = "blit_method", .field = offsetof(vell_config, blit_method), .from = saved::snapshot,
     .after = "  // 0 auto  1 software (slower but sometimes more reliable)  2 hardware (can do filtered scaling) \n\n",
     .then = [](vell_config& c, int32_t words_read) {
       if (words_read == 1 && c.blit_method == 1) c.software_blit = 1;
       if (words_read == 1 && c.blit_method == 2) c.software_blit = 0;
     }},
    {.key = "foreground_sleep_ms", .option = "foreground_sleep_ms", .field = offsetof(vell_config, foreground_sleep_ms),
     .from = saved::snapshot, .before = "\n\n// :: System Settings\n\n",
     .after = " // number of milliseconds to sleep each frame. Try 10 to conserve battery power\n\n",
     .bound = limit::file, .lo = 0, .hi = 200},
    {.key = "background_sleep_ms", .option = "background_sleep_ms", .field = offsetof(vell_config, background_sleep_ms),
     .from = saved::snapshot,
     .after = " // number of milliseconds to sleep each frame when running in the background\n\n",
     .bound = limit::file, .lo = 0, .hi = 200},
    {.key = "sessions", .field = offsetof(vell_config, sessions), .value = form::words_past_blank,
     .from = saved::live, .after = " // number of times program has been run\n\n"},
    {.key = "rmb_key", .field = offsetof(vell_config, rmb_key), .value = form::words_past_blank,
     .from = saved::snapshot, .before = "// (scancode) hold this key down and left-click to simulate right-click\n",
     .after = " // 0 for none  226 for LALT\n\n"},
    {.key = "desktop_path", .option = "desktop", .field = offsetof(vell_config, desktop_path),
     .value = form::path_past_blank, .from = saved::snapshot,
     .before = "// Desktop for saving screenshots etc. Defaults to $HOME/Desktop\n", .after = "\n\n"},
    {.key = "read_controllers_in_background", .field = offsetof(vell_config, read_controllers_in_background),
     .from = saved::live, .before = "// 1 to allow controller input even when application is in background\n",
     .after = "\n\n"},
    {.key = "sound_volume", .option = "sound_volume", .field = offsetof(vell_config, sound_volume),
     .from = saved::live, .before = "\n\n// :: Audio Settings (use \"volume\" for MIRL-6)\n\n", .after = " // 0..256\n",
     .bound = limit::file, .lo = 0, .hi = 256},
    {.key = "music_volume", .option = "music_volume", .field = offsetof(vell_config, music_volume),
     .from = saved::live, .after = " // 0..256\n", .bound = limit::file, .lo = 0, .hi = 256},
    {.key = "mix_buffer_size", .option = "mix_buffer_size", .field = offsetof(vell_config, mix_buffer_size),
     .from = saved::live, .before = "\n\n// :: usually 1024. Try 2048 if you get choppy sound\n\n", .after = "\n",
     .bound = limit::file_or_fallback, .lo = 512, .hi = 8192, .fallback = 1024},
    {.key = "map_scancodes", .field = offsetof(vell_config, map_scancodes), .value = form::scancode_map,
     .from = saved::live,
     .before = "\n\n// :: map scancodes. Format: 44=47,80=89,..  (scancode a, scancode b -- when press a, generates "
               "b)\n// run the program with -scancodes to determine which scancodes to use\n",
     .after = "\n"},
    {.key = "use_wget", .field = offsetof(vell_config, use_wget), .from = saved::snapshot, .before = "\n\n",
     .after = " // (Linux) 1 to use wget for downloads instead of libcurl (must be installed)\n\n"},

    {.key = "video_mode", .field = offsetof(vell_config, window_size), .words = 2,
     .then = [](vell_config& c, int32_t) {
       c.screen_size[0] = c.window_size[0];
       c.screen_size[1] = c.window_size[1];
     }},
    {.key = "windib", .field = offsetof(vell_config, windib)},
    {.key = "opengl_blit", .field = offsetof(vell_config, opengl_blit)},
    {.key = "large_window", .field = offsetof(vell_config, large_window)},

    {.option = "width", .field = offsetof(vell_config, window_size[0])},
    {.option = "height", .field = offsetof(vell_config, window_size[1])},
    {.option = "window_x", .field = offsetof(vell_config, window_position[0])},
    {.option = "window_y", .field = offsetof(vell_config, window_position[1])},
    {.option = "sound", .field = offsetof(vell_config, sound_volume)},
    {.option = "music", .field = offsetof(vell_config, music_volume)},
    {.option = "software_blit", .field = offsetof(vell_config, software_blit)},
    {.option = "software_blitter", .field = offsetof(vell_config, software_blit)},
    {.option = "home", .field = offsetof(vell_config, home), .value = form::text},
    {.option = "pixel_perfect", .field = offsetof(vell_config, pixel_perfect)},
    {.option = "draw_rect", .field = offsetof(vell_config, draw_rect), .words = 4, .value = form::draw_rect},
    {.option = "timeout", .field = offsetof(vell_config, timeout), .bound = limit::option, .lo = 1, .hi = 240},
    {.option = "headless", .field = offsetof(vell_config, headless), .value = form::flag},
    {.option = "perf_timing", .field = offsetof(vell_config, perf_timing)},
    {.option = "framebuffer", .field = offsetof(vell_config, framebuffer), .value = form::flag},
    {.option = "emulate_textinput", .field = offsetof(vell_config, emulate_textinput)},
    {.option = "deferred_dealloc", .field = offsetof(vell_config, deferred_dealloc)},
    {.option = "ext_display", .field = offsetof(vell_config, ext_display)},
    {.option = "preblit_scale", .field = offsetof(vell_config, preblit_scale), .bound = limit::option, .lo = 0,
     .hi = 8},
    {.option = "display", .field = offsetof(vell_config, display)},
    {.option = "log_system_info", .field = offsetof(vell_config, log_system_info)},
};

constexpr bool is_text(form f) { return f == form::path_past_blank || f == form::text; }

constexpr bool same_option_effect(const setting& a, const setting& b) {
  const bool a_clamps = a.bound == limit::option, b_clamps = b.bound == limit::option;
  return a.field == b.field && a.value == b.value && a_clamps == b_clamps &&
         (!a_clamps || (a.lo == b.lo && a.hi == b.hi));
}

// The table's order is the writer's. That is safe only while no key begins another (a line then
// has one key at most) and option names that begin one another set the same field the same way.
// Every field lies inside the record.
consteval bool rows_agree() {
  for (const setting& a : settings) {
    const size_t size = is_text(a.value) ? size_t(VELL_PATH_MAX) : sizeof(int32_t) * size_t(a.words);
    if (a.field % alignof(int32_t) != 0 || a.field + size > sizeof(vell_config)) return false;
    for (const setting& b : settings) {
      if (&a == &b) continue;
      if (a.key && b.key && std::string_view(a.key).starts_with(b.key)) return false;
      if (a.option && b.option && std::string_view(a.option).starts_with(b.option) && !same_option_effect(a, b))
        return false;
    }
  }
  return true;
}
static_assert(rows_agree());

int32_t* words_of(vell_config& c, const setting& s) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&c) + s.field);
}
const int32_t* words_of(const vell_config& c, const setting& s) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&c) + s.field);
}
char* text_of(vell_config& c, const setting& s) { return reinterpret_cast<char*>(&c) + s.field; }
const char* text_of(const vell_config& c, const setting& s) { return reinterpret_cast<const char*>(&c) + s.field; }

// " %d %d ...": stores words in order until one does not parse; returns how many did.
int32_t scan_words(const char* s, int32_t* words, int32_t count) {
  int32_t done = 0;
  for (; done < count; done++) {
    int32_t v;
    const char* next = scan_int(s, &v);
    if (!next) break;
    vell_config_store_word(words[done], v);
    s = next;
  }
  return done;
}

// A path option longer than its field is ignored: a cut path would name another folder.
void set_path(char* field, const char* value) {
  if (std::strlen(value) < size_t(VELL_PATH_MAX)) std::strcpy(field, value);
}

void apply_option(const setting& s, const char* value) {
  vell_config& c = vconfig;
  switch (s.value) {
    case form::path_past_blank:
    case form::text: set_path(text_of(c, s), value); break;
    case form::draw_rect: {
      int32_t* rect = words_of(c, s);
      rect[0] = 0;
      rect[1] = 0;
      rect[2] = 4096;
      rect[3] = 4096;
      const char* at = value;
      for (int i = 0; i < 4; i++) {
        if (i > 0) {
          if (*at != ',') break;
          at++;
        }
        at = scan_int(at, &rect[i]);
        if (!at) break;
      }
      break;
    }
    case form::flag:
    case form::scancode_map: break;
    case form::words:
    case form::words_past_blank: {
      int32_t v = value_or_zero(value);
      if (s.bound == limit::option) v = clamp(v, s.lo, s.hi);
      vell_config_store_word(words_of(c, s)[0], v);
      break;
    }
  }
}

void read_map_scancodes(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  while (is_digit(*s)) {
    int32_t a = 0, b = 0;
    const char* next = scan_int(s, &a);
    if (next && *next == '=') {
      next = scan_int(next + 1, &b);
      if (next && a >= 0 && a < 512 && b > 0 && b < 512) vconfig.map_scancodes[a] = b;
    }
    s = std::strchr(s, ',');
    if (!s) break;
    s++;
  }
  std::memset(vconfig.unmap_scancodes, 0, sizeof vconfig.unmap_scancodes);
  for (int32_t a = 0; a < 512; a++)
    if (vconfig.map_scancodes[a] > 0) vconfig.unmap_scancodes[vconfig.map_scancodes[a]] = a;
}

void apply_config_line(const char* line) {
  const setting* row = nullptr;
  for (const setting& s : settings)
    if (s.key && starts_with(line, s.key)) {
      row = &s;
      break;
    }
  if (!row) {
    if (load_config_func) {
      char cut[256];
      vell_copy_text(cut, sizeof cut, line);
      load_config_func(cut);
    }
    return;
  }
  const char* v = line + std::strlen(row->key);
  // Some keys read from one character past the key; a line that ends right at the key has nothing there.
  const char* past_blank = *v ? v + 1 : v;
  vell_config& c = vconfig;
  int32_t words_read = 0;
  switch (row->value) {
    case form::words: words_read = scan_words(v, words_of(c, *row), row->words); break;
    case form::words_past_blank: words_read = scan_words(past_blank, words_of(c, *row), row->words); break;
    case form::path_past_blank: vell_fix_path_string(past_blank, text_of(c, *row)); break;
    case form::scancode_map: read_map_scancodes(v); break;
    case form::text:
    case form::draw_rect:
    case form::flag: break;
  }
  if (row->then) row->then(c, words_read);
}

// The longest map_scancodes line the writer makes; the reader takes 254 characters a line, so
// every pair reads back, however many there are.
constexpr int kMapLineLimit = 250;

// A long map goes on several map_scancodes lines, which the reader adds up.
void write_map_scancodes(FILE* out, const char* key, const int32_t* map) {
  std::fputs(" ", out);
  int column = int(std::strlen(key)) + 1;
  for (int32_t a = 0; a < 512; a++) {
    int32_t b = map[a];
    if (b < 1 || b > 511) continue;
    char pair[32];
    int n = std::snprintf(pair, sizeof pair, "%d=%d,", a, b);
    if (column + n > kMapLineLimit) {
      std::fprintf(out, "\n%s ", key);
      column = int(std::strlen(key)) + 1;
    }
    std::fputs(pair, out);
    column += n;
  }
}

void write_setting(FILE* out, const setting& s) {
  const vell_config& c = s.from == saved::live ? vconfig : vconfig0;
  std::fputs(s.before, out);
  std::fputs(s.key, out);
  switch (s.value) {
    case form::words:
    case form::words_past_blank:
      for (int32_t i = 0; i < s.words; i++) std::fprintf(out, " %d", words_of(c, s)[i]);
      break;
    case form::path_past_blank:
    case form::text: std::fprintf(out, " %s", text_of(c, s)); break;
    case form::scancode_map: write_map_scancodes(out, s.key, words_of(c, s)); break;
    case form::draw_rect:
    case form::flag: break;
  }
  std::fputs(s.after, out);
}

void config_path_of_appdata(char* out) { vell_prefix_with_appdata_path("config.txt", out); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void vell_config_default() {
  std::memset(&vconfig, 0, sizeof vconfig);
  vell_config& c = vconfig;
  c.sound_volume = 256;
  c.music_volume = 256;
#ifdef MIRL6_PLATFORM_RPI
  if (FILE* picade = std::fopen("/boot/config.txt.picade-preinstall", "r")) {
    std::fclose(picade);
    c.picade = 1;
    c.sound_volume = 64;
    c.foreground_sleep_ms = 5;
  } else {
    c.foreground_sleep_ms = 1;
  }
#else
  c.foreground_sleep_ms = 2;
#endif
  c.background_sleep_ms = 10;
  c.window_position[0] = -1;
  c.window_position[1] = -1;
  c.display = -1;
  c.mix_buffer_size = 1024;
  c.windib = -1;
  c.fullscreen_method = 1;
  c.pixel_perfect = -1;
  c.keep_aspect = 1;
  c.timeout = 30;
}

void vell_process_arguments(int argc, char** argv) {
  if (argc < 2 || !argv) return;
  const setting* pending = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!a) continue;
    if (a[0] == '&' || a[0] == '|' || a[0] == '>') break;
    if (a[0] == '-') {
      // Any option whose second character is 'x' (the application's -x among them) is headless
      // and nothing else.
      if (a[1] == 'x') {
        vconfig.headless = 1;
        pending = nullptr;
        continue;
      }
      const setting* row = nullptr;
      for (const setting& s : settings)
        if (s.option && starts_with(a + 1, s.option)) row = &s;
      if (row && row->value == form::flag) {
        words_of(vconfig, *row)[0] = 1;
        pending = nullptr;
      } else if (row) {
        pending = row;
      }
      continue;
    }
    if (!pending) continue;
    apply_option(*pending, a);
    pending = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------

void vell_set_load_config_func(vell_load_config_fn fn) { load_config_func = fn; }
void vell_set_save_config_func(vell_save_config_fn fn) { save_config_func = fn; }

void vell_config_read_lines(vell_file* file) {
  char line[256];
  int32_t numbered = 0;
  while (vell_fgets_sensitive(line, 255, file)) {
    if (line[0] && line[0] != '/') {
      numbered++;
      vell_debugf("%02d %s\n", numbered, line);
    }
    apply_config_line(line);
  }
  for (const setting& s : settings) {
    if (s.bound != limit::file && s.bound != limit::file_or_fallback) continue;
    int32_t& word = words_of(vconfig, s)[0];
    if (word >= s.lo && word <= s.hi) continue;
    vell_config_store_word(word, s.bound == limit::file ? clamp(word, s.lo, s.hi) : s.fallback);
  }
}

void vell_config_load() {
  if (vell_config_loaded) return;
  vconfig.config_path[0] = 0;
  vconfig.config_sha1[0] = 0;

  char path[VELL_PATH_MAX];
  config_path_of_appdata(path);
  vell_file* f = vell_fopen(path, "rb");
  if (!f) {
    vell_prefix_with_program_path("config.txt", path);
    f = vell_fopen(path, "rb");
  }
  if (!f) return;

  vell_config_loaded = 1;
  vell_copy_text(vconfig.config_path, sizeof vconfig.config_path, path);
  vell_debug("Found config.txt\n");
  vell_debug(">\n");
  vell_config_read_lines(f);
  vell_debug("<\n");
  vell_fclose(f);
  vconfig.config_found = 1;

  if (vell_file* whole = vell_load_file(vconfig.config_path)) {
    vell_sha1(whole->data, whole->size, vconfig.config_sha1);
    vell_fclose(whole);
  }
}

void vell_config_write_library_section(FILE* out) {
  const char* title = vell_state.app_title;
  std::fputs("// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n", out);
  std::fprintf(out, "// Configuration for %s\n// \n", title);
  std::fputs("// config.txt is read on startup and saved on exit.\n", out);
  std::fputs("// To generate the default config.txt, delete this file.\n// \n", out);
  std::fputs("// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n", out);
  for (const setting& s : settings)
    if (s.from != saved::not_written) write_setting(out, s);
  std::fprintf(out, "\n\n// :: %s \n\n", title);
}

void vell_config_save() {
  char path[VELL_PATH_MAX];
  config_path_of_appdata(path);

  // Somebody changed the file while we ran: their edit wins, this run's settings are dropped.
  if (vell_file* current = vell_load_file(path)) {
    char sha[41];
    vell_sha1(current->data, current->size, sha);
    vell_fclose(current);
    if (vconfig.config_sha1[0] && std::strcmp(sha, vconfig.config_sha1) != 0) return;
  }
  if (!vell_is_legal_filename(path)) return;

  // The text goes to a file of its own beside the target and replaces it only once written whole,
  // so a save cut short (a full disk) leaves the old settings as they were. A config.txt that is a
  // link is replaced where it points; an existing file keeps its mode.
  char real[PATH_MAX];
  const std::string target = realpath(path, real) ? real : path;
  const std::string part = target + "." + std::to_string(getpid()) + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return;
  struct stat st;
  if (stat(target.c_str(), &st) == 0) fchmod(fileno(out), st.st_mode & 07777);

  if (vell_platform->get_windowed) vconfig.windowed = vell_platform->get_windowed();
  vell_config_write_library_section(out);
  if (save_config_func) {
    if (vell_file* file = vell_fopen_stream(out)) {
      save_config_func(file);
      file->stream = nullptr;  // closed below, where its errors are seen
      vell_fclose(file);
    }
  }
  bool written = std::fflush(out) == 0 && !std::ferror(out) && fsync(fileno(out)) == 0;
  written = std::fclose(out) == 0 && written;
  if (!written || std::rename(part.c_str(), target.c_str()) != 0) {
    std::remove(part.c_str());
    vell_debug("config.txt could not be written\n");
  }
}
