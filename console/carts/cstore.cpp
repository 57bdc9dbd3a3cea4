// Embedded carts, partial reload and cstore, console paths and output paths.
#include "console/carts/cstore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/carts/paths.h"
#include "console/carts/text_cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "vell/sound/audio.h"
#include "vell/files/disk.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/core/strings.h"
#include "vell/files/vdisk.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/sha1.h"

// Filled in order by mount_embedded_cart; the lookups below scan only the first embedded_carts
// entries, and the name starts at offset 41.
char hash_to_filename[EMBEDDED_CART_MAX][41 + 256];
int32_t embedded_carts = 0;
char cstore_written_files[CSTORE_LIST_BYTES];

namespace {

bool disk_file_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

}  // namespace

// Zeroing every entry, not just the count, leaves no stale hash or name behind for a later partial
// mount to expose.
void clear_embedded_carts() {
  std::memset(hash_to_filename, 0, sizeof hash_to_filename);
  embedded_carts = 0;
}

// Refuses silently when the table is full or either argument is null; the entry is claimed before
// the cart is written to the virtual disk, so the hash lookups find it whatever that write
// returns.
void mount_embedded_cart(cart_record* cart, const char* name) {
  if (embedded_carts >= EMBEDDED_CART_MAX || !cart || !name) return;
  // A name that does not fit its entry is not mounted (a cut name would find the wrong cart).
  if (std::strlen(name) > 255) {
    vell_debug("** mount_embedded_cart: name too long\n");
    return;
  }
  char* entry = hash_to_filename[embedded_carts++];
  std::memset(entry, 0, sizeof hash_to_filename[0]);
  // The hash field starts as 40 '0' characters with byte 40 still NUL from the memset above, so it
  // is a 40-character string before hash_cart writes into it.
  std::memset(entry, '0', 40);
  hash_cart(cart, entry);
  // Fits because the length was checked to be at most 255: 41 + 255 + 1 = 297 bytes, the entry's
  // size.
  std::memcpy(entry + 41, name, std::strlen(name) + 1);
  vell_debugf("mount_embedded_cart: %s (%d chars) %s\n", name, int(cart->code ? std::strlen(cart->code) : 0), entry);
  vell_file* f = vell_fopen_vdisk(name, "w");
  if (!f || vell_save_mirl6_cart_to_file(cart, f, 0) != 0) vell_debug("** mount_embedded_cart: failed to mount");
}

// An exact name match wins per entry; with loose, the ".qv" form and that form plus ".png" also
// match. Example: "game.png" gives qv "game.qv.png", so "game.qv.png" and "game.qv.png.png" are
// accepted.
const char* get_embedded_cart_hash_for_filename(const char* name, int loose) {
  if (!name) return nullptr;
  char qv[1024] = {};
  if (loose) inject_qv_extention(name, qv);
  const std::string with_png = std::string(qv) + ".png";
  for (int32_t i = 0; i < embedded_carts; i++) {
    const char* file = hash_to_filename[i] + 41;
    if (std::strcmp(file, name) == 0) return hash_to_filename[i];
    // qv[0] guards the case where the ".qv" form did not fit or loose is off: with_png would then
    // be just ".png".
    if (loose && qv[0] && (std::strcmp(file, qv) == 0 || with_png == file)) return hash_to_filename[i];
  }
  return nullptr;
}

const char* get_embedded_cart_filename_for_hash(const char* hash) {
  if (!hash) return nullptr;
  for (int32_t i = 0; i < embedded_carts; i++)
    if (std::strncmp(hash_to_filename[i], hash, 40) == 0) return hash_to_filename[i] + 41;
  return nullptr;
}

