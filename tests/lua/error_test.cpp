// Run-time errors: the exact messages with the variable involved and the line handed to the host,
// argument errors of native functions with their position prefix, tracebacks and the debug
// information behind them.
#include <gtest/gtest.h>

#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/ldo.h"
#include "lua/lstate.h"
#include "tests/lua/script_helpers.h"

// Each case runs in its own state; line is what the host receives. Reading a missing field of a
// string succeeds, so the first comparison case fails only at the table comparison, and writes to
// a string fail as immutable whether written s.x or s[1].
TEST(RuntimeErrors, MessagesAndLines) {
  struct Case {
    const char* source;
    const char* message;
    // 0 stands for an error raised with no script frame running.
    int line;
  } cases[] = {
      {"local a = 1\nlocal v = x.y", "attempt to index global 'x' (a nil value)", 2},
      {"local s = 'a'\n\ns.x = 1", "attempt to modify local 's' (strings are immutable)", 3},
      {"local s = 'abc' s[1] = 'x'", "attempt to modify local 's' (strings are immutable)", 1},
      {"g = 'abc'\ng.k = 1", "attempt to modify global 'g' (strings are immutable)", 2},
      {"return ('abc').x == nil and ({}) < ({})", "attempt to compare two table values", 1},
      {"return 1 < 'x'", "attempt to compare number with string", 1},
      {"return {} <= 2", "attempt to compare table with number", 1},
      {"return 'a' + 1", "attempt to perform arithmetic on a string value", 1},
      {"local s = 'x' return s * 2", "attempt to perform arithmetic on local 's' (a string value)", 1},
      {"local t = {} return 2 ^ t", "attempt to perform arithmetic on local 't' (a table value)", 1},
      {"local t = {} return @t", "attempt to perform arithmetic on local 't' (a table value)", 1},
      {"local b = true return ~b", "attempt to perform arithmetic on local 'b' (a boolean value)", 1},
      {"\n\nfoo()", "attempt to call global 'foo' (a nil value)", 3},
      {"local t = {} t.x.y = 1", "attempt to index field 'x' (a nil value)", 1},
      {"local t = {} t:m()", "attempt to call method 'm' (a nil value)", 1},
      {"local u\nlocal function f() return u.x end\nf()", "attempt to index upvalue 'u' (a nil value)", 2},
      {"local t = {} return 'a' .. t", "attempt to concatenate local 't' (a table value)", 1},
      {"return 'a' .. {}", "attempt to concatenate a table value", 1},
      {"local n return #n", "attempt to get length of local 'n' (a nil value)", 1},
      {"local f = 5 f()", "attempt to call local 'f' (a number value)", 1},
      {"t = {} t[1]()", "attempt to call field '?' (a nil value)", 1},
      {"for i = 'a', 2 do end", "'for' initial value must be a number", 1},
      {"for i = 1, {} do end", "'for' limit must be a number", 1},
      {"for i = 1, 2, nil do end", "'for' step must be a number", 1},
      {"local t = setmetatable({}, {}) getmetatable(t).__index = t return t.x",
       "loop in gettable", 1},
      {"local t = setmetatable({}, {}) getmetatable(t).__newindex = t t.x = 1", "loop in settable", 1},
      {"local t = {} t[nil] = 1", "table index is nil", 1},
      // Raised by the table code inside a native function: no script frame, so no line.
      {"return next({}, 'absent')", "invalid key to 'next'", 0},
  };
  // Checks the status as well, so a compile error with the same text would not pass.
  for (const Case& c : cases) {
    Outcome o = run_script(c.source);
    EXPECT_EQ(o.status, LUA_ERRRUN) << c.source;
    EXPECT_EQ(o.error, c.message) << c.source;
    EXPECT_EQ(o.line, c.line) << c.source;
  }
  // Numeric strings are numbers to arithmetic.
  EXPECT_EQ(output_of("print('10' + 1, '0x10' - 1, -'2')"), "11\t15\t-2\n");
}

