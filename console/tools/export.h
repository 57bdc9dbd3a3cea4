// The exporter of stand-alone programs: a package folder with one folder per platform (runtime
// executables from the runtime pod, data.pod with the carts, an icon), each then packed as a zip.
// Nothing is written outside the package folder; files are written under a temporary name and
// renamed when whole.
#pragma once

#include <cstdint>

struct cart_record;
struct param_list0;
struct vell_bitmap;
struct vell_file;
struct vell_pod;

constexpr int32_t EXPORT_MAX_CARTS = 32;
constexpr int32_t RUNTIME_POD_ITEM = 7;  // item of data.pod holding the runtime pod
// The 16 bytes that mark the Windows executable's icon; its pixel block starts this far before.
constexpr int32_t WINDOWS_ICON_OFFSET = 14632;
constexpr int32_t WINDOWS_ICON_BYTES = 128 * 128 * 4;
constexpr int32_t ICNS_LENGTH = 65948;

// The whole export; the last line printed is "ok" or "export failed" (or the reason it stopped).
void export_bin(const char* params);
// The package's data pod, or null after a message.
vell_pod* generate_dat_file(param_list0* params);
// 0 written, 1 the file cannot be created.
int save_icns(vell_bitmap* icon, const char* path);
// Writes the 128x128 icon into the executable's embedded icon; logs and leaves it when there is none.
void inject_windows_icon(vell_bitmap* icon, vell_file* exe);
void generate_shadow(vell_bitmap* icon);
// 0 when every file of the framework pod was written.
int save_osx_framework(const char* folder, vell_file* framework_pod);
// 0 when written.
int create_plist_file(const char* path, const char* name);
// A runtime file (the 5 bytes "empty" for an empty slot); 0 when written, else "could not write %s".
int save_binary_file(const char* path, vell_file* data);
// Copies the -e file (relative to the root path and current folder) into folder; 0 when written.
int save_extras(const char* folder, const char* file);
void show_mirl6_screen();
// Sizes buffer to 32768 bytes and builds the cart image in it: 0 ok, else the image writer's code.
int save_cart_to_file_as_32k_flattened_block(cart_record* cart, vell_file* buffer);
