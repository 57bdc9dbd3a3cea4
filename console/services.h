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

// ---- Application (the runner and script API replace these) --------------------------------------

// spend_cpu, find_tab_line and mirl6_assert_message are the engine's host hooks (lua/lhost.h).
// Arms the extended-palette glitch once per run; returns its end time (ms).
uint32_t activate_extpal_glitch();
extern uint32_t extpal_glitch_end;  // 0 until armed; the run start clears it
// A console line in colour 6 (standard output in a headless run).
void mirl_print(const char* text);
void mirl_print_2(const char* format, int32_t a, int32_t b);
// A notice in the message bar for ms milliseconds (and the slide around it).
void show_message(const char* text, int32_t ms);
// The application's forced-single-display setting.
int32_t mirl6_single_display_forced();
// Non-zero while a cart runs in machine mode 1.
int32_t mirl6_cart_running();
// Scrolls the draw target up by n rows for the print engine (moves cursor_y with it).
void scroll_immediate_mode_screen(int32_t n);
// Moves the print cursor down by line_height, scrolling the screen past the bottom.
void cursor_cr();

// ---- Editor tools (the map editor replaces this) ------------------------------------------------

// The bounding box of the selected map cells and 1; with none, another area and 0.
int get_selected_area(dbmp* selection, int32_t rect[4]);

// ---- Sound (the mixer's playback and music replace these) ---------------------------------------

// sfx null stops; length 0 plays every note; channel -1 picks one. The channel used, or -1.
int vell_play_sfx_ex(sfx_record* sfx, int offset, int length, cart_record* owner, int channel);
sfx_record* vell_get_mirl6_channel_sfx(int channel);  // null when the channel is idle
void vell_stop_sfx(sfx_record* sfx);                  // wherever it plays; null: every non-music channel
void vell_stop_mirl6_song(cart_record* cart);         // the cart's music channels; null: all music
void vell_stop_all_sounds();

// ---- Cart savers (the text and PNG cart writers replace these) ----------------------------------

// 0 when written.
int vell_save_mirl6_cart(cart_record* cart, const char* path);
int save_mirl6_cart_png(cart_record* cart, const char* path);
