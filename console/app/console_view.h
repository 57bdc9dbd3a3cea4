// The console view (mode 0): its input, the paged directory listing, the typed-command history and
// the editor entry points, which are empty in the player.
#pragma once

#include <cstdint>

#include "vell/platform/host.h"

constexpr int32_t COMMAND_HISTORY_SIZE = 258;

struct directory_listing {
  int32_t phase;       // 0 none, 1 listing folders, 2 folders done, 3 listing files
  int32_t lines_left;  // ls sets 17; "--more--" when it runs out
  vell_find_data search;
  char pattern[256];   // the ls pattern: "*..." lists files that are not carts too
};
extern directory_listing listing;

extern char command_history[COMMAND_HISTORY_SIZE][256];
extern int32_t commands;
extern int32_t command_history_pos;
extern int32_t overwrite_confirmation;

// The console view's keys (any of buttons 0-5 ends the program).
void process_immediate_mode_keypresses();
// One step of the directory listing: a path starts one (null continues it, or starts one of the
// current folder).
void mirl6_list_files(const char* path);
// The editor entry points (empty in the player): the editor view, the code editor's tab, the map
// editor's selection.
void set_view(int32_t view);
void set_code_tab(int32_t tab);
void map_deselect();
int is_input_char(int32_t c);
void backup_gfx();
void draw_code_tab_preview();
void invalidate_capacity_cache();
void calculate_dormant_tokens();
void invalidate_vtext_colors();
void draw_command_string();
void draw_splash_screen();
void update_periodic_backups();
void store_command(const char* text);
void process_command();
void move_splash();
void tab_completion(char* line, int32_t size);
// The listing's search closed and its state back to none (the exit hook and Escape).
void end_directory_listing();
