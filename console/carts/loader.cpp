// Reading carts of every format and making one the loaded cart.
#include "console/carts/loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/machine/runner_state.h"
#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/compress.h"
#include "console/carts/text_cart.h"
#include "console/machine/map.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/text/vtext.h"
#include "vell/core/mem.h"
#include "vell/files/undo.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/core/strings.h"
#include "vell/text/glyphs.h"
#include "vell/core/vell.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "console/machine/notice.h"
#include "console/print/console_out.h"
#include "console/machine/hooks.h"

int32_t cart_sfx_filters = 0;
cart_load_failure working_cart_failure = cart_load_failure::none;

namespace {

constexpr int32_t kLuaMostBytes = 131071;

// The statement one early cart shows its title with; it gets the collection functions it was written for.
constexpr const char* kEarlyCartMark = "print(\"~ mirl-6 0.1.1 sampler ~\",";
constexpr const char* kLegacyApi =
    "--------------------------------\n"
    "-- legacy 0.1.1 api injected\n"
    "--------------------------------\n"
    "function _validate(t)\n"
    " if (t._num==nil) t._num=0 t._max=0 t._min=1 t._ci=1\n"
    "end\n"
    "function add(t,v)\n"
    " _validate(t)\n"
    " t._max+=1 t[t._max]=v t._num+=1\n"
    " return v\n"
    "end\n"
    "function count(t) _validate(t) return t._num end\n"
    "function del(t,v)\n"
    " _validate(t)\n"
    " for i=t._min,t._max do\n"
    "  if t[i]==v then\n"
    "   t[i]=nil t._num-=1\n"
    "   if (i==t._min) t._min+=1\n"
    "   return v\n"
    "  end\n"
    " end\n"
    "end\n"
    "function all(t)\n"
    " _validate(t)\n"
    " t._ci=t._min-1\n"
    " return function()\n"
    "  repeat t._ci+=1 until t[t._ci]!=nil or t._ci>t._max\n"
    "  return t[t._ci]\n"
    " end\n"
    "end\n"
    "function foreach(t,f) for v in all(t) do f(v) end end\n"
    "nd=0\n"
    "--------------------------------\n";

bool has_text(const char* haystack, const char* needle) { return vell_strcasestr(haystack, needle) != nullptr; }

bool path_fits(const std::string& s) { return s.size() < size_t(CONSOLE_PATH_MAX); }

}  // namespace

void inject_qv_extention(const char* name, char* out) {
  out[0] = 0;
  if (!name || std::strlen(name) >= size_t(CONSOLE_PATH_MAX)) return;
  std::string result;
  if (has_text(name, ".qv")) {
    result = name;
  } else {
    char folder[1024], base[1024], ext[1024];
    vell_split_filename(name, folder, base, ext);
    if (has_text(ext, ".png") || has_text(ext, ".rom")) result = std::string(folder) + base + ".qv" + ext;
    else result = std::string(folder) + base + ext + ".qv";
  }
  if (path_fits(result)) std::memcpy(out, result.c_str(), result.size() + 1);
}

std::string decode_script_units(const uint8_t* d, int32_t size) {
  int unit = 1;
  bool big = false;
  int32_t skip = 0;
  if (!d || size < 0) size = 0;
  if (size >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) skip = 3;
  else if (size >= 4 && d[0] == 0xFF && d[1] == 0xFE && d[2] == 0 && d[3] == 0) unit = 4, skip = 4;
  else if (size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0xFE && d[3] == 0xFF) unit = 4, big = true, skip = 4;
  else if (size >= 2 && d[0] == 0xFF && d[1] == 0xFE) unit = 2, skip = 2;
  else if (size >= 4 && d[0] == 0xFE && d[1] == 0xFF && (d[2] || d[3])) unit = 2, big = true, skip = 2;
  std::string text;
  const int32_t units = (size - skip) / unit;
  text.reserve(size_t(units) + 2);
  for (int32_t u = 0; u < units; u++) {
    const uint8_t* p = d + skip + int64_t(u) * unit;
    uint32_t v = 0;
    for (int k = 0; k < unit; k++) v = big ? (v << 8) | p[k] : v | (uint32_t(p[k]) << (8 * k));
    // Bytes pass as they are (UTF-8 is converted later); a wider unit passes only as ASCII, any
    // other becomes its escape form. A zero unit would end the text early: it is escaped too.
    if (v < (unit == 1 ? 256u : 128u)) {
      if (v == 13) continue;
      if (v != 0) {
        text += char(v);
        continue;
      }
    }
    static const char hex[] = "0123456789abcdef";
    text += "_x";
    for (int k = 0; k < unit; k++) {
      text += hex[p[k] >> 4];
      text += hex[p[k] & 15];
    }
  }
  return text;
}

