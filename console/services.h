// Services of later modules that the console calls by name: the application (CPU charge, console
// lines, print scrolling, palette glitch, display setting), the editors, sound, serial/GPIO and the
// cart savers. This is the one declaration of each. A service whose owner has not landed gets one
// stand-in in a `console/standins*.cpp` file; every object of our libraries is linked, so an owner
// defined beside its stand-in fails the link and a drifted signature fails to compile (definitions
// need a declaration).
#pragma once

#include <atomic>
#include <cstdint>

#include "lua/lhost.h"
#include "vell/sound/playback.h"

struct cart_record;
struct dbmp;
struct sfx_record;
struct vell_file;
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
// (The bbs-code writers convert_sfxes_to_bbs_code and convert_patterns_to_bbs_code are declared by
// their owner in console/capture/bbs_code.h.)
// The 32768-byte cart image into block: 0 ok, 1 compressed code too large, 2 include error.
int save_mirl6_cart_32k_flattened(cart_record* cart, uint8_t* block);
// A cart file of any format as a new record, or null.
cart_record* load_mirl6_cart_any_format(const char* path);

// (The export parameter list param_list0 and extract_parameters are declared by their owner in
// console/capture/audio_export.h.)

// ---- Sound --------------------------------------------------------------------------------------

// vell_play_sfx_ex, vell_get_mirl6_channel_sfx, vell_stop_sfx, vell_stop_mirl6_song and
// vell_stop_all_sounds are the mixer's (vell/sound/playback.h).

// (The cart savers vell_save_mirl6_cart and save_mirl6_cart_png are declared by their owners in
// console/carts/text_cart.h and console/carts/cart_image.h.)

// ---- Services the cart files call (console/standins_carts.cpp until their owners land) ----------

struct vell_bitmap;

// The runner's code tabs: split the loaded cart's code into the 16 tabs, and join them back.
void split_code_to_tabs();
void merge_code_from_tabs();
// A console line in the given colour.
void mirl_print_col(const char* text, int32_t colour);
// A message-bar notice for the given milliseconds (plus 400).
void show_message(const char* text, int32_t milliseconds);
// Raises a script runtime error; returns 0 only while the reset glitch plays.
int mirl6_runtime_error(const char* message);
// Copies source into output (262144 bytes); 1 after printing "can not #include" at an include line.
int32_t mirl6_flatten_includes(const char* source, char* output);
// 1 when the cart gets sandboxed cstore patch files.
int is_sandboxed_cart_file(const char* name);
void init_editor_state();
void set_code_tab(int32_t tab);
void map_deselect();
// The program title (item 4 of the resource pod).
const char* get_embedded_cart_title();
// A new 128x128 8-bit label from a cart file (PNG cart or text cart), or null.
vell_bitmap* create_label_from_file(const char* path);
// The platform letter written into PNG carts ('l' on Linux).
char get_platform_char();
void update_window_title();

// ---- Services the captures call (console/capture/standins_capture.cpp stands in until their owners land) ----

// The application's frame composition: the extended-palette glitch drawn over a bitmap.
void draw_extpal_glitch(vell_bitmap* bitmap);

// ---- Services the frames, boot and screen call (console/standins_frames.cpp until owners land) --

// Key configuration screen: open, one step, close, draw; the pause menu's controls page.
void keyconfig_init();
void keyconfig_update();
void keyconfig_close();
void keyconfig_draw(vell_bitmap* page);
void draw_paused_controls_menu(vell_bitmap* page);
// Copies the puny-font setting into the code tabs.
void update_punycode_encoding();
// Load-by-id download: one step (console/app/load_download.cpp).
void update_load_download();

// Console view: its keys; one step of the directory listing (a null path continues it).
void process_immediate_mode_keypresses();
// Mixer snapshot of the console channels for the frame.
void update_audio_moment_cache();

// ---- Services the script API calls (console/standins_api.cpp stands in until their owners land) ----

// The pause menu.
void build_paused_menu();               // (re)builds the items; sets pstate.pause_menu_items
void open_paused_menu(int32_t state, int32_t clear_selection);

// Serial channels.
void set_serial_parameters(int32_t channel, const char* text);
int32_t write_to_serial_channel(int32_t channel, int32_t addr, int32_t bits);
int32_t serial_sound_buffer_len();
int32_t get_serial_file_remaining();
int32_t get_serial_image_file_remaining();

// Captures: the display as the screen bitmap, label, screenshot, gif, audio.
// Display 0 converted into the screen bitmap, which it returns.
vell_bitmap* blit_mirl6_back_page_to_mirl6_screen();

// Shell words' services: the directory listing (a path starts one; null continues it, or starts
// one of the current folder), installers.
void mirl6_list_files(const char* path);
void install_demo_carts();
void install_preloaded_bbs_carts();

// ---- The console view's sub-mode, which the cart browser switches (console/app/console_view.cpp) --

// The console's sub-mode: 0 none, 1 key configuration, 2 the cart browser.
int32_t get_console_submode();
void set_console_submode(int32_t submode);
