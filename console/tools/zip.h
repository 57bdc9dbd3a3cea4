// The exporter's zip packing over libzip: entries recorded as made on Unix with Unix modes (0644,
// 0775 for an entry flagged executable), a switch that starts a new archive, and folder trees.
#pragma once

#include <cstddef>
#include <cstdint>

// The next entry added is executable (mode 0775); cleared after each entry.
void mz_set_executable_bit_on_next_file();
// The next add creates the archive anew even when it exists; cleared by every add that creates one.
void mz_set_force_create_new_file();
// Adds one entry (a name ending in '/' is a folder; data may then be null) at the compression level
// in the low 4 bits of level_and_flags. The archive is appended to when it exists, unless forced
// new; an archive holding an unsafe entry name is refused. 1 when the archive was written whole.
int mz_zip_add_mem_to_archive_file_in_place(const char* zip_path, const char* name, const void* data,
                                            size_t size, const void* comment, uint16_t comment_size,
                                            unsigned level_and_flags);
// The same; *error (when given) gets libzip's error code, or -1 for a refused name or archive.
int mz_zip_add_mem_to_archive_file_in_place_v2(const char* zip_path, const char* name, const void* data,
                                               size_t size, const void* comment, uint16_t comment_size,
                                               unsigned level_and_flags, int* error);
// The Unix external attributes of an entry: 0x81A40000 a file, 0x81FD0000 executable, and a folder
// (own attributes 0x10) 0x01FD0010.
uint32_t mz_zip_entry_attributes(bool folder, bool executable);

// 1 for an entry or item name that stays inside its folder: not empty, not absolute, no ".."
// component, no backslash or control character.
int zip_name_is_safe(const char* name);

// Adds the tree under folder with every name behind prefix (depth above 32: nothing, result 1).
// Names beginning with '.' and links are skipped. 0 when every entry was added.
int add_to_zip_file(const char* zip, const char* folder, const char* prefix, int depth);
// The same into a new archive.
int generate_zip_file(const char* zip, const char* folder, const char* prefix);
