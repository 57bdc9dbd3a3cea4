// Cart, file and system functions: load, save, run, and the console's shell words, which a running
// cart may call only in a headless run; browse, login, scoresub, export, import and
// set_draw_slice are stubs.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/carts/cdata.h"
#include "console/carts/loader.h"
#include "console/api/api_args.h"
#include "console/runtime/tokenizer.h"
#include "console/machine/buttons.h"
#include "console/machine/runner_state.h"
#include "console/api/api_paths.h"
#include "console/api/natives.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/carts/cstore.h"
#include "console/carts/saver.h"
#include "console/machine/state.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "console/machine/notice.h"
#include "console/print/console_out.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/run_chain.h"
#include "console/runtime/slice.h"
#include "lua/lhost.h"
#include "console/api/hooks.h"

namespace {

bool headless() { return runner.headless != 0; }
// Shell words act only at the console or in a headless run.
bool shell_refused() { return mirl6_cart_running() && !headless(); }

// The string (or number text) of argument i, when it has at most max characters and no NUL.
bool name_arg(lua_State* L, int i, size_t max, std::string& out, bool numbers = true) {
  // When numbers is false, number arguments are refused, so load, save, run, ls and help take only
  // real strings.
  const int t = lua_type(L, i);
  if (t != LUA_TSTRING && !(numbers && t == LUA_TNUMBER)) return false;
  // A copy is converted, so a number argument at i is not turned into a string in place.
  lua_pushvalue(L, i);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  out.assign(s, len);
  lua_pop(L, 1);
  // Embedded NULs are refused because callers use the name as a C string. out still holds the text
  // when this returns false.
  return len <= max && out.find('\0') == std::string::npos;
}

// current_dir is empty at the root and otherwise ends in a slash (see qv_cd), so the result is a
// folder path.
std::string console_folder() { return std::string(pstate.root_path) + pstate.current_dir; }

bool is_clip_name(const std::string& s) {
  return s == "@clip" || s == "@clip.qv" || s == "@clip.png" || s == "@clip.qv.png";
}

void copy_text(char* dst, size_t size, const std::string& s) { std::snprintf(dst, size, "%s", s.c_str()); }

// 0 loaded, 1 failed.
int qv_load_0(const std::string& name, const std::string& label) {
  pstate.download_load_result = 0;
  const std::string previous = pstate.working_file;
  const bool running = mirl6_cart_running() != 0;
  bool silent = false;
  bool loaded = false;
  // Names starting with '#' and clipboard names fail without the "could not load" line. Names
  // starting "__" and "@dropped" fall through to the printed failure.
  if (name[0] == '#' || is_clip_name(name)) {
    silent = true;
  } else if (name.compare(0, 2, "__") == 0 || name == "@dropped") {
    // fails below (no dropped cart waits in the player)
  } else {
    char checked[API_PATH_MAX];
    // Mounted carts only, and by a plain relative name: the one name check.
    if (api_check_name_in("/", name.c_str(), checked) != 0 || !get_embedded_cart_hash_for_filename(name.c_str(), 1)) {
      silent = true;
    } else if (load_working_cart(name.c_str()) == 0) {
      loaded = true;
      if (!running) {
        const std::string line = "loaded " + name;
        mirl_print(line.c_str());
      }
    }
  }
  if (loaded) {
    // Only labels of two or more characters record the previous working file in the run chain.
    if (label.size() >= 2) add_run_chain_item(previous.c_str(), label.c_str(), 0);
    reset_runtime_state();
    mirl6_reload(&pstate, pstate.live_cart, 0, 0, 0x4300);
    spend_cpu(0x800000);
    // A load from a running cart, outside a headless run, sets pending_request 1. hold_counter 30
    // is added only when the working file actually changed.
    if (!headless() && running) {
      runner.pending_request = 1;
      if (previous != pstate.working_file) runner.hold_counter = 30;
    }
    return 0;
  }
  // From a running cart, or for a silent name, the failure shows only in the return value.
  if (running || silent) return 1;
  mirl_print("could not load");
  return 1;
}

// Holds the target path after the overwrite question. A later save of the same existing path
// writes, and any save that gets past the question clears it.
std::string overwrite_asked_for;  // the one name save's overwrite question was asked about

// Example: "my game" and "a/b.qv" pass the loop, while "x:y", "a[1]" and "!x" fail, as does any
// name starting with '-'.
bool legal_save_name(const std::string& s) {
  if (s.empty() || s[0] == '-') return false;
  for (unsigned char c : s) {
    if (c < '-' && c != ' ') return false;
    if ((c >= 0x3a && c <= 0x3f) || (c >= 0x5b && c <= 0x5e) || c == 0x60 || c > 'z') return false;
  }
  return vell_is_legal_filename(s.c_str()) != 0;
}

void print_lines(std::initializer_list<std::pair<const char*, int32_t>> lines) {
  for (const auto& [text, colour] : lines) mirl_print_col(text, colour);
}

}  // namespace

