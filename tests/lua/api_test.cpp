// The native interface and the auxiliary functions: units at the boundary (raw 16.16 values,
// integer parts, plain counts), conversions in place, table traversal, formats, the collector
// codes, argument checks, loading (binary chunks only on request) and the value text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lstate.h"
#include "lua/lundump.h"
#include "lua/lualib.h"
#include "tests/lua/test_host.h"

namespace {
// Wraps one fresh state from new_test_state and closes it when the scope ends, so each test starts
// clean and an ASSERT that returns early still frees it.
struct State {
  lua_State* L = new_test_state();
  ~State() { lua_close(L); }
};
// Gives the raw 16.16 value of the integer v by shifting it into the upper half; the unsigned cast
// keeps the shift defined for negative v. Example: I(12) is 0xC0000 and I(1) / 2 is 0x8000, one
// half.
constexpr lua_Number I(int v) { return (lua_Number)((uint32_t)v << 16); }
}  // namespace

TEST(Interface, IntegerPartsAndPlainCounts) {
  State s;
  lua_State* L = s.L;
  int isnum = -1;
  // The integer part of -0.5 is expected to be -1, so conversion rounds down, not toward zero.
  lua_pushnumber(L, -I(1) / 2);  // -0.5
  EXPECT_EQ(lua_tointegerx(L, -1, &isnum), -1);
  EXPECT_EQ(isnum, 1);
  // The largest raw value: integer part 32767 and a fraction of 0xffff / 65536.
  lua_pushnumber(L, (lua_Number)0x7fffffff);  // 32767.99998
  EXPECT_EQ(lua_tointeger(L, -1), 32767);
  lua_pushstring(L, "12.5");
  EXPECT_EQ(lua_tointegerx(L, -1, &isnum), 12);
  EXPECT_EQ(isnum, 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);  // converting does not change the slot
  lua_newtable(L);
  // A table has no number: the result is 0 and isnum is cleared.
  EXPECT_EQ(lua_tointegerx(L, -1, &isnum), 0);
  EXPECT_EQ(isnum, 0);
  // The string two slots down still reads as 12.5 (raw I(12) + I(1) / 2).
  EXPECT_EQ(lua_tonumberx(L, -2, &isnum), I(12) + I(1) / 2);
  lua_pushinteger(L, 40000);
  // 40000 does not fit the 16-bit integer part and is expected to wrap: 40000 - 65536 = -25536.
  EXPECT_EQ(lua_tonumber(L, -1), I(-25536));
  lua_pushstring(L, "hello");
  EXPECT_EQ(lua_rawlen(L, -1), 5u);
  EXPECT_EQ(lua_tointegerx(L, 100, &isnum), 0);  // past the top: no value
  EXPECT_EQ(isnum, 0);
  EXPECT_EQ(lua_type(L, 100), LUA_TNONE);
  EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
}

TEST(Interface, NumbersBecomeTextInPlace) {
  State s;
  lua_State* L = s.L;
  lua_pushnumber(L, I(1) / 2);
  size_t len = 0;
  // Unlike the integer read above, this call turns the number slot into a string, which the next
  // check sees.
  EXPECT_STREQ(lua_tolstring(L, -1, &len), "0.5");
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
  lua_newtable(L);
  // A table has no text: null comes back and the length is set to 0.
  EXPECT_EQ(lua_tolstring(L, -1, &len), nullptr);
  EXPECT_EQ(len, 0u);
}

