// Test stand-ins for the host hooks the engine calls (peeks, tab lines, CPU charge, assert
// message), a plain accounting allocator, and compile helpers.
#include "tests/lua/test_host.h"

#include <cstdlib>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/ldisasm.h"
#include "lua/lhost.h"
#include "lua/lstate.h"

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

namespace {

// Every block carries its size in front; 16 bytes keep the engine's objects aligned.
struct block_header {
  int64_t size;
  int64_t pad;
};

}  // namespace

// A plain accounting allocator standing in for the console's: every block is billed half its size,
// the soft limit flags and asks for a yield, the hard limit (which a test may lower) refuses.
void* test_lua_alloc(void*, void* block, size_t, size_t new_size) {
  TestHeap& h = test_heap;
  block_header* old = block ? static_cast<block_header*>(block) - 1 : nullptr;
  const int64_t old_size = old ? old->size : 0;
  if (new_size == 0) {
    if (old) {
      h.heap_charge -= int32_t(old_size / 2);
      h.live_blocks--;
      std::free(old);
    }
    return nullptr;
  }
  if (h.fail_after == 0) return nullptr;
  if (h.fail_after > 0) h.fail_after--;
  const int64_t total = int64_t(h.heap_charge) + h.code_charge;
  if (total > kSoftLimit) {
    h.out_of_memory = 1;
    lua_cpu_superyield();
  }
  const bool shrinking = old && int64_t(new_size) <= old_size;
  if (!shrinking && total > h.hard_limit) {
    h.host_alloc_error = 1;
    return nullptr;
  }
  auto* nb = static_cast<block_header*>(std::realloc(old, sizeof(block_header) + new_size));
  if (!nb) {
    if (!shrinking) return nullptr;
    return block;  // keep the larger block
  }
  if (!old) h.live_blocks++;
  h.heap_charge += int32_t(int64_t(new_size) / 2 - old_size / 2);
  nb->size = int64_t(new_size);
  return nb + 1;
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