cart_record* load_mirl6_cart_lua_bytes(const uint8_t* bytes, int32_t size) {
  if (!bytes || size < 0) return nullptr;
  // Past what the code buffer holds the program would have to be cut: it is not read at all, and
  // the caller hears "code too large" (a cut program is another program).
  if (size > kLuaMostBytes) {
    pstate.cart_load_status = 2;
    return nullptr;
  }
  const std::string text = decode_script_units(bytes, size);
  std::string code(text.size() + 1, '\0');
  convert_escaped_to_glyphs(text.c_str(), code.data());
  code.resize(std::strlen(code.c_str()));
  if (code.size() > size_t(CART_CODE_BUFFER - 1)) {
    pstate.cart_load_status = 2;
    return nullptr;
  }
  // Two line ends follow the text while it stays within 65535 characters; a longer text keeps
  // every character (the run refuses more than 65536 with its own message).
  const size_t length = code.size();
  code += "\n\n";
  code.resize(std::max(length, std::min(code.size(), size_t(65535))));
  cart_record* cart = vell_create_mirl6_cart();
  if (cart) std::memcpy(cart->code, code.c_str(), code.size() + 1);
  return cart;
}

cart_record* load_mirl6_cart_lua(const char* path) {
  vell_file* f = path ? vell_fopen(path, "rb") : nullptr;
  if (!f) return nullptr;
  // One byte more than is ever used tells a longer file from one that just fits; a script cut
  // short while it is read does not load as a shorter script.
  vell_file* bytes = vell_read_rest(f, kLuaMostBytes + 1, nullptr);
  vell_fclose(f);
  if (!bytes) return nullptr;
  cart_record* cart = load_mirl6_cart_lua_bytes(bytes->data, bytes->size);
  vell_fclose(bytes);
  return cart;
}

namespace {

// The file at path read once and offered to the readers in turn; the first record wins. *opened
// tells whether the file opened at all.
cart_record* read_any_format(const char* path, bool* opened) {
  vell_file* file = read_cart_file(path, opened);
  const uint8_t* bytes = file ? file->data : nullptr;
  const int32_t size = file ? file->size : 0;
  cart_record* cart = nullptr;
  if (!*opened) png_cart_status = PNG_CART_NO_FILE;
  else if (!file) png_cart_status = PNG_CART_NOT_PNG;
  else cart = load_mirl6_cart_png_bytes(bytes, size, path);
  // The text reader sets cart_load_status for every file, one it never saw too.
  if (!cart) cart = vell_load_mirl6_cart_bytes(bytes, size, path);
  // The ROM reader sets no status and the script reader only "too large" (2): what the readers
  // before them said stays for the caller.
  if (!cart && has_text(path, ".rom")) cart = load_mirl6_cart_rom_bytes(bytes, size);
  if (!cart && has_text(path, ".lua")) cart = load_mirl6_cart_lua_bytes(bytes, size);
  vell_fclose(file);
  return cart;
}

}  // namespace

cart_record* load_mirl6_cart_any_format(const char* path) {
  if (!path) return nullptr;
  bool opened = false;
  return read_any_format(path, &opened);
}

const char* cart_load_failure_text(cart_load_failure failure) {
  switch (failure) {
    case cart_load_failure::none: return "loaded";
    case cart_load_failure::not_found: return "not found";
    case cart_load_failure::not_a_cart: return "not a cart";
    case cart_load_failure::corrupt: return "cart data is corrupted";
    case cart_load_failure::code_too_large: return "code too large";
    case cart_load_failure::newer_version: return "newer version";
  }
  return "not a cart";
}

int load_working_cart(const char* path) {
  working_cart_failure = cart_load_failure::not_found;
  if (!path) return 1;
  char with_qv[1024];
  inject_qv_extention(path, with_qv);
  const std::string names[4] = {path, with_qv, std::string(with_qv) + ".png", std::string(path) + ".png"};
  for (const std::string& name : names) {
    if (name.empty() || name == ".png" || !path_fits(name)) continue;
    bool opened = false;
    cart_record* cart = read_any_format(name.c_str(), &opened);
    if (cart) {
      prepare_loaded_cart(cart, name.c_str());
      working_cart_failure = cart_load_failure::none;
      return 0;
    }
    // A later name must not hide why an earlier file was refused: the strongest reason is kept.
    cart_load_failure why = cart_load_failure::not_found;
    if (pstate.cart_load_status == 1 || png_cart_status == PNG_CART_FUTURE) why = cart_load_failure::newer_version;
    else if (pstate.cart_load_status == 2) why = cart_load_failure::code_too_large;
    else if (png_cart_status == PNG_CART_CORRUPT) why = cart_load_failure::corrupt;
    else if (opened) why = cart_load_failure::not_a_cart;
    working_cart_failure = std::max(working_cart_failure, why);
    if (why == cart_load_failure::newer_version) return 1;
  }
  return 1;
}

void sync_shared_data_on_load(cart_record* cart) {
  if (!cart || !cart->map || cart->map->height < 64 || cart->map->width < 128) return;
  bool any = false;
  for (int32_t y = 32; y < 64 && !any; y++)
    for (int32_t x = 0; x < 128 && !any; x++) any = cart->map->rows[y][x] != 0;
  if (any) sync_shared_map_to_gfx(cart);
  else sync_shared_gfx_to_map(cart);
}