int qv_load(lua_State* L) {
  // While reset_glitch is positive (qv_run sets it), load does nothing and returns no value.
  if (pstate.reset_glitch > 0) return 0;
  // save_cdata runs before any argument check, even when the call then does nothing.
  save_cdata();
  const int n = api_nargs(L);
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  std::string label;
  // A label that is not a string or is longer than 16 characters is dropped. A one-argument load
  // at the console clears the run chain.
  if (n >= 2) {
    if (!name_arg(L, 2, 16, label, false)) label.clear();
  } else if (!mirl6_cart_running()) {
    reset_run_chain();
  }
  std::string param;
  // A third argument of up to 1024 characters becomes the pending parameter string; otherwise the
  // pending string is emptied.
  if (n >= 3 && name_arg(L, 3, 1024, param, false))
    copy_text(runner.pending_parameter_string, sizeof runner.pending_parameter_string, param);
  else
    runner.pending_parameter_string[0] = 0;
  std::string name;
  // An empty name, or one over 512 characters, returns no value rather than false.
  if (!name_arg(L, 1, 512, name, false) || name.empty()) return 0;
  lua_pushboolean(L, qv_load_0(name, label) == 0);
  return 1;
}

int qv_save(lua_State* L) {
  // A headless run first copies bytes 0 to 0x42ff of the live cart into the loaded cart, so the
  // saved cart carries the current memory.
  if (headless()) {
    for (int32_t a = 0; a < 0x4300; a++)
      mirl6_poke(nullptr, loaded_cart(), a, mirl6_peek(&pstate, pstate.live_cart, a));
  } else if (mirl6_cart_running()) {
    mirl_print("can not save while running");
    return 0;
  }
  std::string name;
  // Trace: a non-string or an empty string quick-saves. A string holding a NUL fails name_arg with
  // name non-empty and prints "* save failed *". Length never fails here because max is SIZE_MAX;
  // the 512 limit is checked next.
  if (lua_type(L, 1) != LUA_TSTRING || !name_arg(L, 1, SIZE_MAX, name, false) || name.empty()) {
    if (lua_type(L, 1) == LUA_TSTRING && !name.empty()) {
      mirl_print("* save failed *");
      return 0;
    }
    do_quick_save(1);
    return 0;
  }
  if (name.size() > 512) {
    mirl_print("filename too long");
    return 0;
  }
  if (name == "@url") {
    mirl_print("could not save");
    return 0;
  }
  // Clipboard names merge the code tabs first, and the save still goes ahead after the blank-label
  // warning.
  if (is_clip_name(name)) {
    merge_code_from_tabs();
    if (!loaded_cart() || !loaded_cart()->label) {
      mirl_print_col("warning: label is blank", 9);
      mirl_print_col("run cart and ctrl-7 to capture", 10);
    }
    mirl_print(api_hook.save_cart_to_clipboard(loaded_cart()) == 0 ? "saved to clipboard" : "failed to save to clipboard");
    return 0;
  }
  char path[API_PATH_MAX];
  // Leading slashes are skipped for the check, and a name made only of slashes fails. A name
  // starting with '/' is checked under the root path, anything else under the current console
  // folder.
  const size_t start = name.find_first_not_of('/');
  const std::string folder = name[0] == '/' ? std::string(pstate.root_path) : console_folder();
  if (!legal_save_name(name) || start == std::string::npos ||
      api_check_name_in(folder.empty() ? "./" : folder.c_str(), name.c_str() + start, path) != 0) {
    mirl_print_col("* save failed *", 9);
    mirl_print_col("illegal filename:", 14);
    mirl_print(name.c_str());
    return 0;
  }
  // The short-form extension by the loaders' own rule: the name asked about is the one written.
  char with_qv[1024];
  inject_qv_extention(path, with_qv);
  // An empty result from inject_qv_extention is treated as a path that is too long.
  if (!with_qv[0]) {
    mirl_print("filename too long");
    return 0;
  }
  const std::string target = with_qv;
  struct stat st;
  // Headless runs overwrite without asking. Otherwise a save onto an existing file prints the
  // question and returns, and a second save to the same target writes.
  if (!headless() && stat(target.c_str(), &st) == 0) {
    if (overwrite_asked_for != target) {
      overwrite_asked_for = target;
      mirl_print("file already exists");
      mirl_print_col("overwrite? [y/n]", 14);
      return 0;
    }
  }
  overwrite_asked_for.clear();
  if (save_working_cart(target.c_str()) == 0) {
    const std::string line = "saved " + name;
    mirl_print(line.c_str());
  } else {
    mirl_print("could not save");
  }
  return 0;
}

