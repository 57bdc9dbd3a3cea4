// The user volume and the mute toggle, shown on the message bar.
#include "console/app/message_bar.h"

#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/app/pause_menu.h"
#include "vell/core/vell.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "console/machine/notice.h"

namespace {

// Drains queued keypresses so the control key that changed the volume is not also read as typed
// input.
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

// Muting stores 0 in the config's sound volume but leaves app.volume unchanged, so unmuting
// restores it, or 256 when app.volume is 0; the music volume is set to 256 either way.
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
  set_message_bar(text, now, now + 1400);
  vell_config_store_word(vconfig.music_volume, 256);
  build_paused_menu();
}

void display_system_volume() {
  char text[64];
  // Fills n of the 8 cells at 32 per cell, so a volume of 160 shows five.
  int32_t n = app.volume / 32;
  int32_t len = std::snprintf(text, sizeof text, " volume:   ");
  for (int32_t k = 1; k <= 8; k++) text[len++] = k <= n ? char(16) : '-';
  std::snprintf(text + len, sizeof text - size_t(len), "   (ctrl-/+)");
  const uint32_t now = vell_get_time();
  set_message_bar(text, now - 1000, now + 1900);
  build_paused_menu();
}

// Steps down by 32 and stays within 0..256: from 288 or above it lands on 256, from 31 or below on
// 0, and 40 becomes 8.
void volume_down() { set_volume(app.volume > 31 ? (app.volume < 288 ? app.volume : 288) - 32 : 0); }

// Steps up by min(volume, 224) + 32, so the result is at most 256; a volume below -32 jumps
// straight to 0.
void volume_up() { set_volume(app.volume >= -32 ? (app.volume < 224 ? app.volume : 224) + 32 : 0); }
