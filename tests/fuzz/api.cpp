// Fuzz target: every registered native of the script API called with arguments made from the
// input (nil, booleans, numbers of any bits, strings, tables, functions) on a real console state.
// Errors are the script's (caught); a crash, an overrun or a hang is a finding. Files land in the
// private HOME (fuzz_init.cpp), which is also the cart's root; printh's standard output is discarded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/api/api_system.h"
#include "console/machine/runner_state.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lua.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/support/api_table.h"
#include "tests/support/private_home.h"
#include "vell/gfx/bitmap.h"

namespace {

lua_State* L = nullptr;
constexpr size_t kRows = sizeof api_test_rows / sizeof api_test_rows[0];

void setup_once() {
  if (L) return;
  const std::string& home = mirl6_test::use_private_home();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  update_mem_section_formats();
  pstate.live_cart = vell_create_mirl6_cart();
  pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  pstate.display_bitmap[0] = vell_create_bitmap(128, 128, 8);
  for (auto& bank : pstate.bank_bitmap) bank = vell_create_bitmap(128, 128, 8);
  std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", home.c_str());
  L = lua_newstate(mirl6_lua_alloc, nullptr);
  api_test_register(L);
}

void reset_machine() {
  for (int32_t i = 0; i < 128; i++) mirl6_poke(&pstate, pstate.live_cart, 0x5f00 + i, initial_state[i]);
  for (int b = 0; b < 4; b++) set_high_vidmem_mode(b, 0);
  set_draw_display(0);
  pstate.reset_glitch = 0;
  pstate.cart_data_id[0] = 0;
  pstate.current_dir[0] = 0;
  runner.cart_fps = runner.current_fps = 30;
  reset_printh_rate_limits();
}

void push_arg(fuzz_bytes& in) {
  switch (in.byte() % 8) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.byte() & 1); break;
    case 2: lua_pushnumber(L, int32_t(in.word())); break;
    case 3: lua_pushnumber(L, int32_t(int8_t(in.byte())) << 16); break;
    case 4: {
      const size_t n = in.byte();
      std::string s;
      for (size_t i = 0; i < n && in.pos < in.size; i++) s += char(in.byte());
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case 5: {
      const int n = in.byte() % 8;
      lua_createtable(L, n, 0);
      for (int i = 1; i <= n; i++) {
        lua_pushnumber(L, int32_t(in.word()));
        lua_rawseti(L, -2, i);
      }
      break;
    }
    case 6: lua_pushcfunction(L, qv_type); break;
    default: lua_pushnumber(L, int32_t(uint32_t(in.byte() | (in.byte() << 8)) << 16)); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  setup_once();
  reset_machine();
  fuzz_bytes in{data, size};
  for (int call = 0; call < 16 && in.pos < in.size; call++) {
    const api_test_row& row = api_test_rows[in.byte() % kRows];
    const int nargs = in.byte() % 12;
    lua_settop(L, 0);
    if (row.f)
      lua_pushcclosure(L, row.f, 0);
    else
      lua_pushcclosure(L, reinterpret_cast<lua_CFunction>(row.ff), LUA_FASTCALL);
    for (int i = 0; i < nargs; i++) push_arg(in);
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();
    lua_pcall(L, nargs, 0, 0);
    lua_settop(L, 0);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
