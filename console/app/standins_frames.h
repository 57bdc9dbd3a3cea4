// Services the frames, boot and screen code calls whose owners land later (pause menu, key
// configuration, serial and dropped files, captures, the load-by-id download, the console view,
// the browser, the mixer's snapshot). One declaration each; console/app/standins_frames.cpp
// holds the least that keeps the frames sane.
#pragma once

#include <cstdint>

struct vell_bitmap;

// Key configuration screen: open, one step, close, draw; the pause menu's controls page.
void keyconfig_init();
void keyconfig_update();
void keyconfig_close();
void keyconfig_draw(vell_bitmap* page);
void draw_paused_controls_menu(vell_bitmap* page);
// Copies the puny-font setting into the code tabs.
void update_punycode_encoding();
// Captures: 0 when saved.
int save_png_screenshot(vell_bitmap* bitmap, int32_t scale, int32_t flags);
void record_video_frame(vell_bitmap* bitmap);
void reset_video();
int save_gif(int32_t scale, int32_t flags);
int32_t get_current_gif_len();
// Load-by-id download: its status (0 none, above 0 running) and one step.
int32_t load_download_status();
void update_load_download();
// Console view: its keys; one step of a directory listing in progress (0 when none is left).
void process_immediate_mode_keypresses();
int32_t continue_directory_listing();
// Cart browser: its lists, once.
void browse_init();
void browse_enter();
// Mixer snapshot of the console channels for the frame.
void update_audio_moment_cache();
// Embedded carts on the virtual disk.
void clear_embedded_carts();
void mount_embedded_cart(const char* name, void* cart);
