// Calls and coroutines: fast native functions and their argument count, the native call depth
// limit, coroutine status and resume refusals, protected calls with handlers, errors outside any
// protected call, and the reset of a thread's call state between programs.
#include <gtest/gtest.h>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lstate.h"
#include "tests/lua/script_helpers.h"

namespace {

int32_t last_nargs = -1;

// Sums its arguments (a missing one reads as 0) and remembers how many it was given.
lua_Number fast_sum(lua_State* L) {
  last_nargs = L->native_nargs;
  lua_Number s = 0;
  for (int i = 1; i <= 3; i++) {
    lua_Number a = 0;
    if (i <= L->native_nargs) a = lua_tonumber_from_tvalue(L->top - L->native_nargs + i - 1);
    s = (lua_Number)((uint32_t)s + (uint32_t)a);
  }
  return s;
}

lua_State* state_with_fast_sum() {
  lua_State* L = new_test_state();
  lua_pushcclosure(L, reinterpret_cast<lua_CFunction>(fast_sum), LUA_FASTCALL);
  lua_setglobal(L, "sum3");
  lua_register(L, "select", luaB_select);
  lua_register(L, "type", luaB_type);
  lua_register(L, "tostring", luaB_tostring);
  lua_register(L, "setmetatable", luaB_setmetatable);
  return L;
}

int nargs(lua_State* L) {
  lua_pushinteger(L, L->native_nargs);
  return 1;
}

// Resumes the running thread itself and reports what came back.
int self_resume(lua_State* L) {
  int top = lua_gettop(L);
  int status = lua_resume(L, L, 0);
  lua_pushinteger(L, status);
  lua_pushinteger(L, lua_gettop(L) - top - 1);
  return 3;
}

// The same with the allocator refusing every block: the refusal cannot even make its message.
int self_resume_without_memory(lua_State* L) {
  int top = lua_gettop(L);
  test_heap.fail_after = 0;
  int status = lua_resume(L, L, 0);
  test_heap.fail_after = -1;
  lua_pushinteger(L, status);
  lua_pushinteger(L, lua_gettop(L) - top - 1);
  return 3;
}

int native_failure(lua_State* L) { luaL_error(L, "native %s", "failure"); }

int handler(lua_State* L) {
  lua_pushfstring(L, "handled: %s", lua_tostring(L, 1));
  return 1;
}

std::string run_in(lua_State* L, const std::string& code) {
  std::string err = compile(L, code);
  if (!err.empty()) return "syntax: " + err;
  lua_set_cpu_cycles_slice_max(INT32_MAX);
  if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return "error: " + e;
  }
  size_t l;
  const char* s = luaL_tolstring(L, -1, &l);
  std::string r(s, l);
  lua_pop(L, 2);
  return r;
}

}  // namespace

TEST(FastFunctions, ArgumentsInPlaceAndOneNumericResult) {
  lua_State* L = state_with_fast_sum();
  EXPECT_EQ(run_in(L, "return sum3(1, 2)"), "3");
  EXPECT_EQ(last_nargs, 2);
  EXPECT_EQ(run_in(L, "return sum3()"), "0");
  EXPECT_EQ(last_nargs, 0);
  EXPECT_EQ(run_in(L, "return sum3(1, 2, 3, 100)"), "6");  // extra arguments are ignored
  EXPECT_EQ(last_nargs, 4);
  EXPECT_EQ(run_in(L, "return sum3('2', '0x10', {})"), "18");
  EXPECT_EQ(run_in(L, "local a, b, c = sum3(5) return tostring(a) .. tostring(b) .. tostring(c)"), "5nilnil");
  EXPECT_EQ(run_in(L, "return select('#', sum3(1), sum3(2))"), "2");
  EXPECT_EQ(run_in(L, "local function f() return sum3(4, 4) end return f()"), "8");  // tail call
  EXPECT_EQ(run_in(L, "local t = setmetatable({}, {__call = sum3}) return t(1)"), "1");
  EXPECT_EQ(run_in(L, "return type(sum3)"), "function");
  lua_close(L);
}

TEST(FastFunctions, InterfaceViewAndNativeCallers) {
  lua_State* L = state_with_fast_sum();
  lua_getglobal(L, "sum3");
  EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
  EXPECT_STREQ(luaL_typename(L, -1), "function");
  EXPECT_EQ(lua_topointer(L, -1), reinterpret_cast<void*>(fast_sum));
  EXPECT_TRUE(lua_iscfunction(L, -1));
  // Called from native code: the stack holds exactly the results asked for.
  lua_pushnumber(L, 3 << 16);
  lua_call(L, 1, 0);
  EXPECT_EQ(lua_gettop(L), 0);
  lua_getglobal(L, "sum3");
  lua_pushnumber(L, 3 << 16);
  lua_call(L, 1, 3);
  EXPECT_EQ(lua_gettop(L), 3);
  EXPECT_EQ(lua_tonumber(L, 1), 3 << 16);
  EXPECT_TRUE(lua_isnil(L, 2) && lua_isnil(L, 3));
  lua_settop(L, 0);
  lua_getglobal(L, "sum3");
  lua_call(L, 0, LUA_MULTRET);
  EXPECT_EQ(lua_gettop(L), 1);
  // A coroutine whose body is a fast function returns its number.
  lua_settop(L, 0);
  lua_State* co = lua_newthread(L);
  lua_getglobal(L, "sum3");
  lua_pushnumber(L, 5 << 16);
  lua_xmove(L, co, 2);
  EXPECT_EQ(lua_resume(co, L, 1), LUA_OK);
  EXPECT_EQ(lua_gettop(co), 1);
  EXPECT_EQ(lua_tonumber(co, 1), 5 << 16);
  lua_close(L);
}

