// Cart saving, backups and change detection. Every file written goes through the safe save, so
// a failed save leaves the old file as it was.
#include "console/carts/saver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/compress.h"
#include "console/carts/loader.h"
#include "console/carts/paths.h"
#include "console/carts/text_cart.h"
#include "console/machine/state.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/mem.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "console/machine/notice.h"
#include "console/print/console_out.h"
#include "console/machine/hooks.h"

namespace {

// Size of the scratch buffer that flatten_includes writes into; the flattened code is later
// measured with strnlen capped at this size, so 262144 bytes is the most that counts.
constexpr int32_t kFlattenBytes = 262144;
// Largest file a byte-for-byte backup copies: vell_read_rest is asked for at most 64 MiB and
// reports through its flag whether bytes were left over.
constexpr int32_t kBackupMost = 64 << 20;

enum class cart_format { text, png, rom };

// The format is found by a case-insensitive search anywhere in the name, not by its ending:
// "a.png.qv" counts as png, and .png is tested before .rom, so a name holding both is png. Any
// other name is a text cart.
cart_format format_of(const char* name) {
  if (vell_strcasestr(name, ".png")) return cart_format::png;
  if (vell_strcasestr(name, ".rom")) return cart_format::rom;
  return cart_format::text;
}

bool on_disk(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// The text writer is the default branch, so a name with neither ".png" nor ".rom" is written as a
// text cart whatever its extension.
int save_by_format(cart_record* cart, const char* path) {
  switch (format_of(path)) {
    case cart_format::png: return save_mirl6_cart_png(cart, path);
    case cart_format::rom: return save_mirl6_cart_rom(cart, path);
    default: return vell_save_mirl6_cart(cart, path);
  }
}

// A copy of a whole file; 1 when it can not be read whole (too large, or cut short while read) or
// written.
int copy_whole_file(const char* from, const char* to) {
  vell_file* f = vell_fopen(from, "rb");
  if (!f) return 1;
  bool more = false;
  vell_file* bytes = vell_read_rest(f, kBackupMost, &more);
  vell_fclose(f);
  // The copy succeeds only when the whole file was read (the flag says nothing was left beyond the
  // limit) and the safe save reports 0.
  const int result = bytes && !more && vell_save_file_safely(to, bytes->data, bytes->size) == 0 ? 0 : 1;
  vell_fclose(bytes);
  return result;
}

// Lexically normalised host path (no "." or ".." left), for the folder tests.
std::string normalised(const std::string& path) {
  // Each '/'-separated part is taken in turn; the loop runs while at <= size, so the part after
  // the last slash is handled too. Trace of "/a/b/../c/./d": "/a", "/a/b", ".." cuts back to the
  // last slash giving "/a", then "/a/c", "." is skipped, then "/a/c/d". A ".." with nothing left
  // empties out, and the result always starts with "/" when any part remains.
  std::string out;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      out += "/" + part;
    }
    at = end + 1;
  }
  return out;
}

void report(int to_console, const char* console_text, const char* bar_text) {
  if (to_console) mirl_print(console_text);
  else show_message(bar_text, 1500);
}

}  // namespace

int backup_file_name(const char* name, int timestamp, char* out) {
  out[0] = 0;
  char folder[1024], base[1024], ext[1024];
  // An empty or missing name backs up as "untitled.qv".
  if (!name || !name[0]) {
    std::strcpy(base, "untitled");
    std::strcpy(ext, ".qv");
  } else {
    // Only the base and extension of name are kept, so files of the same name from different
    // folders share a backup name unless it is timestamped.
    vell_split_filename(name, folder, base, ext);
  }
  char backup[1024];
  vell_prefix_with_appdata_path("backup/", backup);
  vell_mkdir(backup);
  std::string file;
  if (timestamp) {
    vell_datetime t{};
    vell_get_datetime(&t, 0);
    char stamp[64];
    // The prefix is year, month, day, then hour, minute, second, each zero-padded, with trailing
    // underscores, so backups of one file sort by time.
    std::snprintf(stamp, sizeof stamp, "%4d%02d%02d_%02d%02d%02d_", t.year, t.month, t.day, t.hour, t.minute, t.second);
    file = stamp;
  }
  file += std::string(base) + ext;
  // The backup folder is the root for cart_path_in_root, so a base holding ".." or slashes can not
  // leave it; 1024 is the size out is documented to have.
  return cart_path_in_root(backup, file.c_str(), out, 1024) == CART_PATH_OK ? 0 : 1;
}

