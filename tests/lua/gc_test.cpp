// State, memory and collector: weak tables, finalizers that never run,
// the memory error at the host's hard limit, and clean failure at every allocation.
#include <gtest/gtest.h>

#include "lua/lauxlib.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "tests/lua/test_host.h"

namespace {
// Converts a whole number to its raw 16.16 value. The shift goes through uint32_t so that a
// negative input does not overflow a signed shift: I(1) is 0x10000 and I(-1) is -65536.
constexpr int32_t I(int v) { return (int32_t)((uint32_t)v << 16); }

// Creates a table and pushes it, so it stays reachable from the stack until it is popped. The
// table is returned so the caller can fill it.
Table* push_table(lua_State* L) {
  Table* t = luaH_new(L);
  sethvalue(L, L->top, t);
  L->top++;
  return t;
}

void set_str(lua_State* L, Table* t, const char* key, const TValue* v) {
  TValue k;
  setsvalue(L, &k, luaS_new(L, key));
  setobj(luaH_set(L, t, &k), v);
  invalidateTMcache(t);  // a raw store clears the metamethod cache
  // Backward barrier on t: if an incremental cycle has already marked t, a white value stored into
  // it would otherwise stay unmarked and be collected.
  luaC_barrierback(L, t, v);
}

// A table whose metatable has __mode = mode.
Table* push_weak_table(lua_State* L, const char* mode) {
  Table* t = push_table(L);
  Table* mt = luaH_new(L);
  TValue m;
  setsvalue(L, &m, luaS_new(L, mode));
  // The metatable is reachable only through t->metatable, and t is anchored on the stack, so mt
  // needs no stack slot of its own.
  t->metatable = mt;
  set_str(L, mt, "__mode", &m);
  return t;
}

int finalizer_calls = 0;
int finalizer(lua_State*) {
  finalizer_calls++;
  return 0;
}
}  // namespace

TEST(Collector, WeakValuesAndKeysAreCleared) {
  lua_State* L = new_test_state();
  Table* wv = push_weak_table(L, "v");
  Table* wk = push_weak_table(L, "k");
  Table* anchored = push_table(L);
  TValue v;
  sethvalue(L, &v, luaH_new(L));
  luaH_setint(L, wv, 1, &v);  // only reachable through the weak value
  // Strings are never cleared from weak tables, so entry 2 survives the collection.
  setsvalue(L, &v, luaS_new(L, "strings are values"));
  luaH_setint(L, wv, 2, &v);
  sethvalue(L, &v, anchored);
  // anchored is still on the stack, so entry 3 keeps it.
  luaH_setint(L, wv, 3, &v);
  // Weak keys: an unreachable key goes, its value with it; a reachable key keeps its value, even
  // when the value refers back to the key (ephemeron).
  TValue k;
  sethvalue(L, &k, luaH_new(L));
  // This table key is referenced nowhere else, so the entry is removed together with its number
  // value.
  setnvalue(luaH_set(L, wk, &k), I(1));
  Table* self_ref = luaH_new(L);
  sethvalue(L, &k, self_ref);
  TValue back;
  sethvalue(L, &back, self_ref);
  // self_ref is both key and value. It is reachable only through its own entry, so the ephemeron
  // rule still removes it.
  setobj(luaH_set(L, wk, &k), &back);
  sethvalue(L, &k, anchored);
  sethvalue(L, &v, luaH_new(L));
  // With anchored as the key, this new table value stays alive even though nothing else refers to
  // it.
  setobj(luaH_set(L, wk, &k), &v);

  luaC_fullgc(L, 0);
  EXPECT_TRUE(ttisnil(luaH_getint(wv, 1)));
  EXPECT_TRUE(ttisstring(luaH_getint(wv, 2)));
  EXPECT_TRUE(ttistable(luaH_getint(wv, 3)));
  // Counts the entries with a live value across the whole node part. Of the three weak-key
  // entries, only the anchored one should remain.
  int live = 0;
  for (int i = 0; i < sizenode(wk); i++)
    if (!ttisnil(gval(gnode(wk, i)))) live++;
  EXPECT_EQ(live, 1);
  sethvalue(L, &k, anchored);
  EXPECT_TRUE(ttistable(luaH_get(wk, &k)));
  lua_close(L);
  EXPECT_EQ(test_heap.live_blocks, 0);
}

