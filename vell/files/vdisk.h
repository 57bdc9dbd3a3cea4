// The virtual disk: an in-memory table of named files that vell_fopen falls back to for reading.
#pragma once

#include <cstdint>

struct vell_file;

constexpr int VDISK_MAX_FILES = 512;

extern vell_file* vdisk_file[VDISK_MAX_FILES];
extern int32_t vdisk_files;

// The file keyed by the path's base name and extension: "r" rewinds it, "w" empties or creates it.
// NULL for any other mode, a missing file opened for reading, a key too long for the name field,
// a full table, or a call off the main thread (the disk's handles are shared and not locked).
vell_file* vell_fopen_vdisk(const char* path, const char* mode);
int vdisk_file_owned(const vell_file* file);
