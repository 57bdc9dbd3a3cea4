// The message bar's notice (one line at the bottom of the screen): posted from any room, drawn by
// the application's screen composition.
#pragma once

#include <cstdint>

struct message_bar_record {
  char text[256];
  int32_t start_ms;
  int32_t end_ms;
  int32_t colour;
  char hover_text[256];
};
extern message_bar_record message_bar;

// The notice from start to end (ms); colour 15.
void set_message_bar(const char* text, uint32_t start_ms, uint32_t end_ms);
// The text for ms milliseconds (plus 400), replacing any notice shown.
void show_message(const char* text, int32_t ms);
void show_message_ex(const char* text, int32_t ms);
void show_message_2(const char* format, int32_t ms, int32_t a, int32_t b);
void show_message_2_ex(const char* format, int32_t ms, int32_t a, int32_t b, int32_t flag);
void show_message_hover(const char* format, int32_t a, int32_t b);
// True while the notice is to be drawn at time now.
bool message_bar_showing(uint32_t now);