// The result lives in a static buffer that the next call overwrites. It has the same "__" + hash +
// ".qv" shape prepare_loaded_cart uses for its sandboxed patch; a null hash gives "__.qv".
const char* get_sandboxed_cstore_filename(const char* hash) {
  static char name[1024];
  char folder[1024];
  vell_prefix_with_appdata_path("cstore/", folder);
  const std::string h(hash ? hash : "", hash ? strnlen(hash, 40) : 0);
  vell_copy_text(name, sizeof name, (std::string(folder) + "__" + h + ".qv").c_str());
  return name;
}

int mirl6_prefix_with_cstore_path(const char* name, const char* prefix, char* out) {
  out[0] = 0;
  char folder[1024];
  vell_prefix_with_appdata_path("cstore/", folder);
  const std::string joined = std::string(prefix ? prefix : "") + (name ? name : "");
  return cart_path_in_root(folder, joined.c_str(), out, 1024);
}

int reload_cart_partial(const char* file, int32_t dest, int32_t src, int32_t len) {
  if (!file) return 1;
  if (std::strcmp(file, pstate.last_reload_file) != 0) {
    vell_copy_text(pstate.last_reload_file, CONSOLE_PATH_MAX, file);
    // Example: recent_load_count 0 gives a delay of 30; 150 (just after another new file) gives 30
    // - 150, clamped up to 2. Reloading the same file changes neither value.
    pstate.loading_delay = std::clamp(30 - pstate.recent_load_count, 2, 30);
    pstate.recent_load_count = 150;
  }
  cart_record* from = load_mirl6_cart_any_format(file);
  if (!from) return 1;
  // A negative len copies nothing. Addresses wrap at 16 bits: dest 0xfff0 with i = 0x20 writes
  // 0x0010.
  len = std::min(len, 0x10000);
  {
    vell_audio_lock lock;  // the bytes may be the live cart's effects and patterns
    for (int32_t i = 0; i < len; i++)
      mirl6_poke(&pstate, pstate.live_cart, int32_t((uint32_t(dest) + uint32_t(i)) & 0xffff),
                 mirl6_peek(nullptr, from, int32_t((uint32_t(src) + uint32_t(i)) & 0xffff)));
  }
  vell_destroy_mirl6_cart(from);
  return 0;
}

// The file is entered into cstore_written_files before anything is loaded; a name already listed
// does not count again toward the 64-file or byte limits.
int cstore_cart_partial(const char* file, int32_t dest, int32_t src, int32_t len, int also_loaded, int mark) {
  if (!file || !file[0]) return 2;
  const std::string entry = std::string("|") + file;
  if (!std::strstr(cstore_written_files, entry.c_str())) {
    const auto files = std::count(cstore_written_files, cstore_written_files + std::strlen(cstore_written_files), '|');
    if (files >= CSTORE_FILES_MAX || std::strlen(cstore_written_files) + entry.size() >= size_t(CSTORE_LIST_BYTES))
      return 3;
    std::strcat(cstore_written_files, entry.c_str());
  }
  vell_copy_text(pstate.last_reload_file, CONSOLE_PATH_MAX, file);
  pstate.loading_delay = 30;
  cart_record* cart = load_mirl6_cart_any_format(file);
  if (!cart) {
    // Something that is not a cart is never replaced by one.
    if (disk_file_exists(file)) return 2;
    cart = vell_create_mirl6_cart();
    if (!cart) return 2;
    // A new cart marked this way starts with an empty change mask, so only the bytes written below
    // are marked; an existing cart keeps its mask.
    if (mark) std::memset(cart->change_mask, 0, sizeof cart->change_mask);
  }
  len = std::min(len, 0x10000);
  for (int32_t i = 0; i < len; i++) {
    const int32_t s = int32_t((uint32_t(src) + uint32_t(i)) & 0xffff), d = int32_t((uint32_t(dest) + uint32_t(i)) & 0xffff);
    const int v = mirl6_peek(&pstate, pstate.live_cart, s);
    mirl6_poke(nullptr, cart, d, v);
    // The audio lock is taken per byte and only for the loaded cart, whose sound data may be
    // playing.
    if (also_loaded && loaded_cart()) {
      vell_audio_lock lock;
      mirl6_poke(nullptr, loaded_cart(), d, v);
    }
    // Bit d & 7 of mask byte d >> 3 records the write; addresses at or past CART_MEMORY_BYTES are
    // still copied but never marked. prepare_loaded_cart replays exactly these marked bytes from a
    // sandboxed patch.
    if (mark && d < CART_MEMORY_BYTES) cart->change_mask[d >> 3] = uint8_t(cart->change_mask[d >> 3] | (1 << (d & 7)));
  }
  int saved;
  // The format is picked by a case-insensitive substring of the name, with ".png" tested before
  // ".rom".
  if (vell_strcasestr(file, ".png")) saved = save_mirl6_cart_png(cart, file);
  else if (vell_strcasestr(file, ".rom")) saved = save_mirl6_cart_rom(cart, file);
  else saved = vell_save_mirl6_cart(cart, file);
  vell_destroy_mirl6_cart(cart);
  return saved == 0 ? 0 : 2;
}

