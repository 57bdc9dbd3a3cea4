// The interpreter and its cycle budget: exact instruction counts per slice, the re-run of the
// interrupted instruction, forced yields inside metamethods, dropped and refused yield requests,
// cycle charges, and the console's operators, comparisons, indexing and for-loop guards.
#include <gtest/gtest.h>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/ldo.h"
#include "lua/lopcodes.h"
#include "lua/lstate.h"
#include "tests/lua/script_helpers.h"

namespace {

// A state whose main thread holds the compiled chunk, ready to be resumed as a coroutine.
struct Chunk {
  lua_State* L;
  explicit Chunk(const std::string& source) {
    L = new_test_state();
    EXPECT_EQ(compile(L, source), "");
  }
  ~Chunk() { lua_close(L); }
  // One slice: a budget, a fresh count, no pending request.
  int slice(int32_t budget) {
    lua_set_cpu_cycles_slice_max(budget);
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();
    return lua_resume(L, nullptr, 0);
  }
  // Index of the instruction the interrupted frame will fetch next. (A yield moved the frame's
  // function slot; 'extra' keeps where it was.)
  int next_pc() const {
    return (int)(L->ci->u.l.savedpc - clLvalue(restorestack(L, L->ci->extra))->p->code);
  }
  OpCode next_op() const { return GET_OPCODE(*L->ci->u.l.savedpc); }
};

}  // namespace

TEST(Budget, DefaultSliceRunsExactlyItsTwoCycleInstructions) {
  // NEWTABLE, then SETTABLE and JMP forever: every instruction costs two cycles.
  Chunk c("local t = {} while true do t[1] = t end");
  ASSERT_EQ(c.slice(139810), LUA_YIELD);
  EXPECT_EQ(cpu_cycles_slice, 2 * 69906);  // 69906 instructions, then the yield before the next
  EXPECT_EQ(c.L->yielded_to_escape_slice, 1);
  EXPECT_TRUE(c.L->ci->callstatus & CIST_RERUN);
  // Instruction 69907 is NEWTABLE + (SETTABLE, JMP) * n: a JMP.
  EXPECT_EQ(c.next_op(), OP_JMP);
  // The next resume starts at that same JMP: with a budget of 1 it runs the JMP (count 0 passes the
  // test), then the SETTABLE (the test fires but the mark lets it run), and stops at the JMP again.
  ASSERT_EQ(c.slice(1), LUA_YIELD);
  EXPECT_EQ(cpu_cycles_slice, 4);
  EXPECT_EQ(c.next_op(), OP_JMP);
}

TEST(Budget, ZeroBudgetRunsOneInstructionFirstThenTwoPerResume) {
  Chunk c("local t = {} while true do t[1] = t end");
  ASSERT_EQ(c.slice(0), LUA_YIELD);
  EXPECT_EQ(cpu_cycles_slice, 2);  // a new coroutine: one instruction
  EXPECT_EQ(c.next_pc(), 1);
  int pc = 1;
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(c.slice(0), LUA_YIELD);
    EXPECT_EQ(cpu_cycles_slice, 4);  // the re-fetched one and the next
    pc = pc + 2;
    if (pc >= 3) pc -= 2;  // the loop body is instructions 1 and 2
    EXPECT_EQ(c.next_pc(), pc) << "resume " << i;
  }
}

TEST(Budget, CycleCostsByOpcode) {
  // One-cycle: LOADK, MOVE, ADD, SUB, bit operators, UNM; two-cycle: the rest.
  struct Case {
    const char* code;
    int32_t cycles;  // for the code alone (the RETURN that ends the chunk is 2 more)
  } cases[] = {
      {"local a = 1", 1},
      {"local a, b = 1, 2 local c = a + b", 3},
      {"local a, b = 1, 2 local c = a * b", 4},
      {"local a, b = 1, 2 local c = a & b local d = a << b local e = ~a", 5},
      {"local a = 1 local b = -a", 2},
      {"local a = 1 local b = a \\ 2", 3},
      {"local t = {}", 2},
      {"local a = 1 if a then end", 3},  // the jump after TEST runs with it
  };
  for (const Case& k : cases) {
    lua_State* L = new_test_state();
    ASSERT_EQ(compile(L, k.code), "") << k.code;
    lua_set_cpu_cycles_slice_max(INT32_MAX);
    lua_reset_cpu_cycles();
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    EXPECT_EQ(cpu_cycles_slice, k.cycles + 2) << k.code;
    lua_close(L);
  }
}