// The prefix comes from the chunk name "t" and the caller's line, and the function is named the
// way the script reached it, 'sm', 'rl' or 's', not by its global name. In the 's' case the line
// is 2, where f calls t.s, not 4, where f is called.
TEST(RuntimeErrors, NativeErrorsCarryThePositionOfTheScriptCaller) {
  struct Case {
    const char* source;
    const char* message;
    int line;
  } cases[] = {
      {"\nsetmetatable(1, {})", "t:2: bad argument #1 to 'setmetatable' (table expected, got number)", 2},
      {"local sm = setmetatable\nsm({}, 5)", "t:2: bad argument #2 to 'sm' (nil or table expected)", 2},
      {"rawlen(5)", "t:1: bad argument #1 to 'rawlen' (table or string expected)", 1},
      {"select(0, 1)", "t:1: bad argument #1 to 'select' (index out of range)", 1},
      {"tostring()", "t:1: bad argument #1 to 'tostring' (value expected)", 1},
      {"unpack({}, 'x')", "t:1: bad argument #2 to 'unpack' (number expected, got string)", 1},
      {"local t = setmetatable({}, {__metatable = false})\nsetmetatable(t, {})",
       "t:2: cannot change a protected metatable", 2},
      {"add({1, 2}, 5, 4)", "t:1: bad argument #3 to 'add' (position out of bounds)", 1},
      {"cocreate(1)", "t:1: bad argument #1 to 'cocreate' (function expected, got number)", 1},
      {"costatus({})", "t:1: bad argument #1 to 'costatus' (coroutine expected)", 1},
      {"local t = {rl = rawlen}\nt.rl(true)", "t:2: bad argument #1 to 'rl' (table or string expected)", 2},
      {"local t = {}\nlocal function f() return t.s(t) end\nt.s = setmetatable\nf()",
       "t:2: bad argument #2 to 's' (nil or table expected)", 2},
      {"assert(false)", "t:1: assertion failed!", 1},
      {"assert(nil, 'custom')", "t:1: custom", 1},
      {"assert(false, 42)", "t:1: 42", 1},
  };
  for (const Case& c : cases) {
    Outcome o = run_script(c.source);
    EXPECT_EQ(o.error, c.message) << c.source;
    EXPECT_EQ(o.line, c.line) << c.source;
  }
}

namespace {
// Called as a method, its first argument is the self table, which turns the ordinary argument
// error into "calling 'f' on bad self".
int check_number(lua_State* L) {
  luaL_checknumber(L, 1);
  return 0;
}
// Has the signature luaD_rawrunprotected takes, and raises for argument 2 while no function frame
// is active.
void raise_argerror(lua_State* L, void*) { luaL_argerror(L, 2, "something"); }
}  // namespace

TEST(RuntimeErrors, ArgumentErrorsOfMethodsAndWithoutScriptFrames) {
  lua_State* L = runner_new_state(ScriptOptions());
  lua_register(L, "check_number", check_number);
  ASSERT_EQ(compile(L, "local o = {f = check_number}\no:f()"), "");
  // The method call fails, leaving its message on the stack; it is popped before the next compile.
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "test:2: calling 'f' on bad self (number expected, got table)");
  lua_pop(L, 1);
  // Called with a dot and a number, the same function passes, so the error above comes only from
  // the self argument.
  ASSERT_EQ(compile(L, "local o = {f = check_number}\no.f(1)"), "");
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
  // Raised while no function runs at all: no name, no position, and the host's line untouched.
  mirl6_runtime_line = 77;
  // The host line is set to a marker first, so an update by this error would show as a change.
  EXPECT_EQ(luaD_rawrunprotected(L, raise_argerror, nullptr), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "bad argument #2 (something)");
  EXPECT_EQ(mirl6_runtime_line, 77);
  lua_close(L);
}

