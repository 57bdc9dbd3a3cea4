// The message bar, volume and mute. Times are the clock's 32-bit milliseconds; comparisons are by
// difference so they survive the clock's wrap.
#include "console/app/message_bar.h"

#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/app/pause_menu.h"
#include "console/services.h"
#include "vell/core/vell.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"

message_bar_record message_bar;

namespace {

void set_bar(const char* text, uint32_t start, uint32_t end) {
  std::snprintf(message_bar.text, sizeof message_bar.text, "%s", text ? text : "");
  message_bar.start_ms = int32_t(start);
  message_bar.end_ms = int32_t(end);
  message_bar.colour = 15;
}

void empty_key_queue() {
  while (vell_keypressed()) vell_readkey();
}

void set_volume(int32_t v) {
  app.volume = v;
  vell_config_store_word(vconfig.sound_volume, v);
  display_system_volume();
  empty_key_queue();
}

}  // namespace

void show_message(const char* text, int32_t ms) {
  const uint32_t now = vell_get_time();
  set_bar(text, now, now + uint32_t(ms) + 400);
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

void toggle_mute() {
  const char* text;
  if (vell_config_load_word(vconfig.sound_volume) != 0) {
    vell_config_store_word(vconfig.sound_volume, 0);
    text = "sound off (ctrl-m)";
  } else {
    vell_config_store_word(vconfig.sound_volume, app.volume ? app.volume : 256);
    text = "sound on (ctrl-m)";
  }
  const uint32_t now = vell_get_time();
  set_bar(text, now, now + 1400);
  vell_config_store_word(vconfig.music_volume, 256);
  build_paused_menu();
}

void display_system_volume() {
  char text[64];
  int32_t n = app.volume / 32;
  int32_t len = std::snprintf(text, sizeof text, " volume:   ");
  for (int32_t k = 1; k <= 8; k++) text[len++] = k <= n ? char(16) : '-';
  std::snprintf(text + len, sizeof text - size_t(len), "   (ctrl-/+)");
  const uint32_t now = vell_get_time();
  set_bar(text, now - 1000, now + 1900);
  build_paused_menu();
}

void volume_down() { set_volume(app.volume > 31 ? (app.volume < 288 ? app.volume : 288) - 32 : 0); }

void volume_up() { set_volume(app.volume >= -32 ? (app.volume < 224 ? app.volume : 224) + 32 : 0); }