TEST(Budget, ConcatenationChargesPieceLengthOver32) {
  auto cycles_of = [](const std::string& code) {
    lua_State* L = new_test_state();
    EXPECT_EQ(compile(L, code), "");
    lua_set_cpu_cycles_slice_max(INT32_MAX);
    lua_reset_cpu_cycles();
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    int32_t c = cpu_cycles_slice;
    lua_close(L);
    return c;
  };
  const std::string hundred(100, 'x');
  int32_t base = cycles_of("local a, b = 'ab', 'cd' local c = a .. b");
  EXPECT_EQ(cycles_of("local a, b = 'ab', 'cd' local c = a .. b"), base);
  EXPECT_EQ(cycles_of("local a, b = '" + hundred + "', 'cd' local c = a .. b"), base + 3);
  EXPECT_EQ(cycles_of("local a, b = '" + hundred + "', '" + hundred + "' local c = a .. b"), base + 6);
}

TEST(Budget, ForcedYieldInsideMetamethodsResumesWithTheirResults) {
  // Every metamethod loops long enough to be stopped many times at a zero budget.
  const char* src = R"(
    local function slow(v) local s = 0 for i = 1, 30 do s = s + 1 end return v + s - 30 end
    local mt = {
      __rotl = function(a, b) return slow(100 + b) end,
      __add = function(a, b) return slow(7) end,
      __index = function(t, k) return slow(k * 2) end,
      __newindex = function(t, k, v) rawset(t, k, slow(v + 1)) end,
      __eq = function(a, b) return slow(1) == 1 end,
      __lt = function(a, b) return slow(1) == 1 end,
      __le = function(a, b) return slow(0) == 1 end,
      __concat = function(a, b) return slow(5) end,
      __len = function(a) return slow(42) end,
      __call = function(self, x) return slow(x + 1) end,
      __peek = function(a, b) return slow(9) end,
    }
    local t = setmetatable({}, mt)
    local u = setmetatable({}, mt)
    local v = setmetatable({}, {__lt = mt.__lt})
    print(t <<> 3, t + 1, t[21], t == u, t < u, t <= u, 1 <= v, "a" .. t .. "b", #t, t(4), @t)
    t.z = 10
    print(rawget(t, "z"))
  )";
  // ".." groups to the right: "a" .. (t .. "b").
  std::string expect = "103\t7\t42\ttrue\ttrue\tfalse\tfalse\ta5\t42\t5\t9\n11\n";
  EXPECT_EQ(output_of(src, with_budget(-1)), expect);
  for (int32_t budget : {0, 1, 3, 13}) {
    Outcome o = run_script(src, with_budget(budget));
    EXPECT_EQ(o.status == LUA_OK ? o.out : o.error, expect) << "budget " << budget;
    EXPECT_GT(o.forced, 50) << "budget " << budget;
  }
}

namespace {
// Calls its argument from native code, which makes the callee non-yieldable.
int call_back(lua_State* L) {
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  return 1;
}
int request_yield(lua_State*) {
  lua_cpu_superyield();
  return 0;
}
int spend_budget(lua_State*) {
  lua_add_cpu_cycles(cpu_cycles_slice_max + 1);
  return 0;
}
}  // namespace

