// The message bar's notice: posted from any room, drawn by the application. Times are the clock's
// 32-bit milliseconds; comparisons are by difference so they survive the clock's wrap.
#include "console/machine/notice.h"

#include <cstdio>

#include "vell/core/clock.h"

message_bar_record message_bar;

void set_message_bar(const char* text, uint32_t start, uint32_t end) {
  std::snprintf(message_bar.text, sizeof message_bar.text, "%s", text ? text : "");
  message_bar.start_ms = int32_t(start);
  message_bar.end_ms = int32_t(end);
  message_bar.colour = 15;
}

void show_message(const char* text, int32_t ms) {
  const uint32_t now = vell_get_time();
  set_message_bar(text, now, now + uint32_t(ms) + 400);
}

void show_message_ex(const char* text, int32_t ms) { show_message(text, ms); }

void show_message_2(const char* format, int32_t ms, int32_t a, int32_t b) {
  char text[256];
  std::snprintf(text, sizeof text, format ? format : "", a, b);
  show_message(text, ms);
}

void show_message_2_ex(const char* format, int32_t ms, int32_t a, int32_t b, int32_t) {
  show_message_2(format, ms, a, b);
}

void show_message_hover(const char* format, int32_t a, int32_t b) {
  if (int32_t(uint32_t(message_bar.end_ms) - vell_get_time()) > 10) return;
  std::snprintf(message_bar.hover_text, sizeof message_bar.hover_text, format ? format : "", a, b);
}

bool message_bar_showing(uint32_t now) {
  return message_bar.text[0] && int32_t(uint32_t(message_bar.end_ms) - now) > 0;
}
