// Zip packing over libzip. libzip writes the archive to a temporary file and renames it over the
// target when it closes, so a failed add leaves the old archive (or none) behind.
#include "console/tools/zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vell/files/disk.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/platform/platform.h"

namespace {

// One-shot flags read by the next add, shared by every caller in the process. executable_next is
// cleared by every add; force_new is cleared only by an add that creates the archive.
bool executable_next = false;
bool force_new = false;
// The deepest folder level add_to_zip_file descends to. A subfolder found at depth 32 still gets
// its own entry, but its contents are not read.
constexpr int kMaxDepth = 32;

// True when any entry's raw name fails zip_name_is_safe, or when the name cannot be read at all.
bool has_unsafe_entry(zip_t* z) {
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    const char* name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (!name || !zip_name_is_safe(name)) return true;
  }
  return false;
}

// True for a symbolic link and also when lstat fails, so a path that cannot be inspected is
// skipped like a link.
bool is_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
}

// Matches names with no dot, or with ".exe" anywhere in them: "game" and "game.exe" match,
// "data.png" does not.
bool executable_name(const char* name) { return !std::strchr(name, '.') || std::strstr(name, ".exe"); }

}  // namespace

void mz_set_executable_bit_on_next_file() { executable_next = true; }
void mz_set_force_create_new_file() { force_new = true; }

// The high 16 bits hold the Unix mode (0x81A4 is a regular file with 0644, 0x81FD one with 0775).
// The low byte holds the DOS attributes, where 0x10 marks a folder.
uint32_t mz_zip_entry_attributes(bool folder, bool executable) {
  if (folder) return 0x10u | 0x01FD0000u;
  return executable ? 0x81FD0000u : 0x81A40000u;
}

int zip_name_is_safe(const char* name) {
  if (!name || !name[0] || name[0] == '/') return 0;
  for (const char* p = name; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || c == '\\') return 0;
  }
  // ".." as a whole component, anywhere.
  for (const char* p = name; *p;) {
    // Walks the name one component at a time. "a/../b" and ".." are refused, while "a..b/c" and
    // "..." pass, since only a component exactly two characters long counts.
    const char* end = std::strchr(p, '/');
    const size_t len = end ? size_t(end - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return 0;
    if (!end) break;
    p = end + 1;
  }
  return 1;
}

int mz_zip_add_mem_to_archive_file_in_place_v2(const char* zip_path, const char* name, const void* data,
                                               size_t size, const void* comment, uint16_t comment_size,
                                               unsigned level_and_flags, int* error) {
  // The executable flag is taken and cleared before any check, so even a refused add consumes it.
  const bool executable = executable_next;
  executable_next = false;
  if (error) *error = 0;
  auto refuse = [&](int code) {
    if (error) *error = code;
    return 0;
  };
  if (!zip_path || !zip_name_is_safe(name) || (size && !data)) return refuse(-1);
  struct stat st {};
  // A missing archive (stat fails) is created; otherwise libzip opens the existing archive and the
  // entry is appended to it.
  const bool create = force_new || stat(zip_path, &st) != 0;
  if (create) force_new = false;
  int code = 0;
  zip_t* z = zip_open(zip_path, create ? ZIP_CREATE | ZIP_TRUNCATE : 0, &code);
  if (!z) return refuse(code ? code : -1);
  // Appending to an archive that already points outside its folder would hand it on.
  if (!create && has_unsafe_entry(z)) {
    zip_discard(z);
    return refuse(-1);
  }
  // zip_name_is_safe has already rejected the empty name, so len is at least 1 here.
  const size_t len = std::strlen(name);
  const bool folder = name[len - 1] == '/';
  zip_int64_t index = -1;
  if (folder) {
    // An existing folder entry is reused rather than added twice, because zip_dir_add fails on a
    // name that already exists.
    index = zip_name_locate(z, name, 0);
    if (index < 0) index = zip_dir_add(z, name, ZIP_FL_ENC_UTF_8);
  } else {
    // libzip reads this buffer only during zip_close, which runs before this function returns.
    // freep 0 leaves the buffer owned by the caller, and an empty file gets a non-null "" pointer.
    zip_source_t* src = zip_source_buffer(z, size ? data : "", size, 0);
    if (src) {
      index = zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // A source that zip_file_add rejected still belongs to the caller and must be freed here.
      if (index < 0) zip_source_free(src);
    }
  }
  bool ok = index >= 0;
  const zip_uint64_t i = zip_uint64_t(index);
  if (ok && !folder) {
    // For example, level 9 deflates at level 9, and level 0 stores the data uncompressed.
    const unsigned level = level_and_flags & 0xf;
    ok = zip_set_file_compression(z, i, level ? ZIP_CM_DEFLATE : ZIP_CM_STORE, level) == 0;
  }
  ok = ok && zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, mz_zip_entry_attributes(folder, executable)) == 0;
  if (ok && comment && comment_size)
    ok = zip_file_set_comment(z, i, static_cast<const char*>(comment), comment_size, 0) == 0;
  if (!ok) {
    const int e = zip_error_code_zip(zip_get_error(z));
    zip_discard(z);
    return refuse(e ? e : -1);
  }
  // Nothing reaches disk until zip_close. When it fails the handle stays open and has to be
  // discarded.
  if (zip_close(z) != 0) {
    const int e = zip_error_code_zip(zip_get_error(z));
    zip_discard(z);
    return refuse(e ? e : -1);
  }
  return 1;
}

