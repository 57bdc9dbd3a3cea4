// The built-in help text: a fixed table of pages (written in assets/help/, compiled in at build
// time), each with its topic keys, its console lines and an optional drawing.
#pragma once

#include <cstdint>

struct help_line {
  int32_t colour;    // -1: the default console colour
  const char* text;  // console character set; at most 32 columns
};

struct help_page {
  const char* const* keys;
  int32_t key_count;
  const help_line* lines;
  int32_t line_count;
  const char* drawing;  // "pal", "fillp", "glyphs", "cos", "atan2" or null
};

extern const help_page help_pages[];
extern const int32_t help_page_count;

constexpr int32_t HELP_TOPIC_MAX = 32;

// Receives the lines a topic prints, in order (colour -1: the default colour).
using help_line_sink = void (*)(void* context, int32_t colour, const char* text);
// The lines print_help_topic prints for topic, without the console (null topic: none).
void help_topic_lines(const char* topic, help_line_sink sink, void* context);
// Prints the pages of topic on the console, with their drawings; a null topic asks for the word
// under the code cursor, which the player has not: it shows a notice instead.
void print_help_topic(const char* topic);
// Draws a page's drawing ("pal", "fillp", "glyphs", "cos", "atan2") on the draw target, placed
// above the print cursor's y.
void draw_help_drawing(const char* name);
void draw_help_tip();
// With clear non-zero: clears the draw target and puts the print cursor at (0, 0). Returns 1.
int do_cls(int clear);
