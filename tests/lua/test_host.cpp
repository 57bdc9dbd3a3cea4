// Test stand-ins for the console machine's and the application's hooks (peeks, tab lines, CPU
// charge, assert message), the accounting allocator over the console's, and compile helpers.
#include "tests/lua/test_host.h"

#include <cstdlib>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/ldisasm.h"
#include "lua/lhost.h"
#include "lua/lstate.h"
#include "console/mem.h"
#include "console/state.h"

uint8_t test_memory[65536];

static int32_t identity_tab_line(int32_t line, int32_t* tab) {
  if (tab) *tab = 0;
  return line;
}
int32_t (*test_find_tab_line)(int32_t line, int32_t* tab) = identity_tab_line;

lua_Number mirl6_peek_1(lua_Number a) {
  unsigned addr = (unsigned)(a >> 16) & 0xffff;
  return (lua_Number)((uint32_t)test_memory[addr] << 16);
}

lua_Number mirl6_peek_2(lua_Number a) {
  unsigned addr = (unsigned)(a >> 16) & 0xffff;
  uint32_t v = (uint32_t)test_memory[addr] | ((uint32_t)test_memory[(addr + 1) & 0xffff] << 8);
  return (lua_Number)(v << 16);
}

lua_Number mirl6_peek_4(lua_Number a) {
  unsigned addr = (unsigned)(a >> 16) & 0xffff;
  uint32_t v = 0;
  for (unsigned i = 0; i < 4; i++) v |= (uint32_t)test_memory[(addr + i) & 0xffff] << (8 * i);
  return (lua_Number)v;
}

int32_t find_tab_line(int32_t line, int32_t* tab) { return test_find_tab_line(line, tab); }

void spend_cpu(int n) {
  if (n >= 0) lua_add_cpu_cycles(2 * (n > 1 ? n : 1));
}

char test_assert_message[255];

void mirl6_assert_message(const char* text) {
  test_assert_message[0] = '\0';
  if (text != nullptr) {
    strncpy(test_assert_message, text, 254);
    test_assert_message[254] = '\0';
  }
}

TestHeap test_heap;

// The console's allocator does the accounting; the test heap mirrors its words around each call
// and adds what the tests need on top: a count of live blocks, refusal on demand and a hard limit
// that a test may lower.
void* test_lua_alloc(void* ud, void* block, size_t old_size_or_kind, size_t new_size) {
  if (new_size != 0) {
    if (test_heap.fail_after == 0) return nullptr;
    if (test_heap.fail_after > 0) test_heap.fail_after--;
    // A lowered limit refuses the way the console's own does at its limit (past the soft one too).
    if (test_heap.hard_limit < kHardLimit &&
        int64_t(test_heap.heap_charge) + test_heap.code_charge > test_heap.hard_limit) {
      test_heap.out_of_memory = 1;
      lua_cpu_superyield();
      test_heap.host_alloc_error = 1;
      return nullptr;
    }
  }
  pstate.heap_charge = test_heap.heap_charge;
  pstate.code_charge = test_heap.code_charge;
  pstate.compiling = test_heap.compiling;
  pstate.out_of_memory = test_heap.out_of_memory;
  pstate.host_alloc_error = test_heap.host_alloc_error;
  void* p = mirl6_lua_alloc(ud, block, old_size_or_kind, new_size);
  test_heap.heap_charge = pstate.heap_charge;
  test_heap.out_of_memory = pstate.out_of_memory;
  test_heap.host_alloc_error = pstate.host_alloc_error;
  if (new_size == 0) {
    if (block) test_heap.live_blocks--;
  } else if (!block && p) {
    test_heap.live_blocks++;
  }
  return p;
}

lua_State* new_test_state() {
  test_heap = TestHeap{};
  return lua_newstate(test_lua_alloc, nullptr);
}

std::string compile(lua_State* L, const std::string& text, const char* name) {
  int status = luaL_loadbufferx(L, text.data(), text.size(), name, "t");
  if (status == LUA_OK) return "";
  size_t len = 0;
  const char* msg = lua_tolstring(L, -1, &len);
  std::string out = msg ? std::string(msg, len) : std::string("(no message)");
  lua_pop(L, 1);
  return out;
}

const Proto* top_proto(lua_State* L) { return clLvalue(L->top - 1)->p; }

std::string listing(const std::string& text, bool nested) {
  lua_State* L = new_test_state();
  std::string err = compile(L, text);
  std::string out = err.empty() ? mirl6_disassemble(top_proto(L), nested) : "error: " + err;
  lua_close(L);
  return out;
}