int qv_run(lua_State* L) {
  if (pstate.reset_glitch > 0) return 0;
  save_cdata();
  std::string param;
  // A string argument of up to 1024 characters becomes the pending parameter. Without one, the
  // console clears both parameter strings, while a running cart keeps them.
  if (lua_type(L, 1) == LUA_TSTRING && name_arg(L, 1, 1024, param, false)) {
    copy_text(runner.pending_parameter_string, sizeof runner.pending_parameter_string, param);
  } else if (!mirl6_cart_running()) {
    runner.pending_parameter_string[0] = 0;
    runner.parameter_string[0] = 0;
  }
  // A positive reset_glitch makes qv_load and qv_run return at once.
  pstate.reset_glitch = 3;
  lua_cpu_superyield();
  return 0;
}

int qv_reboot(lua_State*) {
  if (shell_refused()) return 0;
  // Request 3 here, against the 1 that qv_load_0 sets.
  runner.pending_request = 3;
  lua_cpu_superyield();
  return 0;
}

int qv_shutdown(lua_State*) {
  if (shell_refused()) return 0;
  vell_quit = 1;
  lua_cpu_superyield();
  return 0;
}

int qv_info(lua_State*) {
  if (shell_refused()) return 0;
  if (pstate.working_file[0]) {
    const std::string line = std::string("file: ") + pstate.working_file;
    mirl_print_col(line.c_str(), 14);
  }
  const cart_record* cart = loaded_cart();
  if (!cart || !cart->code) return 0;
  // The limits are 8192 tokens and 65535 characters, and each line turns colour 9 once its count
  // exceeds its limit.
  const int32_t tokens = count_tokens(cart->code), chars = int32_t(std::strlen(cart->code));
  char line[64];
  std::snprintf(line, sizeof line, "tokens:     %5d /  %d", tokens, 8192);
  mirl_print_col(line, tokens <= 8192 ? 6 : 9);
  std::snprintf(line, sizeof line, "chars:      %5d / %d", chars, 65535);
  mirl_print_col(line, chars < 65536 ? 6 : 9);
  return 0;
}

