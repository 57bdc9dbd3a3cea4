// The pause menu: continue, the cart's items, options (sound, volume, full screen, controls),
// reset, the way back along the run chain and quit.
#pragma once

#include <cstdint>

struct paused_menu_entry {
  char text[64];
  int32_t unused;
  int32_t code;
};
extern paused_menu_entry paused_menu_item[16];
extern int32_t paused_menu_count;
extern int32_t paused_menu_selection;
extern int32_t update_available;  // the BBS has a newer version of the running cart
extern int32_t stop_origin;       // 2 when the cart was stopped from the menu

struct vell_bitmap;

// Rebuilds the entries for the current pause state (sets pstate.pause_menu_items).
void build_paused_menu();
void open_paused_menu(int32_t state, int32_t clear_selection);
// Per running frame: the update prompt and the pause button.
void update_paused_menu();
// One step of the menu's keys (paused frames).
void process_paused_keypresses();
void draw_paused_menu(vell_bitmap* page);
void add_paused_menu_item(const char* text, int32_t code);
void set_paused_menu_state(int32_t state);
void update_emergency_paused_menu();
