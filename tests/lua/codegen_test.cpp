// Code generator listings: folding through the console's routines, comparisons, peeks, and the
// code of the console's statement forms.
#include <gtest/gtest.h>

#include <string>

#include "lua/lobject.h"
#include "lua/lstate.h"
#include "tests/lua/test_host.h"

namespace {
// Every listing ends with the return each chunk gets.
std::string ret = "RETURN 0 1\n";
}

// Constants fold with the console's number rules: integer division by zero gives 32767 or -32768
// by the sign of the dividend, 32767 + 1 wraps to -32768, -(-32768) stays -32768, and -2^2 is -4
// because ^ binds tighter than unary minus. / and % by zero are left to run time, and peeks and ~
// are not folded even on constants.
TEST(CodeGen, FoldingAndOperators) {
  struct Case {
    const char* src;
    // Comparisons show operand order: a > b becomes LT with b first and a >= 1 becomes LE with the
    // constant first, binary ~ emits the same QVBXOR as ^^, and .. binds tighter than <<.
    std::string listing;
  } cases[] = {
      {"x = 3 \\ 0", "SETTABUP 0 K\"x\" K32767\n" + ret},
      {"x = -3 \\ 0", "SETTABUP 0 K\"x\" K-32768\n" + ret},
      {"x = 3 / 0", "DIV 0 K3 K0\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = 3 % 0", "MOD 0 K3 K0\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = 7 \\ 2", "SETTABUP 0 K\"x\" K3\n" + ret},
      {"x = 5 & 3", "SETTABUP 0 K\"x\" K1\n" + ret},
      {"x = 1 << 4", "SETTABUP 0 K\"x\" K16\n" + ret},
      {"x = 0x10 >>> 1", "SETTABUP 0 K\"x\" K8\n" + ret},
      {"x = 1 <<> 1 | 2 ^^ 3", "SETTABUP 0 K\"x\" K3\n" + ret},
      {"x = -2^2", "SETTABUP 0 K\"x\" K-4\n" + ret},
      {"x = 32767 + 1", "SETTABUP 0 K\"x\" K-32768\n" + ret},
      {"x = -(-32768)", "SETTABUP 0 K\"x\" K-32768\n" + ret},
      {"x = @0x5f00", "LOADK 0 K24320\nQVPEEK 0 0 K0\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = %0x5f00 + $1", "LOADK 0 K24320\nQVPEEK2 0 0 K0\nLOADK 1 K1\nQVPEEK4 1 1 K0\nADD 0 0 1\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = ~5", "LOADK 0 K5\nQVBNOT 0 0 K0\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = a & b", "GETTABUP 0 0 K\"a\"\nGETTABUP 1 0 K\"b\"\nQVBAND 0 0 1\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = a \\ 2 >> 1 >>> 1 << 1 <<> 1 >>< 1 ^^ 1 ~ 1",
       "GETTABUP 0 0 K\"a\"\nQVIDIV 0 0 K2\nQVSHR 0 0 K1\nQVLSHR 0 0 K1\nQVSHL 0 0 K1\nQVROTL 0 0 K1\n"
       "QVROTR 0 0 K1\nQVBXOR 0 0 K1\nQVBXOR 0 0 K1\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = -a", "GETTABUP 0 0 K\"a\"\nUNM 0 0\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = #a", "GETTABUP 0 0 K\"a\"\nLEN 0 0\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = a .. b .. c",
       "GETTABUP 0 0 K\"a\"\nGETTABUP 1 0 K\"b\"\nGETTABUP 2 0 K\"c\"\nCONCAT 0 0 2\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"x = a .. b << c",
       "GETTABUP 0 0 K\"a\"\nGETTABUP 1 0 K\"b\"\nCONCAT 0 0 1\nGETTABUP 1 0 K\"c\"\nQVSHL 0 0 1\n"
       "SETTABUP 0 K\"x\" 0\n" + ret},
      {"if a > b then end", "GETTABUP 0 0 K\"a\"\nGETTABUP 1 0 K\"b\"\nLT 0 1 0\nJMP ->4\n" + ret},
      {"if a >= 1 then end", "GETTABUP 0 0 K\"a\"\nLE 0 K1 0\nJMP ->3\n" + ret},
      {"if a ~= b then end", "GETTABUP 0 0 K\"a\"\nGETTABUP 1 0 K\"b\"\nEQ 1 0 1\nJMP ->4\n" + ret},
      {"if a < b then end", "GETTABUP 0 0 K\"a\"\nGETTABUP 1 0 K\"b\"\nLT 0 0 1\nJMP ->4\n" + ret},
  };
  // Example: 1 <<> 1 | 2 ^^ 3 folds to 3, as 2 | 1 with 1 rotated left by 1 = 2 and 2 ^^ 3 = 1;
  // grouping | before ^^ would give 1 instead.
  for (const Case& c : cases) EXPECT_EQ(listing(c.src), c.listing) << c.src;
  // != compiles exactly like ~=.
  EXPECT_EQ(listing("if a != b then end"), listing("if a ~= b then end"));
}

