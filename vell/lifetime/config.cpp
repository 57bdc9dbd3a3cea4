// The library's settings: defaults, the command-line options, and config.txt (reading at start-up,
// writing at shut-down unless the file changed on disk meanwhile).
#include "vell/lifetime/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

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

// " %d %d ...": assigns fields in order until one does not parse; returns how many did.
int scan_ints(const char* s, int32_t* const* fields, int count) {
  int done = 0;
  for (; done < count; done++) {
    int32_t v;
    const char* next = scan_int(s, &v);
    if (!next) break;
    *fields[done] = v;
    s = next;
  }
  return done;
}

int32_t value_or_zero(const char* s) {
  int32_t v = 0;
  scan_int(s, &v);
  return v;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------------------------
// Options.

enum class opt : uint8_t {
  none, width, height, show_fps, windowed, window_x, window_y, frameless, fullscreen_method,
  foreground_sleep_ms, sound_volume, music_volume, mix_buffer_size, software_blit, home, desktop,
  pixel_perfect, draw_rect, timeout, headless, perf_timing, framebuffer, background_sleep_ms,
  emulate_textinput, deferred_dealloc, ext_display, preblit_scale, display, log_system_info,
};

struct option_name {
  const char* name;
  opt code;
};

// Matched as prefixes of the argument's name, in this order; the last match wins. An argument
// whose second character is 'x' is a headless flag, tested between the two halves.
constexpr option_name options_before_x[] = {
    {"width", opt::width},
    {"height", opt::height},
    {"show_fps", opt::show_fps},
    {"windowed", opt::windowed},
    {"window_x", opt::window_x},
    {"window_y", opt::window_y},
    {"frameless", opt::frameless},
    {"fullscreen_method", opt::fullscreen_method},
    {"foreground_sleep_ms", opt::foreground_sleep_ms},
    {"sound_volume", opt::sound_volume},
    {"music_volume", opt::music_volume},
    {"sound", opt::sound_volume},
    {"music", opt::music_volume},
    {"mix_buffer_size", opt::mix_buffer_size},
    {"software_blit", opt::software_blit},
    {"software_blitter", opt::software_blit},
    {"home", opt::home},
    {"desktop", opt::desktop},
    {"pixel_perfect", opt::pixel_perfect},
    {"draw_rect", opt::draw_rect},
    {"timeout", opt::timeout},
    {"headless", opt::headless},
    {"perf_timing", opt::perf_timing},
    {"framebuffer", opt::framebuffer},
};
constexpr option_name options_after_x[] = {
    {"background_sleep_ms", opt::background_sleep_ms},
    {"emulate_textinput", opt::emulate_textinput},
    {"deferred_dealloc", opt::deferred_dealloc},
    {"ext_display", opt::ext_display},
    {"preblit_scale", opt::preblit_scale},
    {"display", opt::display},
    {"log_system_info", opt::log_system_info},
};

// A path option longer than its field is ignored: a cut path would name another folder.
void set_path(char* field, const char* value) {
  if (std::strlen(value) < size_t(VELL_PATH_MAX)) std::strcpy(field, value);
}

void apply_option(opt code, const char* value) {
  vell_config& c = vconfig;
  switch (code) {
    case opt::width: c.window_size[0] = value_or_zero(value); break;
    case opt::height: c.window_size[1] = value_or_zero(value); break;
    case opt::show_fps: c.show_fps = value_or_zero(value); break;
    case opt::windowed: c.windowed = value_or_zero(value); break;
    case opt::window_x: c.window_position[0] = value_or_zero(value); break;
    case opt::window_y: c.window_position[1] = value_or_zero(value); break;
    case opt::frameless: c.frameless = value_or_zero(value); break;
    case opt::fullscreen_method: c.fullscreen_method = value_or_zero(value); break;
    case opt::foreground_sleep_ms: c.foreground_sleep_ms = value_or_zero(value); break;
    case opt::sound_volume: vell_config_store_word(c.sound_volume, value_or_zero(value)); break;
    case opt::music_volume: vell_config_store_word(c.music_volume, value_or_zero(value)); break;
    case opt::mix_buffer_size: c.mix_buffer_size = value_or_zero(value); break;
    case opt::software_blit: c.software_blit = value_or_zero(value); break;
    case opt::home: set_path(c.home, value); break;
    case opt::desktop: set_path(c.desktop_path, value); break;
    case opt::pixel_perfect: c.pixel_perfect = value_or_zero(value); break;
    case opt::draw_rect: {
      c.draw_rect[0] = 0;
      c.draw_rect[1] = 0;
      c.draw_rect[2] = 4096;
      c.draw_rect[3] = 4096;
      const char* s = value;
      for (int i = 0; i < 4; i++) {
        if (i > 0) {
          if (*s != ',') break;
          s++;
        }
        s = scan_int(s, &c.draw_rect[i]);
        if (!s) break;
      }
      break;
    }
    case opt::timeout: c.timeout = clamp(value_or_zero(value), 1, 240); break;
    case opt::perf_timing: c.perf_timing = value_or_zero(value); break;
    case opt::background_sleep_ms: c.background_sleep_ms = value_or_zero(value); break;
    case opt::emulate_textinput: c.emulate_textinput = value_or_zero(value); break;
    case opt::deferred_dealloc: c.deferred_dealloc = value_or_zero(value); break;
    case opt::ext_display: c.ext_display = value_or_zero(value); break;
    case opt::preblit_scale: c.preblit_scale = clamp(value_or_zero(value), 0, 8); break;
    case opt::display: c.display = value_or_zero(value); break;
    case opt::log_system_info: c.log_system_info = value_or_zero(value); break;
    case opt::none:
    case opt::headless:
    case opt::framebuffer: break;
  }
}

// ---------------------------------------------------------------------------------------------
// config.txt keys.

enum class key : uint8_t {
  video_mode, window_size, screen_size, windowed, foreground_sleep_ms, background_sleep_ms,
  sound_volume, music_volume, mix_buffer_size, windib, opengl_blit, show_fps, large_window,
  frameless, window_position, sessions, rmb_key, desktop_path, fullscreen_method, blit_method,
  read_controllers_in_background, map_scancodes, use_wget,
};

struct key_name {
  const char* name;
  key code;
};

// The first key that is a prefix of the line takes it.
constexpr key_name config_keys[] = {
    {"video_mode", key::video_mode},
    {"window_size", key::window_size},
    {"screen_size", key::screen_size},
    {"windowed", key::windowed},
    {"foreground_sleep_ms", key::foreground_sleep_ms},
    {"background_sleep_ms", key::background_sleep_ms},
    {"sound_volume", key::sound_volume},
    {"music_volume", key::music_volume},
    {"mix_buffer_size", key::mix_buffer_size},
    {"windib", key::windib},
    {"opengl_blit", key::opengl_blit},
    {"show_fps", key::show_fps},
    {"large_window", key::large_window},
    {"frameless", key::frameless},
    {"window_position", key::window_position},
    {"sessions", key::sessions},
    {"rmb_key", key::rmb_key},
    {"desktop_path", key::desktop_path},
    {"fullscreen_method", key::fullscreen_method},
    {"blit_method", key::blit_method},
    {"read_controllers_in_background", key::read_controllers_in_background},
    {"map_scancodes", key::map_scancodes},
    {"use_wget", key::use_wget},
};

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
  const key_name* k = nullptr;
  for (const key_name& row : config_keys)
    if (starts_with(line, row.name)) {
      k = &row;
      break;
    }
  if (!k) {
    if (load_config_func) {
      char cut[256];
      vell_copy_text(cut, sizeof cut, line);
      load_config_func(cut);
    }
    return;
  }
  size_t key_len = std::strlen(k->name);
  const char* v = line + key_len;
  // sessions, rmb_key and desktop_path read from one character past the key; a line that ends
  // right at the key has nothing there.
  const char* v1 = *v ? v + 1 : v;
  vell_config& c = vconfig;
  auto ints = [](const char* s, std::initializer_list<int32_t*> fields) {
    return scan_ints(s, fields.begin(), int(fields.size()));
  };
  switch (k->code) {
    case key::video_mode:
      ints(v, {&c.window_size[0], &c.window_size[1]});
      c.screen_size[0] = c.window_size[0];
      c.screen_size[1] = c.window_size[1];
      break;
    case key::window_size: ints(v, {&c.window_size[0], &c.window_size[1]}); break;
    case key::screen_size: ints(v, {&c.screen_size[0], &c.screen_size[1]}); break;
    case key::windowed: ints(v, {&c.windowed}); break;
    case key::foreground_sleep_ms: ints(v, {&c.foreground_sleep_ms}); break;
    case key::background_sleep_ms: ints(v, {&c.background_sleep_ms}); break;
    case key::sound_volume: ints(v, {&c.sound_volume}); break;
    case key::music_volume: ints(v, {&c.music_volume}); break;
    case key::mix_buffer_size: ints(v, {&c.mix_buffer_size}); break;
    case key::windib: ints(v, {&c.windib}); break;
    case key::opengl_blit: ints(v, {&c.opengl_blit}); break;
    case key::show_fps: ints(v, {&c.show_fps}); break;
    case key::large_window: ints(v, {&c.large_window}); break;
    case key::frameless: ints(v, {&c.frameless}); break;
    case key::window_position:
      ints(v, {&c.window_position[0], &c.window_position[1]});
      vell_debugf("new window position: %d, %d\n", c.window_position[0], c.window_position[1]);
      break;
    case key::sessions: ints(v1, {&c.sessions}); break;
    case key::rmb_key: ints(v1, {&c.rmb_key}); break;
    case key::desktop_path: vell_fix_path_string(v1, c.desktop_path); break;
    case key::fullscreen_method: ints(v, {&c.fullscreen_method}); break;
    case key::blit_method:
      if (ints(v, {&c.blit_method}) == 1) {
        if (c.blit_method == 1) c.software_blit = 1;
        if (c.blit_method == 2) c.software_blit = 0;
      }
      break;
    case key::read_controllers_in_background: ints(v, {&c.read_controllers_in_background}); break;
    case key::map_scancodes: read_map_scancodes(v); break;
    case key::use_wget: ints(v, {&c.use_wget}); break;
  }
}

