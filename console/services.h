// Services of later modules that the console calls by name: the application (CPU charge, console
// lines, print scrolling, palette glitch, display setting), the editors, sound, serial/GPIO and the
// cart savers. This is the one declaration of each; console/standins.cpp holds a stand-in for each
// until its owner lands. Every object of our libraries is linked, so an owner defined beside its
// stand-in fails the link (delete the stand-in in the same change) and a drifted signature fails
// to compile (definitions need a declaration).
#pragma once

#include <cstdint>

#include "lua/lhost.h"

struct cart_record;
struct dbmp;
struct sfx_record;
struct vell_file;

// ---- Application (the runner and script API replace these) --------------------------------------

// spend_cpu, find_tab_line and mirl6_assert_message are the engine's host hooks (lua/lhost.h).
// Arms the extended-palette glitch once per run; returns its end time (ms).
uint32_t activate_extpal_glitch();
extern uint32_t extpal_glitch_end;  // 0 until armed; the run start clears it
// A console line in colour 6 (standard output in a headless run).
void mirl_print(const char* text);
void mirl_print_2(const char* format, int32_t a, int32_t b);
// The application's forced-single-display setting.
int32_t mirl6_single_display_forced();
// Non-zero while a cart runs in machine mode 1.
int32_t mirl6_cart_running();
// Scrolls the draw target up by n rows for the print engine (moves cursor_y with it).
void scroll_immediate_mode_screen(int32_t n);
// Moves the print cursor down by line_height, scrolling the screen past the bottom.
void cursor_cr();

// ---- Editor tools (defined by console/tools/dbmp.cpp) -------------------------------------------

// The bounding box of the selection mask's non-zero pixels and 1; with none (or a null dbmp), the
// area the current editor offers and 0: (0, 0, 127, 31) for the map.
int get_selected_area(dbmp* selection, int32_t rect[4]);

// ---- Services the development tools use (stand-ins in console/standins_devtools.cpp) -------------

// A console line in the given colour (standard output in a headless run).
void mirl_print_col(const char* text, int32_t col);
// A transient notice in the message bar for ms milliseconds.
void show_message(const char* text, int32_t ms);
// Switches the editor view; empty in the player.
void set_view(int32_t view);
// bbs code of sound effects 0..n-1 / patterns 0..m-1 of cart: into out, or (out null) onto the
// system clipboard.
void convert_sfxes_to_bbs_code(cart_record* cart, int n, char* out, int preemptive);
void convert_patterns_to_bbs_code(cart_record* cart, int m, char* out, int preemptive);
// The 32768-byte cart image into block: 0 ok, 1 compressed code too large, 2 include error.
int save_mirl6_cart_32k_flattened(cart_record* cart, uint8_t* block);
// A cart file of any format as a new record, or null.
cart_record* load_mirl6_cart_any_format(const char* path);

// The parsed export parameters: plain words, option values by letter (-1 absent), -p and -e texts.
struct param_list0 {
  int32_t count;
  char words[64][1024];
  int32_t value[256];
  char p_text[128];
  char e_text[128];
};
// Parses text into the static list; null (after "bad argument") for a bad option.
param_list0* extract_parameters(const char* text);

// ---- Sound (the mixer's playback and music replace these) ---------------------------------------

// sfx null stops; length 0 plays every note; channel -1 picks one. The channel used, or -1.
int vell_play_sfx_ex(sfx_record* sfx, int offset, int length, cart_record* owner, int channel);
sfx_record* vell_get_mirl6_channel_sfx(int channel);  // null when the channel is idle
void vell_stop_sfx(sfx_record* sfx);                  // wherever it plays; null: every non-music channel
void vell_stop_mirl6_song(cart_record* cart);         // the cart's music channels; null: all music
void vell_stop_all_sounds();

// ---- Serial (the serial channels replace these) -------------------------------------------------

// GPIO bytes 0x5f80-0x5fff: raw memory.
void gpio_write(int32_t pin, int32_t value);
int32_t gpio_read(int32_t pin);

// ---- Cart savers (the text and PNG cart writers replace these) ----------------------------------

// 0 when written.
int vell_save_mirl6_cart(cart_record* cart, const char* path);
int save_mirl6_cart_png(cart_record* cart, const char* path);
