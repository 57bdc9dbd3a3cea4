// The application's section of config.txt: the line reader the library hands every foreign line
// to, and the writer of the section.
#include <cstdio>
#include <cstring>

#include "console/machine/state.h"
#include "console/app/app.h"
#include "console/app/runner.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"

namespace {

enum class key_kind { number, path_root, path_cdata, button_keys, volume, content_filter, accept_future, web_address };

struct config_key {
  const char* key;
  key_kind kind;
  int32_t* field;
};

// Reads " %d" after the key: blanks skipped, a signed decimal; false when none follows.
bool read_number(const char* s, int32_t* out) {
  int v = 0;
  if (std::sscanf(s, " %d", &v) != 1) return false;
  *out = v;
  return true;
}

// An http or https address without blanks or control bytes; anything else leaves it empty.
void read_web_address(const char* s, char* field, size_t size) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = 0;
  while (s[n] && uint8_t(s[n]) > ' ' && uint8_t(s[n]) < 0x7f) n++;
  field[0] = 0;
  const bool web = std::strncmp(s, "http://", 7) == 0 || std::strncmp(s, "https://", 8) == 0;
  if (!web || n >= size) return;
  std::memcpy(field, s, n);
  field[n] = 0;
}

void read_path(const char* s, char* field) {
  while (*s == ' ' || *s == '\t') s++;
  vell_fix_path_string(s, field);
}

}  // namespace

int mirl6_load_config(const char* line) {
  if (!line) return 0;
  int32_t dummy = 0;
  const config_key keys[] = {
      {"root_path", key_kind::path_root, nullptr},
      {"cdata_path", key_kind::path_cdata, nullptr},
      {"joystick_index", key_kind::number, &app.joystick_index},
      {"merge_joysticks", key_kind::number, &app.merge_joysticks},
      {"button_keys", key_kind::button_keys, nullptr},
      {"live_notes", key_kind::number, &app.live_notes},
      {"cursor_snap", key_kind::number, &app.cursor_snap},
      {"gif_len", key_kind::number, &app.gif_len},
      {"volume", key_kind::volume, &app.volume},
      {"gui_theme", key_kind::number, &app.gui_theme},
      {"screenshot_scale", key_kind::number, &app.screenshot_scale},
      {"gif_scale", key_kind::number, &app.gif_scale},
      {"shift_glyphs", key_kind::number, &app.shift_glyphs},
      {"show_backup_messages", key_kind::number, &app.show_backup_messages},
      {"host_framerate_control", key_kind::number, &app.host_framerate_control},
      {"content_filter", key_kind::content_filter, &dummy},
      {"browse_filter", key_kind::number, &app.browse_filter},
      {"boot_to_browse", key_kind::number, &app.boot_to_browse},
      {"tab_width", key_kind::number, &app.tab_width},
      {"draw_tabs", key_kind::number, &app.draw_tabs},
      {"record_activity_log", key_kind::number, &app.record_activity_log},
      {"allow_function_keys", key_kind::number, &app.allow_function_keys},
      {"check_for_cart_updates", key_kind::number, &app.check_for_cart_updates},
      {"enable_gpio", key_kind::number, &app.enable_gpio},
      {"flip_ampersand", key_kind::number, &app.flip_ampersand},
      {"auto_hide_mouse_cursor", key_kind::number, &app.auto_hide_mouse_cursor},
      {"aggressive_backups", key_kind::number, &app.aggressive_backups},
      {"periodic_backups", key_kind::number, &app.periodic_backups},
      {"transform_screen", key_kind::number, &app.transform_screen},
      {"gfx_grid_lines", key_kind::number, &app.gfx_grid_lines},
      {"capture_timestamps", key_kind::number, &app.capture_timestamps},
      {"max_prefetch_threads", key_kind::number, &app.max_prefetch_threads},
      {"accept_future", key_kind::accept_future, &app.accept_future},
      {"bbs_url", key_kind::web_address, nullptr},
      {"bbs_cart_server", key_kind::web_address, nullptr},
  };
  for (const config_key& k : keys) {
    const size_t n = std::strlen(k.key);
    if (std::strncmp(line, k.key, n) != 0) continue;
    const char* v = line + n;
    switch (k.kind) {
      case key_kind::number: read_number(v, k.field); break;
      case key_kind::path_root: read_path(v, pstate.root_path); break;
      case key_kind::path_cdata: read_path(v, pstate.cdata_path); break;
      case key_kind::button_keys: {
        const char* p = v;
        for (int32_t i = 0; i < BUTTON_KEY_COUNT; i++) {
          int value = 0, used = 0;
          if (std::sscanf(p, " %d%n", &value, &used) != 1) break;
          app.button_keys[i] = value;
          p += used;
        }
        break;
      }
      case key_kind::volume:
        read_number(v, k.field);
        if (vconfig.sound_volume) vell_config_store_word(vconfig.sound_volume, app.volume);
        break;
      case key_kind::content_filter: {
        int32_t n2 = 0;
        if (read_number(v, &n2)) app.browse_filter = n2 == 2 ? 1 : 0;
        break;
      }
      case key_kind::web_address:
        if (v[0] && v[0] != ' ' && v[0] != '\t') break;  // a longer key that only begins alike
        if (k.key[4] == 'u')
          read_web_address(v, app.bbs_url, sizeof app.bbs_url);
        else
          read_web_address(v, app.bbs_cart_server, sizeof app.bbs_cart_server);
        break;
      case key_kind::accept_future:
        read_number(v, k.field);
        vconfig.accept_future = app.accept_future;
        break;
    }
  }
  return 0;
}