TEST(FastFunctions, NativeNargsIsTheLatestNativeCall) {
  lua_State* L = new_test_state();
  lua_register(L, "nargs", nargs);
  EXPECT_EQ(run_in(L, "return nargs(1, nil, 3)"), "3");
  EXPECT_EQ(run_in(L, "return nargs()"), "0");
  lua_close(L);
}

namespace {
int recurse(lua_State* L) {
  lua_getglobal(L, "recurse");
  lua_call(L, 0, 0);
  return 0;
}
}  // namespace

TEST(Calls, NativeDepthLimit) {
  lua_State* L = new_test_state();
  lua_register(L, "recurse", recurse);
  EXPECT_EQ(run_in(L, "recurse()"), "error: C stack overflow");
  EXPECT_EQ(L->nCcalls, 0);
  // __index functions called by the interpreter count too.
  lua_register(L, "setmetatable", luaB_setmetatable);
  EXPECT_EQ(run_in(L, "local t = setmetatable({}, {__index = function(t, k) return t[k] end}) return t.x"),
            "error: C stack overflow");
  lua_close(L);
}

TEST(Coroutines, StatusAndResumeRefusals) {
  const char* src = R"(
    local co
    co = cocreate(function(a)
      print("inside", costatus(co), a)
      print(coresume(co))
      local b = yield(a + 1)
      print("got", b)
    end)
    print(costatus(co))
    print(coresume(co, 10))
    print(costatus(co))
    print(coresume(co, 20))
    print(costatus(co))
    print(coresume(co))
    local bad = cocreate(function() local x = nil return x.y end)
    print(coresume(bad))
    print(costatus(bad))
    print(coresume(bad))
    local outer
    local inner = cocreate(function() print("outer is", costatus(outer)) end)
    outer = cocreate(function() coresume(inner) end)
    coresume(outer)
    print(pcall == nil, cocreate(print) ~= nil)
    print(costatus(cocreate(costatus)), select('#', coresume(cocreate(function() end))))
  )";
  EXPECT_EQ(output_of(src),
            "suspended\n"
            "inside\trunning\t10\n"
            "false\tcannot resume non-suspended coroutine\n"
            "true\t11\n"
            "suspended\n"
            "got\t20\n"
            "true\n"
            "dead\n"
            "false\tcorolib: cannot resume dead coroutine\n"
            "false\tattempt to index local 'x' (a nil value)\n"
            "dead\n"
            "false\tcannot resume dead coroutine\n"
            "outer is\tnormal\n"
            "true\ttrue\n"
            "suspended\t1\n");
}

TEST(Coroutines, ResumeOfARunningThreadLeavesItUnchanged) {
  lua_State* L = new_test_state();
  // The main thread is running its protected call when it resumes itself.
  lua_register(L, "self_resume", self_resume);
  EXPECT_EQ(run_in(L, "local msg, st, n = self_resume() return msg .. ' ' .. st .. ' ' .. n"),
            "cannot resume non-suspended coroutine 2 1");
  EXPECT_EQ(L->status, LUA_OK);
  lua_close(L);
  // Out of memory for the message, the running thread still goes on running.
  L = new_test_state();
  lua_register(L, "self_resume", self_resume_without_memory);
  EXPECT_EQ(run_in(L, "local msg, st, n = self_resume() return msg .. ' ' .. st .. ' ' .. n"),
            "not enough memory 4 1");
  EXPECT_EQ(L->status, LUA_OK);
  lua_close(L);
}

TEST(Coroutines, ResumeDepthLimit) {
  // Each coroutine resumes the next: the resume at native depth 200 is refused.
  const char* src = R"(
    local depth, msg = 0
    local function dive()
      depth = depth + 1
      local ok, err = coresume(cocreate(dive))
      if not ok and not msg then msg = err end
    end
    dive()
    print(msg, depth < 200)
  )";
  EXPECT_EQ(output_of(src), "C stack overflow\ttrue\n");
}

TEST(Calls, ProtectedCallsAndHandlers) {
  lua_State* L = new_test_state();
  // A handler sees the message and its result is the error object.
  lua_pushcfunction(L, handler);
  lua_pushcfunction(L, native_failure);
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "handled: native failure");  // no script caller: no position
  // A handler that is not a function: status 6.
  lua_settop(L, 0);
  lua_pushinteger(L, 1);
  lua_pushcfunction(L, native_failure);
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
  EXPECT_STREQ(lua_tostring(L, -1), "error in error handling");
  lua_close(L);
}

