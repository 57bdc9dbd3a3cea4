// The runner's record: the run-time fields of the console (mode, pending request, frame rates, code
// tabs, names and parameter of the running cart). The runtime and the application keep it; every
// room reads it, so it lives with the console state.
#pragma once

#include <cstdint>

struct vell_vtext;

constexpr int32_t CODE_TAB_COUNT = 16;
constexpr int32_t PARAMETER_STRING_SIZE = 1025;

enum machine_mode_code : int32_t { MODE_CONSOLE = 0, MODE_RUNNING = 1, MODE_BOOT = 2, MODE_SPLASH = 3 };
enum request_code : int32_t { REQUEST_NONE = 0, REQUEST_RUN = 1, REQUEST_STOP = 2, REQUEST_REBOOT = 3 };

// The run-time fields of the running console (the general part of the console record that the
// application owns). One static instance, zeroed at start-up.
struct runner_state {
  int32_t frame_counter;              // logical frames since the boot began
  int32_t tick_count;                 // 60 Hz ticks of the running cart (time())
  int32_t frame_held;                 // a frame is in progress; cleared by flip
  int32_t headless;                   // -x: console lines go to standard output
  vell_vtext* code_tabs[CODE_TAB_COUNT];
  int32_t current_code_tab_index;
  char running_filename[1024];
  char running_cart_lid[1024];
  char running_cart_hash[41];
  int32_t machine_mode;
  int32_t pending_request;
  int32_t cart_running;               // the program on L0 is a cart (1) or a command (0)
  int32_t hold_counter;
  char parameter_string[PARAMETER_STRING_SIZE];
  char pending_parameter_string[PARAMETER_STRING_SIZE];
  int32_t current_fps;
  int32_t cart_fps;
  int32_t mainloop_kind;              // 0 none, 1 the cart's _mainloop, 2 the trailer's loop
  int32_t cycles_since_flip;
  int32_t skipped_frame_cycles;
  int32_t refund_enabled;
  int32_t code_memory_charge;
  int32_t gc_strikes;
  int32_t slice_count;
  int32_t frame_mark_cycles[3];
  int32_t frame_mark_ms[3];
  int32_t host_fps_history[30];
  int32_t last_capacity_use, previous_capacity_use;
  int32_t frame_drop_penalty;
  int32_t last_frame_drop_ms;
  int32_t last_cdata_save_ms;
  char assert_message[255];
  int32_t breadcrumb_noted;           // stat's once-only breadcrumb label note
  int32_t deprecation_noted;          // the single-display _map_display line was written
  uint8_t key_buffer[256];
  int32_t key_buffer_count;
  // Pause-menu items 1-5 (index 0 unused): label, button filter, pending selection.
  char menu_label[6][64];
  uint8_t menu_filter[6];
  uint8_t menu_selected[6];
  int32_t saved_camera_x, saved_camera_y;
  int32_t out_of_memory_stop;         // the last stop was the memory limit's (exit status 2)
  int32_t error_stop;                 // the last stop was a compile or runtime error (exit status 2)
};

extern runner_state runner;

// Non-zero while a cart runs in machine mode 1.
int32_t mirl6_cart_running();