// The buffer is filled with "stale" before each run so an untouched buffer would show. A string
// message is kept, a number is kept as its text "12", and no message leaves it empty; a table
// message turns into an argument error, also leaving it empty.
TEST(RuntimeErrors, AssertHandsItsMessageToTheHost) {
  struct Case {
    const char* source;
    const char* kept;
  } cases[] = {
      {"assert(false, 'boom')", "boom"},
      {"assert(nil, 12)", "12"},
      {"assert(false)", ""},
      {"assert(false, {})", ""},
  };
  for (const Case& c : cases) {
    strcpy(test_assert_message, "stale");
    Outcome o = run_script(c.source);
    EXPECT_EQ(o.status, LUA_ERRRUN);
    EXPECT_STREQ(test_assert_message, c.kept) << c.source;
  }
  EXPECT_EQ(run_script("assert(false, {})").error, "t:1: bad argument #2 to 'assert' (string expected, got table)");
  // A true first argument makes assert return all its arguments.
  EXPECT_EQ(output_of("print(assert(1, 2, 3))"), "1\t2\t3\n");
}

// f(n) recurses n + 1 times and the innermost call traces from level 1, so the trace call itself
// is not listed.
TEST(Tracebacks, LayoutAndElision) {
  // A chain of n calls of one function, then trace from level 1.
  auto trace_of = [](int depth) {
    std::string src = "local function f(n)\n  if n == 0 then return trace('msg') end\n  return (f(n - 1))\nend\n"
                      "print(f(" + std::to_string(depth) + "))";
    return output_of(src);
  };
  std::string t = trace_of(2);
  EXPECT_EQ(t,
            "msg\nstack traceback:\n"
            "\tt:2: in function 'f'\n"
            "\tt:3: in function 'f'\n"
            "\tt:3: in function 'f'\n"
            "\tt:5: in main chunk\n");
  // 30 records (trace itself, 28 calls of f, the main chunk): levels 1-10, "...", levels 19-29.
  t = trace_of(27);
  int lines = 0;
  for (char ch : t) lines += ch == '\n';
  // Two lines for the message and the "stack traceback:" header, ten levels, the "..." line and
  // eleven levels: 24.
  EXPECT_EQ(lines, 2 + 10 + 1 + 11);
  EXPECT_NE(t.find("\n\t...\n"), std::string::npos);
  // 23 records: all of them from level 1.
  t = trace_of(20);
  lines = 0;
  for (char ch : t) lines += ch == '\n';
  // Depth 20 gives 21 calls of f and the main chunk, all 22 listed after the two header lines.
  EXPECT_EQ(lines, 2 + 22);
  EXPECT_EQ(t.find("..."), std::string::npos);
  // A message that is not text comes back as it is; a native function is named by its global.
  EXPECT_EQ(output_of("local t = {} print(trace(t) == t)"), "true\n");
  // Level 0 includes trace itself as a [C] frame, and a nil message prints no message line.
  EXPECT_EQ(output_of("print(trace(nil, 0))"), "stack traceback:\n\t[C]: in function 'trace'\n\tt:1: in main chunk\n");
  EXPECT_EQ(output_of("local function g() return trace('m', 1) end print((g()))"),
            "m\nstack traceback:\n\tt:1: in function 'g'\n\tt:1: in main chunk\n");
  // h tail-calls g, so g has no name to report and appears as <t:1> followed by the tail-call
  // marker.
  EXPECT_EQ(output_of("local function g() return trace('x') end local function h() return g() end print(h())"),
            "x\nstack traceback:\n\tt:1: in function <t:1>\n\t(...tail calls...)\n\tt:1: in main chunk\n");
}

TEST(Tracebacks, TraceOfASuspendedCoroutine) {
  const char* src = R"(
    local co = cocreate(function()
      local x = 1
      yield()
      return x
    end)
    coresume(co)
    print(trace(co, 'co'))
  )";
  // The function is shown as <t:2>, the line where it was defined, because the coroutine's
  // function has no name.
  EXPECT_EQ(output_of(src), "co\nstack traceback:\n\t[C]: in function 'yield'\n\tt:4: in function <t:2>\n");
}