void mirl6_write_config_section(FILE* out) {
  if (!out) return;
  std::fprintf(out, "version %s\n\n", "0.2.7");
  std::fprintf(out, "// audio volume: 0..256 \n");
  std::fprintf(out, "volume %d\n\n", app.volume);
  std::fprintf(out, "\n// Location of mirl-6's root folder\n");
  std::fprintf(out, "root_path %s\n\n", pstate.root_path);
  std::fprintf(out, "\n// Location of cartridge save data\n");
  std::fprintf(out, "cdata_path %s\n\n", pstate.cdata_path);
  std::fprintf(out, "\n// Specify which player index joystick control begins at (0..7)\n");
  std::fprintf(out, "joystick_index %d\n\n", app.joystick_index);
  std::fprintf(out, "\n// Treat the first n controllers as if they were a single merged controller\n");
  std::fprintf(out, "// e.g. merge_joysticks 2 --> P0 gets controllers 0,1, P1 gets controller 2..\n");
  std::fprintf(out, "merge_joysticks %d\n\n", app.merge_joysticks);
  std::fprintf(out, "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5, menu_button, player2 0..5, "
                    "player3 0..5\n");
  std::fprintf(out, "button_keys ");
  for (int32_t k : app.button_keys) std::fprintf(out, "%d ", k);
  std::fprintf(out, "\n\n");
  std::fprintf(out, "// Play notes as they are plotted in frequency mode\n");
  std::fprintf(out, "live_notes %d\n\n", app.live_notes);
  std::fprintf(out, "// iff 1: when using keyboard cursor, snap to closest pixel / map cel\n");
  std::fprintf(out, "cursor_snap %d\n\n", app.cursor_snap);
  std::fprintf(out, "// 0 default  1 dark blue background in code editor  2 black background in code editor   3 gray "
                    "background in code editor   \n");
  std::fprintf(out, "gui_theme %d\n\n", app.gui_theme);
  std::fprintf(out, "// scale of screenshots and gifs // 2 means 256x256\n");
  std::fprintf(out, "screenshot_scale %d\n", app.screenshot_scale);
  std::fprintf(out, "gif_scale %d\n\n", app.gif_scale);
  std::fprintf(out, "// maximum gif length in seconds (0..120; 0 means no gif recording)\n");
  std::fprintf(out, "gif_len %d\n\n", app.gif_len);
  std::fprintf(out, "// when 1, reset the recording when pressing ctrl-9 (useful for creating a non-overlapping "
                    "sequence)\n");
  std::fprintf(out, "gif_reset_mode %d\n\n", app.gif_reset_mode);
  std::fprintf(out, "// 0 for off. 1 for auto. 2 to allow control of a cart's framerate due to host machine's cpu "
                    "capacity\n");
  std::fprintf(out, "host_framerate_control %d\n\n", app.host_framerate_control);
  std::fprintf(out, "// filter browse cartridges\n");
  std::fprintf(out, "// 0 off   1 on (exclude cartridge tagged as 'mature' by community)\n");
  std::fprintf(out, "browse_filter %d\n\n", app.browse_filter);
  std::fprintf(out, "// 0 off   1 on: always start in browse (same as mirl6 -browse)\n");
  std::fprintf(out, "boot_to_browse %d\n\n", app.boot_to_browse);
  std::fprintf(out, "// tab display width (1 ~ 4 spaces)\n");
  std::fprintf(out, "tab_width %d\n\n", app.tab_width);
  std::fprintf(out, "// 0 off 1 on: draw tab characters as small vertical lines\n");
  std::fprintf(out, "draw_tabs %d\n\n", app.draw_tabs);
  std::fprintf(out, "// 0 off 1 on: record the current cartridge and editor view every 3 seconds (see "
                    "[appdata]/activity.log.txt)\n");
  std::fprintf(out, "record_activity_log %d\n\n", app.record_activity_log);
  std::fprintf(out, "// 0 off 1 on: allow F6..F9 (alternative: ctrl 6..9)\n");
  std::fprintf(out, "allow_function_keys %d\n\n", app.allow_function_keys);
  std::fprintf(out, "// 0 off 1 on: automatically check for a newer version of a BBS cart each time it is run.\n");
  std::fprintf(out, "check_for_cart_updates %d\n\n", app.check_for_cart_updates);
#ifdef MIRL6_PLATFORM_RPI
  std::fprintf(out, "// 0 off 1 on: allow access to hardware GPIO at 0x5f80..0x5fff (might need to sudo mirl6)\n");
  std::fprintf(out, "enable_gpio %d\n\n", app.enable_gpio);
#endif
  if (app.flip_ampersand) std::fprintf(out, "flip_ampersand 1\n\n");
  std::fprintf(out, "// hide mouse cursor for n seconds when typing.\n");
  std::fprintf(out, "auto_hide_mouse_cursor %d\n\n", app.auto_hide_mouse_cursor);
  std::fprintf(out, "// 0 off 1 on: backup with a new timestamped filename on every run\n");
  std::fprintf(out, "// normally not needed -- was used for debugging crash-on-run\n");
  std::fprintf(out, "aggressive_backups %d\n\n", app.aggressive_backups);
  std::fprintf(out, "// back up cartridge in editor every n minutes when not idle (0 for no periodic backups)\n");
  std::fprintf(out, "periodic_backups %d\n\n", app.periodic_backups);
  std::fprintf(out, "// global screen transformations:\n");
  std::fprintf(out, "//  129 flip horizontally\n");
  std::fprintf(out, "//  130 flip vertically\n");
  std::fprintf(out, "//  133 rotate CW 90 degrees\n");
  std::fprintf(out, "//  134 rotate CW 180 degrees\n");
  std::fprintf(out, "//  135 rotate CW 270 degrees\n");
  std::fprintf(out, "transform_screen %d\n\n", app.transform_screen);
  std::fprintf(out, "// 0 off  > 1: colour to draw pixel grid in the gfx editor at zoom:8 and zoom:4 (16 for black)\n");
  std::fprintf(out, "gfx_grid_lines %d\n\n", app.gfx_grid_lines);
  std::fprintf(out, "// file naming for screenshot / gif / wav captures\n");
  std::fprintf(out, "// 0 sequential (foo_0.png, foo_1.png)    1 timestamp (foo_20240115_120823.png)\n");
  std::fprintf(out, "capture_timestamps %d\n\n", app.capture_timestamps);
  std::fprintf(out, "// how many threads to use for downloading carts in the background while in browse\n");
  std::fprintf(out, "// 0 to turn off pre-fetching -> carts are only downloaded once they are selected\n");
  std::fprintf(out, "max_prefetch_threads %d\n\n", app.max_prefetch_threads);
  std::fprintf(out, "// 1 to allow cartridges to load even if created by a future version of MIRL-6\n");
  std::fprintf(out, "accept_future %d\n\n", app.accept_future);
  // Written only when set: there is no built-in address.
  if (app.bbs_url[0]) {
    std::fprintf(out, "// address of the BBS web service (http or https)\n");
    std::fprintf(out, "bbs_url %s\n\n", app.bbs_url);
  }
  if (app.bbs_cart_server[0]) {
    std::fprintf(out, "// address of the BBS cart picture server (http or https)\n");
    std::fprintf(out, "bbs_cart_server %s\n\n", app.bbs_cart_server);
  }
}

int mirl6_save_config(vell_file* file) {
  if (file && file->kind == VELL_FILE_STDIO && file->stream) mirl6_write_config_section(file->stream);
  return 0;
}
