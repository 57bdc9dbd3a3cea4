// The host's services outside the window: folders, folder searches, the clipboard, opening links
// with the desktop's handler, dates.
#pragma once

#include <cstdint>

// Host folders. `out` holds 1024 bytes; results that would not fit are cut at 1023 bytes.
void vell_prefix_with_appdata_path(const char* name, char* out);
void vell_prefix_with_program_path(const char* name, char* out);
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

// The system clipboard, through the platform (vell/platform/platform.h); without one it keeps
// nothing and reads empty.
void vell_set_clipboard_text(const char* text);
// Always 0, doing nothing: callers choose it by a flag of theirs instead of the clipboard.
int vell_set_clipboard_text_preemptive(const char* text);
// A new text from vell_malloc (the caller frees it), empty when the clipboard holds none.
char* vell_get_clipboard_text();
int vell_has_clipboard_text();
// The first 1048576 bytes of a file onto the clipboard (the text ends at its first zero byte):
// 0, or 1 when the file cannot be opened.
int vell_load_clipboard_from_file(const char* path);
// The clipboard's text into a file: 0, or 1 when there is none or the file cannot be written whole.
int vell_save_clipboard_to_file(const char* path);

// Opens a web address, file or folder with the desktop's handler in the background. The target is
// one argument of the handler, never part of a shell command; one too long for the command buffer
// is refused rather than cut.
void vell_launch_html(const char* target);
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
