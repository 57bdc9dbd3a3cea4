// Capture file names (screenshots, GIFs, WAV recordings) and the safe writing of capture files:
// every writer writes a temporary file beside its target and renames it into place only once the
// write succeeded, so a failed write leaves no file and never touches what a link points to.
#pragma once

#include <cstdint>

struct vell_datetime;

// The cleaned base name of capture files (static buffer, overwritten by the next call).
char* get_output_file_name_base();
// The full path of the next capture file for an extension without its dot ("png", "gif", "wav"):
// desktop folder (in_output_folder 0) or file output folder. Numbered names are reserved on disk
// (created empty with O_EXCL) so that the name stays ours; "" when no name could be made. Static
// buffer, overwritten by the next call.
const char* get_output_filename(const char* extension, int in_output_folder);

// Where the time stamp of capture names comes from (tests set their own); the local clock by default.
extern void (*capture_datetime_source)(vell_datetime* out);

// A temporary file beside path, created empty; false when it cannot be made (folder missing or
// read-only). tmp holds 1024 bytes.
bool capture_begin_write(const char* path, char* tmp);
// Renames tmp over path when ok, else removes tmp, and path too when it is the empty name that
// get_output_filename reserved. Returns ok && the rename succeeded.
bool capture_end_write(const char* tmp, const char* path, bool ok);
// The whole write of a block of bytes through a temporary file; true when path holds them.
bool capture_write_file(const char* path, const void* data, int64_t size);