void config_path_of_appdata(char* out) { vell_prefix_with_appdata_path("config.txt", out); }

// The longest map_scancodes line the writer makes; the reader takes 254 characters a line, so
// every pair reads back, however many there are.
constexpr int kMapLineLimit = 250;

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
  opt pending = opt::none;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!a) continue;
    if (a[0] == '&' || a[0] == '|' || a[0] == '>') break;
    if (a[0] == '-') {
      const char* name = a + 1;
      opt code = opt::none;
      for (const option_name& row : options_before_x)
        if (starts_with(name, row.name)) code = row.code;
      if (a[1] == 'x') {
        vconfig.headless = 1;
        pending = opt::none;
        continue;
      }
      for (const option_name& row : options_after_x)
        if (starts_with(name, row.name)) code = row.code;
      if (code == opt::headless) {
        vconfig.headless = 1;
        pending = opt::none;
      } else if (code == opt::framebuffer) {
        vconfig.framebuffer = 1;
        pending = opt::none;
      } else if (code != opt::none) {
        pending = code;
      }
      continue;
    }
    if (pending == opt::none) continue;
    apply_option(pending, a);
    pending = opt::none;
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
  vell_config& c = vconfig;
  vell_config_store_word(c.sound_volume, clamp(c.sound_volume, 0, 256));
  vell_config_store_word(c.music_volume, clamp(c.music_volume, 0, 256));
  c.foreground_sleep_ms = clamp(c.foreground_sleep_ms, 0, 200);
  c.background_sleep_ms = clamp(c.background_sleep_ms, 0, 200);
  if (c.mix_buffer_size < 512 || c.mix_buffer_size > 8192) c.mix_buffer_size = 1024;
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
  const vell_config& L = vconfig;
  const vell_config& S = vconfig0;
  const char* title = vell_state.app_title;
  std::fputs("// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n", out);
  std::fprintf(out, "// Configuration for %s\n// \n", title);
  std::fputs("// config.txt is read on startup and saved on exit.\n", out);
  std::fputs("// To generate the default config.txt, delete this file.\n// \n", out);
  std::fputs("// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n", out);
  std::fputs("\n\n// :: Video Settings\n\n", out);
  std::fprintf(out, "window_size %d %d // window width, height\n", S.window_size[0], S.window_size[1]);
  std::fprintf(out, "screen_size %d %d // screen width, height (stretched to window) \n", S.screen_size[0],
               S.screen_size[1]);
  std::fprintf(out, "show_fps %d // Draw frames per second in the corner\n", S.show_fps);
  std::fputs("\n\n// :: Window Settings\n\n", out);
  std::fprintf(out, "windowed %d // 1 to start up in windowed mode\n", L.windowed);
  std::fprintf(out,
               "window_position %d %d // x and y position of window (-1, -1 to let the window manager decide)\n",
               L.window_position[0], L.window_position[1]);
  std::fprintf(out, "frameless %d // 1 to use a window with no frame\n", S.frameless);
  std::fprintf(out,
               "fullscreen_method %d // 0 maximized window (linux)  1 borderless desktop-sized window  2 hardware "
               "fullscreen (warning: erratic behaviour under some drivers)\n",
               L.fullscreen_method);
  std::fprintf(out,
               "blit_method %d  // 0 auto  1 software (slower but sometimes more reliable)  2 hardware (can do "
               "filtered scaling) \n\n",
               S.blit_method);
  std::fputs("\n\n// :: System Settings\n\n", out);
  std::fprintf(out,
               "foreground_sleep_ms %d // number of milliseconds to sleep each frame. Try 10 to conserve battery "
               "power\n\n",
               S.foreground_sleep_ms);
  std::fprintf(out,
               "background_sleep_ms %d // number of milliseconds to sleep each frame when running in the "
               "background\n\n",
               S.background_sleep_ms);
  std::fprintf(out, "sessions %d // number of times program has been run\n\n", L.sessions);
  std::fputs("// (scancode) hold this key down and left-click to simulate right-click\n", out);
  std::fprintf(out, "rmb_key %d // 0 for none  226 for LALT\n\n", S.rmb_key);
  std::fputs("// Desktop for saving screenshots etc. Defaults to $HOME/Desktop\n", out);
  std::fprintf(out, "desktop_path %s\n\n", S.desktop_path);
  std::fputs("// 1 to allow controller input even when application is in background\n", out);
  std::fprintf(out, "read_controllers_in_background %d\n\n", L.read_controllers_in_background);
  std::fputs("\n\n// :: Audio Settings (use \"volume\" for MIRL-6)\n\n", out);
  std::fprintf(out, "sound_volume %d // 0..256\n", L.sound_volume);
  std::fprintf(out, "music_volume %d // 0..256\n", L.music_volume);
  std::fputs("\n\n// :: usually 1024. Try 2048 if you get choppy sound\n\n", out);
  std::fprintf(out, "mix_buffer_size %d\n", L.mix_buffer_size);
  std::fputs("\n\n// :: map scancodes. Format: 44=47,80=89,..  (scancode a, scancode b -- when press a, generates b)\n",
             out);
  std::fputs("// run the program with -scancodes to determine which scancodes to use\n", out);
  // A long map goes on several map_scancodes lines, which the reader adds up.
  std::fputs("map_scancodes ", out);
  int column = int(std::strlen("map_scancodes "));
  for (int32_t a = 0; a < 512; a++) {
    int32_t b = L.map_scancodes[a];
    if (b < 1 || b > 511) continue;
    char pair[32];
    int n = std::snprintf(pair, sizeof pair, "%d=%d,", a, b);
    if (column + n > kMapLineLimit) {
      std::fputs("\nmap_scancodes ", out);
      column = int(std::strlen("map_scancodes "));
    }
    std::fputs(pair, out);
    column += n;
  }
  std::fputs("\n", out);
  std::fprintf(out,
               "\n\nuse_wget %d // (Linux) 1 to use wget for downloads instead of libcurl (must be installed)\n\n",
               S.use_wget);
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
