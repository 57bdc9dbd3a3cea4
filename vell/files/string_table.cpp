// String tables: the config-form and block-form readers, lookup and destruction.
#include "vell/files/string_table.h"

#include <cstring>

#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"

// Builds a table of keys, each with a list of strings, from text read line by line in either of
// two forms, and answers lookups by key and index. All strings go to one shared array, and each
// key records where its strings start. A key's strings therefore run up to the next key's start,
// and a string belongs to the key added before it. The loaders parse each line into the table;
// when an allocation fails they destroy the partial table and return null.
const char* const vell_no_stable_string = " ";

namespace {

constexpr int32_t kLineSize = 1023;  // lines of at most 1022 characters

// Holds the n characters plus one byte for the terminator, which memcpy does not write; null when
// that exceeds VELL_MAX_BLOCK or the allocation fails.
char* copy_text(const char* text, size_t n) {
  if (n + 1 > size_t(VELL_MAX_BLOCK)) return nullptr;
  auto* s = static_cast<char*>(vell_calloc(int32_t(n + 1)));
  if (s) std::memcpy(s, text, n);
  return s;
}

// Grows one of the pointer arrays to hold one more entry.
template <typename T>
bool make_room(T*& array, int32_t used, int32_t& capacity) {
  if (used < capacity) return true;
  // Capacities go 0, 16, 48, 112. The size is computed in 64 bits before the VELL_MAX_BLOCK check,
  // and a failure leaves array and capacity as they were.
  int64_t cap = int64_t(capacity) * 2 + 16;
  if (cap * int64_t(sizeof(T)) > VELL_MAX_BLOCK) return false;
  auto* grown = static_cast<T*>(vell_realloc(array, int32_t(cap * int64_t(sizeof(T)))));
  if (!grown) return false;
  array = grown;
  capacity = int32_t(cap);
  return true;
}

bool add_string(vell_stable* t, const char* text, size_t n) {
  if (!make_room(t->strings, t->string_count, t->string_capacity)) return false;
  char* s = copy_text(text, n);
  if (!s) return false;
  t->strings[t->string_count++] = s;
  return true;
}

vell_stable* new_table() {
  auto* t = static_cast<vell_stable*>(vell_calloc(int32_t(sizeof(vell_stable))));
  if (t) vell_items_created++;
  return t;
}

// Linear search for the first equal key, so a name that recurs later as a separate key never has
// that later entry's strings found.
int32_t find_key(const vell_stable* t, const char* key) {
  if (!t || !key) return -1;
  for (int32_t k = 0; k < t->key_count; k++)
    if (std::strcmp(t->keys[k], key) == 0) return k;
  return -1;
}

// Example: first = {0, 3} with 5 strings gives key 0 the strings 0 to 2 and key 1 the strings 3
// and 4.
int32_t key_end(const vell_stable* t, int32_t k) {
  return k + 1 < t->key_count ? t->first[k + 1] : t->string_count;
}

// Appends the n characters at key as a key unless they equal the last key added; false when out
// of memory.
bool add_key_text(vell_stable* t, const char* key, size_t n) {
  if (t->key_count > 0) {
    const char* last = t->keys[t->key_count - 1];
    // Checking the last key's terminator makes this an exact match, so consecutive lines with one
    // key extend a single range.
    if (std::strncmp(last, key, n) == 0 && last[n] == 0) return true;
  }
  if (!make_room(t->keys, t->key_count, t->key_capacity)) return false;
  if (!make_room(t->first, t->key_count, t->first_capacity)) return false;
  char* k = copy_text(key, n);
  if (!k) return false;
  t->keys[t->key_count] = k;
  t->first[t->key_count] = t->string_count;
  t->key_count++;
  return true;
}

// Adds the key whose name starts at p and moves p past it; false when out of memory.
bool add_key_at(vell_stable* t, const char*& p) {
  const char* key = p;
  while (is_key_char((unsigned char)*p)) p++;
  return add_key_text(t, key, size_t(p - key));
}

// One line of the config form; false when out of memory.
bool read_config_line(vell_stable* t, const char* line) {
  if (line[0] == 0 || line[0] == '/') return true;
  const char* p = line;
  while (*p && !is_key_char((unsigned char)*p)) {
    if (*p == '/') return true;
    p++;
  }
  if (!*p) return true;
  if (!add_key_at(t, p)) return false;

  // Example: tags:: a b  c gives key tags with strings a, b and c; only spaces separate them.
  if (p[0] == ':' && p[1] == ':') {
    // A list: every run of characters up to a blank is one string.
    while (*p == ' ' || *p == ':') p++;
    while (*p) {
      const char* s = p;
      while (*p && *p != ' ') p++;
      if (!add_string(t, s, size_t(p - s))) return false;
      while (*p == ' ') p++;
    }
    return true;
  }
  while (*p == ' ' || *p == ':') p++;
  return *p ? add_string(t, p, std::strlen(p)) : true;
}

// One line of the block form; `inside` says whether a key's block is open.
bool read_block_line(vell_stable* t, const char* line, bool& inside) {
  if (line[0] == 0 || line[0] == '/') return true;
  // The first run of key characters opens the block; the rest of that line, such as a brace, is
  // ignored.
  if (!inside) {
    const char* p = line;
    while (*p && !is_key_char((unsigned char)*p)) p++;
    if (!*p) return true;
    inside = true;
    return add_key_at(t, p);
  }
  // A line holding a closing brace ends the block, and quotes on that line are not read.
  if (std::strchr(line, '}')) {
    inside = false;
    return true;
  }
  // Each quoted run is one string, text between pairs is skipped, and an unclosed quote takes the
  // rest of the line.
  for (const char* p = std::strchr(line, '"'); p; p = std::strchr(p, '"')) {
    const char* s = p + 1;
    const char* e = std::strchr(s, '"');
    size_t n = e ? size_t(e - s) : std::strlen(s);
    if (!add_string(t, s, n)) return false;
    if (!e) break;
    p = e + 1;
  }
  return true;
}

vell_stable* read_lines(vell_file* f, bool config_form) {
  vell_stable* t = new_table();
  if (!t) return nullptr;
  char line[kLineSize + 1];
  bool inside = false;
  // An empty file gives an empty table, not null.
  while (vell_fgets_sensitive(line, kLineSize, f)) {
    bool ok = config_form ? read_config_line(t, line) : read_block_line(t, line, inside);
    if (!ok) {
      vell_debug("** string table: out of memory\n");
      vell_destroy_stable(t);
      return nullptr;
    }
  }
  return t;
}

vell_stable* read_path(const char* path, bool config_form) {
  vell_file* f = path ? vell_fopen(path, "r") : nullptr;
  if (!f) return nullptr;
  vell_stable* t = read_lines(f, config_form);
  vell_fclose(f);
  return t;
}

}  // namespace

