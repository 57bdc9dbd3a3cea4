// String helpers and file-name handling: copies, case folding, trimming, splitting paths, the
// reserved device names, cleaning and resolving paths (against the working folder), and the escape
// of a byte in a web address.
#pragma once

#include <cstdint>

char* vell_strcpy(char* dst, const char* src);
char* vell_strncpy(char* dst, const char* src, int32_t n);
void vell_lowercase(char* text);
char* vell_strcasestr(const char* haystack, const char* needle);
// Bounded copy that always terminates (size > 0); returns the length copied.
int32_t vell_copy_text(char* dst, int32_t size, const char* src);

// Paths: '/' separates folders, '\' is accepted on input, buffers hold 1024 bytes.
void vell_split_filename(const char* path, char* folder, char* name, char* extension);
void vell_split_filename_ex(const char* path, char* folder, char* name, char* extension, int double_extension);
int vell_is_legal_filename(const char* path);
// Cleans a folder path into output (1024 bytes), or into a library-owned buffer when output is NULL;
// returns where the result went.
char* vell_fix_path_string(const char* input, char* output);
void vell_resolve_filename(const char* path, char* output);
// out (1024 bytes) = the working folder, a '/', then name; name alone when the folder cannot be read.
void vell_prefix_with_current_path(const char* name, char* out);
int32_t vell_unroll_filename(const char* path, char* output);
char* vell_trim(const char* text);  // library-owned result, replaced by the next call
void vell_fix_backslashes(char* text);
char* vell_get_filename_extension(const char* name, char* output);
const char* vell_get_filename_without_path(const char* path);
char* vell_get_path_without_filename(const char* path);

// Byte c as it travels in a web address: letters, digits and & - . / : = ? _ as they are, any other
// byte as %xx (lower-case hex). Returns the bytes written to out (1 or 3).
int32_t vell_url_escape_byte(unsigned char c, char out[3]);