TEST(Budget, RequestsInNonYieldableCodeAreDroppedUnlessTheBudgetIsSpent) {
  lua_State* L = new_test_state();
  lua_register(L, "call_back", call_back);
  lua_register(L, "request_yield", request_yield);
  lua_register(L, "spend_budget", spend_budget);
  // With budget left, a request made inside a callback of native code is dropped there.
  ASSERT_EQ(compile(L, "return call_back(function() request_yield() local x = 1 return x + 1 end)"), "");
  lua_set_cpu_cycles_slice_max(100000);
  lua_reset_cpu_cycles();
  lua_cpu_prepare_for_resume();
  ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_OK);
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  EXPECT_EQ(cpu_superyield, 0);
  EXPECT_EQ(L->yielded_to_escape_slice, 0);
  lua_close(L);

  // With the budget spent the same callback cannot yield.
  L = new_test_state();
  lua_register(L, "call_back", call_back);
  lua_register(L, "spend_budget", spend_budget);
  ASSERT_EQ(compile(L, "return call_back(function() spend_budget() local x = 1 return x + 1 end)"), "");
  lua_newthread(L);
  lua_State* co = lua_tothread(L, -1);
  lua_pushvalue(L, -2);
  lua_xmove(L, co, 1);
  lua_set_cpu_cycles_slice_max(100000);
  lua_reset_cpu_cycles();
  EXPECT_EQ(lua_resume(co, nullptr, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "attempt to yield across a C-call boundary");
  EXPECT_EQ(mirl6_runtime_line, 1);

  // On the main thread the message names the main thread.
  lua_settop(L, 0);
  ASSERT_EQ(compile(L, "spend_budget() local x = 1"), "");
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "attempt to yield from outside a coroutine");
  lua_close(L);
}

TEST(Budget, RequestYieldsAtTheNextInstructionAndMarksTheThread) {
  lua_State* L = new_test_state();
  lua_register(L, "request_yield", request_yield);
  ASSERT_EQ(compile(L, "request_yield() x = 1 x = 2"), "");
  EXPECT_EQ(L->yielded_to_escape_slice, 0);  // a new thread starts unmarked
  lua_set_cpu_cycles_slice_max(100000);
  lua_reset_cpu_cycles();
  lua_cpu_prepare_for_resume();
  ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_YIELD);
  EXPECT_EQ(L->yielded_to_escape_slice, 1);
  EXPECT_EQ(lua_gettop(L), 0);  // a forced yield hands over no values
  lua_getglobal(L, "x");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  lua_cpu_prepare_for_resume();  // the host drops the request before the next slice
  ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_OK);
  lua_getglobal(L, "x");
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  lua_close(L);
}

TEST(Budget, CycleInterface) {
  lua_reset_cpu_cycles();
  lua_add_cpu_cycles(100);
  lua_cpu_prepare_for_slice();
  lua_add_cpu_cycles(50);
  lua_add_cpu_cycles(-20);  // a refund
  EXPECT_EQ(cpu_cycles_frame, 100);
  EXPECT_EQ(cpu_cycles_slice, 30);
  EXPECT_EQ(lua_get_cpu_cycles(), 130);
  lua_cpu_superyield();
  EXPECT_EQ(cpu_superyield, 0x40000000);
  lua_cpu_prepare_for_resume();
  EXPECT_EQ(cpu_superyield, 0);
  lua_reset_cpu_cycles();
  EXPECT_EQ(lua_get_cpu_cycles(), 0);
  lua_set_cpu_cycles_slice_max(0x44444);
}

