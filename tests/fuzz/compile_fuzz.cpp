// Fuzz target for the compiler (text and binary chunks): every input gives a function or an
// error message; the state then collects and closes without leaking a block.
#include <cstdint>
#include <cstdlib>

#include "lua/lauxlib.h"
#include "lua/ldisasm.h"
#include "lua/lstate.h"
#include "tests/lua/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  lua_State* L = new_test_state();
  if (L == nullptr) abort();
  int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", nullptr);
  if (status == LUA_OK) {
    if (!ttisLclosure(L->top - 1)) abort();
    (void)mirl6_disassemble(clLvalue(L->top - 1)->p, true);
  } else if (lua_type(L, -1) != LUA_TSTRING) {
    abort();
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_close(L);
  if (test_heap.live_blocks != 0 || test_heap.heap_charge != 0) abort();
  return 0;
}
