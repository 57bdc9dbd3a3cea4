// The key configuration screen (one key each for players 1 and 2's six buttons and the pause
// button) and the pause menu's controls page.
#pragma once

#include <cstdint>

struct vell_bitmap;

constexpr int32_t KEYCONFIG_ENTRIES = 13;

struct keyconfig_record {
  int32_t key_index;     // the entry being asked for; 13 once all are set
  int32_t ready;         // 1 when no key was held at the last check
  int32_t saved[16];     // the table's first 16 entries at the start
};
extern keyconfig_record keyconfig;
extern const char* const button_name[KEYCONFIG_ENTRIES];
extern const char* const default_key_name[KEYCONFIG_ENTRIES];

// The key configuration screen: open, one step, close, draw; the pause menu's controls page.
void keyconfig_init();
void keyconfig_update();
void keyconfig_close();
void keyconfig_draw(vell_bitmap* page);
void draw_paused_controls_menu(vell_bitmap* page);
void keyconfig_keypress(int32_t key);
void draw_controls_button(vell_bitmap* bitmap, int32_t b, int32_t player, int32_t x, int32_t y);
// The controls page's hint for a group of entries (first, count) with its default text; at most
// 15 characters into out (16 bytes).
void controls_hint(int32_t first, int32_t count, const char* fallback, char* out);