TEST(Collector, FinalizersAreNeverCalled) {
  finalizer_calls = 0;
  lua_State* L = new_test_state();
  // A full cycle runs first so that base reflects a heap with no earlier garbage.
  luaC_fullgc(L, 0);
  int32_t base = test_heap.heap_charge;
  Table* mt = push_table(L);
  TValue f;
  setfvalue(&f, finalizer);
  set_str(L, mt, "__gc", &f);
  for (int i = 0; i < 10; i++) {
    Table* t = luaH_new(L);
    t->metatable = mt;
    // mt carries __gc, so this moves t onto the finobj list. The ten tables are referenced from
    // nothing but that list.
    luaC_checkfinalizer(L, obj2gco(t), mt);
  }
  EXPECT_NE(G(L)->finobj, nullptr);
  int32_t with_objects = test_heap.heap_charge;
  luaC_fullgc(L, 0);  // unreachable: moved back to the list of all objects, nothing called
  luaC_fullgc(L, 0);  // and freed by a later cycle
  EXPECT_EQ(finalizer_calls, 0);
  EXPECT_LT(test_heap.heap_charge, with_objects);
  EXPECT_EQ(G(L)->finobj, nullptr);
  // The metatable was the only value this test pushed, so popping it lets the next cycle bring the
  // heap back to base.
  L->top--;  // drop the metatable
  luaC_fullgc(L, 0);
  EXPECT_EQ(test_heap.heap_charge, base);
  // Objects still waiting when the state closes are freed without a call too.
  mt = push_table(L);
  set_str(L, mt, "__gc", &f);
  Table* t = push_table(L);
  t->metatable = mt;
  // t stays on the stack, so it is still live and waiting on finobj when lua_close runs.
  luaC_checkfinalizer(L, obj2gco(t), mt);
  lua_close(L);
  EXPECT_EQ(finalizer_calls, 0);
  EXPECT_EQ(test_heap.live_blocks, 0);
}

TEST(Collector, HardLimitGivesNotEnoughMemory) {
  // Runs once with the collector running and once with it stopped; the outcome must be the same
  // either way.
  for (bool running : {true, false}) {
    lua_State* L = new_test_state();
    if (!running) lua_gc(L, LUA_GCSTOP, 0);
    // With code_charge one past kHardLimit, an allocation made during the load is refused and
    // surfaces as LUA_ERRMEM.
    test_heap.code_charge = kHardLimit + 1;
    int status = luaL_loadstring(L, "x = {1, 2, 3} .. 'a string long enough to need a new block'");
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    EXPECT_EQ(test_heap.host_alloc_error, 1);
    EXPECT_EQ(test_heap.out_of_memory, 1);
    // The memory error also leaves cpu_superyield at this value. lua_cpu_prepare_for_resume is
    // then called before the state is used again.
    EXPECT_EQ(cpu_superyield, 0x40000000);
    lua_cpu_prepare_for_resume();
    test_heap.code_charge = 0;
    lua_pop(L, 1);
    EXPECT_EQ(luaL_loadstring(L, "x = 1"), LUA_OK);  // the state is still usable
    lua_close(L);
    EXPECT_EQ(test_heap.live_blocks, 0);
  }
}

TEST(Collector, SoftLimitOnlyFlags) {
  lua_State* L = new_test_state();
  // Sets code_charge so that it plus the current heap charge equals kSoftLimit exactly. The load
  // still succeeds; only out_of_memory is raised, and the allocator reports no error.
  test_heap.code_charge = kSoftLimit - test_heap.heap_charge;
  EXPECT_EQ(luaL_loadstring(L, "x = 1"), LUA_OK);
  EXPECT_EQ(test_heap.out_of_memory, 1);
  EXPECT_EQ(test_heap.host_alloc_error, 0);
  lua_cpu_prepare_for_resume();
  lua_close(L);
}

