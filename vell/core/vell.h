// The base library's records every room reads: the settings (vconfig), the library state
// (vell_state), the quit word, the live-object count and the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

constexpr int VELL_PATH_MAX = 1024;  // path buffers hold this many bytes, terminator included

// ---------------------------------------------------------------------------------------------
// Settings (vconfig live, vconfig0 the snapshot taken after config.txt was read).
// Plain int32 words so the snapshot is a byte copy. The mixer reads sound_volume, music_volume and
// mixer_console_mode on the audio thread: those go through std::atomic_ref on both sides
// (vell_config_load_word / vell_config_store_word).
struct vell_config {
  int32_t config_found;
  int32_t screen_size[2];
  int32_t window_size[2];
  int32_t windowed;
  int32_t sound_volume;
  int32_t music_volume;
  int32_t foreground_sleep_ms;
  int32_t background_sleep_ms;
  int32_t emulate_textinput;
  int32_t read_controllers_in_background;
  int32_t frameless;
  int32_t window_position[2];
  int32_t display;
  int32_t mix_buffer_size;
  int32_t windib;
  int32_t opengl_blit;
  int32_t show_fps;
  int32_t compress_pods;
  int32_t large_window;
  int32_t mixer_console_mode;
  int32_t rmb_key;
  int32_t fullscreen_method;
  int32_t blit_method;
  int32_t software_blit;
  int32_t preblit_scale;
  int32_t pixel_perfect;
  int32_t keep_aspect;
  int32_t draw_rect[4];
  int32_t sessions;
  int32_t timeout;
  int32_t headless;
  int32_t framebuffer;
  int32_t perf_timing;
  char home[VELL_PATH_MAX];
  char desktop_path[VELL_PATH_MAX];
  int32_t deferred_dealloc;
  int32_t ext_display;
  int32_t picade;
  int32_t log_system_info;
  int32_t accept_future;
  char config_path[VELL_PATH_MAX];
  char config_sha1[41];
  int32_t map_scancodes[512];
  int32_t unmap_scancodes[512];
  int32_t use_wget;
};

extern vell_config vconfig;
extern vell_config vconfig0;

// A settings word shared with the audio thread (relaxed: each is an independent value).
inline int32_t vell_config_load_word(int32_t& word) {
  return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
}
inline void vell_config_store_word(int32_t& word, int32_t value) {
  std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

// The library state, cleared by every start-up. Words the audio thread reads are atomic.
struct vell_state_record {
  char app_title[256] = {};
  char window_title[256] = {};
  char* current_title = nullptr;
  FILE* log_file = nullptr;
  FILE* second_log_file = nullptr;
  int32_t wheel_x = 0, wheel_y = 0;
  int32_t mouse_move_x = 0, mouse_move_y = 0;
  int32_t mouse_total_x = 0, mouse_total_y = 0;
  int32_t quick_click_button = 0, quick_click_time = 0;
  int32_t mouse_locked = 0;
  std::atomic<int32_t> paused{0};
  std::atomic<int32_t> audio_silenced{0};
  int32_t left_button_key = 0, right_button_key = 0;
  int32_t window_size_set = 0;
  std::atomic<int32_t> recording{0};
  std::atomic<int32_t> song_state[2] = {0, 0};
  int32_t requested_audio_rate = 0, requested_audio_channels = 0;
  int32_t audio_rate = 0, audio_channels = 0;
  int32_t controller_connected = 0, controller_disconnected = 0;
  char dropped_file[1024] = {};
  int32_t exited = 0;
};

extern vell_state_record vell_state;

// The word that ends the main loop after the current host frame; anybody may set it to 1.
extern int32_t vell_quit;
// Live library objects; download workers count too.
extern std::atomic<int32_t> vell_items_created;

// ---------------------------------------------------------------------------------------------
// Log.
constexpr int VELL_DEBUG_STRING_SIZE = 4096;
// Per thread, so a download worker formatting a message never scribbles over the main thread's.
extern thread_local char vell_debug_string[VELL_DEBUG_STRING_SIZE];

void vell_debug(const char* text);
// printf into vell_debug_string, then vell_debug it.
void vell_debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs "\nAssertion failed: %s\n"; the caller carries on.
void vell_assert_failed(const char* what);
// Back to depth 0 with a time stamp due (start of a fresh log file).
void vell_debug_reset();
int32_t vell_debug_depth();
// Install or close the log streams under the log's lock (a worker may be logging).
void vell_log_set_streams(FILE* log_file, FILE* second_log_file);
void vell_log_close();
