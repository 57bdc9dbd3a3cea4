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
struct lua_State;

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

// ---- Serial (the serial channels replace these) -------------------------------------------------

// GPIO bytes 0x5f80-0x5fff: raw memory.
void gpio_write(int32_t pin, int32_t value);
int32_t gpio_read(int32_t pin);

// ---- Cart savers (the text and PNG cart writers replace these) ----------------------------------

// 0 when written.
int vell_save_mirl6_cart(cart_record* cart, const char* path);
int save_mirl6_cart_png(cart_record* cart, const char* path);

// ---- Services the script API calls (console/standins_api.cpp stands in until their owners land) ----

struct vell_bitmap;

// Raises message as a script error on the running cart; returns 0 (raising nothing) while the reset
// glitch runs.
int mirl6_runtime_error(const char* message);
// A transient notice in the message bar for ms milliseconds.
void show_message(const char* text, int32_t ms);

// The pause menu.
void build_paused_menu();               // (re)builds the items; sets pstate.pause_menu_items
void open_paused_menu(int32_t state, int32_t clear_selection);

// Sound playback and its queries.
void vell_release_looping_mirl6_channel(int channel);  // -1: every channel
void vell_play_mirl6_song(cart_record* cart, int pattern, int fade_ms);
int vell_music_is_playing();
int vell_get_sfx_playing_note(sfx_record* sfx);  // -1 when it does not play
int vell_get_mirl6_song_ticks();
int vell_get_mirl6_song_pattern();          // the library's current music pattern
int vell_get_mirl6_song_patterns_played();

// Cart files: cart data, partial reload and cstore, mounted carts, console paths.
int load_cdata(const char* id);  // 0 loaded, 1 no saved data, 2 error reported, 3 no id
const char* get_embedded_cart_hash_for_filename(const char* name, int try_extensions);
const char* get_sandboxed_cstore_filename(const char* hash);
int reload_cart_partial(const char* path, int32_t dest, int32_t src, int32_t len);  // 0 ok
int cstore_cart_partial(const char* path, int32_t dest, int32_t src, int32_t len, int own, int sandboxed);
// The app-data file output folder + name into out (1024 bytes), creating the folders.
void prefix_with_file_output_path(const char* name, char* out);
// Console text to UTF-8 (A-Z kept when keep_capitals) and back; a null out allocates (vell_free).
char* convert_glyphs_to_escaped_ex(const char* text, char* out, int keep_capitals);
char* convert_escaped_to_glyphs(const char* text, char* out);

// Serial channels.
void set_serial_parameters(int32_t channel, const char* text);
int32_t write_to_serial_channel(int32_t channel, int32_t addr, int32_t bits);
int32_t serial_sound_buffer_len();
int32_t get_serial_file_remaining();
int32_t get_serial_image_file_remaining();

// Captures: the display as the screen bitmap, label, screenshot, gif, audio.
vell_bitmap* blit_mirl6_back_page_to_mirl6_screen();
void set_cart_label(cart_record* cart, const vell_bitmap* screen);
int save_png_screenshot(const vell_bitmap* screen, int32_t scale, int32_t in_output_folder);
int save_gif(int32_t scale, int32_t in_output_folder);  // 0 saved, 9 no frames
int32_t get_current_gif_len();
void reset_video();
void vell_audio_rec();
int save_stream_wav(int32_t a);

// Shell words' services.
void print_help_topic(const char* topic);
void mirl6_list_files(const char* pattern);

// Shell words' services: backups, installers, key configuration, saving, token count.
void save_backup(const char* path, int32_t flags);
void install_demo_carts();
void install_preloaded_bbs_carts();
void keyconfig_init();
void do_quick_save();