char* normalise_mirl6_path(const char* path, char* out) {
  out[0] = 0;
  if (!path) path = "";
  std::string whole;
  // Example: current_dir "games" and path "../x/./y" give "/games/../x/./y", and the loop below
  // reduces that to "/x/y".
  if (path[0] != '/') (whole = "/") += pstate.current_dir;
  whole += path;
  if (whole == "/") {
    std::strcpy(out, "/");
    return out;
  }
  std::string result;
  size_t at = 0;
  while (at < whole.size()) {
    while (at < whole.size() && whole[at] == '/') at++;
    const size_t end = std::min(whole.find('/', at), whole.size());
    const std::string part = whole.substr(at, end - at);
    at = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = result.rfind('/');
      // ".." at the top erases nothing more, so a path can never climb above the root.
      result.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    if (part.size() > 1023) return nullptr;
    result += "/" + part;
  }
  if (result.size() > 1023) return nullptr;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return out;
}

const char* resolve_to_host_filename(const char* path) {
  static char host[1024];
  char normal[1024];
  host[0] = 0;
  if (!normalise_mirl6_path(path ? path : "", normal)) return nullptr;
  // Without a root folder no console path maps to a host file.
  if (!pstate.root_path[0]) return nullptr;
  if (cart_path_in_root(pstate.root_path, normal, host, sizeof host) != CART_PATH_OK) return nullptr;
  return host;
}

void clean_output_name(char* text) {
  // Bytes of 128 and above, including UTF-8 sequences, become blanks too; a null text is left
  // alone.
  for (char* c = text; c && *c; c++) {
    const unsigned char b = static_cast<unsigned char>(*c);
    const bool ok = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == ' ' ||
                    b == '-' || b == '_';
    if (!ok) *c = ' ';
  }
}

const char* file_output_folder_name() {
  static char name[256];
  const char* title = get_embedded_cart_title();
  std::snprintf(name, sizeof name, "%s", title ? title : "");
  // The title names one folder only: a title that would name none, its parent or a folder inside
  // another takes the capture base name instead.
  if (!name[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..") || std::strchr(name, '/')) {
    if (!name[0]) std::snprintf(name, sizeof name, "MIRL-6");
    clean_output_name(name);
  }
  return name;
}

void prefix_with_file_output_path(const char* name, char* out) {
  out[0] = 0;
  char appdata[1024], title_folder[1024];
  vell_prefix_with_appdata_path("appdata", appdata);
  vell_mkdir(appdata);
  // Each folder is made before the next level is joined, and a refusal at either level returns
  // with out empty.
  if (cart_path_in_root(appdata, file_output_folder_name(), title_folder, sizeof title_folder) != CART_PATH_OK) return;
  vell_mkdir(title_folder);
  if (cart_path_in_root(title_folder, name ? name : "", out, 1024) != CART_PATH_OK) {
    out[0] = 0;
    return;
  }
  vell_debugf("file output path: %s\n", out);
}