namespace {
// Shared between who_called and the test; holds namewhat and name of the function that called
// who_called.
std::string caller_name;
int who_called(lua_State* L) {
  lua_Debug ar;
  // Level 1 is the Lua function that called who_called, here f run as a metamethod.
  lua_getstack(L, 1, &ar);  // the metamethod
  lua_getinfo(L, "n", &ar);
  caller_name = std::string(ar.namewhat) + " " + (ar.name ? ar.name : "?");
  return 0;
}
}  // namespace

// All cases reuse one state; f serves every event, so only the expression picks which metamethod
// runs, including the console's __rotl and __peek.
TEST(DebugInfo, MetamethodsAreNamedByTheirEvent) {
  lua_State* L = runner_new_state(ScriptOptions());
  lua_register(L, "who_called", who_called);
  struct Case {
    const char* expr;
    const char* name;
  } cases[] = {
      {"t <<> 1", "metamethod __rotl"}, {"t + 1", "metamethod __add"},     {"t[1]", "metamethod __index"},
      {"@t", "metamethod __peek"},      {"t .. 'x'", "metamethod __concat"}, {"-t", "metamethod __unm"},
      {"#t", "metamethod __len"},       {"t < t", "metamethod __lt"},
  };
  for (const Case& c : cases) {
    std::string src = std::string("local f = function() who_called() return 1 end ") +
                      "local t = setmetatable({}, {__rotl = f, __add = f, __index = f, __peek = f, __concat = f, "
                      "__unm = f, __len = f, __lt = f}) local r = " +
                      c.expr;
    ASSERT_EQ(compile(L, src), "") << c.expr;
    // Cleared so a value from the previous case cannot satisfy this one.
    caller_name.clear();
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_EQ(caller_name, c.name) << c.expr;
  }
  // Called by name.
  ASSERT_EQ(compile(L, "local function f() who_called() end g = f g()"), "");
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
  // Named by the call site's global g, not by the local name f it was declared with.
  EXPECT_EQ(caller_name, "global g");
  lua_close(L);
}

TEST(DebugInfo, GetinfoFields) {
  lua_State* L = new_test_state();
  ASSERT_EQ(compile(L, "local a = 1\nlocal function f(x, ...)\n  return x\nend\n\nreturn f", "@file.lua"), "");
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  lua_Debug ar;
  // '>' takes the function off the top of the stack, so a copy is pushed to keep the original for
  // later.
  lua_pushvalue(L, -1);
  // 'L' pushes a table whose keys are the lines that carry code, read by the loop below.
  ASSERT_TRUE(lua_getinfo(L, ">SuL", &ar));
  EXPECT_STREQ(ar.what, "Lua");
  EXPECT_STREQ(ar.short_src, "file.lua");
  EXPECT_EQ(ar.linedefined, 2);
  EXPECT_EQ(ar.lastlinedefined, 4);
  EXPECT_EQ(ar.nparams, 1);
  EXPECT_EQ(ar.isvararg, 1);
  // The lines with code: numbers as keys.
  lua_pushnil(L);
  int n = 0;
  while (lua_next(L, -2)) {
    EXPECT_TRUE(lua_toboolean(L, -1));
    EXPECT_EQ(lua_type(L, -2), LUA_TNUMBER);
    n++;
    lua_pop(L, 1);
  }
  EXPECT_GE(n, 2);
  // Removes the line table; the remaining value is the function f.
  lua_pop(L, 1);
  // A native function reports what as "C" and source as "=[C]".
  lua_pushcfunction(L, luaB_next);
  ASSERT_TRUE(lua_getinfo(L, ">S", &ar));
  EXPECT_STREQ(ar.what, "C");
  EXPECT_STREQ(ar.source, "=[C]");
  lua_close(L);
}
