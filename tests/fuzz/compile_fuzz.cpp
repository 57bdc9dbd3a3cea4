// Fuzz target for the compiler (text and binary chunks): every input gives a function or an
// error message; the state then collects and closes without leaking a block.
#include <cstdint>
#include <cstdlib>

#include "lua/lauxlib.h"
#include "lua/ldisasm.h"
#include <string>

#include "lua/lstate.h"
#include "lua/lundump.h"
#include "tests/lua/test_host.h"

static void run(const uint8_t* data, size_t size, int64_t fail_after) {
  test_heap = TestHeap{};
  test_heap.fail_after = fail_after;
  lua_State* L = lua_newstate(test_lua_alloc, nullptr);
  if (L != nullptr) {
    int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(data), size, "=fuzz", nullptr);
    if (status == LUA_OK) {
      if (!ttisLclosure(L->top - 1)) abort();
      const Proto* p = clLvalue(L->top - 1)->p;
      std::string listing = mirl6_disassemble(p, true);
      if (fail_after < 0 && size > 0 && data[0] != 27) {
        // A compiled text written as a binary chunk loads back to the same code.
        std::string chunk;
        auto writer = [](lua_State*, const void* b, size_t sz, void* ud) {
          static_cast<std::string*>(ud)->append(static_cast<const char*>(b), sz);
          return 0;
        };
        luaU_dump(L, p, writer, &chunk, 0);
        if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=dump", "b") != LUA_OK) abort();
        if (mirl6_disassemble(clLvalue(L->top - 1)->p, true) != listing) abort();
      }
    } else if (lua_type(L, -1) != LUA_TSTRING) {
      abort();
    } else if (fail_after < 0 && status == LUA_ERRMEM) {
      abort();  // nothing limits memory in the plain run
    }
    test_heap.fail_after = -1;
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_close(L);
  } else if (fail_after < 0) {
    abort();
  }
  if (test_heap.live_blocks != 0 || test_heap.heap_charge != 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  run(data, size, -1);
  // Again with the allocator refusing from a point picked by the input: every error path must
  // unwind cleanly.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  run(data, size, (int64_t)(h % 400));
  return 0;
}
