// The script heap allocator (charges by kind, resizes, the soft and hard limits) and the peek
// operators, down to a script compiled and run by the engine over the real allocator reading console memory.
#include <cstring>
#include <string>
#include <vector>

#include "lua/lauxlib.h"
#include "lua/lhost.h"
#include "lua/lobject.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/lua.h"
#include "console/machine/runner_state.h"
#include "tests/console/machine.h"
#include "tests/support/headless_console.h"

using namespace mt;

// The running machine, named after the module so a failure names it.
using Heap = Machine;

using mirl6_test::headless_console;

namespace {


void* alloc(size_t kind, size_t size) { return mirl6_lua_alloc(nullptr, nullptr, kind, size); }
void* resize(void* block, size_t old_size, size_t size) { return mirl6_lua_alloc(nullptr, block, old_size, size); }
void release(void* block) { mirl6_lua_alloc(nullptr, block, 0, 0); }

lua_Number I(int32_t v) { return lua_Number(uint32_t(v) << 16); }

}  // namespace

TEST_F(Heap, HeapChargesByKind) {
  struct Case {
    size_t kind, size;
    int32_t charge;
  } cases[] = {
      {5, 64, 32},    // table: half
      {4, 40, 32},    // short string: size - 8
      {7, 1000, 32},  // userdata: flat
      {8, 200, 32},   {9, 120, 32}, {10, 40, 32}, {19, 8, 32},
      {20, 1000, 0},  // long string
      {38, 56, 0},    // native closure
      {0, 100, 50},   {6, 80, 40},  {1, 10, 5},   {3, 10, 5}, {2, 100, 0},
  };
  for (const Case& c : cases) {
    const int32_t before = pstate.heap_charge;
    auto* p = static_cast<uint8_t*>(alloc(c.kind, c.size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pstate.heap_charge - before, c.charge) << "kind " << c.kind;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);  // aligned for the engine's objects
    for (size_t i = 0; i < c.size; i++) ASSERT_EQ(p[i], 0);
    release(p);
    EXPECT_EQ(pstate.heap_charge, before);
  }
  EXPECT_EQ(pstate.heap_bytes, 0);
  pstate.compiling = 1;
  void* p = alloc(0, 100);
  EXPECT_EQ(pstate.heap_charge, 0);
  pstate.compiling = 0;
  p = resize(p, 100, 4000);  // charged 0 once, charged 0 for good
  EXPECT_EQ(pstate.heap_charge, 0);
  release(p);
}

TEST_F(Heap, HeapResizeRules) {
  auto* p = static_cast<uint8_t*>(alloc(0, 100));
  for (int i = 0; i < 100; i++) p[i] = uint8_t(i);
  p = static_cast<uint8_t*>(resize(p, 100, 300));  // half of old size: half of the new
  EXPECT_EQ(pstate.heap_charge, 150);
  for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], i);
  void* s = alloc(4, 40);  // charge 32, not half: charged the new size
  s = resize(s, 40, 60);
  EXPECT_EQ(pstate.heap_charge, 150 + 60);
  release(p);
  release(s);
  EXPECT_EQ(pstate.heap_charge, 0);
  EXPECT_EQ(pstate.heap_bytes, 0);
  release(nullptr);  // freeing nothing is allowed
}

TEST_F(Heap, HeapSoftLimitFlagsAndYieldsButAllocates) {
  lua_cpu_prepare_for_resume();
  void* base = alloc(5, 64);
  pstate.code_charge = HEAP_SOFT_LIMIT - pstate.heap_charge;  // exactly at the limit
  void* a = alloc(5, 64);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(pstate.out_of_memory, 0);
  EXPECT_EQ(cpu_superyield, 0);
  void* b = alloc(5, 64);  // one past it now
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(pstate.out_of_memory, 1);
  EXPECT_EQ(cpu_superyield, 0x40000000);
  EXPECT_EQ(pstate.host_alloc_error, 0);
  lua_cpu_prepare_for_resume();
  for (void* p : {base, a, b}) release(p);
}