TEST(Collector, EveryAllocationMayFail) {
  const char* src =
      "local t = {1, 2, 3, x = 'a', [4] = {}}\n"
      "function t.f(a, ...) local s = a .. 'longer than forty bytes so it is a long string' return ... end\n"
      "for i = 1, 10 do t[i] = i * 2 end\nif (t) ? t.x\n";
  // Each round starts from a fresh TestHeap with fail_after = n, so the induced failure falls one
  // allocation later each time. This includes allocations inside lua_newstate, which may then
  // return nullptr.
  for (int64_t n = 0; n < 400; n++) {
    test_heap = TestHeap{};
    test_heap.fail_after = n;
    lua_State* L = lua_newstate(test_lua_alloc, nullptr);
    if (L != nullptr) {
      int status = luaL_loadstring(L, src);
      // A refused allocation must come back as LUA_ERRMEM, never as any other status.
      EXPECT_TRUE(status == LUA_OK || status == LUA_ERRMEM) << n;
      test_heap.fail_after = -1;
      lua_gc(L, LUA_GCCOLLECT, 0);
      lua_close(L);
    }
    // Whichever allocation failed, nothing may leak, and the charge must return to zero.
    EXPECT_EQ(test_heap.live_blocks, 0) << n;
    EXPECT_EQ(test_heap.heap_charge, 0) << n;
  }
}

TEST(Collector, IncrementalStepsReclaimGarbage) {
  lua_State* L = new_test_state();
  // A pause of 100 lets a new cycle start as soon as the previous one ends.
  lua_gc(L, LUA_GCSETPAUSE, 100);
  int32_t base = test_heap.heap_charge;
  for (int round = 0; round < 50; round++) {
    for (int i = 0; i < 200; i++) {
      Table* t = luaH_new(L);
      TValue v;
      setnvalue(&v, I(i));
      luaH_setint(L, t, 1, &v);
      char name[32];
      snprintf(name, sizeof name, "garbage %d %d", round, i);
      // The interned string is dropped at once; it and the table above are garbage for the
      // incremental steps to reclaim.
      luaS_new(L, name);
    }
    luaC_checkGC(L);
  }
  luaC_fullgc(L, 0);
  EXPECT_LE(test_heap.heap_charge, base + 1024);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
  // An option code the collector does not know returns -1.
  EXPECT_EQ(lua_gc(L, 12, 0), -1);
  // Generational mode runs whole minor collections and back.
  lua_gc(L, LUA_GCGEN, 0);
  for (int i = 0; i < 2000; i++) luaH_new(L);
  // The 2000 tables are unreferenced, so this step and the later full cycle bring the charge back
  // near base.
  lua_gc(L, LUA_GCSTEP, 0);
  lua_gc(L, LUA_GCINC, 0);
  luaC_fullgc(L, 0);
  EXPECT_LE(test_heap.heap_charge, base + 1024);
  lua_close(L);
  EXPECT_EQ(test_heap.live_blocks, 0);
}

TEST(State, NewThreadAndItsConsoleFields) {
  lua_State* L = new_test_state();
  lua_State* co = lua_newthread(L);
  EXPECT_EQ(co->yielded_to_escape_slice, 0);
  EXPECT_EQ(co->native_nargs, 0);
  EXPECT_EQ(co->nny, 1);
  // A new thread starts with these counters cleared, nny at 1 and a 40-slot stack.
  EXPECT_EQ(co->stacksize, 40);
  EXPECT_EQ(lua_type(L, -1), LUA_TTHREAD);
  lua_close(L);
  EXPECT_EQ(test_heap.live_blocks, 0);
}
