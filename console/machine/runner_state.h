// The cart runner: the runner's record (the run-time fields of the console), source assembly and
// compilation, slices under the CPU budget, frame-rate control, run-state resets, errors and
// tracebacks, console lines, code tabs, the run chain and the resource meter.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct vell_bitmap;
struct vell_vtext;

constexpr int32_t CODE_TAB_COUNT = 16;
constexpr int32_t CODE_TAB_CAPACITY = 0x10002;  // characters a tab can be created with
constexpr int32_t LUA_CODE_BUFFER_SIZE = 262144;
constexpr int32_t PROGRAM_CHAR_LIMIT = 65536;
constexpr int32_t PROGRAM_TOKEN_LIMIT = 8192;
constexpr int32_t MEMORY_LIMIT = 0x204000;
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

// The cart's script state and its threads.
extern lua_State* L0_cart;
extern lua_State* L0_command;
extern lua_State* L0;
extern char lua_code_buffer[LUA_CODE_BUFFER_SIZE];

// ---- Source assembly and compilation --------------------------------------------------------

void run_cart();
void run_program(const char* text, int command);
lua_State* get_current_L0();
lua_State* set_lua_thread(int n);
const char* dealias(const char* word);
// The fixed texts around a cart's code.
extern const char mirl6_prelude[];
extern const char mirl6_mainloop_trailer[];
// Writes the chunk for a cart's flattened code into out (size bytes): prelude, glyph globals, the
// alias line (unless global_api), the compatibility preset, the code, the trailer. The length, or
// -1 when it does not fit.
int32_t assemble_cart_source(const char* code, int global_api, const char* lid, char* out, size_t size);

// ---- Slices, CPU budget, frame rate ------------------------------------------------------------

void run_slice();
void spend_cpu(int n);
void spend_cpu_8MHz(int n);
int32_t get_cpu_cycles_since_flip(int which);
int32_t cycles_2_frame_capacity(int32_t n);
void mirl6_register_cycles_spent_in_skipped_frames(int32_t n);
void update_frame_rate();
void suspend_program();
void continue_program();
void reset_runtime_state();
void reset_lua_machine();
void reset_rate_limits();
int32_t mirl6_cart_running();

// ---- Errors, tab lines, tracebacks ---------------------------------------------------------------

int32_t find_tab_line(int32_t line, int32_t* tab);
const char* extract_syntax_error(const char* message, int with_position);
void extract_runtime_error(const char* message);
void print_traceback(lua_State* L);
void mirl6_assert_message(const char* text);
const char* get_nth_line_ex(const char* text, int32_t n, int flatten);
const char* get_nth_line(const char* text, int32_t n);
const char* get_nth_line_raw(const char* text, int32_t n);
void navigate_to_error_line(int32_t line, int32_t tab);
// The compile error report of run_program (pen colour, heading, offending line, message).
void report_syntax_error(const char* message, int command);
// The report of a runtime error that ended a resume.
void report_runtime_error(const char* message);

// ---- Console output --------------------------------------------------------------------------

extern char global_str[4096];
void mirl_print(const char* text);
void mirl_print_col(const char* text, int32_t colour);
void error_mirl_print_col(const char* text, int32_t colour);
void mirl_print_2(const char* format, int32_t a, int32_t b);
void mirl_print_2_col(const char* format, int32_t a, int32_t b, int32_t colour);
void cursor_cr();
void scroll_immediate_mode_screen(int32_t n);

// ---- Code tabs -------------------------------------------------------------------------------

void split_code_to_tabs();
void merge_code_from_tabs();
int32_t count_visible_tabs();
// Creates (or recreates) the 16 code tabs with the tab-width setting.
void create_code_tabs(int32_t tab_width_setting);
// Joins the tabs into out (size bytes) by the used-tab rule; -1 when the join does not fit.
int32_t join_code_tabs(char* out, size_t size);

// ---- Run chain and cart identity --------------------------------------------------------------

constexpr int32_t RUN_CHAIN_MAX = 511;
struct breadcrumb {
  char file_name[256];
  char label[32];
  char parameter_string[1024];
  int32_t pending;
};
extern breadcrumb run_chain_item[512];
extern int32_t run_chain_items;
void add_run_chain_item(const char* file, const char* label, int32_t pending);
void reset_run_chain();
int32_t pop_run_chain();
const char* get_run_chain_label();
const char* get_run_chain_filename();
const char* get_run_chain_param_str();
void run_chain_cancel_pending();
void run_chain_confirm_pending();
void follow_current_breadcrumb();
const char* get_lid_from_filename(const char* path);
int is_bbs_cart_file(const char* path);
int is_sandboxed_cart_file(const char* path);

// ---- Resource meter ----------------------------------------------------------------------------

void record_resource_data();
void draw_resource_data(vell_bitmap* target);
void draw_cpu_spinner(vell_bitmap* target);
