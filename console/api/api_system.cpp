// Host commands (extcmd) and host output (printh): captures, folders, the pause menu, the glitch
// reset, breadcrumbs, the window title and capture name; text to stdout, the clipboard or log files.
#include "vell/text/glyphs.h"
#include "console/carts/cstore.h"
#include "console/machine/app_state.h"
#include "console/api/api_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/api/api_args.h"
#include "console/api/api_paths.h"
#include "console/api/natives.h"
#include "console/machine/cart.h"
#include "vell/core/mem.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "console/machine/notice.h"
#include "console/runtime/run_chain.h"
#include "console/api/hooks.h"
#include "vell/sound/playback.h"
#include "vell/lifetime/lifetime.h"

namespace {

// Bytes allowed across all printh file writes between resets. A write that would pass the limit is
// refused whole, and nothing is counted for it.
constexpr int32_t LOG_TOTAL_MAX = 0x9fffff;
// Distinct log files allowed between resets. Repeat writes to a listed file are not counted again.
constexpr size_t LOG_FILES_MAX = 64;
constexpr const char* acceptable_log_file_extensions[] = {".qvl", ".txt", ".obj", ".mtl", ".svg",
                                                          ".pov", ".sfd", ".csv", ".ppm"};

// Each entry is "|" followed by the full checked path, compared whole to spot repeats.
std::vector<std::string> printh_log_list;
int32_t printh_total = 0;
// Counts extcmd("folder") calls since the last reset. Only the first ten open the folder.
int32_t folder_open_count = 0;
// Together with quick_reset_done, this spaces glitch resets at least 500 ms apart.
// reset_printh_rate_limits leaves both alone.
uint32_t last_quick_reset_ms = 0;
bool quick_reset_done = false;

// The text of printh's and extcmd's argument i: strings and numbers as written, booleans, else
// the type name in brackets.
std::string text_of(lua_State* L, int i) {
  switch (lua_type(L, i)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      size_t len = 0;
      // The value is copied first because lua_tolstring turns a number into a string in place.
      // Converting the copy leaves the caller's argument a number.
      lua_pushvalue(L, i);
      const char* s = lua_tolstring(L, -1, &len);
      std::string t(s, len);
      lua_pop(L, 1);
      return t;
    }
    case LUA_TBOOLEAN: return lua_toboolean(L, i) ? "true" : "false";
    default: return std::string("[") + lua_typename(L, lua_type(L, i)) + "]";
  }
}

bool log_name_chars_ok(const std::string& name) {
  // Any ".." is refused outright. Otherwise only lowercase letters, digits, space, dot, slash and
  // underscore pass, so "Log.txt" fails on its capital.
  if (name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '/' || c == '_';
  });
}

