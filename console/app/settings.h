// The application's settings, one row each: a row drives the config.txt reader and writer, the
// command-line option that sets the setting and the config command's word for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// How a setting's value is read and written.
enum class setting_kind : uint8_t {
  number,          // " %d"
  numbers,         // " %d" for each word, as many as are present
  flag,            // a number; written only when on, as 1
  path,            // a folder, cleaned
  web_address,     // an http or https address; anything else leaves the field empty
  content_filter,  // read only: 2 turns the field on, any other number off
};

// What config.txt does with a setting.
enum class in_file : uint8_t {
  read_write,
  read_only,     // read at start-up, never written back
  write_only,    // written for whoever reads the file, never read back
  write_if_set,  // written only when not 0 or empty
  none,          // not in the file
};

enum class command_kind : uint8_t { none, number, on_off, choice };

struct setting_choice {
  const char* word;
  int32_t value;
};

// A line of the config command's help, after its usage line: plain text; the current value (a
// number as "%d", a switch as "%s", on or off); or the choices' words, one a line.
enum class help_kind : uint8_t { text, value, choices };

struct help_line {
  help_kind kind;
  const char* text;
  int32_t colour;
};

// The config command's word for a setting: with a value it sets the setting; alone (or with a
// value it can not take) it shows the help.
struct config_word {
  command_kind kind = command_kind::none;
  const char* word = nullptr;
  const char* alias = nullptr;  // another word for the same setting
  int32_t lo = 0, hi = 0;       // number: the value is limited to lo..hi
  const char* said = nullptr;   // on_off: the message, then " on" or " off"
  std::span<const setting_choice> choices = {};
  // The help's first line, then the rest. Without a help, a number's word alone is not the word.
  const char* usage = nullptr;
  std::span<const help_line> help = {};
  int32_t listed = 0;        // place in the general help's list (0: not listed)
  void (*then)() = nullptr;  // after the command set the setting
};

struct app_setting {
  const char* key = nullptr;  // in config.txt: a line that begins with it holds the value
  setting_kind kind = setting_kind::number;
  int32_t* number = nullptr;  // the field of the number kinds (numbers: the first of `size`)
  char* text = nullptr;       // the field of the text kinds
  size_t size = 1;            // numbers: words; text: bytes
  in_file file = in_file::read_write;
  const char* comment = "";   // written before the key
  const char* end = "\n\n";   // written after the value
  const char* option = nullptr;  // the command-line option that sets it
  int32_t option_lo = INT32_MIN, option_hi = INT32_MAX;  // the option's value is limited to this
  void (*follow)() = nullptr;    // after the file's line, the option or the command set it
  config_word command = {};
};

// In the writer's order.
std::span<const app_setting> app_settings();
