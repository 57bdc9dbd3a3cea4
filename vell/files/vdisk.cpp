// The virtual disk: named memory files that live until the process ends, found by base name and
// extension when a disk file cannot be opened for reading.
#include "vell/files/vdisk.h"

#include <cstring>
#include <thread>

#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"

vell_file* vdisk_file[VDISK_MAX_FILES];
int32_t vdisk_files = 0;

namespace {
// The table and its shared handles belong to the main thread (the one that runs the static
// initialisers); a download worker that reaches here is given none.
const std::thread::id main_thread = std::this_thread::get_id();
}  // namespace

vell_file* vell_fopen_vdisk(const char* path, const char* mode) {
  if (!path || !mode || std::this_thread::get_id() != main_thread) return nullptr;
  char name[VELL_PATH_MAX], ext[VELL_PATH_MAX], key[256];
  vell_split_filename(path, nullptr, name, ext);
  if (std::strlen(name) + std::strlen(ext) >= sizeof key) return nullptr;
  std::strcpy(key, name);
  std::strcat(key, ext);

  for (int32_t i = 0; i < vdisk_files; i++) {
    vell_file* f = vdisk_file[i];
    if (std::strcmp(f->name, key) != 0) continue;
    if (mode[0] == 'r') {
      f->position = 0;
      return f;
    }
    if (mode[0] == 'w') {
      f->size = 0;
      f->position = 0;
      return f;
    }
    return nullptr;
  }
  // A new file needs a name that fits the handle's field and a free table entry.
  if (mode[0] != 'w' || std::strlen(key) >= sizeof vdisk_file[0]->name || vdisk_files >= VDISK_MAX_FILES)
    return nullptr;
  vell_file* f = vell_create_buffer(0);
  if (!f) return nullptr;
  f->vdisk = 1;
  std::strcpy(f->name, key);
  vdisk_file[vdisk_files++] = f;
  return f;
}

int vdisk_file_owned(const vell_file* file) {
  // Only the disk's own files carry the mark, so closing any other handle (on any thread) leaves
  // the table alone.
  if (!file || !file->vdisk) return 0;
  for (int32_t i = 0; i < vdisk_files; i++)
    if (vdisk_file[i] == file) return 1;
  return 0;
}