bool has_log_extension(const std::string& name) {
  for (const char* ext : acceptable_log_file_extensions) {
    const size_t n = std::strlen(ext);
    // A case-sensitive suffix match: "a.TXT" matches none and gets ".qvl" added.
    if (name.size() >= n && name.compare(name.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// The converted text of printh (console glyphs to UTF-8), cut at a NUL as the conversion reads it.
std::string converted(const std::string& text) {
  char* out = convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 1);
  std::string s = out ? out : "";
  // The buffer from the conversion is released here. A null result gives "".
  vell_free(out);
  return s;
}

int printh_to_file(lua_State* L, const std::string& text, const std::string& file, bool overwrite, bool desktop) {
  // "@clip" goes to the host clipboard, not a file, and is not counted against the log limits. The
  // converted text is also kept in pstate.clipboard_text, replacing the previous copy.
  if (file == "@clip") {
    const std::string utf8 = converted(text);
    vell_set_clipboard_text(utf8.c_str());
    vell_free(pstate.clipboard_text);
    // One extra byte for the terminator, which is copied along with the text.
    pstate.clipboard_text = static_cast<char*>(vell_malloc(int32_t(utf8.size()) + 1));
    if (pstate.clipboard_text) std::memcpy(pstate.clipboard_text, utf8.c_str(), utf8.size() + 1);
    return 0;
  }
  // A length check on root, current folder and name together, made before the name is resolved,
  // followed by the character rules.
  if (std::strlen(pstate.root_path) + std::strlen(pstate.current_dir) + file.size() + 4 > 1022 ||
      !log_name_chars_ok(file)) {
    api_runtime_error(L, "printh: bad log file name");
    return 0;
  }
  std::string name = file;
  if (!has_log_extension(name)) name += ".qvl";
  // Leading slashes name the root itself, as they did when the name was appended to the folder.
  const size_t start = name.find_first_not_of('/');
  char path[API_PATH_MAX];
  if (start == std::string::npos ||
      api_check_name(desktop ? API_ROOT_DESKTOP : API_ROOT_OUTPUT, name.c_str() + start, path) != 0) {
    api_runtime_error(L, "printh: bad log file name");
    return 0;
  }
  // Summed in 64 bits so a long text cannot wrap the total.
  if (int64_t(printh_total) + int64_t(text.size()) > LOG_TOTAL_MAX) {
    api_runtime_error(L, "printh: too much log data (10mb max)");
    return 0;
  }
  // Bytes are counted and the file listed before it is opened, so a failed open still uses up its
  // share.
  printh_total += int32_t(text.size());
  const std::string entry = std::string("|") + path;
  if (std::find(printh_log_list.begin(), printh_log_list.end(), entry) == printh_log_list.end()) {
    // The file limit applies only to a name not yet listed.
    if (printh_log_list.size() >= LOG_FILES_MAX) {
      api_runtime_error(L, "too many printh files");
      return 0;
    }
    printh_log_list.push_back(entry);
  }
  // Close-on-exec: a child the player starts must not inherit the log.
  FILE* f = std::fopen(path, overwrite ? "we" : "ae");
  if (!f) {
    show_message("printh: could not write file", 1500);
    return 0;
  }
  // Text holding a NUL is written only up to it, because the conversion stops there, and gets no
  // newline. Other text ends with a newline.
  const bool nul_inside = std::memchr(text.data(), 0, text.size()) != nullptr;
  const std::string utf8 = converted(text);
  std::fwrite(utf8.data(), 1, utf8.size(), f);
  if (!nul_inside) std::fputc('\n', f);
  std::fclose(f);
  return 0;
}

// A capture name: at most 63 characters, cut at the first '.', without characters that would make
// it a format or a path.
void set_capture_name(const std::string& text) {
  std::string name;
  for (char c : text) {
    if (c == '.') break;
    if (c == '%' || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) continue;
    if (name.size() >= 63) break;
    name += c;
  }
  // snprintf also bounds the copy by the field's size.
  std::snprintf(pstate.capture_file_name, sizeof pstate.capture_file_name, "%s", name.c_str());
}

// Builds messages such as "saved 8 second gif" and shows them for 1500 ms.
void message_with_seconds(const char* before, int32_t seconds, const char* after) {
  const std::string text = before + std::to_string(seconds) + after;
  show_message(text.c_str(), 1500);
}

}  // namespace

// Clears the per-period limits only. Quick-reset timing is not touched.
void reset_printh_rate_limits() {
  printh_log_list.clear();
  printh_total = 0;
  folder_open_count = 0;
}
int32_t printh_log_file_count() { return int32_t(printh_log_list.size()); }
int32_t printh_log_total() { return printh_total; }

int qv_printh(lua_State* L) {
  const int n = api_nargs(L);
  // Called with no argument, nothing is printed.
  if (n == 0) return 0;
  const std::string text = text_of(L, 1);
  // A nil file is no file: the prelude's printh passes its missing arguments on as nils.
  if (n < 2 || lua_isnil(L, 2)) {
    const std::string utf8 = converted(text);
    // Converted text goes to stdout with a newline and is flushed, so it appears at once even when
    // stdout is a pipe.
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
  }
  const int t = lua_type(L, 2);
  // Any other file argument type, such as a table, is ignored without an error.
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return 0;
  const std::string file = text_of(L, 2);
  // Names over 127 bytes or with an embedded NUL are dropped silently, unlike bad names inside
  // printh_to_file, which raise an error.
  if (file.size() > 127 || std::memchr(file.data(), 0, file.size())) return 0;
  // A truthy argument 3 overwrites the file instead of appending. A truthy argument 4 resolves the
  // name against the desktop root instead of the output root.
  return printh_to_file(L, text, file, lua_toboolean(L, 3) != 0, lua_toboolean(L, 4) != 0);
}

int qv_extcmd(lua_State* L) {
  const int t = lua_type(L, 1);
  // Only a string or number command runs, and a command over 128 bytes does nothing.
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return 0;
  const std::string cmd = text_of(L, 1);
  if (cmd.size() > 128) return 0;
  // a and b are read from arguments 2 and 3 for every command. screen and video use them as scale
  // and folder choice; pause tests a.
  const int32_t a = api_int(L, 2), b = api_int(L, 3);
  const int t2 = lua_type(L, 2);
  // Argument 2 counts as text only if it is a string or number of at most 128 bytes.
  const bool has_text = (t2 == LUA_TSTRING || t2 == LUA_TNUMBER) && text_of(L, 2).size() <= 128;
  const std::string arg = has_text ? text_of(L, 2) : std::string();
  if (cmd == "label") {
    // The label is taken from the screen composed from display 0.
    api_hook.set_cart_label(loaded_cart(), api_hook.blit_back_page_to_screen());
    show_message("saved label", 1500);
  } else if (cmd == "screen") {
    // A nonzero result from the hook is a failure. b == 0 means the image went to the desktop.
    if (api_hook.save_png_screenshot(api_hook.blit_back_page_to_screen(), a, b) != 0)
      show_message("** could not save screenshot", 1500);
    else
      show_message(b == 0 ? "saved screenshot to desktop" : "saved image", 1500);
  } else if (cmd == "rec") {
    api_hook.reset_video();
  } else if (cmd == "rec_frames") {
    api_hook.reset_video();
    // rec_frames also sets the recording flag. Plain rec only resets the video ring.
    app.video_recording = 1;
  } else if (cmd == "video") {
    app.video_recording = 0;
    api_hook.blit_back_page_to_screen();
    // Recording stops before the save. A result of 9 means the ring held no frames.
    const int r = api_hook.save_gif(a, b);
    if (r == 9)
      show_message("no video recorded (0 frames)", 1500);
    else if (r != 0)
      show_message("** could not save gif", 1500);
    else
      message_with_seconds("saved ", api_hook.get_current_gif_len(), b == 0 ? " second gif to desktop" : " second gif");
  } else if (cmd == "audio_rec") {
    vell_audio_rec();
  } else if (cmd == "audio_end") {
    api_hook.save_stream_wav(a);
  } else if (cmd == "folder") {
    // The count rises on every call. After ten calls the command is ignored until the next reset.
    if (folder_open_count <= 9) {
      char path[1024];
      prefix_with_file_output_path("", path);
      vell_launch_html(path);
    }
    folder_open_count++;
  } else if (cmd == "pause") {
    // Opens the pause menu in state 1, clearing the selection when a is 0.
    api_hook.open_paused_menu(1, a == 0);
  } else if (cmd == "controls") {
    api_hook.open_paused_menu(3, 1);
  } else if (cmd == "reset") {
    const uint32_t now = vell_get_time();
    // Set only when no glitch is pending and 500 ms have passed. Unsigned subtraction keeps the
    // test right across a clock wrap.
    if (pstate.reset_glitch == 0 && (!quick_reset_done || now - last_quick_reset_ms > 500)) {
      pstate.reset_glitch = 1;
      last_quick_reset_ms = now;
      quick_reset_done = true;
    }
  } else if (cmd == "breadcrumb" || cmd == "go_back") {
    // Only when a run chain is active. The superyield then leaves the running script at once.
    if (get_run_chain_filename()) {
      follow_current_breadcrumb();
      lua_cpu_superyield();
    }
  } else if (cmd == "shutdown") {
    vell_quit = 1;
  } else if (cmd == "set_title") {
    // A number argument leaves the title unchanged.
    if (t2 == LUA_TSTRING && has_text) vell_set_window_title(arg.c_str());
  } else if (cmd == "set_filename") {
    // Any non-string argument clears the capture name.
    set_capture_name(t2 == LUA_TSTRING ? text_of(L, 2) : std::string());
  } else {
    // Unknown commands are shown for 2000 ms and otherwise ignored.
    const std::string text = "unknown extcmd:" + cmd;
    show_message(text.c_str(), 2000);
  }
  return 0;
}
