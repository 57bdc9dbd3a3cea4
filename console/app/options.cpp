// The application's command-line options: a second parser over the same arguments as the
// library's, reading into the application record. An option that sets a setting comes from the
// settings table; the rest are listed here.
#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/app/settings.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"

namespace {

// Flag kinds act as soon as they are seen; every other kind takes the next word as its value.
enum class opt { flag_run, flag_x, flag_global_api, flag_kiosk, number, text, export_value, serial_in, serial_out };

struct option_row {
  const char* name;
  opt kind;
  int32_t* number;
  char* text;
  size_t size;
};

// "x" and "exec" share one kind, and "param" and "p" both write into
// runner.pending_parameter_string with a 1025-byte bound.
const option_row options[] = {
    {"run", opt::flag_run, nullptr, nullptr, 0},
    {"x", opt::flag_x, nullptr, nullptr, 0},
    {"exec", opt::flag_x, nullptr, nullptr, 0},
    {"global_api", opt::flag_global_api, nullptr, nullptr, 0},
    {"kiosk", opt::flag_kiosk, nullptr, nullptr, 0},
    {"gpio_base", opt::number, &app.gpio_base, nullptr, 0},
    {"glitch_test", opt::number, &app.glitch_test, nullptr, 0},
    {"param", opt::text, nullptr, runner.pending_parameter_string, 1025},
    {"p", opt::text, nullptr, runner.pending_parameter_string, 1025},
    {"export", opt::export_value, nullptr, app.export_name, sizeof app.export_name},
    {"tv_frame", opt::number, &app.tv_frame, nullptr, 0},
    {"displays_x", opt::number, &app.displays_x, nullptr, 0},
    {"displays_y", opt::number, &app.displays_y, nullptr, 0},
    {"i", opt::serial_in, nullptr, nullptr, 0},
    {"o", opt::serial_out, nullptr, nullptr, 0},
    {"url_code", opt::text, nullptr, app.url_code, sizeof app.url_code},
    {"url_gfx", opt::text, nullptr, app.url_gfx, sizeof app.url_gfx},
    {"cid", opt::text, nullptr, app.cid, sizeof app.cid},
};

// Leading spaces are skipped, and a word that does not start with a number reads as 0.
int32_t read_int(const char* s) {
  int v = 0;
  if (std::sscanf(s, " %d", &v) != 1) return 0;
  return v;
}

// A number is limited to the option's range; a path is cleaned as given.
void take_setting(const app_setting& s, const char* w) {
  if (s.kind == setting_kind::path) {
    vell_fix_path_string(w, s.text);
  } else {
    const int32_t v = read_int(w);
    *s.number = v < s.option_lo ? s.option_lo : v > s.option_hi ? s.option_hi : v;
  }
  if (s.follow) s.follow();
}

// Text is cut to the field's size, and export also makes the run headless. Each serial stream
// opens only while none is open, so after a successful open a later -i or -o is ignored.
void take_value(const option_row& r, const char* w) {
  switch (r.kind) {
    case opt::number: *r.number = read_int(w); break;
    case opt::text: std::snprintf(r.text, r.size, "%s", w); break;
    case opt::export_value:
      std::snprintf(r.text, r.size, "%s", w);
      vconfig.headless = 1;
      break;
    case opt::serial_in:
      if (!app.serial_in) app.serial_in = std::fopen(w, "rb");
      break;
    case opt::serial_out:
      if (!app.serial_out) app.serial_out = std::fopen(w, "wb");
      break;
    default: break;
  }
}

}  // namespace

// Walks the words after the program name once and stops at a null word or at one starting with &,
// | or >.
void process_arguments(int argc, char** argv) {
  if (argc < 2 || !argv) return;
  const option_row* waiting = nullptr;
  const app_setting* waiting_setting = nullptr;
  bool swallow = false;  // an unknown option (a library one) takes the next plain word
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (!w) break;
    if (w[0] == '&' || w[0] == '|' || w[0] == '>') break;
    // A word right after -export is taken as its value even when it starts with '-'.
    if (w[0] == '-' && !(waiting && waiting->kind == opt::export_value)) {
      waiting = nullptr;
      waiting_setting = nullptr;
      swallow = false;
      // Settings are checked before the option rows, and within each table the last match wins.
      for (const app_setting& s : app_settings())
        if (s.option && std::strcmp(w + 1, s.option) == 0) waiting_setting = &s;
      if (waiting_setting) continue;
      const option_row* row = nullptr;
      for (const option_row& r : options)
        if (std::strcmp(w + 1, r.name) == 0) row = &r;
      // An unknown option is assumed to take one value: swallow drops the next plain word, so
      // "-foo bar game.png" skips bar and takes game.png.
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
    if (waiting_setting) {
      take_setting(*waiting_setting, w);
      waiting_setting = nullptr;
      continue;
    }
    if (waiting) {
      take_value(*waiting, w);
      waiting = nullptr;
      continue;
    }
    if (swallow) {
      swallow = false;
      continue;
    }
    // The first plain word not taken as a value becomes the cart file, and later plain words are
    // ignored.
    if (app.cart_file[0] == '\0') {
      // A name that does not fit the field is not taken at all: a cut name could name another file.
      if (std::strlen(w) < sizeof app.cart_file) std::snprintf(app.cart_file, sizeof app.cart_file, "%s", w);
    }
  }
}
