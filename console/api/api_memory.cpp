// Memory, cart-data and serial functions: peek/poke in three widths, memcpy, memset, reload,
// cstore, cartdata, dget, dset, serial.
#include <algorithm>
#include <cstring>
#include <string>

#include "console/carts/cart_image.h"
#include "console/carts/cstore.h"
#include "console/carts/cdata.h"
#include "console/machine/state.h"
#include "console/api/api_args.h"
#include "console/api/api_paths.h"
#include "console/api/natives.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/video.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "console/machine/serial.h"
#include "console/runtime/errors.h"
#include "lua/lhost.h"

namespace {

inline int peek8(int32_t a) { return mirl6_peek(&pstate, pstate.live_cart, a); }
inline void poke8(int32_t a, int32_t v) { mirl6_poke(&pstate, pstate.live_cart, a, v); }

template <int Width>
int peek_multiple(lua_State* L) {
  const int nargs = api_nargs(L);
  if (nargs >= 1) cpu_cycles_slice -= 2;
  const int32_t n = nargs >= 2 ? api_int(L, 2) : 1;
  if (n < 1) return 0;
  if (n > LUAI_MAXSTACK || !lua_checkstack(L, n)) {
    api_runtime_error(L, "too many peek results");
    return 0;
  }
  const int32_t addr = api_int(L, 1);
  for (int32_t i = 0; i < n; i++) {
    const int32_t a = int32_t(uint32_t(addr) + uint32_t(i) * Width);
    if constexpr (Width == 1) {
      api_push_int(L, peek8(a));
    } else if constexpr (Width == 2) {
      api_push_int(L, int16_t(uint16_t(peek8(a) | (peek8(a + 1) << 8))));
    } else {
      const uint32_t v = uint32_t(peek8(a)) | (uint32_t(peek8(a + 1)) << 8) | (uint32_t(peek8(a + 2)) << 16) |
                         (uint32_t(peek8(a + 3)) << 24);
      lua_pushnumber(L, int32_t(v));
    }
  }
  spend_cpu(n - 1);
  return n;
}

template <int Width>
lua_Number poke_multiple(lua_State* L) {
  const fast_args a = api_fast_args(L);
  const int32_t addr = a.integer(0);
  int32_t count = 1;
  if (a.n > 1) {
    cpu_cycles_slice -= 2;
    count = std::min(a.n, 32768) - 1;
    spend_cpu(count - 1);
  } else {
    spend_cpu(0);
  }
  for (int32_t k = 0; k < count; k++) {
    const int32_t at = int32_t(uint32_t(addr) + uint32_t(k) * Width);
    if constexpr (Width == 4) {
      const uint32_t v = uint32_t(a.raw(k + 1));
      for (int b = 0; b < 4; b++) poke8(at + b, int32_t((v >> (8 * b)) & 255));
    } else {
      const int32_t v = a.integer(k + 1);
      poke8(at, v & 255);
      if constexpr (Width == 2) poke8(at + 1, (v >> 8) & 255);
    }
  }
  return 0;
}

// A cart-supplied file name for reload/cstore: the path to use, "" for "return 0", or null for
// "no result". A name that matches a mounted cart (also with the cart extensions added) leads to
// that cart's sandboxed patch; mounted is then the mounted cart's own file name.
const char* store_name_path(const char* name, size_t len, std::string& mounted, std::string& out) {
  mounted.clear();
  if (len > 512 || std::strncmp(name, "__", 2) == 0) return "";
  if (const char* entry = get_embedded_cart_hash_for_filename(name, 1)) {
    const std::string hash(entry, strnlen(entry, 40));
    out = get_sandboxed_cstore_filename(hash.c_str());
    mounted = entry + 41;
    return out.c_str();
  }
  if (name[0] == '/' && name[1] == '/') return nullptr;
  if (name[0] == '/') name++;
  char path[API_PATH_MAX];
  if (api_check_name(API_ROOT_CSTORE, name, path) != 0) return nullptr;
  out = path;
  return out.c_str();
}

// The working cart's own patch file. It is named by the cart's hash as loaded or last saved: a
// store changes the loaded cart too, so a hash taken now would name a new file after every store
// and the next load would find only the first. A cart no loader hashed is hashed once, here.
const char* own_patch_file() {
  if (!pstate.saved_cart_hash[0] && loaded_cart()) hash_cart(loaded_cart(), pstate.saved_cart_hash);
  return get_sandboxed_cstore_filename(pstate.saved_cart_hash);
}

// reload's and cstore's (dest, src, len), when given, and their charge: per_byte cycles a byte
// (4096 bytes at most counted), whole for the default whole-cart transfer.
void transfer_args(lua_State* L, int n, int per_byte, int whole, int32_t& dest, int32_t& src, int32_t& len) {
  if (n < 3) {
    spend_cpu(whole);
    return;
  }
  dest = api_int(L, 1);
  src = api_int(L, 2);
  len = api_int(L, 3);
  spend_cpu(len < 0 ? -1 : std::min(len, 4096) * per_byte);
}

}  // namespace