namespace {
int register_all(lua_State* L) {
  for (const luaL_Reg* r = mirl6_engine_cart_functions; r->name; r++) {
    lua_pushcfunction(L, r->func);
    lua_setglobal(L, r->name);
  }
  lua_newthread(L);
  return 0;
}
}  // namespace

TEST(Calls, ErrorsOutsideProtectedCallsComeBackThroughCpcall) {
  // Registration and other host work run through lua_cpcall: a memory error there is a status,
  // never an abort, at whatever allocation it happens.
  for (int64_t fail = 0; fail < 40; fail++) {
    lua_State* L = new_test_state();
    test_heap.fail_after = fail;
    int status = lua_cpcall(L, register_all, nullptr);
    test_heap.fail_after = -1;
    EXPECT_TRUE(status == LUA_OK || status == LUA_ERRMEM) << status;
    if (status == LUA_ERRMEM) {
      EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    }
    lua_close(L);
    EXPECT_EQ(test_heap.live_blocks, 0);
  }
}

namespace {
// A coroutine body that raises an error on another thread, one that runs nothing and so has no
// handler of its own.
int fail_on_other_thread(lua_State* A) {
  lua_State* B = lua_tothread(A, 1);
  lua_pushliteral(B, "boom");
  return lua_error(B);
}

// Resumes the coroutine given as argument 1 with the thread of argument 2.
int resume_with_thread(lua_State* L) {
  lua_State* A = lua_tothread(L, 1);
  lua_pushvalue(L, 2);
  lua_xmove(L, A, 1);
  lua_resume(A, L, 1);
  lua_pushliteral(L, "resume returned");
  return 1;
}
}  // namespace

TEST(Calls, AnErrorOnAThreadWithoutAHandlerGoesToTheMainThreadsRun) {
  // The error moves to the main thread's protected call; the coroutine's resume in between does
  // not take it for its own and carry on as if nothing had failed.
  lua_State* L = new_test_state();
  lua_State* A = lua_newthread(L);
  lua_pushcfunction(A, fail_on_other_thread);
  lua_State* B = lua_newthread(L);
  lua_pushcfunction(L, resume_with_thread);
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  EXPECT_EQ(lua_pcall(L, 2, 1, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "boom");
  EXPECT_EQ(B->status, LUA_ERRRUN);  // the thread that failed is dead
  lua_close(L);
}

TEST(Calls, ResetCallStateClosesUpvaluesOfTheInterruptedRun) {
  lua_State* L = new_test_state();
  // The run keeps a closure over a local, then fails while the local is still live.
  ASSERT_EQ(compile(L, "local kept = 'value' keep = function() return kept end local x = nil return x.y"), "");
  lua_set_cpu_cycles_slice_max(INT32_MAX);
  ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_ERRRUN);
  ASSERT_EQ(L->status, LUA_ERRRUN);
  EXPECT_NE(L->openupval, nullptr);
  lua_reset_call_state_mirl6(L);
  EXPECT_EQ(L->status, LUA_OK);
  EXPECT_EQ(L->ci, &L->base_ci);
  EXPECT_EQ(L->openupval, nullptr);
  // A new program reuses the stack; the closure still sees its own value.
  ASSERT_EQ(compile(L, "local a, b, c, d = 1, 2, 3, 4 return keep()"), "");
  ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_OK);
  EXPECT_STREQ(lua_tostring(L, -1), "value");
  lua_close(L);
}

TEST(Calls, DeepScriptRecursionIsAStackOverflow) {
  lua_State* L = new_test_state();
  EXPECT_EQ(run_in(L, "local function f(n) return 1 + f(n + 1) end return f(1)"), "error: stack overflow");
  // The state goes on working, with its stack back to a small size.
  EXPECT_EQ(run_in(L, "local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(100)"),
            "100");
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_LT(L->stacksize, 1000);
  lua_close(L);
}

// A vararg function called with fewer arguments than its fixed parameters: its frame starts above
// the padded and copied parameters, so the stack check must cover them too. A new coroutine's
// small stack shows it at once.
TEST(Calls, VarargFrameWithManyFixedParametersFitsTheStack) {
  std::string params;
  for (int i = 0; i < 60; i++) params += "a" + std::to_string(i) + ",";
  const std::string src = "local function f(" + params + " ...)\n"
                          "  local n = select('#', ...)\n"
                          "  return a0, a59, n\n"
                          "end\n"
                          "print(coresume(cocreate(f)))\n"
                          "print(coresume(cocreate(f), 1, 2))\n"
                          "local co = cocreate(function() return f() end)\n"
                          "print(coresume(co))\n";
  EXPECT_EQ(output_of(src), "true\tnil\tnil\t0\ntrue\t1\tnil\t0\ntrue\tnil\tnil\t0\n");
}