TEST(Interface, TraversalKeysAreNumbers) {
  State s;
  lua_State* L = s.L;
  lua_createtable(L, 2, 0);
  lua_pushinteger(L, 10);
  lua_rawseti(L, -2, 1);
  lua_pushinteger(L, 20);
  lua_rawseti(L, -2, 2);
  lua_pushinteger(L, 30);
  lua_rawseti(L, -2, 3);  // stored under the number 3
  std::vector<lua_Number> keys;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    // Keys are read as raw values, so the key 1 shows up as 0x10000.
    keys.push_back(lua_tonumber(L, -2));
    lua_pop(L, 1);
  }
  EXPECT_EQ(keys, (std::vector<lua_Number>{0x10000, 0x20000, 0x30000}));
  // A lookup with the raw number I(3) finds the entry that lua_rawseti stored under 3.
  lua_pushnumber(L, I(3));
  lua_rawget(L, 1);
  EXPECT_EQ(lua_tointeger(L, -1), 30);
  // The length is a plain count, 3, not a raw 16.16 value.
  EXPECT_EQ(lua_rawlen(L, 1), 3u);
}

TEST(Interface, FormatsTakeRaw16_16Values) {
  State s;
  lua_State* L = s.L;
  // %d takes a raw value: 3 is a tiny fraction whose integer part prints as 0, while 3 << 16
  // prints 3.
  EXPECT_STREQ(lua_pushfstring(L, "%d", 3), "0");
  EXPECT_STREQ(lua_pushfstring(L, "%d", 3 << 16), "3");
  // I(1) / 4 is 0x4000, printed by %f as 0.25; a null %s prints "(null)".
  EXPECT_STREQ(lua_pushfstring(L, "%f|%s|%c|%%|%s", I(1) / 4, "x", 'y', (const char*)nullptr), "0.25|x|y|%|(null)");
  EXPECT_STREQ(lua_pushfstring(L, "%p", (void*)0x1234), "0x1234");
}

TEST(Interface, StackLimitsAndCollectorCodes) {
  State s;
  lua_State* L = s.L;
  // A million extra slots are refused while 100 fit.
  EXPECT_EQ(lua_checkstack(L, 1000000), 0);
  EXPECT_EQ(lua_checkstack(L, 100), 1);
  // 12 names no collector option, so the call gives -1.
  EXPECT_EQ(lua_gc(L, 12, 0), -1);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
  lua_gc(L, LUA_GCSTOP, 0);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
  // Setting the pause or step multiplier gives back the setting it replaces, 200 in both cases
  // here.
  EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 100), 200);
  EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 200), 200);
  EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0), 0);
}

TEST(Interface, ArithAndCompareFollowTheOperators) {
  State s;
  lua_State* L = s.L;
  lua_pushnumber(L, I(-7));
  lua_pushnumber(L, I(2));
  // Integer division rounds down: -7 / 2 is -3.5, which becomes -4.
  lua_arith(L, LUA_OPIDIV);
  EXPECT_EQ(lua_tonumber(L, -1), I(-4));
  lua_pushstring(L, "3");
  // The string "3" is coerced to a number for the unary minus.
  lua_arith(L, LUA_OPUNM);
  EXPECT_EQ(lua_tonumber(L, -1), I(-3));
  lua_pushstring(L, "a");
  lua_pushstring(L, "b");
  EXPECT_EQ(lua_compare(L, -2, -1, LUA_OPLT), 1);
  EXPECT_EQ(lua_compare(L, -2, 50, LUA_OPEQ), 0);  // no value
  EXPECT_EQ(lua_rawequal(L, -1, -1), 1);
}

TEST(Auxiliary, ArgumentChecksInIntegerParts) {
  State s;
  lua_State* L = s.L;
  lua_pushnumber(L, -I(1) / 4);
  lua_pushstring(L, "0x10");
  // The checked integer of -0.25 rounds down to -1, and the text "0x10" reads as hex 16.
  EXPECT_EQ(luaL_checkinteger(L, 1), -1);
  EXPECT_EQ(luaL_checkinteger(L, 2), 16);
  EXPECT_EQ(luaL_checknumber(L, 1), -I(1) / 4);
  // Slot 5 holds no value, so the default 9 comes back.
  EXPECT_EQ(luaL_optinteger(L, 5, 9), 9);
}