TEST_F(Heap, HeapHardLimitRefusesWithTwoLines) {
  headless_console guard;
  auto* keep = static_cast<uint8_t*>(alloc(0, 64));
  keep[0] = 77;
  const int32_t charged = pstate.heap_charge;
  pstate.code_charge = HEAP_HARD_LIMIT + 1 - charged;
  testing::internal::CaptureStdout();
  EXPECT_EQ(alloc(5, 2048), nullptr);
  EXPECT_EQ(resize(keep, 64, 4096), nullptr);  // a growing resize fails and leaves the block
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(pstate.host_alloc_error, 1);
  EXPECT_EQ(pstate.out_of_memory, 1);
  EXPECT_NE(out.find("host allocation error\n0mb + 2k\n"), std::string::npos) << out;
  EXPECT_EQ(keep[0], 77);
  EXPECT_EQ(pstate.heap_charge, charged);
  // A shrink always succeeds, even past the limit.
  testing::internal::CaptureStdout();
  keep = static_cast<uint8_t*>(resize(keep, 64, 16));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep[0], 77);
  EXPECT_EQ(pstate.heap_charge, 8);
  pstate.code_charge = 0;
  release(keep);
  lua_cpu_prepare_for_resume();
}

TEST_F(Heap, HeapHardLimitCountsBlocksThatAreNotCharged) {
  headless_console guard;
  // Long strings are charged nothing, yet the host holds them: the hard limit counts every byte,
  // so a cart cannot take the host's memory with them.
  void* text = alloc(20, 1 << 20);
  EXPECT_EQ(pstate.heap_charge, 0);
  EXPECT_EQ(pstate.heap_bytes, 1 << 20);
  const int64_t real = pstate.heap_bytes;
  pstate.heap_bytes = HEAP_HARD_LIMIT - 1000;  // as if many more were held
  testing::internal::CaptureStdout();
  EXPECT_EQ(alloc(20, 2000), nullptr);
  EXPECT_EQ(alloc(38, size_t(1) << 31), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("host allocation error"), std::string::npos);
  void* small = alloc(20, 500);  // still fits
  EXPECT_NE(small, nullptr);
  release(small);
  pstate.heap_bytes = real;
  release(text);
  EXPECT_EQ(pstate.heap_bytes, 0);
  lua_cpu_prepare_for_resume();
}

TEST_F(Heap, EngineStateAllocatesThroughTheConsole) {
  lua_State* L = lua_newstate(mirl6_lua_alloc, nullptr);
  ASSERT_NE(L, nullptr);
  EXPECT_GT(pstate.heap_charge, 0);
  const std::string src = "t = {} for i = 1, 50 do t[i] = 'item' .. i end s = 'a long string, longer than forty chars'";
  ASSERT_EQ(luaL_loadbufferx(L, src.data(), src.size(), "=cart", "t"), LUA_OK);
  EXPECT_GT(pstate.heap_bytes, pstate.heap_charge);
  lua_close(L);
  EXPECT_EQ(pstate.heap_charge, 0);
  EXPECT_EQ(pstate.heap_bytes, 0);
  // Past the hard limit the engine raises its memory error and frees what it made.
  L = lua_newstate(mirl6_lua_alloc, nullptr);
  ASSERT_NE(L, nullptr);
  pstate.code_charge = HEAP_HARD_LIMIT;
  testing::internal::CaptureStdout();
  EXPECT_EQ(luaL_loadbufferx(L, src.data(), src.size(), "=cart", "t"), LUA_ERRMEM);
  testing::internal::GetCapturedStdout();
  pstate.code_charge = 0;
  lua_close(L);
  EXPECT_EQ(pstate.heap_charge, 0);
  EXPECT_EQ(pstate.heap_bytes, 0);
  lua_cpu_prepare_for_resume();
}

