// The config command: the settings the table offers a word for, each word either taking a value
// or, alone, printing a short help with the current value.
#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/app/settings.h"
#include "console/machine/state.h"
#include "console/carts/loader.h"
#include "vell/core/vell.h"
#include "vell/text/vtext.h"
#include "console/print/console_out.h"

namespace {

// The value after the word (and a blank after it, when asked), when text begins with them.
const char* after(const char* text, const char* word, bool blank = false) {
  if (!word) return nullptr;
  const size_t n = std::strlen(word);
  if (std::strncmp(text, word, n) != 0) return nullptr;
  if (!blank) return text + n;
  return text[n] == ' ' ? text + n + 1 : nullptr;
}

int32_t number(const char* value, int32_t lo, int32_t hi) {
  int v = 0;
  if (std::sscanf(value, "%d", &v) != 1) v = 0;
  return v < lo ? lo : v > hi ? hi : int32_t(v);
}

// "on" or a leading '1' is 1; "off" or a leading '0' is 0; anything else -1.
int32_t on_off(const char* value) {
  if (std::strncmp(value, "on", 2) == 0) return 1;
  if (std::strncmp(value, "off", 3) == 0) return 0;
  if (value[0] == '1') return 1;
  if (value[0] == '0') return 0;
  return -1;
}

void say(const char* text, int32_t colour) { mirl_print_col(text, colour); }

void show_help(const app_setting& s) {
  const config_word& c = s.command;
  say(c.usage, 14);
  for (const help_line& line : c.help) {
    switch (line.kind) {
      case help_kind::text: say(line.text, line.colour); break;
      case help_kind::value:
        if (c.kind == command_kind::on_off) {
          char text[64];
          std::snprintf(text, sizeof text, line.text, *s.number ? "on" : "off");
          say(text, line.colour);
        } else {
          mirl_print_2_col(line.text, *s.number, 0, line.colour);
        }
        break;
      case help_kind::choices:
        for (const setting_choice& choice : c.choices) say(choice.word, line.colour);
        break;
    }
  }
}

void general_help() {
  say("config [setting]", 14);
  say("", 6);
  say("available settings:", 12);
  pstate.draw_state.pen_colour = 14;
  const auto rows = app_settings();
  for (int32_t place = 1; place <= int32_t(rows.size()); place++)
    for (const app_setting& s : rows)
      if (s.command.listed == place) say(s.command.word, 6);
  say("", 6);
}

// The setting takes the value the command gave; the message says what it became.
void set(const app_setting& s, int32_t value, const char* message) {
  *s.number = value;
  if (s.follow) s.follow();
  say(message, 14);
  if (s.command.then) s.command.then();
}

// The command for one setting when text begins with its word; false when it does not.
bool run_word(const app_setting& s, const char* text) {
  const config_word& c = s.command;
  char message[64];
  if (c.kind == command_kind::number) {
    // A number needs its value after a blank; the word alone is the help, where there is one.
    const char* v = after(text, c.word, true);
    if (v) {
      const int32_t value = number(v, c.lo, c.hi);
      std::snprintf(message, sizeof message, "set %s: %d", c.word, int(value));
      set(s, value, message);
      return true;
    }
    if (!c.usage || !after(text, c.word)) return false;
    show_help(s);
    return true;
  }
  const char* v = nullptr;
  for (const char* word : {c.word, c.alias})
    if (!v && !(v = after(text, word, true))) v = after(text, word);
  if (!v) return false;
  if (c.kind == command_kind::on_off) {
    const int32_t on = on_off(v);
    if (on < 0) {
      show_help(s);
      return true;
    }
    std::snprintf(message, sizeof message, "%s %s", c.said, on ? "on" : "off");
    set(s, on, message);
    return true;
  }
  for (const setting_choice& choice : c.choices)
    if (std::strncmp(v, choice.word, std::strlen(choice.word)) == 0) {
      std::snprintf(message, sizeof message, "set %s to %s", c.word, choice.word);
      set(s, choice.value, message);
      return true;
    }
  show_help(s);
  return true;
}

}  // namespace

void run_config(const char* text) {
  pstate.draw_state.pen_colour = 6;
  if (!text) text = "";
  for (const app_setting& s : app_settings())
    if (s.command.kind != command_kind::none && run_word(s, text)) return;
  general_help();
}
