// String tables: keys with lists of strings read from small text files (cart records and download
// records in the config form "key value" / "key:: a b c", and a block form of quoted strings).
#pragma once

#include <cstdint>

struct vell_file;

struct vell_stable {
  int32_t key_count;
  int32_t string_count;
  char** keys;      // in the order read, each an allocated copy
  char** strings;   // all strings in the order read
  int32_t* first;   // per key, the index of its first string
  int32_t key_capacity, first_capacity, string_capacity;
};

// The answer for a missing key or index: one blank, never NULL.
extern const char* const vell_no_stable_string;

vell_stable* vell_load_stable_config(const char* path);
vell_stable* vell_load_stable(const char* path);
vell_stable* vell_load_stable_from_file(vell_file* file);
// The config form from an open file (what vell_load_stable_config reads after opening it).
vell_stable* vell_load_stable_config_from_file(vell_file* file);
const char* vell_sts(const vell_stable* table, const char* key, int32_t i);
int32_t vdict_entries(const vell_stable* table, const char* key);
void vell_destroy_stable(vell_stable* table);
// Appends a key unless it equals the last key added. 0, or -1 when out of memory.
int add_key(vell_stable* table, const char* key);
int is_key_char(int c);
