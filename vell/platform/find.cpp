// Folder searches and file tests.
#include "vell/platform/host.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "vell/files/disk.h"

// ---------------------------------------------------------------------------------------------
// Folder searches and file tests.

int vell_find_first(const char* folder, const char* pattern, vell_find_data* data, uint32_t mode_mask) {
  if (!data) return 1;
  // Clearing first leaves the handle null on every early return, so vell_find_next and
  // vell_find_close treat the search as ended.
  std::memset(data, 0, sizeof *data);
  // Using >= keeps room for the terminator: a folder path of 1024 bytes or more is refused.
  if (!folder || std::strlen(folder) >= sizeof data->folder) return 1;
  std::strcpy(data->folder, folder);
  // Only a leading '*' gives a suffix; a null or other pattern leaves the empty suffix, which
  // every name ends in.
  const char* suffix = (pattern && pattern[0] == '*') ? pattern + 1 : "";
  // No entry name is longer than the field, so a longer suffix matches nothing.
  if (std::strlen(suffix) >= sizeof data->suffix) return 1;
  std::strcpy(data->suffix, suffix);
  data->suffix_length = int32_t(std::strlen(suffix));
  data->mode_mask = mode_mask;
  data->handle = opendir(folder);
  if (!data->handle) return 1;
  // The first entry comes from the same loop as every later one, with the same filters.
  return vell_find_next(data);
}

int vell_find_next(vell_find_data* data) {
  if (!data || !data->handle) return 1;
  DIR* dir = static_cast<DIR*>(data->handle);
  while (dirent* entry = readdir(dir)) {
    size_t len = std::strlen(entry->d_name);
    // Names of 256 bytes or more cannot be stored and are skipped rather than cut.
    if (len >= sizeof data->name) continue;
    std::memcpy(data->name, entry->d_name, len + 1);
    // stat follows symbolic links, so a link to a folder reports the folder's mode.
    std::string full = std::string(data->folder) + "/" + entry->d_name;
    struct stat st {};
    if (stat(full.c_str(), &st) == 0) {
      data->mode = uint32_t(st.st_mode);
      // Only the low 32 bits are kept: a 5368709120-byte file reports 1073741824.
      data->size = uint32_t(uint64_t(st.st_size));
      data->time = int64_t(st.st_mtime);
    } else {
      // A failed stat leaves mode 0, which shares no bit with any mask, so the mode test below
      // skips the entry.
      data->mode = 0;
      data->size = 0;
      data->time = 0;
    }
    if (len < size_t(data->suffix_length)) continue;
    // The suffix is compared against the name's tail, ignoring case: ".txt" matches "A.TXT" from
    // offset 1.
    if (strcasecmp(data->name + len - size_t(data->suffix_length), data->suffix) != 0) continue;
    // Only the file-type bits count, so that a mask without the folder bit leaves folders out
    // whatever their permissions.
    if ((data->mode & data->mode_mask & S_IFMT) == 0) continue;
    return 0;
  }
  // Running out of entries closes the folder, so the caller need not call vell_find_close.
  vell_find_close(data);
  return 1;
}

int vell_find_close(vell_find_data* data) {
  if (data && data->handle) {
    closedir(static_cast<DIR*>(data->handle));
    data->handle = nullptr;
  }
  return 0;
}

int vell_file_exists(const char* path) {
  vell_file* f = vell_fopen(path, "r");
  if (!f) return 0;
  vell_fclose(f);
  return 1;
}

int vell_directory_exists(const char* path) {
  vell_find_data data;
  int found = vell_find_first(path, "", &data, S_IFDIR) == 0;
  // A found folder leaves the listing open, so it is closed here; on failure the call is harmless.
  vell_find_close(&data);
  return found ? 1 : 0;
}