int qv_ls(lua_State* L) {
  // Unlike the shell words, ls refuses any running cart, headless or not.
  if (mirl6_cart_running()) return 0;
  std::string pattern;
  if (lua_type(L, 1) == LUA_TSTRING) {
    if (!name_arg(L, 1, 512, pattern, false)) return 0;
    char checked[API_PATH_MAX];
    // The pattern is checked as a name inside the root path ("./" when no root is set), then
    // handed to the hook unchanged.
    if (api_check_name_in(pstate.root_path[0] ? pstate.root_path : "./", pattern.c_str(), checked) != 0) return 0;
    api_hook.list_files(pattern.c_str());
    return 0;
  }
  api_hook.list_files(nullptr);
  return 0;
}

int qv_cd(lua_State* L) {
  if (shell_refused()) return 0;
  char root[PATH_MAX];
  std::string name;
  // A missing or unusable argument, or a root that cannot be resolved, only prints the current
  // directory. Numbers are accepted as names here.
  if (!name_arg(L, 1, 512, name) || !realpath(pstate.root_path[0] ? pstate.root_path : ".", root)) {
    const std::string line = std::string("directory: /") + pstate.current_dir;
    mirl_print_col(line.c_str(), 12);
    return 0;
  }
  // A leading '/' resolves from the root; anything else resolves from the current directory, which
  // is empty or ends in a slash.
  std::string target = name[0] == '/' ? std::string(root) + "/" + name.substr(1)
                                      : std::string(root) + "/" + pstate.current_dir + "/" + name;
  char real[PATH_MAX];
  // Backslashes are refused. realpath resolves "..", links and existence, so "cd .." at the root
  // resolves above it and then fails the prefix test.
  if (std::strchr(name.c_str(), '\\') || !realpath(target.c_str(), real)) {
    mirl_print_col("directory not found", 7);
    return 0;
  }
  // A canonical prefix at a folder boundary: /root-other is not inside /root.
  const std::string real_s = real, root_s = root;
  // Example: with root /r, real /r/games and /r pass, while /r2 and / fail.
  if (!(real_s == root_s || real_s.compare(0, root_s.size() + 1, root_s + "/") == 0)) {
    mirl_print_col("cd: failed", 7);
    return 0;
  }
  struct stat st;
  if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    mirl_print_col("directory not found", 7);
    return 0;
  }
  // The stored folder is the part after the root plus a slash: /r/games gives "games/", and the
  // root itself gives an empty string.
  std::string folder = real_s.size() > root_s.size() ? real_s.substr(root_s.size() + 1) + "/" : std::string();
  if (folder.size() > 1023) folder.resize(1023);
  copy_text(pstate.current_dir, sizeof pstate.current_dir, folder);
  const std::string line = "/" + folder;
  mirl_print_col(line.c_str(), 12);
  return 0;
}

int qv_mkdir(lua_State* L) {
  if (shell_refused()) return 0;
  if (api_nargs(L) == 0) {
    mirl_print("mkdir [name]");
    return 0;
  }
  std::string name;
  if (!name_arg(L, 1, 512, name)) return 0;
  char path[API_PATH_MAX];
  const std::string folder = console_folder();
  // The name must be a legal file name and lie inside the current console folder ("./" when that
  // is empty).
  if (!vell_is_legal_filename(name.c_str()) ||
      api_check_name_in(folder.empty() ? "./" : folder.c_str(), name.c_str(), path) != 0) {
    mirl_print("mkdir failed: illegal path name");
    return 0;
  }
  vell_mkdir(path);
  return 0;
}

