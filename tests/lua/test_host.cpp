// Test stand-ins for the console machine's and the application's hooks (peeks, tab lines, CPU
// charge, assert message), an accounting allocator, and compile helpers.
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

// Each block carries its charge in a header; 16 bytes keep the engine's objects aligned.
namespace {
constexpr size_t kHeader = 16;

int32_t charge_new(size_t kind, size_t size) {
  switch (kind) {
    case 0: return test_heap.compiling ? 0 : (int32_t)(size / 2);
    case 4: return (int32_t)(size - 8);
    case 2: return 0;
    case 1:
    case 3:
    case 5:
    case 6: return (int32_t)(size / 2);
    default: return kind < 20 ? 32 : 0;
  }
}
}  // namespace

void* test_lua_alloc(void*, void* block, size_t old_size_or_kind, size_t new_size) {
  if (new_size == 0) {
    if (block) {
      char* raw = static_cast<char*>(block) - kHeader;
      int32_t charge;
      memcpy(&charge, raw, sizeof charge);
      test_heap.heap_charge -= charge;
      test_heap.live_blocks--;
      free(raw);
    }
    return nullptr;
  }
  if (test_heap.fail_after == 0) return nullptr;
  if (test_heap.fail_after > 0) test_heap.fail_after--;
  int64_t total = (int64_t)test_heap.heap_charge + test_heap.code_charge;
  if (total > kSoftLimit) {
    test_heap.out_of_memory = 1;
    lua_cpu_superyield();
  }
  if (total > test_heap.hard_limit) {
    test_heap.host_alloc_error = 1;
    return nullptr;
  }
  int32_t charge;
  char* raw;
  if (block) {
    raw = static_cast<char*>(block) - kHeader;
    int32_t old_charge;
    memcpy(&old_charge, raw, sizeof old_charge);
    char* n = static_cast<char*>(realloc(raw, new_size + kHeader));
    if (!n) return nullptr;
    raw = n;
    test_heap.heap_charge -= old_charge;
    if (old_charge == 0) charge = 0;
    else if ((size_t)old_charge == old_size_or_kind / 2) charge = (int32_t)(new_size / 2);
    else charge = (int32_t)new_size;
  } else {
    raw = static_cast<char*>(calloc(1, new_size + kHeader));
    if (!raw) return nullptr;
    charge = charge_new(old_size_or_kind, new_size);
    test_heap.live_blocks++;
  }
  test_heap.heap_charge += charge;
  memcpy(raw, &charge, sizeof charge);
  return raw + kHeader;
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