int save_backup_ex(const char* name, int copy_file, int timestamp) {
  char target[1024];
  if (backup_file_name(name, timestamp, target) != 0) return 1;
  // With copy_file the file's bytes are copied as they are on disk; otherwise the loaded cart is
  // saved and name only chooses the backup's name and format.
  if (copy_file) return copy_whole_file(name, target);
  cart_record* cart = loaded_cart();
  if (!cart) return 1;
  // Tab contents are merged into the record first, so the backup holds what the editor currently
  // shows.
  machine_hook.merge_code_from_tabs();
  return save_by_format(cart, target) == 0 ? 0 : 1;
}

int save_backup(const char* name, int copy_file) { return save_backup_ex(name, copy_file, 1); }

// Always written as text to the fixed name last_run.qv, replacing the previous one; the save's
// result is ignored and 0 is returned even with no cart loaded.
int save_backup_on_run() {
  cart_record* cart = loaded_cart();
  if (!cart) return 0;
  char folder[1024];
  vell_prefix_with_appdata_path("backup/", folder);
  vell_mkdir(folder);
  const std::string path = std::string(folder) + "last_run.qv";
  machine_hook.merge_code_from_tabs();
  vell_save_mirl6_cart(cart, path.c_str());
  return 0;
}

int save_working_cart(const char* name) {
  cart_record* cart = loaded_cart();
  if (!cart || !name || !name[0]) return 1;
  machine_hook.merge_code_from_tabs();
  machine_hook.map_deselect();
  const cart_format format = format_of(name);
  auto* flat = static_cast<char*>(vell_malloc(kFlattenBytes));
  if (!flat) return 1;
  // Measured before flattening so that a change in length can be reported once the save succeeds.
  const size_t code_length = strnlen(cart->code, CART_CODE_BUFFER);
  bool flattened = machine_hook.flatten_includes(cart->code, flat) == 0;
  // A text cart can keep its #include lines, so it falls back to the unflattened code; png and rom
  // carts are refused when flattening fails.
  if (!flattened) {
    if (format != cart_format::text) {
      vell_free(flat);
      return 1;
    }
    vell_copy_text(flat, kFlattenBytes, cart->code);
  }
  if (code_length > 65536) {
    mirl_print("program over size limit\n");
    vell_free(flat);
    return 1;
  }
  const int32_t flat_length = int32_t(strnlen(flat, kFlattenBytes));
  auto* packed = static_cast<uint8_t*>(vell_malloc(std::max(flat_length, 1)));
  // When the packing buffer can not be allocated, the uncompressed length stands in for c, which
  // is never smaller than a compressed size.
  const int32_t c = packed ? compress_mini(flat, packed, flat_length) : flat_length;
  vell_free(packed);
  char line[64];
  std::snprintf(line, sizeof line, "%d / %d bytes", c, CART_CODE_REGION);
  if (format != cart_format::text) {
    // A 16-bit length can not hold 65536 characters: such a cart would load empty.
    if (c > CART_CODE_REGION || flat_length >= 65536) {
      mirl_print_col("compressed code size too large\n", 8);
      mirl_print(line);
      vell_free(flat);
      return 1;
    }
    if (format == cart_format::png) {
      bool blank = true;
      // A missing label, or one not 8 bits deep, counts as blank; otherwise pixel 0 is compared
      // with every other, so a label of one colour is blank too.
      if (cart->label && cart->label->depth == 8)
        for (int32_t k = 1; k < cart->label->width * cart->label->height && blank; k++)
          blank = cart->label->pixels[k] == cart->label->pixels[0];
      if (blank) {
        mirl_print_col("warning: label is blank", 9);
        mirl_print_col("run cart and ctrl-7 to capture", 10);
      }
    }
  } else if (c > CART_CODE_REGION) {
    mirl_print_col("warning: compressed code too big", 9);
    mirl_print_col("to be exported or saved as png", 9);
    mirl_print(line);
    mirl_print("(saving .qv anyway)");
  }
  char target[1024];
  inject_qv_extention(name, target);
  // An empty target from inject_qv_extention refuses the save.
  if (!target[0]) {
    vell_free(flat);
    return 1;
  }
  // An existing file under another name is kept in backup/ first; without that copy it is not replaced.
  if (std::strcmp(target, pstate.working_file) != 0 && vell_file_exists(target) && on_disk(target) &&
      save_backup_ex(target, 1, 1) != 0) {
    mirl_print_col("could not back up the old file: not saved", 8);
    vell_free(flat);
    return 1;
  }
  int result;
  if (format == cart_format::text) {
    result = vell_save_mirl6_cart(cart, target);
  } else {
    // For png and rom the record's code is replaced by the flattened code and the tabs are split
    // again, so after such a save the editor holds the code with its includes inlined. The memset
    // leaves a terminator after at most CART_CODE_BUFFER - 1 copied bytes.
    std::memset(cart->code, 0, CART_CODE_BUFFER);
    std::memcpy(cart->code, flat, size_t(std::min(flat_length, CART_CODE_BUFFER - 1)));
    machine_hook.split_code_to_tabs();
    result = format == cart_format::png ? save_mirl6_cart_png_ex(cart, target, 0) : save_mirl6_cart_rom_ex(cart, target, 0);
  }
  vell_free(flat);
  // Only a successful save moves working_file and records the saved hash that
  // detect_external_changes compares against.
  if (result == 0) {
    vell_copy_text(pstate.working_file, CONSOLE_PATH_MAX, target);
    hash_cart(cart, pstate.saved_cart_hash);
    if (flattened && flat_length != int32_t(code_length)) mirl_print_col("flattened #includes", 9);
  }
  return result;
}