TEST(Interpreter, ForLoopGuardsAtTheEdgesOfTheRange) {
  struct Case {
    const char* loop;
    const char* runs;
  } cases[] = {
      {"for i = 32760, 32767 do n = n + 1 end", "8"},
      {"for i = -32760, -32768, -1 do n = n + 1 end", "9"},
      {"for i = 1, 10, 0 do n = n + 1 end", "0"},
      {"for i = 32767, 0x7fff.ffff, 0x0.ffff do n = n + 1 end", "1"},
      {"for i = '1', '3' do n = n + 1 end", "3"},
      {"for i = 10, 1, -3 do n = n + 1 end", "4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_of(std::string("n = 0 ") + c.loop + " print(n)"), std::string(c.runs) + "\n") << c.loop;
  }
}

TEST(Interpreter, OperatorsOnNumbersAndNumericStrings) {
  const char* src = R"(
    print(7 \ 2, -7 \ 2, 1 / 0, -1 / 0, 5 % 0, -1 % 3, 32767 + 1, -(-32768))
    print("10" + 1, "0x10" * 2, 5 & 3, 5 | 3, 5 ^^ 3, 1 << 4, -16 >> 2, -16 >>> 28, 1 <<> 1, 1 >>< 1)
    print(~0, 2 ^ 10, 7 / 2, #"abc", #{1, 2, 3})
    local s = "abc"
    print(s[1], s[-1], s[4], s[0], s["1"], s[1.9], s.len)
    print(-1 < 0, "a" < "b", "a" < "ab", "b" <= "a", "a\0b" < "a\0c")
  )";
  EXPECT_EQ(output_of(src),
            "3\t-4\t32768\t-32768\t0\t2\t-32768\t-32768\n"
            "11\t32\t1\t7\t6\t16\t-4\t0.0002\t2\t0.5\n"
            "-0\t1024\t3.5\t3\t3\n"
            "a\tc\tnil\tnil\ta\ta\tnil\n"
            "true\ttrue\ttrue\tfalse\ttrue\n");
}

TEST(Interpreter, PeekOperatorsReadConsoleMemory) {
  test_memory[0x5f00] = 0x12;
  test_memory[0x5f01] = 0x34;
  test_memory[0x5f02] = 0x00;
  test_memory[0x5f03] = 0x80;
  EXPECT_EQ(output_of("print(@0x5f00, %0x5f00, $0x5f00 == 0x8000.3412, @'0x5f01')"), "18\t13330\ttrue\t52\n");
  EXPECT_EQ(output_of("print(@0x5f00.8, @-0x5f00 == @0xa100)"), "18\ttrue\n");  // integer part, mod 65536
}

TEST(Interpreter, MultipleResultsSurviveForcedYields) {
  // A forced yield between a call that leaves several results and the call that takes them all,
  // and a resume that passes values: those values must not join the list.
  const char* src = R"(
    local function three() return 1, 2, 3 end
    local function count(...) return select('#', ...) end
    local co = cocreate(function()
      local total = 0
      for i = 1, 40 do total = total + count(three()) + count(1, three()) end
      return total
    end)
    local ok, r = coresume(co, 'x', 'y')
    print(ok, r)
  )";
  for (int32_t budget : {-1, 0, 1, 2, 5}) EXPECT_EQ(output_of(src, with_budget(budget)), "true\t280\n") << budget;

  // Resumed straight from the host with values each time: they have no receiver.
  lua_State* L = new_test_state();
  ASSERT_EQ(compile(L, "local function three() return 1, 2, 3 end "
                       "local n = 0 for i = 1, 20 do n = n + select('#', three()) end return n"),
            "");
  lua_register(L, "select", luaB_select);
  int status;
  int resumes = 0;
  do {
    lua_set_cpu_cycles_slice_max(0);
    lua_reset_cpu_cycles();
    if (resumes > 0) {
      lua_pushinteger(L, 7);
      lua_pushinteger(L, 8);
    }
    status = lua_resume(L, nullptr, resumes == 0 ? 0 : 2);
    resumes++;
  } while (status == LUA_YIELD);
  ASSERT_EQ(status, LUA_OK) << lua_tostring(L, -1);
  EXPECT_GT(resumes, 20);
  EXPECT_EQ(lua_tointeger(L, -1), 60);
  lua_close(L);
}

TEST(Interpreter, UnaryMetamethodsGetTheOperandAndZero) {
  const char* src = R"(
    local t
    local function args(a, b) return (a == t and 1 or 0) + (b == 0 and 2 or 0) end
    t = setmetatable({}, {__peek = args, __peek2 = args, __peek4 = args, __not = args,
                          __unm = function(a, b) return (a == t and b == t) and 3 or 0 end})
    print(@t, %t, $t, ~t, -t)
  )";
  EXPECT_EQ(output_of(src), "3\t3\t3\t3\t3\n");
}
