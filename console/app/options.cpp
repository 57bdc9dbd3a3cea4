// The application's command-line options: a second parser over the same arguments as the
// library's, reading into the application record.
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

enum class opt { flag_run, flag_x, flag_global_api, flag_kiosk, number, text, path, export_value, volume, serial_in,
                 serial_out, accept_future };

struct option_row {
  const char* name;
  opt kind;
  int32_t* number;
  char* text;
  size_t size;
};

int32_t read_int(const char* s) {
  int v = 0;
  if (std::sscanf(s, " %d", &v) != 1) return 0;
  return v;
}

}  // namespace

void process_arguments(int argc, char** argv) {
  if (argc < 2 || !argv) return;
  const option_row rows[] = {
      {"run", opt::flag_run, nullptr, nullptr, 0},
      {"x", opt::flag_x, nullptr, nullptr, 0},
      {"exec", opt::flag_x, nullptr, nullptr, 0},
      {"global_api", opt::flag_global_api, nullptr, nullptr, 0},
      {"kiosk", opt::flag_kiosk, nullptr, nullptr, 0},
      {"joystick", opt::number, &app.joystick_index, nullptr, 0},
      {"gif_len", opt::number, &app.gif_len, nullptr, 0},
      {"gui_theme", opt::number, &app.gui_theme, nullptr, 0},
      {"screenshot_scale", opt::number, &app.screenshot_scale, nullptr, 0},
      {"gif_scale", opt::number, &app.gif_scale, nullptr, 0},
      {"gpio_base", opt::number, &app.gpio_base, nullptr, 0},
      {"glitch_test", opt::number, &app.glitch_test, nullptr, 0},
      {"param", opt::text, nullptr, runner.pending_parameter_string, 1025},
      {"p", opt::text, nullptr, runner.pending_parameter_string, 1025},
      {"browse_filter", opt::number, &app.browse_filter, nullptr, 0},
      {"root_path", opt::path, nullptr, pstate.root_path, sizeof pstate.root_path},
      {"cdata_path", opt::path, nullptr, pstate.cdata_path, sizeof pstate.cdata_path},
      {"accept_future", opt::accept_future, &app.accept_future, nullptr, 0},
      {"export", opt::export_value, nullptr, app.export_name, sizeof app.export_name},
      {"volume", opt::volume, nullptr, nullptr, 0},
      {"tv_frame", opt::number, &app.tv_frame, nullptr, 0},
      {"displays_x", opt::number, &app.displays_x, nullptr, 0},
      {"displays_y", opt::number, &app.displays_y, nullptr, 0},
      {"gif_reset_mode", opt::number, &app.gif_reset_mode, nullptr, 0},
      {"i", opt::serial_in, nullptr, nullptr, 0},
      {"o", opt::serial_out, nullptr, nullptr, 0},
      {"url_code", opt::text, nullptr, app.url_code, sizeof app.url_code},
      {"url_gfx", opt::text, nullptr, app.url_gfx, sizeof app.url_gfx},
      {"cid", opt::text, nullptr, app.cid, sizeof app.cid},
  };
  const option_row* waiting = nullptr;
  bool swallow = false;  // an unknown option (a library one) takes the next plain word
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (!w) break;
    if (w[0] == '&' || w[0] == '|' || w[0] == '>') break;
    if (w[0] == '-' && !(waiting && waiting->kind == opt::export_value)) {
      waiting = nullptr;
      swallow = false;
      const option_row* row = nullptr;
      for (const option_row& r : rows)
        if (std::strcmp(w + 1, r.name) == 0) row = &r;
      if (!row) {
        swallow = true;
        continue;
      }
      switch (row->kind) {
        case opt::flag_run:
          app.run_cart_file = 1;
          app.start_in_browser = 0;
          break;
        case opt::flag_x:
          runner.headless = 1;
          app.run_cart_file = 1;
          app.start_in_browser = 0;
          vconfig.headless = 1;
          break;
        case opt::flag_global_api: app.global_api = 1; break;
        case opt::flag_kiosk:
          app.start_in_browser = 1;
          app.kiosk = 1;
          break;
        default: waiting = row; break;
      }
      continue;
    }
    if (waiting) {
      const option_row& r = *waiting;
      waiting = nullptr;
      switch (r.kind) {
        case opt::number: *r.number = read_int(w); break;
        case opt::accept_future:
          // The readers ask the library's setting, and a headless run loads its cart before
          // start-up ends: the setting takes the value now.
          *r.number = read_int(w);
          vconfig.accept_future = *r.number;
          break;
        case opt::text: std::snprintf(r.text, r.size, "%s", w); break;
        case opt::path: {
          vell_fix_path_string(w, r.text);
          break;
        }
        case opt::export_value:
          std::snprintf(r.text, r.size, "%s", w);
          vconfig.headless = 1;
          break;
        case opt::volume: {
          int32_t v = read_int(w);
          v = v < 0 ? 0 : (v > 256 ? 256 : v);
          app.volume = v;
          if (vconfig.sound_volume) vell_config_store_word(vconfig.sound_volume, v);
          break;
        }
        case opt::serial_in:
          if (!app.serial_in) app.serial_in = std::fopen(w, "rb");
          break;
        case opt::serial_out:
          if (!app.serial_out) app.serial_out = std::fopen(w, "wb");
          break;
        default: break;
      }
      continue;
    }
    if (swallow) {
      swallow = false;
      continue;
    }
    if (app.cart_file[0] == '\0') {
      // A name that does not fit the field is not taken at all: a cut name could name another file.
      if (std::strlen(w) < sizeof app.cart_file) std::snprintf(app.cart_file, sizeof app.cart_file, "%s", w);
    }
  }
}
