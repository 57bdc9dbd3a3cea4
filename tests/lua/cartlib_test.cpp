// The engine functions carts get: the table functions with the console's semantics and their CPU
// charges, pack and unpack, select, iteration, metatables, tostring and the type name.
#include <gtest/gtest.h>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "tests/lua/script_helpers.h"

namespace {

// Outcome of one native call made by call_cart; when the call raises, error holds its message and
// results and cycles stay empty and zero.
struct CartCall {
  std::string results;  // the results' text, separated by commas
  std::string table;    // the first argument's elements 1..#t afterwards
  int32_t cycles = 0;   // cycles charged by the call alone
  std::string error;
};

// Calls a cart function straight from native code, with the arguments a script expression gives.
CartCall call_cart(const char* fname, const char* args) {
  CartCall c;
  // Each call gets a fresh state that is closed at the end, so a table built for one case never
  // reaches another.
  lua_State* L = runner_new_state(ScriptOptions());
  // The argument list is compiled as the values of a return statement, so "{1, 2}, 5" yields two
  // values and an empty list yields none.
  EXPECT_EQ(luaL_loadstring(L, (std::string("return ") + args).c_str()), LUA_OK);
  lua_set_cpu_cycles_slice_max(INT32_MAX);
  EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK);
  // After that pcall the stack holds only the argument values, so its height is the argument
  // count.
  int nargs = lua_gettop(L);
  // The stack becomes first, first, rest: the copy at index 1 is not passed to the call and
  // survives it, so a table the function changes in place can be read back afterwards.
  lua_pushvalue(L, 1);
  lua_insert(L, 1);  // keep the first argument
  // The function goes to index 2, under its arguments, where lua_pcall expects it; its results
  // then start at index 2.
  lua_getglobal(L, fname);
  lua_insert(L, 2);
  // Reset only now, so the cycles spent building the arguments are not part of the charge.
  lua_reset_cpu_cycles();
  if (lua_pcall(L, nargs, LUA_MULTRET, 0) != LUA_OK) {
    c.error = lua_tostring(L, -1);
  } else {
    c.cycles = cpu_cycles_slice;
    // luaL_tolstring pushes its text and the pop removes it, so index i keeps pointing at the
    // result. A table result prints as its address, which is why the pack cases pass a null
    // results column.
    for (int i = 2; i <= lua_gettop(L); i++) {
      if (i > 2) c.results += ",";
      c.results += luaL_tolstring(L, i, nullptr);
      lua_pop(L, 1);
    }
  }
  // Read even when the call failed; rawlen and rawgeti skip metamethods. Example: after add({1,
  // 2}, 5, 1) this gives "5,1,2".
  if (lua_istable(L, 1)) {
    for (int i = 1; i <= (int)lua_rawlen(L, 1); i++) {
      lua_rawgeti(L, 1, i);
      if (i > 1) c.table += ",";
      c.table += luaL_tolstring(L, -1, nullptr);
      // Pops both the element and its text.
      lua_pop(L, 2);
    }
  }
  lua_close(L);
  return c;
}

}  // namespace

// Worked readings: add with position 1 inserts in front for 4 cycles, while a fractional 3.7 or a
// nil position appends for 2; del removes only the first match, so {1, 2, 3, 2} keeps its trailing
// 2; deli without an index removes the last element and with 0 or nil removes nothing; count
// without a value gives #t, here 3; a non-table first argument gives no results and no charge.
TEST(CartFunctions, TableFunctionsAndTheirCharges) {
  struct Case {
    const char* fname;
    const char* args;
    const char* results;
    const char* table;
    int32_t cycles;
  } cases[] = {
      {"add", "{1, 2}, 5", "5", "1,2,5", 0},
      {"add", "{1, 2}, 5, 1", "5", "5,1,2", 4},
      {"add", "{1, 2}, 5, 3.7", "5", "1,2,5", 2},
      {"add", "{1, 2}, 5, nil", "5", "1,2,5", 2},
      {"add", "{1, 2}, 5, 2, 'extra'", "5", "1,5,2", 2},
      {"add", "nil, 5", "", "", 0},
      {"add", "{1, 2}", "", "1,2", 0},
      {"del", "{1, 2, 3, 2}, 2", "2", "1,3,2", 8},
      {"del", "{1, 3}, 2", "", "1,3", 4},
      {"del", "{1, 2}", "", "1,2", 0},
      {"del", "{1, nil, 3}, nil", "nil", "1,3", 6},
      {"deli", "{1, 2, 3}", "3", "1,2", 2},
      {"deli", "{1, 2, 3}, 1", "1", "2,3", 4},
      {"deli", "{1, 2, 3}, nil", "", "1,2,3", 0},
      {"deli", "{1, 2, 3}, 0", "", "1,2,3", 0},
      {"deli", "'abc'", "", "", 0},
      {"count", "{1, 2, 1}, 1", "2", "1,2,1", 6},
      {"count", "{1, 2, 1}", "3", "1,2,1", 2},
      {"count", "{}, 1", "0", "", 2},
      {"count", "{1, nil, 3}, nil", "1", "1,nil,3", 6},
      {"count", "5", "", "", 0},
      {"pack", "", nullptr, "", 2},
      {"pack", "1, 2, 3", nullptr, "", 12},
      {"unpack", "{1, 2, 3}, 2", "2,3", "1,2,3", 8},
      {"unpack", "{1, 2, 3}, 3, 2", "", "1,2,3", 0},
      {"unpack", "{1, 2, 3}", "1,2,3", "1,2,3", 12},
  };
  for (const Case& k : cases) {
    CartCall c = call_cart(k.fname, k.args);
    // Labels each failure with the call as written, for example "del({1, 2, 3, 2}, 2)".
    std::string what = std::string(k.fname) + "(" + k.args + ")";
    EXPECT_EQ(c.error, "") << what;
    if (k.results) {
      EXPECT_EQ(c.results, k.results) << what;
    }
    EXPECT_EQ(c.table, k.table) << what;
    EXPECT_EQ(c.cycles, k.cycles) << what;
  }
  // A two-element table refuses position 4, past the end, and position 0, below the first; both
  // are reported against argument 3.
  EXPECT_EQ(call_cart("add", "{1, 2}, 5, 4").error, "bad argument #3 to 'add' (position out of bounds)");
  EXPECT_EQ(call_cart("add", "{1, 2}, 5, 0").error, "bad argument #3 to 'add' (position out of bounds)");
}