TEST_F(Heap, PeekOperators) {
  poke(0x4300, 0xff);
  poke(0x4301, 0xff);
  EXPECT_EQ(mirl6_peek_2(I(0x4300)), I(-1));
  poke(0x4302, 0x00);
  poke(0x4303, 0x00);
  poke(0x4304, 0x01);
  poke(0x4305, 0x00);
  EXPECT_EQ(mirl6_peek_4(I(0x4302)), 0x10000);  // 1.0: bytes a, a+1 are the fraction
  EXPECT_EQ(mirl6_peek_1(I(0x4300) + 0x8000), I(0xff));  // the fraction of the address is dropped
  poke(0xffff, 0x12);
  EXPECT_EQ(mirl6_peek_1(I(-1)), I(0x12));
  // Across the wrap: 0xffff then 0x0000 (the sprite sheet).
  poke(0x0000, 0x34);
  poke(0x0001, 0x56);
  EXPECT_EQ(mirl6_peek_2(I(0xffff)), I(0x3412));
  EXPECT_EQ(mirl6_peek_4(I(-1)), lua_Number(0x00563412));
  poke(0xfffe, 0x80);
  EXPECT_EQ(mirl6_peek_4(I(0xfffe)), lua_Number(0x56341280));
  // Structured storage reads through the translation: a register, a pixel pair.
  EXPECT_EQ(mirl6_peek_1(I(0x5f25)), I(6));
  EXPECT_EQ(mirl6_peek_2(I(0x5f25)), I(6));  // pen colour 6, cursor x 0
}

TEST_F(Heap, CompiledScriptPeeksConsoleMemory) {
  // User memory, a register, the sprite sheet, cart data and a bank, read by @, % and $.
  poke(0x4300, 0x2a);
  poke(0x4301, 0x80);
  poke(0x0000, 0x21);  // sprite pixels 1 and 2
  poke(0x5e04, 0x00);
  poke(0x5e05, 0x80);
  poke(0x5e06, 0x02);
  poke(0x5e07, 0x00);  // cart data word 1 = 2.5
  poke(0xffff, 0x7f);
  lua_State* L = lua_newstate(mirl6_lua_alloc, nullptr);
  ASSERT_NE(L, nullptr);
  const std::string src = "local a = 0x4300 return @a, %a, $0x5e04, @0x5f25, @0, @-1, %0xffff, @(a + 0.5)";
  ASSERT_EQ(luaL_loadbufferx(L, src.data(), src.size(), "=cart", "t"), LUA_OK) << lua_tostring(L, -1);
  lua_pushvalue(L, -1);  // keep the function for a second run
  auto run = [&] {
    lua_pushvalue(L, -1);
    EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << lua_tostring(L, -1);
    std::vector<lua_Number> got;
    while (lua_gettop(L) > 2) {
      got.insert(got.begin(), lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    return got;
  };
  const std::vector<lua_Number> want = {I(0x2a), I(-32768 + 0x2a), 0x28000, I(6), I(0x21), I(0x7f), I(0x217f), I(0x2a)};
  EXPECT_EQ(run(), want);
  // The values follow memory at the time the operator runs, not at compile time.
  poke(0x4300, 0x01);
  EXPECT_EQ(run()[0], I(1));
  lua_close(L);
  EXPECT_EQ(pstate.heap_charge, 0);
}

// The engine reports each object's kind and the console bills it: a table block at half, a short
// string at its size less 8, a thread and its stack.
TEST_F(Heap, HeapChargesFollowTheEnginesObjectKinds) {
  lua_State* L = lua_newstate(mirl6_lua_alloc, nullptr);
  ASSERT_NE(L, nullptr);
  lua_gc(L, LUA_GCSTOP, 0);
  int32_t before = pstate.heap_charge;
  Table* t = luaH_new(L);
  sethvalue(L, L->top, t);
  L->top++;
  EXPECT_EQ(pstate.heap_charge - before, 32);  // a 64-byte table block
  before = pstate.heap_charge;
  luaS_new(L, "sixteen chars!!!");
  EXPECT_EQ(pstate.heap_charge - before, 24 + 17 - 8);  // header, bytes and zero, less 8
  before = pstate.heap_charge;
  lua_newthread(L);
  EXPECT_EQ(pstate.heap_charge - before, 32 + 40 * 16 / 2 + 0);  // thread block and its stack
  lua_close(L);
  EXPECT_EQ(pstate.heap_charge, 0);
}