int qv_peek_multiple(lua_State* L) { return peek_multiple<1>(L); }
int qv_peek2_multiple(lua_State* L) { return peek_multiple<2>(L); }
int qv_peek4_multiple(lua_State* L) { return peek_multiple<4>(L); }
lua_Number qvf_poke(lua_State* L) { return poke_multiple<1>(L); }
lua_Number qvf_poke2(lua_State* L) { return poke_multiple<2>(L); }
lua_Number qvf_poke4(lua_State* L) { return poke_multiple<4>(L); }

int qv_memcpy(lua_State* L) {
  const int32_t dest = api_int(L, 1), src = api_int(L, 2), len = api_int(L, 3);
  if (len < 1 || dest == src) return 0;
  mirl6_memcpy(&pstate, pstate.live_cart, dest, src, len);
  spend_cpu(int((int64_t(len) + 1) >> 2));
  set_draw_display(pstate.display_index);
  return 0;
}

int qv_memset(lua_State* L) {
  const int32_t addr = api_int(L, 1), value = api_int(L, 2), len = api_int(L, 3);
  if (len < 1) return 0;
  mirl6_memset(&pstate, pstate.live_cart, addr, value & 255, len);
  spend_cpu(int((int64_t(len) + 1) >> 2));
  set_draw_display(pstate.display_index);
  return 0;
}

int qv_reload(lua_State* L) {
  const int n = api_nargs(L);
  int32_t dest = 0, src = 0, len = 0x4300;
  transfer_args(L, n, 8, 32768, dest, src, len);
  if (!(n == 4 && lua_type(L, 4) == LUA_TSTRING)) {
    mirl6_reload(&pstate, pstate.live_cart, dest, src, len);
    set_draw_display(pstate.display_index);
    api_push_int(L, len);
    return 1;
  }
  size_t nlen = 0;
  const char* name = lua_tolstring(L, 4, &nlen);
  if (std::strlen(name) != nlen) return 0;  // a NUL inside the name
  std::string mounted, path;
  const char* file = store_name_path(name, nlen, mounted, path);
  if (!file) return 0;
  if (!*file) {
    api_push_int(L, 0);
    return 1;
  }
  // A mounted cart nothing was stored into yet is read itself, under the name it was mounted as
  // (the name given may lack its extension). One partial reload: one loading delay.
  if (!mounted.empty()) {
    vell_file* f = vell_fopen(file, "rb");
    if (f) {
      vell_fclose(f);
    } else {
      vell_debugf("sandboxed_cstore file not found: %s\n", file);
      vell_debugf("  --> using internal file: %s\n", mounted.c_str());
      file = mounted.c_str();
    }
  }
  const int r = reload_cart_partial(file, dest, src, len);
  set_draw_display(pstate.display_index);
  api_push_int(L, r == 0 ? len : 0);
  return 1;
}

