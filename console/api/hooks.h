// The calls the script API makes into the rooms above it: the application (screen composition,
// pause menu, key configuration, directory listing, resource meter), the captures, the browser's
// installers and the help pages. The application fills the table before main
// (console/app/hooks.cpp); until then each entry does the safe nothing its comment gives.
#pragma once

#include <cstdint>

struct cart_record;
struct vell_bitmap;

struct api_hooks {
  // Application. Display 0 into the screen bitmap, which it returns (null by default).
  vell_bitmap* (*blit_back_page_to_screen)();
  // The pause menu: (re)build its items, open it, one step of it.
  void (*build_paused_menu)();
  void (*open_paused_menu)(int32_t state, int32_t clear_selection);
  void (*update_paused_menu)();
  void (*keyconfig_init)();
  // The directory listing: a path starts one; null continues it.
  void (*list_files)(const char* path);
  void (*record_resource_data)();

  // Captures: 0 written, else a failure code (1 by default); the video ring.
  int (*save_png_screenshot)(const vell_bitmap* screen, int32_t scale, int32_t in_output_folder);
  int (*save_gif)(int32_t scale, int32_t in_output_folder);
  int (*save_stream_wav)(int32_t in_output_folder);
  void (*set_cart_label)(cart_record* cart, const vell_bitmap* screen);
  void (*record_video_frame)(vell_bitmap* frame);
  void (*reset_video)();
  int32_t (*get_current_gif_len)();
  int (*save_cart_to_clipboard)(cart_record* cart);

  // The browser's installers and the help pages.
  void (*install_demo_carts)();
  void (*install_preloaded_bbs_carts)();
  void (*print_help_topic)(const char* topic);
};

extern api_hooks api_hook;