int qv_folder(lua_State* L) {
  if (shell_refused()) return 0;
  std::string location;
  // No argument, or nil, opens the current console folder. Otherwise a name of up to 127
  // characters picks one of four locations.
  if (api_nargs(L) >= 1 && lua_type(L, 1) != LUA_TNIL) {
    if (!name_arg(L, 1, 127, location)) return 0;
  }
  char path[1024];
  if (location.empty()) {
    vell_launch_html(console_folder().c_str());
    return 0;
  }
  if (location == "backups") vell_prefix_with_appdata_path("backup/", path);
  else if (location == "config") vell_prefix_with_appdata_path("", path);
  else if (location == "bbs") vell_prefix_with_appdata_path("bbs/", path);
  else if (location == "desktop") vell_prefix_with_desktop_path("", path);
  else {
    mirl_print_col("useage: folder [location]", 14);
    mirl_print("locations:");
    mirl_print("backups config bbs desktop");
    return 0;
  }
  const size_t len = std::strlen(path);
  // A trailing slash is dropped unless the path is a single character, so "/" stays whole.
  if (len > 1 && path[len - 1] == '/') path[len - 1] = 0;
  vell_launch_html(path);
  return 0;
}

int qv_backup(lua_State*) {
  if (shell_refused()) return 0;
  // A backup that could not be written must not read as one that was.
  const bool saved = save_backup(pstate.working_file, 0) == 0;
  const std::string line = std::string(saved ? "backed up " : "could not back up ") + pstate.working_file;
  mirl_print(line.c_str());
  return 0;
}

int qv_install_demos(lua_State*) {
  if (shell_refused()) return 0;
  api_hook.install_demo_carts();
  return 0;
}

int qv_install_games(lua_State*) {
  if (shell_refused()) return 0;
  mirl_print_col("installing games to /games/", 14);
  api_hook.install_preloaded_bbs_carts();
  return 0;
}

int qv_keyconfig(lua_State*) {
  if (shell_refused()) return 0;
  api_hook.keyconfig_init();
  block_buttons();
  return 0;
}

int qv_browse(lua_State*) {
  if (shell_refused()) return 0;
  mirl_print("browse is not available");
  mirl_print("in this version.");
  return 0;
}

int qv_help(lua_State* L) {
  if (shell_refused()) return 0;
  if (api_nargs(L) >= 1) {
    std::string topic;
    // Only string topics of up to 32 characters reach the hook; anything else prints the usage
    // hint.
    if (lua_type(L, 1) == LUA_TSTRING && name_arg(L, 1, 32, topic, false)) {
      api_hook.print_help_topic(topic.c_str());
    } else {
      mirl_print_col("try: help <topic> instead. e.g.", 13);
      mirl_print("help gfx");
    }
    return 0;
  }
  print_lines({{"", 6},
               {"commands", 12},
               {"", 6},
               {"load <filename>  save <filename>", 6},
               {"run (or ctrl-r)  resume", 6},
               {"shutdown         reboot", 6},
               {"install_demos    ls", 6},
               {"cd <dirname>     mkdir <dirname>", 6},
               {"cd ..      to go up a directory", 6},
               {"keyconfig  to choose buttons", 6},
               {"browse     to explore cartridges", 14},
               {"", 6},
               {"help <topic>", 6},
               {"gfx data audio system math lua", 12},
               {"", 6},
               {"press esc to toggle editor view", 6},
               {"alt+enter to toggle fullscreen", 6},
               {"alt+f4 or ctrl-q to fastquit", 6},
               {"ctrl-m/-/+ to adjust volume ", 6},
               {"", 6}});
  return 0;
}

int qv_login(lua_State* L) {
  mirl_print("login unavailable");
  lua_pushnil(L);
  return 1;
}

int qv_scoresub(lua_State* L) {
  // shown is static, so the notice appears once per process, while every call still returns nil
  // and 0.
  static bool shown = false;
  if (!shown) {
    show_message("high scores not implemented yet!", 2000);
    shown = true;
  }
  lua_pushnil(L);
  lua_pushnumber(L, 0);
  return 2;
}

// These three accept anything and return no results.
int qv_export(lua_State*) { return 0; }
int qv_import(lua_State*) { return 0; }
int qv_set_draw_slice(lua_State*) { return 0; }
