// The carts of data.pod mounted on the virtual disk, partial reload and cstore between cart files
// and console memory, console paths under the root folder and a cart's output folder.
#pragma once

#include <cstdint>

struct cart_record;

constexpr int32_t EMBEDDED_CART_MAX = 32;
constexpr int32_t CSTORE_LIST_BYTES = 65536;
constexpr int32_t CSTORE_FILES_MAX = 64;

// Cart hash (40 characters and a NUL), then the file name (at most 255 characters and a NUL).
extern char hash_to_filename[EMBEDDED_CART_MAX][41 + 256];
extern int32_t embedded_carts;
// Files cstore wrote since start-up: "|" + name for each.
extern char cstore_written_files[CSTORE_LIST_BYTES];

void clear_embedded_carts();
void mount_embedded_cart(cart_record* cart, const char* name);
const char* get_embedded_cart_hash_for_filename(const char* name, int loose);
const char* get_embedded_cart_filename_for_hash(const char* hash);
const char* get_sandboxed_cstore_filename(const char* hash);
// out = app-data folder + "cstore/" + prefix + name, kept inside that folder (see paths.h);
// 0, or the refusal (out left empty).
int mirl6_prefix_with_cstore_path(const char* name, const char* prefix, char* out);
// 0 done; 1 the file does not read.
int reload_cart_partial(const char* file, int32_t dest, int32_t src, int32_t len);
// 0 done; 2 the save failed, or the file exists and is not a cart (left untouched); 3 too many files.
int cstore_cart_partial(const char* file, int32_t dest, int32_t src, int32_t len, int also_loaded, int mark);
// The console path normalised under the current directory into out (1024 bytes); null when a
// component or the result would not fit (refused, never cut).
char* normalise_mirl6_path(const char* path, char* out);
// The host file of a console path (static 1024-byte buffer): the root folder + the normalised
// path, checked to stay inside the root; null when refused.
const char* resolve_to_host_filename(const char* path);
// Names made from the program title or a cart's text keep letters, digits, blanks, '-' and '_';
// every other byte becomes a blank.
void clean_output_name(char* text);
// The folder of the file output folder named by the program title (static buffer): the title as
// it is when it is one plain folder name, else the title cleaned ("MIRL-6" when empty).
const char* file_output_folder_name();
// out = app-data folder + "appdata/" + file_output_folder_name() + "/" + name (folders made when
// missing), kept inside the title's folder; out is left empty when the name is refused.
void prefix_with_file_output_path(const char* name, char* out);