void prepare_loaded_cart(cart_record* cart, const char* name) {
  if (!cart) return;
  // Preparing the loaded cart again must not free the record being prepared.
  if (pitem[LOADED_CART_SLOT] != cart) vell_destroy_mirl6_cart(pitem[LOADED_CART_SLOT]);
  pitem[LOADED_CART_SLOT] = cart;
  if (!cart->migrated) apply_legacy_changes(cart);
  sync_shared_data_on_load(cart);
  hash_cart(cart, pstate.loaded_cart_hash);
  machine_hook.split_code_to_tabs();
  machine_hook.merge_code_from_tabs();
  hash_cart(cart, pstate.saved_cart_hash);

  char patch[1024], cstore_folder[1024];
  vell_prefix_with_appdata_path("cstore/", cstore_folder);
  vell_copy_text(patch, sizeof patch, (std::string(cstore_folder) + "__" + pstate.saved_cart_hash + ".qv").c_str());
  vell_copy_text(pstate.working_file, CONSOLE_PATH_MAX, name && std::strlen(name) < size_t(CONSOLE_PATH_MAX) ? name : patch);
  if (machine_hook.is_sandboxed_cart_file(pstate.working_file)) {
    vell_debugf("prepare_loaded_cart: looking for sandboxed cart patch: %s\n", patch);
    const int32_t status = pstate.cart_load_status;
    cart_record* p = vell_load_mirl6_cart(patch);
    pstate.cart_load_status = status;
    if (p) {
      vell_debug("  found\n");
      for (int32_t a = 0; a < CART_MEMORY_BYTES; a++)
        if (p->change_mask[a >> 3] & (1 << (a & 7))) mirl6_poke(nullptr, cart, a, mirl6_peek(nullptr, p, a));
      vell_destroy_mirl6_cart(p);
    } else {
      vell_debug("  not found\n");
    }
  }
  machine_hook.init_editor_state();
  machine_hook.set_code_tab(0);
  // A new cart's code starts its history afresh: nothing to undo into the previous cart.
  for (vell_vtext* tab : runner.code_tabs) {
    if (!tab) continue;
    vell_clear_undo_stack(tab->undo);
    tab->select_start = tab->select_end = tab->cursor;
  }
  machine_hook.update_window_title();
  cart_sfx_filters = 0;
  for (const sfx_record& e : cart->sound.sfx)
    if (e.filters & 0x26) cart_sfx_filters = 1;
  if (!mirl6_cart_running()) runner.parameter_string[0] = '\0';
}

void apply_legacy_changes(cart_record* cart) {
  if (!cart) return;
  cart->migrated = 1;
  const int32_t v = cart->version;
  if (v >= 19 && v <= 23 && cart->code && std::strstr(cart->code, "@@"))
    show_message("warning: possible deprecated @@", 3000);
  if (v <= 4) {
    for (int32_t pat = 0; pat < CART_PATTERN_COUNT; pat++) {
      uint32_t* ch = cart->sound.music_channels[pat];
      int32_t length[4] = {0, 0, 0, 0};
      bool counted[4], loops[4];
      int32_t longest = 0, first_plain = -1;
      for (int c = 0; c < 4; c++) {
        counted[c] = ch[c] <= 63;
        loops[c] = false;
        if (!counted[c]) continue;
        const sfx_record& e = cart->sound.sfx[ch[c]];
        length[c] = 32 * (e.speed < 1 ? 1 : e.speed);
        loops[c] = e.loop_end > e.loop_start;
        longest = std::max(longest, length[c]);
        if (!loops[c] && first_plain < 0) first_plain = c;
      }
      if (first_plain < 0 || length[first_plain] == longest) continue;
      for (int k = 0; k < 4; k++) {
        if (!counted[k] || loops[k] || length[k] != longest) continue;
        if (k >= 1) {
          std::swap(ch[0], ch[k]);
          char line[64];
          std::snprintf(line, sizeof line, "legacy: pat %d swap chan: %d %d", pat, 0, k);
          mirl_print(line);
        }
        break;
      }
    }
    for (sfx_record& e : cart->sound.sfx)
      for (sfx_note& n : e.notes)
        if (n.waveform == 6 && (n.volume == 6 || n.volume == 7)) n.volume = 5;
    if (cart->code && std::strstr(cart->code, kEarlyCartMark)) {
      const size_t add = std::strlen(kLegacyApi), have = strnlen(cart->code, CART_CODE_BUFFER - 1);
      if (add + have < size_t(CART_CODE_BUFFER - 1)) {
        std::memmove(cart->code + add, cart->code, have + 1);
        std::memcpy(cart->code, kLegacyApi, add);
        mirl_print("legacy: 0.1.1 api injected");
      }
    }
  }
  if (v <= 10) {
    bool keep = false;
    for (const sfx_record& e : cart->sound.sfx) {
      if (e.loop_start > 63 || e.loop_end > 63) keep = true;
      for (const sfx_note& n : e.notes) keep = keep || n.custom;
    }
    if (!keep)
      for (sfx_record& e : cart->sound.sfx)
        for (sfx_note& n : e.notes)
          if (n.effect == 1 && n.volume == 0) n.effect = 0;
  }
}