int qv_cstore(lua_State* L) {
  const int n = api_nargs(L);
  int32_t dest = 0, src = 0, len = 0x4300;
  transfer_args(L, n, 64, 0x40000, dest, src, len);
  int r;
  if (!(n >= 4 && lua_type(L, 4) == LUA_TSTRING)) {
    r = cstore_cart_partial(own_patch_file(), dest, src, len, 1, 1);
  } else {
    size_t nlen = 0;
    const char* name = lua_tolstring(L, 4, &nlen);
    if (std::strlen(name) != nlen) return 0;
    std::string mounted, path;
    const char* file = store_name_path(name, nlen, mounted, path);
    if (!file) return 0;
    if (!*file) {
      api_push_int(L, 0);
      return 1;
    }
    r = cstore_cart_partial(file, dest, src, len, 0, mounted.empty() ? 0 : 1);
  }
  api_push_int(L, r == 0 ? len : 0);
  return 1;
}

int qv_cartdata(lua_State* L) {
  if (api_nargs(L) < 1 || lua_type(L, 1) != LUA_TSTRING) return 0;
  size_t len = 0;
  const char* id = lua_tolstring(L, 1, &len);
  if (len > 64) return 0;
  // load_cdata checks the id (only a-z, 0-9, '-' and '_' reach a file name in the cart-data
  // folder) and raises its own errors, on this native's thread.
  if (std::strlen(id) != len) {
    api_runtime_error(L, "cart data id: bad char");  // a NUL inside: a character outside the set
    return 0;
  }
  api_error_thread = L;
  const int r = load_cdata(id);
  api_error_thread = nullptr;
  if (r == 2) return 0;  // raised; only the reset glitch returns here
  spend_cpu(32);
  lua_pushboolean(L, r == 0);
  return 1;
}

int qv_dget(lua_State* L) {
  if (!pstate.cart_data_id[0]) {
    api_runtime_error(L, "dget called before cartdata()");
    return 0;
  }
  const int32_t i = api_int(L, 1);
  lua_pushnumber(L, i < 0 || i > 63 ? 0 : int32_t(pstate.cart_data[i]));
  return 1;
}

int qv_dset(lua_State* L) {
  if (!pstate.cart_data_id[0]) {
    api_runtime_error(L, "dset called before cartdata()");
    return 0;
  }
  const int32_t i = api_int(L, 1);
  if (i < 0 || i > 63) return 0;
  const uint32_t v = uint32_t(api_raw(L, 2));
  if (pstate.cart_data[i] != v) pstate.cart_data_dirty = 1;
  pstate.cart_data[i] = v;
  return 0;
}

int qv_serial(lua_State* L) {
  const int n = api_nargs(L);
  const int32_t channel = api_int(L, 1);
  if (n == 2 && lua_type(L, 2) == LUA_TSTRING) {
    size_t len = 0;
    const char* text = lua_tolstring(L, 2, &len);
    if (len <= 256) set_serial_parameters(channel, text);
    return 0;
  }
  const int32_t addr = api_int(L, 2);
  const int32_t bits = api_raw(L, 3) >> 13;
  int64_t moved = 0;
  if (n >= 4) {
    const int32_t r = api_int(L, 4);
    if (r < 1) {
      spend_cpu(0);
      lua_pushnumber(L, 0);
      return 1;
    }
    for (int32_t k = 0; k < r; k++) {
      const int32_t m = write_to_serial_channel(channel, addr, bits);
      moved += m;
      if (m <= 0) break;  // a channel that moves nothing will not move more on the next call
    }
  } else {
    moved = write_to_serial_channel(channel, addr, bits);
  }
  spend_cpu(int(std::min<int64_t>(moved / 64, 0x7fffffff)));
  // bits / 8 bytes as 16.16: bits << 13.
  lua_pushnumber(L, int32_t(uint32_t(uint64_t(moved) << 13)));
  return 1;
}
