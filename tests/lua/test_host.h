// Test stand-ins for the console hooks the engine calls (peeks over a plain 64 KiB memory, tab
// lines, CPU charge), a plain accounting allocator, and helpers to compile chunks.
#pragma once
#include <cstdint>
#include <string>

#include "lua/lua.h"

struct Proto;

// 64 KiB of console memory behind the peek operators.
extern uint8_t test_memory[65536];

// The message the last failed assertion handed to the host.
extern char test_assert_message[255];

// Chunk line -> (tab line, tab); the default maps every line to itself in tab 0.
extern int32_t (*test_find_tab_line)(int32_t line, int32_t* tab);

// A plain accounting allocator (bills half of every block, flags past the soft limit, refuses
// past the hard one), with a live-block count and refusal on demand.
struct TestHeap {
  int32_t heap_charge = 0;
  int32_t code_charge = 0;
  int32_t compiling = 0;
  int32_t out_of_memory = 0;
  int32_t host_alloc_error = 0;
  int64_t live_blocks = 0;
  int64_t fail_after = -1;  // >= 0: refuse every allocation after this many more
  int64_t hard_limit = 0x4000000;  // refuse past this total (the console's hard limit)
};
extern TestHeap test_heap;
constexpr int32_t kSoftLimit = 0x204000;
constexpr int32_t kHardLimit = 0x4000000;
void* test_lua_alloc(void* ud, void* block, size_t old_size_or_kind, size_t new_size);

// A fresh state on the accounting allocator (the heap record is reset first).
lua_State* new_test_state();

// Compiles text; on success leaves the function on the stack and returns "", else returns the
// error message (popped).
std::string compile(lua_State* L, const std::string& text, const char* name = "=test");
// The prototype of the function on top of the stack.
const Proto* top_proto(lua_State* L);
// Compiles text in a fresh state and returns the listing of the main function (and nested ones),
// or "error: <message>".
std::string listing(const std::string& text, bool nested = false);
