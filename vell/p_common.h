// The platform seam (the steps of start-up, each host frame and shut-down that need a window,
// input devices or a renderer), the program's clock, and the host's services outside the window:
// folders, folder searches, opening links, dates.
#pragma once

#include <cstdint>

// Every platform-facing step the library's lifetime takes goes through this table. The default,
// vell_headless_platform, is the no-window path: it starts nothing, pumps no events (it only
// sleeps the frame's sleep time), presents nothing. The SDL2 layer supplies its own table and
// installs it with vell_set_platform before vell_main; that table honours the headless setting
// itself. A null entry is skipped (a null get_windowed/get_key_name answers as headless does).
struct vell_platform_ops {
  // Start-up, in the order vell_init calls them (all but video and joystick skipped by a console program).
  int (*system_init)();
  int (*gui_init)();
  int (*keys_init)();
  int (*text_init)();
  int (*video_init)();
  int (*mouse_init)();
  int (*joystick_init)();
  // One host frame.
  int (*handle_system_messages)();  // sleep, then the pending platform events; may set vell_quit
  void (*process_gui)();
  void (*get_mouse)(int32_t* x, int32_t* y, int32_t* buttons);
  void (*register_frame_start_for_fps)();
  void (*blit_back_page)();
  void (*register_frame_end_for_fps)();
  // Window state.
  void (*update_window_title)(const char* text);
  int (*get_windowed)();
  const char* (*get_key_name)(int32_t scancode);
  // Shut-down, in order.
  int (*video_exit)();
  int (*joystick_exit)();
  int (*text_exit)();
  int (*keys_exit)();
  int (*gui_exit)();
  int (*system_exit)();
  // The platform's audio device lock, taken when the nesting count leaves 0 and released when it
  // returns to 0 (vell_lock_audio / vell_unlock_audio in vell/audio.h keep the count).
  void (*lock_audio_device)();
  void (*unlock_audio_device)();
  // The scancode viewer's window (800x480, 32-bit) and one of its frames; without them the
  // viewer prints its list and ends.
  void (*scancode_screen)();
  void (*scancode_frame)();
  // Opens the audio device with the mixer's callback (vell_sound_init); 0 when it opened or was
  // not wanted. Null: no device, the mixer is only driven by hand (offline renders).
  int (*open_audio_device)(int32_t rate, int32_t channels);
};

extern const vell_platform_ops vell_headless_platform;
extern const vell_platform_ops* vell_platform;
// NULL restores the headless table.
void vell_set_platform(const vell_platform_ops* ops);

// ---------------------------------------------------------------------------------------------
// The clock. Every part of the program reads time through vell_get_time and sleeps through
// vell_delay; tests install their own source to make frame timing exact.
struct vell_time_source {
  uint32_t (*now_ms)();          // milliseconds since the platform started
  void (*sleep_ms)(uint32_t ms);
};
// NULL (or a source with null entries) restores the steady clock.
void vell_set_time_source(const vell_time_source* source);
uint32_t vell_get_time();
void vell_delay(uint32_t ms);
// Process CPU time since vell_timer_start, in nanoseconds (the -perf_timing report).
void vell_timer_start();
int64_t vell_timer_end();

// ---------------------------------------------------------------------------------------------
// Host folders. `out` holds 1024 bytes; results that would not fit are cut at 1023 bytes.
void vell_prefix_with_appdata_path(const char* name, char* out);
void vell_prefix_with_program_path(const char* name, char* out);
void vell_prefix_with_current_path(const char* name, char* out);
void vell_prefix_with_desktop_path(const char* name, char* out);
void vell_mkdir(const char* path);
int vell_remove(const char* path);

// A folder search in progress (caller-owned). A pattern "*rest" keeps names ending in rest (case
// ignored), any other pattern every name; an entry must also share a file-type bit with the mask
// (0x4000 folders, ~0x4000 everything else, 0xffffffff all).
struct vell_find_data {
  char folder[1024];
  char name[256];     // the entry found
  uint32_t mode;      // its host file mode bits
  uint32_t size;      // low 32 bits of its size
  int64_t time;       // its modification time, seconds
  char suffix[256];
  int32_t suffix_length;
  uint32_t mode_mask;
  void* handle;       // the open folder; null once the listing ended or could not start
};
// 0 with the first (next) matching entry filled in, 1 when there is none. The listing closes
// itself at its end; vell_find_close is harmless on a closed search.
int vell_find_first(const char* folder, const char* pattern, vell_find_data* data, uint32_t mode_mask);
int vell_find_next(vell_find_data* data);
int vell_find_close(vell_find_data* data);
// 1 when vell_fopen can open the path for reading (virtual-disk files count).
int vell_file_exists(const char* path);
// 1 when the folder can be listed and lists a folder (every readable folder lists ".").
int vell_directory_exists(const char* path);

// Opens a web address, file or folder with the desktop's handler in the background. The target is
// one argument of the handler, never part of a shell command; one too long for the command buffer
// is refused rather than cut.
void vell_launch_html(const char* target);
// Byte c as it travels in a web address: letters, digits and & - . / : = ? _ as they are, any other
// byte as %xx (lower-case hex). Returns the bytes written to out (1 or 3).
int32_t vell_url_escape_byte(unsigned char c, char out[3]);
// The launch command of a web address (for the log): the handler's name and the escaped address
// in double quotes. 0, or 1 with out emptied when it does not fit size - 4 bytes.
int vell_create_osx_launch_html_string(const char* url, char* out, int32_t size);

// Dates and times of the wall clock.
struct vell_datetime {
  int32_t reserved[2];  // left untouched
  int32_t year, month, day, hour, minute, second;
};
void vell_get_datetime(vell_datetime* record, int local);
// year * 10000 + month * 100 + day of the local date (each output filled when not null); 0 on failure.
int32_t vell_get_date(int32_t* year, int32_t* month, int32_t* day);
// The local time as "%Y-%m-%d %H:%M:%S" into text (32 bytes).
void vell_print_date(int64_t time, char* text);
// The platform's name for the log's start-up line ("Linux").
const char* vell_platform_name();
