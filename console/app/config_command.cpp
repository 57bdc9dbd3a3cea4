// The config command: a few application settings changed from the console, each word either
// taking a value or, alone, printing a short help with the current value.
#include <cstdio>
#include <cstring>

#include "console/capture/video.h"
#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/carts/loader.h"
#include "console/machine/state.h"
#include "vell/core/vell.h"
#include "vell/text/vtext.h"
#include "console/print/console_out.h"

namespace {

// The word and the value after it, when text begins with the word.
const char* after(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  return std::strncmp(text, word, n) == 0 ? text + n : nullptr;
}

int32_t number(const char* value, int32_t lo, int32_t hi) {
  int v = 0;
  if (std::sscanf(value, "%d", &v) != 1) v = 0;
  return v < lo ? lo : v > hi ? hi : int32_t(v);
}

// "on" or a leading '1' is 1; "off" or a leading '0' is 0; anything else -1.
int32_t on_off(const char* value) {
  if (std::strncmp(value, "on", 2) == 0 && std::strncmp(value, "off", 3) != 0) return 1;
  if (std::strncmp(value, "off", 3) == 0) return 0;
  if (value[0] == '1') return 1;
  if (value[0] == '0') return 0;
  return -1;
}

void say(const char* text, int32_t colour) { mirl_print_col(text, colour); }

void say_value(const char* format, int32_t v) { mirl_print_2(format, v, 0); }

void theme_help() {
  say("config theme [value]", 14);
  say("", 6);
  say("available themes:", 12);
  say("auto", 6);
  say("blue", 6);
  say("classic", 6);
  say("", 6);
}

void switch_help(const char* usage, const char* line1, const char* line2, const char* current, int32_t on) {
  say(usage, 14);
  say("", 6);
  say(line1, 6);
  say(line2, 6);
  say("", 6);
  char line[64];
  std::snprintf(line, sizeof line, "%s%s", current, on ? "on" : "off");
  say(line, 12);
  say("", 6);
}

void general_help() {
  say("config [setting]", 14);
  say("", 6);
  say("available settings:", 12);
  pstate.draw_state.pen_colour = 14;
  for (const char* s : {"volume", "theme", "gif_len", "gif_reset_mode", "gif_scale", "screenshot_scale",
                        "browse_filter", "tab_width", "draw_tabs"})
    say(s, 6);
  say("", 6);
}

void message_with(const char* format, int32_t v) {
  char line[64];
  std::snprintf(line, sizeof line, format, int(v));
  say(line, 14);
}

}  // namespace

void run_config(const char* text) {
  pstate.draw_state.pen_colour = 6;
  if (!text) text = "";
  const char* v;
  if ((v = after(text, "theme ")) || (v = after(text, "theme"))) {
    if (std::strncmp(v, "blue", 4) == 0) {
      app.gui_theme = 1;
      say("set theme to blue", 14);
    } else if (std::strncmp(v, "auto", 4) == 0) {
      app.gui_theme = 0;
      say("set theme to auto", 14);
    } else if (std::strncmp(v, "classic", 7) == 0) {
      app.gui_theme = 3;
      say("set theme to classic", 14);
    } else {
      theme_help();
    }
  } else if ((v = after(text, "draw_tabs ")) || (v = after(text, "draw_tabs")) || (v = after(text, "show_tabs ")) ||
             (v = after(text, "show_tabs"))) {
    const int32_t on = on_off(v);
    if (on >= 0) {
      app.draw_tabs = on;
      say(on ? "tab characters on" : "tab characters off", 14);
    } else {
      switch_help("config draw_tabs [on | off]", "when on, tab characters are ", "drawn in the code editor.",
                  "current setting: ", app.draw_tabs);
    }
  } else if ((v = after(text, "browse_filter ")) || (v = after(text, "browse_filter"))) {
    const int32_t on = on_off(v);
    if (on >= 0) {
      app.browse_filter = on;
      say(on ? "filter on" : "filter off", 14);
    } else {
      switch_help("config filter [on | off]", "when on, cartridges tagged as", "mature will not be downloaded.",
                  "filter is currently: ", app.browse_filter);
    }
  } else if ((v = after(text, "volume "))) {
    app.volume = number(v, 8, 256);
    if (vell_config_load_word(vconfig.sound_volume) != 0) vell_config_store_word(vconfig.sound_volume, app.volume);
    message_with("set volume: %d", app.volume);
  } else if (after(text, "volume")) {
    say("config volume [val]", 14);
    say("val: 8 quiet .. 256 loud", 12);
    say_value("current volume: %d", app.volume);
  } else if ((v = after(text, "gif_len "))) {
    app.gif_len = number(v, 1, 120);
    message_with("set gif_len: %d", app.gif_len);
    reset_video();
  } else if (after(text, "gif_len")) {
    say("config gif_len [seconds]", 14);
    say_value("current gif_len: %d", app.gif_len);
  } else if ((v = after(text, "gif_reset_mode "))) {
    app.gif_reset_mode = number(v, 0, 1);
    message_with("set gif_reset_mode: %d", app.gif_reset_mode);
  } else if (after(text, "gif_reset_mode")) {
    say("config gif_reset_mode [mode]", 14);
    say(" 0: don't reset after recording", 12);
    say(" 1: reset after each recording", 12);
    say("", 6);
    say_value("current gif_reset_mode: %d", app.gif_reset_mode);
  } else if ((v = after(text, "sfx_filters "))) {
    cart_sfx_filters = number(v, 0, 1);
    message_with("set sfx_filters: %d", cart_sfx_filters);
  } else if ((v = after(text, "gif_scale "))) {
    app.gif_scale = number(v, 1, 8);
    message_with("set gif_scale: %d", app.gif_scale);
  } else if (after(text, "gif_scale")) {
    say("config gif_scale [size]", 14);
    say_value("current gif_scale: %d", app.gif_scale);
  } else if ((v = after(text, "screenshot_scale "))) {
    app.screenshot_scale = number(v, 1, 8);
    message_with("set screenshot_scale: %d", app.screenshot_scale);
  } else if (after(text, "screenshot_scale")) {
    say("config screenshot_scale [size]", 14);
    say_value("current screenshot_scale: %d", app.screenshot_scale);
  } else if ((v = after(text, "tab_width "))) {
    app.tab_width = number(v, 1, 8);
    const int32_t stop = 4 * (app.tab_width < 4 ? app.tab_width : 4);
    for (vell_vtext* tab : runner.code_tabs)
      if (tab) tab->tab_width = stop;
    message_with("set tab_width: %d", app.tab_width);
  } else if (after(text, "tab_width")) {
    say("config tab_width [width]", 14);
    say_value("current tab_width: %d", app.tab_width);
  } else {
    general_help();
  }
}
