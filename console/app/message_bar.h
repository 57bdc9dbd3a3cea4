// The message bar (one notice at the bottom of the screen), the user volume and the mute toggle.
#pragma once

#include <cstdint>

#include "console/services.h"

struct message_bar_record {
  char text[256];
  int32_t start_ms;
  int32_t end_ms;
  int32_t colour;
  char hover_text[256];
};
extern message_bar_record message_bar;

void show_message(const char* text, int32_t ms);
void show_message_ex(const char* text, int32_t ms);
void show_message_2(const char* format, int32_t ms, int32_t a, int32_t b);
void show_message_2_ex(const char* format, int32_t ms, int32_t a, int32_t b, int32_t flag);
void show_message_hover(const char* format, int32_t a, int32_t b);
void toggle_mute();
void display_system_volume();
// Control+minus and control+equals.
void volume_down();
void volume_up();
// True while the notice is to be drawn at time now.
bool message_bar_showing(uint32_t now);