void do_quick_save(int to_console) {
  if (!pstate.working_file[0]) {
    report(to_console, "please speficy a filename", "*** no filename. not saved! ***");
    return;
  }
  char appdata[1024];
  vell_prefix_with_appdata_path("", appdata);
  // Compared after normalising, so "carts/../bbs/x" is caught like "bbs/x".
  const std::string bbs = normalised(std::string(appdata) + "/bbs");
  const std::string file = normalised(pstate.working_file);
  // A plain prefix comparison of the two normalised strings decides whether the file is under the
  // bbs folder.
  if (file.compare(0, bbs.size(), bbs) == 0) {
    report(to_console, "can not overwrite bbs cart", "* can not overwrite bbs cart! *");
    return;
  }
  if (save_working_cart(pstate.working_file) != 0) {
    report(to_console, "save failed", "**** save failed ****");
    return;
  }
  char folder[1024], base[1024], ext[1024];
  vell_split_filename(pstate.working_file, folder, base, ext);
  std::string shown = folder;
  const size_t root = std::strlen(pstate.root_path);
  // Trace with root_path "/r/", folder "/r/g/x/" and current_dir "g/x": shown becomes "/g/x/", the
  // directory matches from index 1, and shown becomes "/", so the console reads "saved /" followed
  // by the base and extension.
  if (root > 0 && shown.compare(0, root, pstate.root_path) == 0) {
    shown = shown.substr(root - 1);  // keep the root's final "/"
    const std::string dir = pstate.current_dir;
    if (!dir.empty() && shown.compare(1, dir.size(), dir) == 0) shown = shown.substr(1 + dir.size());
  }
  if (to_console) {
    const std::string text = "saved " + shown + base + ext;
    mirl_print(text.c_str());
  } else {
    const std::string text = std::string("saved ") + base + ext;
    show_message(text.c_str(), 1500);
  }
}

void do_quick_load() {}

int detect_external_changes() {
  if (!pstate.working_file[0]) return 0;
  // The working file is read again in whatever format it has and given the same legacy and
  // shared-data changes as a load, so its hash can be compared with the loaded cart's.
  cart_record* read = load_mirl6_cart_any_format(pstate.working_file);
  if (!read) return 0;
  if (!read->migrated) apply_legacy_changes(read);
  sync_shared_data_on_load(read);
  char file_hash[41], loaded_hash[41];
  hash_cart(read, file_hash);
  hash_cart(loaded_cart(), loaded_hash);
  vell_destroy_mirl6_cart(read);
  // No change is reported when the file matches the cart in memory or the last thing this program
  // saved there; otherwise 1 means it also differs from the hash taken when it was loaded.
  if (std::strcmp(file_hash, loaded_hash) == 0 || std::strcmp(file_hash, pstate.saved_cart_hash) == 0) return 0;
  return std::strcmp(file_hash, pstate.loaded_cart_hash) != 0 ? 1 : 0;
}

int detect_unsaved_changes() { return 0; }
int unsaved_changes_confirmation(const char*) { return 0; }

void debug_pattern_dat(const char* label) {
  const cart_record* cart = loaded_cart();
  if (!cart) return;
  // The label is padded to 20 characters, followed by the time and the four channel values of
  // pattern 0.
  std::printf("channels [%20s] t:%d :: %d %d %d %d\n", label ? label : "", int(vell_get_time()),
              int(cart->sound.music_channels[0][0]), int(cart->sound.music_channels[0][1]), int(cart->sound.music_channels[0][2]),
              int(cart->sound.music_channels[0][3]));
}
