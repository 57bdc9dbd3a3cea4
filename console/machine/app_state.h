// The application record `app`: settings, options and the host-side state of the run. The
// application fills it; the rooms below read the settings and words they are given here, so it
// lives with the console state.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vell/sound/mixer.h"

struct vell_bitmap;

constexpr int32_t BUTTON_KEY_COUNT = 25;

struct app_state {
  char cart_file[1024];
  int32_t cart_file_loaded;
  int32_t run_cart_file;
  char cid[256];
  int32_t start_in_browser;
  int32_t kiosk;
  int32_t gfx_changed;
  int32_t accept_future;
  int32_t joystick_index, merge_joysticks;
  int32_t gfx_grid_lines, transform_screen, aggressive_backups;
  int32_t periodic_backups;
  int32_t auto_hide_mouse_cursor;
  int32_t allow_function_keys;
  int32_t record_activity_log;
  int32_t check_for_cart_updates;
  int32_t global_api;
  int32_t max_prefetch_threads;
  int32_t button_keys[BUTTON_KEY_COUNT];
  int32_t live_notes, draw_tabs;
  int32_t tab_width;
  int32_t flip_ampersand;
  int32_t screenshot_scale, gif_scale;
  int32_t keyboard_cursor;
  int32_t cursor_snap;
  int32_t gif_len;
  int32_t gif_reset_mode;
  int32_t video_recording;
  int32_t capture_timestamps;
  int32_t gui_theme;
  int32_t gpio_base;
  int32_t enable_gpio;
  int32_t shift_glyphs;
  int32_t browse_filter;
  int32_t boot_to_browse;
  int32_t play_src;
  // The BBS web service and its cart picture server (http/https; empty: none, nothing is fetched).
  char bbs_url[256];
  char bbs_cart_server[256];
  int32_t menu_callback_pending;
  int32_t pause_state;
  int32_t submode;                    // console view: 0 plain, 1 key configuration, 2 browser
  int32_t view;                       // editor view; always 0 in the player
  int32_t glitch_test;
  int32_t show_backup_messages;
  int32_t host_framerate_control;
  vell_bitmap* capture_bitmap;
  int32_t last_draw_ms;
  int32_t frame_accumulator;          // 16.16 logical frames due
  int32_t frame_overrun;
  int32_t volume;
  char export_name[1024];             // -export
  int32_t tv_frame;
  int32_t displays_x, displays_y;
  FILE* serial_in;
  FILE* serial_out;
  char url_code[2048], url_gfx[2048];
  int32_t url_loaded;
  char bbs_title[1024];               // title of the cart a load by id fetches (cleaned)
  // Runner words.
  int32_t resumable;
  int32_t cart_has_draw;
  int32_t single_frame_step;
  // Resource meter: 64 records of eight words and the one being filled.
  int32_t resource_data[64][8];
  int32_t resource_index;
  int32_t show_performance;
  int32_t force_single_display;       // displays reported: 1 when set
  int32_t puny_font;                  // code tabs keep capitals when set; nothing sets it yet
  // The four console channels as the last logical frame saw them, then the music (stat 46-56).
  mixer_state_record mixer_snapshot[5];
  // Rate limits (reset every minute).
  uint32_t rate_limit_start_ms;
  int32_t rate_limit_started;
};

extern app_state app;

// The forced-single-display setting (get_number_of_displays then reports 1).
int32_t mirl6_single_display_forced();
// The console's sub-mode: 0 none, 1 key configuration, 2 the cart browser.
int32_t get_console_submode();
void set_console_submode(int32_t submode);