int mz_zip_add_mem_to_archive_file_in_place(const char* zip_path, const char* name, const void* data,
                                            size_t size, const void* comment, uint16_t comment_size,
                                            unsigned level_and_flags) {
  return mz_zip_add_mem_to_archive_file_in_place_v2(zip_path, name, data, size, comment, comment_size,
                                                    level_and_flags, nullptr);
}

int add_to_zip_file(const char* zip, const char* folder, const char* prefix, int depth) {
  if (!zip || !folder || !prefix || depth > kMaxDepth) return 1;
  int result = 0;
  vell_find_data find{};
  // The loop runs while the find calls return 0. Each file or folder found is a separate open,
  // write and close of the archive.
  for (int more = vell_find_first(folder, "*", &find, 0xffffffffu) == 0; more; more = vell_find_next(&find) == 0) {
    const char* name = find.name;
    // This also drops the "." and ".." entries along with hidden files.
    if (name[0] == '.') continue;
    const std::string path = std::string(folder) + "/" + name;
    if (is_link(path)) continue;
    std::string entry = std::string(prefix) + name;
    if (S_ISDIR(find.mode)) {
      entry += '/';
      if (!mz_zip_add_mem_to_archive_file_in_place(zip, entry.c_str(), nullptr, 0, nullptr, 0, 9)) result = 1;
      // A failure in the subtree marks this call's result too. Past the depth limit the folder
      // entry stays empty without an error.
      if (depth + 1 <= kMaxDepth && add_to_zip_file(zip, path.c_str(), entry.c_str(), depth + 1) != 0) result = 1;
      continue;
    }
    vell_file* f = vell_load_file(path.c_str());
    if (!f) {
      std::printf("** export error: couldn't read: %s\n", path.c_str());
      result = 1;
      continue;
    }
    if (executable_name(name)) mz_set_executable_bit_on_next_file();
    if (!mz_zip_add_mem_to_archive_file_in_place(zip, entry.c_str(), f->data, size_t(f->size), nullptr, 0, 9))
      result = 1;
    vell_fclose(f);
  }
  vell_find_close(&find);
  return result;
}

int generate_zip_file(const char* zip, const char* folder, const char* prefix) {
  // Only the first add truncates or creates the archive; every later add in the walk appends to
  // it.
  mz_set_force_create_new_file();
  const int result = add_to_zip_file(zip, folder, prefix, 0);
  force_new = false;  // an empty folder added nothing
  return result;
}
