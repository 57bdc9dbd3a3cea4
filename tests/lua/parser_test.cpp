// The parser: the console's statement forms and the exact compile errors, with positions given as
// a line within a code tab.
#include <gtest/gtest.h>

#include <string>

#include "lua/lua.h"
#include "tests/lua/test_host.h"

namespace {

// Compiles src in a fresh state and returns compile()'s error text, which is empty when the source
// compiles.
std::string compile_error(const std::string& src) {
  lua_State* L = new_test_state();
  std::string err = compile(L, src);
  lua_close(L);
  return err;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

}  // namespace

// '?' is a statement that must end its line, which is why '?x; y=1' expects <eol>. Compound
// assignment accepts only a single target, and positions inside messages read 'line N (tab T)'.
TEST(Parser, SourcesAndErrors) {
  struct Case {
    std::string src;
    std::string error;  // empty: compiles
  } cases[] = {
      {"if (a) b=1\nc=2", ""},
      {"if (a) b=1 else b=2", ""},
      {"if a b=1", "test:1: 'then' expected near 'b'"},
      {"if (a) and (b) c=1", "test:1: 'then' expected near 'c'"},
      {"if (x) then y() end", ""},
      {"if (x) do y() end", ""},
      {"if x do y() elseif z then w() else v() end", ""},
      {"if x then y() elseif (c) d() end", "test:1: 'then' expected near 'd'"},
      {"if (a)\nb=1", "test:2: 'then' expected near 'b'"},
      {"if (a) return\nx=1", ""},
      {"if (a) b() end", "test:1: <eof> expected near 'end'"},
      {"if (a) if (b) c()\nd=1", ""},
      {"if (a(1)) b()\n", ""},
      {"if (a) b() c()\n", ""},
      {"if (a) b() :: l :: goto l\n", ""},
      {"if (a) t = {\n1}", "test:2: unexpected symbol near <eol>"},  // a one-line body cannot continue
      {"if (a) b() x", "test:1: syntax error near <eof>"},
      {"while (i<5) i+=1", ""},
      {"while i<5 do i+=1 end", ""},
      {"while (x) then y() end", "test:1: unexpected symbol near 'then'"},
      {"while (i<5) do i+=1 end", ""},
      {"repeat local x = 1 until x", ""},
      {"?", ""},
      {"?f()", ""},
      {"? 1, 2\n? 3", ""},
      {"x = ?'hi'", ""},
      {"?x; y=1", "test:1: <eol> expected near ';'"},
      {"a, b += 1", "test:1: '=' expected near +="},
      {"f() += 1", "test:1: syntax error near +="},
      {"x", "test:1: syntax error near <eof>"},
      {"f() = 1", "test:1: syntax error near '='"},
      {"x = = 1", "test:1: unexpected symbol near '='"},
      {"for i do end", "test:1: '=' or 'in' expected near 'do'"},
      {"function f(1) end", "test:1: <name> or '...' expected near '1'"},
      {"function f() return ... end", "test:1: cannot use '...' outside a vararg function near '...'"},
      {"a:b", "test:1: function arguments expected near <eof>"},
      {"::l:: ::l::", "test:1: label 'l' already defined on line 1 (tab 0)"},
      {"::l:: do ::l:: end", ""},
      {"goto l local x ::l:: print(x)", "test:1: <goto l> at line 1 (tab 0) jumps into the scope of local 'x'"},
      {"goto nowhere", "test:1: no visible label 'nowhere' for <goto> at line 1 (tab 0)"},
      {"\nbreak", "test:2: <break> at line 2 not inside a loop"},
      {"do\nx=1", "test:2: 'end' expected (to close 'do' at line 1 (tab 0)) near <eof>"},
      {"x = (1\n+2", "test:2: ')' expected (to close '(' at line 1 (tab 0)) near <eof>"},
      {"x = 1 ! 2", "test:1: unexpected symbol near '!'"},
      {"return 1 x = 2", "test:1: <eof> expected near 'x'"},
      {"x = 1" + std::string(500, '0'), ""},
      {"x = 0x" + std::string(1000, 'f') + ".ffffff", ""},
      {"local " + [] {
         // Builds the list v1,v2,…,v300, well past the 200-local limit.
         std::string s = "v1";
         for (int i = 2; i <= 300; i++) s += ",v" + std::to_string(i);
         return s;
       }() + " = 1",
       "test:1: too many local variables (limit is 200) in main function near ','"},
      {"f(" + repeat("1,", 300) + "1)", "test:1: function or expression too complex near '1'"},
  };
  // A parenthesised condition with no 'then' makes a one-line if or while whose body ends at the
  // newline. A trailing 'end', or a table running onto the next line, therefore fails, and 'do'
  // may stand in for 'then'.
  for (const Case& c : cases) EXPECT_EQ(compile_error(c.src), c.error) << c.src;
}

TEST(Parser, NestingIsLimitedNotOverflowing) {
  // Ten thousand levels of nesting must stop at the 200-level limit with a compile error instead
  // of exhausting the C stack.
  std::string parens = "x = " + repeat("(", 10000) + "1" + repeat(")", 10000);
  EXPECT_EQ(compile_error(parens), "test:1: too many C levels (limit is 200) in main function near '('");
  std::string unary = "x = " + repeat("- ", 10000) + "1";
  // Only a prefix of these messages is compared; the last check stops before the digits of the
  // limit.
  EXPECT_EQ(compile_error(unary).substr(0, 55), "test:1: too many C levels (limit is 200) in main functi");
  std::string blocks = repeat("do ", 10000) + repeat("end ", 10000);
  EXPECT_EQ(compile_error(blocks).substr(0, 55), "test:1: too many C levels (limit is 200) in main functi");
  std::string tables = "x = " + repeat("{", 10000);
  EXPECT_EQ(compile_error(tables).substr(0, 55), "test:1: too many C levels (limit is 200) in main functi");
  std::string funcs = repeat("function f() ", 300);
  // Nested function bodies name the enclosing function's line and tab in the message.
  EXPECT_EQ(compile_error(funcs), "test:1: too many C levels (limit is 200) in function at line 1 (tab 0) near 'function'");
  std::string targets = repeat("a,", 300) + "a = 1";
  EXPECT_EQ(compile_error(targets).substr(0, 38), "test:1: too many C levels (limit is 20");
}

TEST(Parser, LimitsInsideFunctionsNameTheirLine) {
  std::string src = "\nfunction f()\nlocal v1";
  for (int i = 2; i <= 201; i++) src += ",v" + std::to_string(i);
  src += "\nend";
  EXPECT_EQ(compile_error(src), "test:4: too many local variables (limit is 200) in function at line 2 (tab 0) near 'end'");
}

TEST(Parser, PositionsGoThroughTheTabMapping) {
  test_find_tab_line = [](int32_t line, int32_t* tab) -> int32_t {
    if (tab) *tab = line > 3 ? 1 : 0;
    return line > 3 ? line - 3 : line;
  };
  EXPECT_EQ(compile_error("\n\n\n\ndo\nx=1"), "test:6: 'end' expected (to close 'do' at line 2 (tab 1)) near <eof>");
  EXPECT_EQ(compile_error("\n\n\n\n\nbreak"), "test:6: <break> at line 3 not inside a loop");
  // Restores the identity mapping so that later tests see raw lines.
  test_find_tab_line = [](int32_t line, int32_t* tab) -> int32_t {
    if (tab) *tab = 0;
    return line;
  };
}

TEST(Parser, LastLineNumberRecordsTheStatementBegun) {
  compile_error("x=1\ny=2\nif a b=1");
  EXPECT_EQ(mirl6_last_line_number, 3);
  compile_error("x=1\n\ny=(\n1");
  EXPECT_EQ(mirl6_last_line_number, 3);
}

// The token that follows a function's 'end' is anchored again in the enclosing function when the
// function closes. A long name there is a fresh object each time it is interned, so the token must
// take the newly anchored one: the first is collected with the closed function's constant cache.
// The collector runs at every step here to reach that point.
TEST(Parser, TokenAfterAFunctionEndStaysAnchored) {
  const std::string name = "v" + std::string(60, 'x');  // a long name (over 40 bytes)
  std::string src = "local " + name + " = 1\n";
  for (int i = 0; i < 40; i++) {
    // Each function holds a 50-byte string constant of a different letter and is followed by a
    // statement that starts with the long name.
    src += "local function f" + std::to_string(i) + "() local s = '" + std::string(50, 'a' + i % 26) + "' end\n";
    src += name + " = " + name + " + 1\n";
  }
  src += "return " + name;
  lua_State* L = new_test_state();
  // A pause of 0 with a step multiplier of 1000 keeps the collector working throughout the
  // compile.
  lua_gc(L, LUA_GCSETPAUSE, 0);
  lua_gc(L, LUA_GCSETSTEPMUL, 1000);
  ASSERT_EQ(compile(L, src), "");
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  // The initial 1 plus 40 increments gives 41, as a raw 16.16 value.
  EXPECT_EQ(lua_tonumber(L, -1), 41 << 16);
  lua_close(L);
}