TEST(CodeGen, ConstantsAppearOnce) {
  lua_State* L = new_test_state();
  ASSERT_EQ(compile(L, "x = g + g\ny = g .. 'g' .. 0 .. 0"), "");
  const Proto* p = top_proto(L);
  // The name g and the string 'g' share one entry and both zeros share another, so six constant
  // uses make four entries.
  EXPECT_EQ(p->sizek, 4);  // "x", "g", 0, "y"
  lua_close(L);
}

TEST(CodeGen, FoldingChargesThePowerRoutine) {
  // Folding 2 ^ 0.5 while compiling charges the power routine's 32 cycles; the reset afterwards
  // keeps that charge out of later tests.
  lua_reset_cpu_cycles();
  EXPECT_EQ(listing("x = 2 ^ 0.5"), "SETTABUP 0 K\"x\" K1.4142\n" + ret);
  EXPECT_EQ(lua_get_cpu_cycles(), 32);
  lua_reset_cpu_cycles();
}

// A parenthesized if or while condition followed by a statement takes the rest of the line as its
// body, so c=2 and x=1 run unconditionally afterwards. Compound assignment evaluates t and f()
// once and reuses their registers for the read and the write, and the right side is folded first:
// a -= 1 + 2 subtracts 3.
TEST(CodeGen, StatementForms) {
  struct Case {
    const char* src;
    std::string listing;
  } cases[] = {
      {"if (a) b=1\nc=2", "GETTABUP 0 0 K\"a\"\nTEST 0 0\nJMP ->4\nSETTABUP 0 K\"b\" K1\nSETTABUP 0 K\"c\" K2\n" + ret},
      {"if (a) b=1 else b=2",
       "GETTABUP 0 0 K\"a\"\nTEST 0 0\nJMP ->5\nSETTABUP 0 K\"b\" K1\nJMP ->6\nSETTABUP 0 K\"b\" K2\n" + ret},
      {"while (i<5) i+=1\nx=1",
       "GETTABUP 0 0 K\"i\"\nLT 0 0 K5\nJMP ->7\nGETTABUP 0 0 K\"i\"\nADD 0 0 K1\nSETTABUP 0 K\"i\" 0\nJMP ->0\n"
       "SETTABUP 0 K\"x\" K1\n" + ret},
      {"t[f()] += 1",
       "GETTABUP 0 0 K\"t\"\nGETTABUP 1 0 K\"f\"\nCALL 1 1 2\nGETTABLE 2 0 1\nADD 2 2 K1\nSETTABLE 0 1 2\n" + ret},
      {"local a a -= 1 + 2", "LOADNIL 0 0\nSUB 0 0 K3\n" + ret},
      {"a.b.c ..= 'x'",
       "GETTABUP 0 0 K\"a\"\nGETTABLE 0 0 K\"b\"\nGETTABLE 1 0 K\"c\"\nLOADK 2 K\"x\"\nCONCAT 1 1 2\n"
       "SETTABLE 0 K\"c\" 1\n" + ret},
      {"x <<= 2", "GETTABUP 0 0 K\"x\"\nQVSHL 0 0 K2\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"?", "GETTABUP 0 0 K\"print\"\nCALL 0 1 2\n" + ret},
      {"?f()", "GETTABUP 0 0 K\"print\"\nGETTABUP 1 0 K\"f\"\nCALL 1 1 0\nCALL 0 0 2\n" + ret},
      {"? 1, 2", "GETTABUP 0 0 K\"print\"\nLOADK 1 K1\nLOADK 2 K2\nCALL 0 3 2\n" + ret},
      {"x = ?'hi'", "GETTABUP 0 0 K\"print\"\nLOADK 1 K\"hi\"\nCALL 0 2 2\nSETTABUP 0 K\"x\" 0\n" + ret},
      {"local print = f\n?1", "GETTABUP 0 0 K\"f\"\nMOVE 1 0\nLOADK 2 K1\nCALL 1 2 2\n" + ret},
      {"for i = 1, 3 do end", "LOADK 0 K1\nLOADK 1 K3\nLOADK 2 K1\nFORPREP 0 ->4\nFORLOOP 0 ->4\n" + ret},
  };
  // ? calls whatever print resolves to, a local shadowing it included, passes every result of a
  // final call and keeps one result for an assignment.
  for (const Case& c : cases) EXPECT_EQ(listing(c.src), c.listing) << c.src;
}

// t[k] += 1 holds the table and the key in two hidden locals, registered ahead of the later local
// z.
TEST(CodeGen, CompoundTargetsBecomeHiddenLocals) {
  lua_State* L = new_test_state();
  ASSERT_EQ(compile(L, "t[k] += 1 local z = 2"), "");
  const Proto* p = top_proto(L);
  ASSERT_GE(p->sizelocvars, 2);
  EXPECT_STREQ(getstr(p->locvars[0].varname), "(for compound)");
  EXPECT_STREQ(getstr(p->locvars[1].varname), "(for compound)");
  EXPECT_STREQ(getstr(p->locvars[2].varname), "z");
  lua_close(L);
}