TEST(Auxiliary, ValueText) {
  State s;
  lua_State* L = s.L;
  lua_newtable(L);
  const void* p = lua_topointer(L, -1);
  char expect[64];
  // The expected text shows the table's address cut to 32 bits, in hex.
  snprintf(expect, sizeof expect, "table: 0x%x", (unsigned)(uintptr_t)p);
  EXPECT_STREQ(luaL_tolstring(L, -1, nullptr), expect);
  lua_pushboolean(L, 0);
  EXPECT_STREQ(luaL_tolstring(L, -1, nullptr), "false");
  lua_pushnumber(L, 0x5555);
  // 0x5555 / 65536 is about 0.33333; the value text keeps four decimals.
  EXPECT_STREQ(luaL_tolstring(L, -1, nullptr), "0.3333");
  EXPECT_STREQ(luaL_tolstring(L, 50, nullptr), "no value: 0x0");
}

namespace {
// Pushes the position text of level 1, the native function itself, since no script calls it.
int where1(lua_State* L) {
  luaL_where(L, 1);
  return 1;
}
}  // namespace

TEST(Auxiliary, WhereWithoutAScriptCaller) {
  State s;
  lua_State* L = s.L;
  // A known line number, to check below that luaL_where leaves it as it was.
  mirl6_runtime_line = 5;
  lua_pushcfunction(L, where1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_STREQ(lua_tostring(L, -1), "");
  EXPECT_EQ(mirl6_runtime_line, 5);
}

TEST(Loading, TextLoadersRefuseBinaryChunks) {
  State s;
  lua_State* L = s.L;
  // A real chunk, written by the engine itself.
  ASSERT_EQ(compile(L, "return 6 * 7"), "");
  std::string chunk;
  // The writer appends each block to the string; returning 0 lets the dump go on.
  lua_dump(
      L,
      [](lua_State*, const void* b, size_t sz, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(b), sz);
        return 0;
      },
      &chunk);
  lua_pop(L, 1);
  // Binary chunks start with the escape byte, which the text loaders check for.
  ASSERT_EQ(chunk[0], '\033');
  EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_ERRSYNTAX);
  EXPECT_STREQ(lua_tostring(L, -1), "attempt to load a binary chunk (mode is 't')");
  lua_pop(L, 1);
  // The buffer loader without a mode refuses the binary chunk just as loadstring does.
  EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=c"), LUA_ERRSYNTAX);
  lua_pop(L, 1);
  // Explicit binary loading reads it, and it runs.
  ASSERT_EQ(luaL_loadbufferx(L, chunk.data(), chunk.size(), "=c", "b"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  // The chunk name of a text chunk is its text.
  ASSERT_EQ(luaL_loadstring(L, "local x = nil\nreturn x.y"), LUA_OK);
  lua_Debug ar;
  // The '>' form of lua_getinfo pops the function it inspects, so a copy is pushed to leave the
  // loaded one on the stack.
  lua_pushvalue(L, -1);
  lua_getinfo(L, ">S", &ar);
  // The short source of a text chunk stops at its first newline and ends with "...".
  EXPECT_STREQ(ar.short_src, "[string \"local x = nil...\"]");
}

TEST(Loading, StrippedChunksRunAndReportUnknownNames) {
  State s;
  lua_State* L = s.L;
  ASSERT_EQ(compile(L, "local up = nil\nlocal function f() return up.x end\nreturn f()"), "");
  std::string chunk;
  // The last argument strips debug information, so the loaded chunk has no upvalue names.
  luaU_dump(
      L, top_proto(L),
      [](lua_State*, const void* b, size_t sz, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(b), sz);
        return 0;
      },
      &chunk, 1);
  ASSERT_EQ(luaL_loadbufferx(L, chunk.data(), chunk.size(), "=c", "b"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  // With names stripped, the message names the upvalue '?'.
  EXPECT_STREQ(lua_tostring(L, -1), "attempt to index upvalue '?' (a nil value)");
}

TEST(CartState, OnlyRegisteredFunctionsAreReachable) {
  // A cart's state: the engine's cart functions registered by name, and the library opener
  // called (it opens nothing). None of the standard libraries or loaders may be reachable.
  State s;
  lua_State* L = s.L;
  // Walks the registration table up to its entry with a null name.
  for (const luaL_Reg* r = mirl6_engine_cart_functions; r->name; r++) {
    lua_pushcfunction(L, r->func);
    lua_setglobal(L, r->name);
  }
  // Called after registration so the checks below catch anything the opener adds.
  luaL_openlibs(L);
  for (const char* name : {"os", "io", "package", "require", "load", "loadfile", "dofile", "string", "math",
                           "collectgarbage", "debug", "coroutine", "table", "bit32", "_G", "print", "pcall",
                           "error", "loadstring", "setfenv", "module"}) {
    lua_getglobal(L, name);
    EXPECT_TRUE(lua_isnil(L, -1)) << name;
    lua_pop(L, 1);
  }
  // Every global is one of the registered names.
  lua_pushglobaltable(L);
  lua_pushnil(L);
  int n = 0;
  // The table sits at -2 under the key; each pop leaves the key for the next lua_next step.
  while (lua_next(L, -2)) {
    bool known = false;
    for (const luaL_Reg* r = mirl6_engine_cart_functions; r->name; r++)
      known |= strcmp(lua_tostring(L, -2), r->name) == 0;
    EXPECT_TRUE(known) << lua_tostring(L, -2);
    n++;
    lua_pop(L, 1);
  }
  // The expected count tracks the engine's cart function table, so it changes whenever a
  // registered name is added or removed.
  EXPECT_EQ(n, 26);
  lua_pop(L, 1);
  // The registry holds the main thread, the globals and the empty preload table only.
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  // No _LOADED table means no library was registered through luaL_requiref.
  EXPECT_TRUE(lua_isnil(L, -1));
}

TEST(CoroutineLibrary, WrapGivesTheResultsAndRaisesTheErrors) {
  // The library's own wrap: the script runner replaces it and carts never open the library.
  struct Case {
    const char* src;
    const char* result;  // the chunk's result, or the start of its error message
    bool fails;
  } cases[] = {
      {"local g = coroutine.wrap(function(a) local b, c = coroutine.yield(a + 1) return a, b, c end)\n"
       "local x = g(1) local p, q, r = g(5, 6) return x .. ',' .. p .. ',' .. q .. ',' .. r",
       "2,1,5,6", false},
      {"local g = coroutine.wrap(function() return end) return select('#', g())", "0", false},
      {"local g = coroutine.wrap(function() end) g() g()", "t:1: corolib: cannot resume dead coroutine",
       true},
      {"local g = coroutine.wrap(function() error('boom') end)\ng()", "t:2: t:1: boom", true},
      {"local g = coroutine.wrap(function() error({}) end) local ok, e = pcall(g) return type(e)", "table",
       false},
  };
  // Each case gets its own state, so a failed case leaves nothing behind for the next.
  for (const Case& c : cases) {
    State s;
    lua_State* L = s.L;
    // With its last argument 1, requiref also sets the module as a global; the base library
    // supplies select, error, pcall and type.
    luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
    luaL_requiref(L, "_G", luaopen_base, 1);
    // Drops the module tables requiref left on the stack, so the chunk's result ends up on top.
    lua_settop(L, 0);
    // The chunk name "=t" makes error positions read "t:1:".
    ASSERT_EQ(luaL_loadbufferx(L, c.src, strlen(c.src), "=t", "t"), LUA_OK) << c.src;
    int status = lua_pcall(L, 0, 1, 0);
    EXPECT_EQ(status != LUA_OK, c.fails) << c.src;
    const char* got = lua_tostring(L, -1);
    ASSERT_NE(got, nullptr) << c.src;
    // Only the first strlen(c.result) characters are compared, so an error message may go on past
    // the expected start.
    EXPECT_EQ(std::string(got).substr(0, strlen(c.result)), c.result) << c.src;
  }
}