int is_key_char(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

int add_key(vell_stable* t, const char* key) {
  if (!t || !key) return -1;
  return add_key_text(t, key, std::strlen(key)) ? 0 : -1;
}

vell_stable* vell_load_stable_config_from_file(vell_file* f) { return f ? read_lines(f, true) : nullptr; }

vell_stable* vell_load_stable_config(const char* path) { return read_path(path, true); }

vell_stable* vell_load_stable_from_file(vell_file* f) { return f ? read_lines(f, false) : nullptr; }

vell_stable* vell_load_stable(const char* path) { return read_path(path, false); }

const char* vell_sts(const vell_stable* t, const char* key, int32_t i) {
  int32_t k = find_key(t, key);
  if (k < 0 || i < 0) return vell_no_stable_string;
  // Summed in 64 bits so a large i cannot wrap back into range; for a key owning strings 3 and 4,
  // i = 1 gives strings[4] and i = 2 gives the blank.
  int64_t index = int64_t(t->first[k]) + i;
  if (index >= key_end(t, k)) return vell_no_stable_string;
  return t->strings[index];
}

int32_t vdict_entries(const vell_stable* t, const char* key) {
  int32_t k = find_key(t, key);
  return k < 0 ? 0 : key_end(t, k) - t->first[k];
}

void vell_destroy_stable(vell_stable* t) {
  if (!t) return;
  for (int32_t k = 0; k < t->key_count; k++) vell_free(t->keys[k]);
  for (int32_t s = 0; s < t->string_count; s++) vell_free(t->strings[s]);
  vell_free(t->keys);
  vell_free(t->strings);
  vell_free(t->first);
  vell_free(t);
  vell_items_created--;
}