// select truncates a fractional index, so 2.9 starts at 'b'; -1 counts from the end and gives 3;
// '#' counts nils among the arguments. pack records n even when every value is nil, and unpack
// with an explicit range keeps the hole at position 3.
TEST(CartFunctions, PackUnpackSelect) {
  const char* src = R"(
    local p = pack()
    print(p.n, #p)
    p = pack(nil, nil)
    print(p.n, p[1], p[2])
    p = pack(1, 'b', 3)
    print(p.n, p[1], p[2], p[3])
    print(select('#', 1, nil, 3), select(-1, 1, 2, 3), select(2.9, 'a', 'b', 'c'))
    print(select('#'), select(5, 1, 2))
    print(unpack({1, 2, nil, 4}, 1, 4))
  )";
  EXPECT_EQ(output_of(src), "0\t0\n2\tnil\tnil\n3\t1\tb\t3\n3\t3\tb\tc\n0\n1\t2\tnil\t4\n");
  // Index 0 is neither '#' nor a position, so select refuses it.
  EXPECT_EQ(run_script("select(0, 1)").error, "t:1: bad argument #1 to 'select' (index out of range)");
}

// inext(t, '1') starts again at the first element like inext(t) instead of treating the string as
// 1, and past the last element it returns only nil. __ipairs__ gives (inext, t, 0) and __pairs__
// gives (next, t, nil), and pairs and ipairs honour the __pairs and __ipairs metamethods.
TEST(CartFunctions, Iteration) {
  const char* src = R"(
    local t = {10, 20, 30}
    print(inext(t))
    print(inext(t, '1'))
    print(inext(t, 2))
    print(inext(t, 3))
    local f, s, i = __ipairs__(t)
    print(f == inext, s == t, i)
    f, s, i = __pairs__(t)
    print(f == next, s == t, i)
    print(next(t))
    print(next(t, 3))
    local seen = 0
    for k, v in pairs({a = 1, b = 2, 3}) do seen = seen + v end
    print(seen)
    local m = setmetatable({}, {__pairs = function(t) return function(_, k) if not k then return 1, 'one' end end, t, nil end})
    for k, v in pairs(m) do print(k, v) end
    local n = setmetatable({}, {__ipairs = function(t) return inext, {7}, 0 end})
    for k, v in ipairs(n) do print(k, v) end
  )";
  EXPECT_EQ(output_of(src),
            "1\t10\n1\t10\n3\t30\nnil\n"
            "true\ttrue\t0\n"
            "true\ttrue\tnil\n"
            "1\t10\nnil\n6\n1\tone\n1\t7\n");
}

// __metatable = false makes getmetatable return false instead of mt, and rawget bypasses __index.
// count compares with ==, so __eq makes b match a and the count is 2 although rawequal(a, b) is
// false.
TEST(CartFunctions, MetatablesRawAccessAndText) {
  const char* src = R"(
    local mt = {__index = function() return 'dflt' end, __metatable = false}
    local t = setmetatable({}, mt)
    print(t.x, rawget(t, 'x'), getmetatable(t))
    rawset(t, 'x', 1)
    print(t.x, rawequal(t, t), rawequal(t, {}), rawlen({1, 2}), rawlen('abc'))
    local u = setmetatable({}, {__tostring = function() return 'U!' end})
    print(tostring(u), tostring(nil), tostring(true), tostring(1 / 2), tostring(-32768), __type(u), __type(print))
    print(getmetatable('x'), getmetatable(setmetatable({}, nil)))
    local eq = {__eq = function() return true end}
    local a, b = setmetatable({}, eq), setmetatable({}, eq)
    print(a == b, rawequal(a, b), count({a, b}, a))
  )";
  EXPECT_EQ(output_of(src),
            "dflt\tnil\tfalse\n"
            "1\ttrue\tfalse\t2\t3\n"
            "U!\tnil\ttrue\t0.5\t-32768\ttable\tfunction\n"
            "nil\tnil\n"
            "true\tfalse\t2\n");
  // setmetatable accepts only nil or a table as its second argument.
  EXPECT_EQ(run_script("setmetatable({}, 1)").error, "t:1: bad argument #2 to 'setmetatable' (nil or table expected)");
  EXPECT_EQ(run_script("getmetatable()").error, "t:1: bad argument #1 to 'getmetatable' (value expected)");
}
