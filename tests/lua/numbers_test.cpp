// Number text both ways, the arithmetic dispatch and the message formatter.
#include <gtest/gtest.h>

#include <string>

#include "lua/ldo.h"
#include "lua/lobject.h"
#include "lua/lstate.h"
#include "tests/lua/test_host.h"

namespace {
constexpr int32_t I(int v) { return (int32_t)((uint32_t)v << 16); }

// One conversion case: the text, whether luaO_str2d should accept it, and the raw 16.16 value
// expected when it does.
struct Str2d {
  std::string text;
  bool ok;
  int32_t raw;
};
}  // namespace

TEST(Numbers, TextToNumber) {
  // Hexadecimal fractions keep four digits, so 0x1.23456 reads as 0x12345. Hex integers wrap to 16
  // bits, so 0xffff is -1 and 0x10000 is 0. A binary exponent such as p4 is refused.
  const Str2d cases[] = {
      {"0x1.8", true, 0x18000},
      {"0x.1", true, 0x1000},
      {"0x1.23456", true, 0x12345},
      {"-0x1", true, -I(1)},
      {"0x", false, 0},
      {"0x.", false, 0},
      {"0x1.", true, I(1)},
      {"0x1p4", false, 0},
      {"0xffff", true, -I(1)},
      {"0x10000", true, 0},
      {"0x7fff.ffff", true, 0x7fffffff},
      {"0X1F", true, I(31)},
      {"0b101.1", true, 0x58000},
      {"0b1.01", true, 0x14000},
      {"0b", false, 0},
      {"0b2", false, 0},
      {"0b.1", true, 0x8000},
      {"0b1.00000000000000001", true, I(1)},  // fraction bits past 16 are ignored
      {" 12 ", true, I(12)},
      {"\t12\n", true, I(12)},
      {"12a", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"-inf", false, 0},
      {"1e5", true, (int32_t)(uint32_t)(100000u << 16)},
      {"1e2", true, I(100)},
      {"0.1", true, 6553},
      {"-0.1", true, -6553},
      {"40000", true, -I(25536)},
      {"1e30", false, 0},  // placeholder, checked below
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {".5", true, 0x8000},
      {"5.", true, I(5)},
      {"+3", true, I(3)},
      {"1 2", false, 0},
  };
  // Decimal text truncates: 0.1 * 65536 = 6553.6, which reads as 6553. 40000 wraps to -25536, and
  // 1e5 is accepted here with a wrapped result even though the lexer stops at the e.
  for (const Str2d& c : cases) {
    lua_Number v = 12345;
    int ok = luaO_str2d(c.text.data(), c.text.size(), &v);
    if (c.text == "1e30") {  // a product outside the 64-bit range reads as 0
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(v, 0);
      continue;
    }
    EXPECT_EQ(ok, c.ok ? 1 : 0) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.raw) << "'" << c.text << "'";
    }
  }
  lua_Number v;
  const char embedded[] = {'3', '\0', 'x'};
  // Within length 3 the embedded NUL is trailing garbage, but a length of 1 sees only "3".
  EXPECT_EQ(luaO_str2d(embedded, 3, &v), 0);
  EXPECT_EQ(luaO_str2d(embedded, 1, &v), 1);
  EXPECT_EQ(v, I(3));
  // A long numeral (no terminator inside the given length).
  std::string longnum = "1" + std::string(300, '0');
  EXPECT_EQ(luaO_str2d(longnum.data(), longnum.size(), &v), 1);
  // A 1 followed by 300 zeros is far outside the 64-bit range and reads as 0, like 1e30.
  EXPECT_EQ(v, 0);
}

TEST(Numbers, NumberToText) {
  struct Case {
    int32_t raw;
    const char* text;
  } cases[] = {
      {I(1), "1"},          {0x8000, "0.5"},        {0x1999, "0.1"},       {0x5555, "0.3333"},
      {0xffff, "1"},        {0x7fffffff, "32768"},  {INT32_MIN, "-32768"}, {1, "0"},
      {-1, "-0"},           {2048, "0.0312"},       {0x1800, "0.0938"},    {7, "0.0001"},
      {6, "0"},             {-I(3), "-3"},          {0, "0"},              {-0x8000, "-0.5"},
      {I(32767), "32767"},  {0x10001, "1"},         {0x14000, "1.25"},     {-0x14000, "-1.25"},
  };
  for (const Case& c : cases) {
    char buff[32];
    // The output carries at most four decimals, and these cases pin the rounding: 0xffff prints 1,
    // 0x5555 prints 0.3333, 7 prints 0.0001 but 6 prints 0, and -1 keeps its sign as -0.
    int n = mirl6_fixed_to_string(buff, c.raw);
    EXPECT_EQ(std::string(buff, (size_t)n), c.text) << c.raw;
    // The returned length matches strlen, so the text is NUL-terminated.
    EXPECT_EQ((size_t)n, strlen(buff));
  }
}

TEST(Numbers, ArithmeticDispatch) {
  // Negating INT32_MIN, and adding past 32767, wrap around rather than saturate.
  EXPECT_EQ(luaO_arith(LUA_OPUNM, INT32_MIN, 0), INT32_MIN);
  EXPECT_EQ(luaO_arith(LUA_OPADD, I(32767), I(1)), INT32_MIN);
  EXPECT_EQ(luaO_arith(LUA_OPSUB, INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(luaO_arith(LUA_OPIDIV, I(7), I(2)), I(3));
  // Integer division floors, so -7 / 2 is -4. Dividing by zero saturates to I(32767) or INT32_MIN,
  // while plain division by zero gives ±0x7fffffff.
  EXPECT_EQ(luaO_arith(LUA_OPIDIV, -I(7), I(2)), -I(4));
  EXPECT_EQ(luaO_arith(LUA_OPIDIV, I(3), 0), I(32767));
  EXPECT_EQ(luaO_arith(LUA_OPIDIV, -I(3), 0), INT32_MIN);
  EXPECT_EQ(luaO_arith(LUA_OPDIV, I(1), 0), 0x7fffffff);
  EXPECT_EQ(luaO_arith(LUA_OPDIV, -I(1), 0), -0x7fffffff);
  EXPECT_EQ(luaO_arith(LUA_OPMOD, I(5), 0), 0);
  EXPECT_EQ(luaO_arith(LUA_OPMOD, -I(1), I(3)), I(2));
  EXPECT_EQ(luaO_arith(LUA_OPBAND, 0x12345678, 0x0f0f0f0f), 0x02040608);
  EXPECT_EQ(luaO_arith(LUA_OPBOR, I(1), 0x8000), 0x18000);
  EXPECT_EQ(luaO_arith(LUA_OPBXOR, -1, 0x0f), (int32_t)0xfffffff0);
  EXPECT_EQ(luaO_arith(LUA_OPBNOT, 0, 0), -1);
  EXPECT_EQ(luaO_arith(LUA_OPSHL, I(1), I(4)), I(16));
  EXPECT_EQ(luaO_arith(LUA_OPSHR, -I(16), I(2)), -I(4));
  EXPECT_EQ(luaO_arith(LUA_OPLSHR, -1, I(28)), 15);
  EXPECT_EQ(luaO_arith(LUA_OPROTL, (int32_t)0x80000001, I(1)), 3);
  EXPECT_EQ(luaO_arith(LUA_OPROTR, 1, I(1)), INT32_MIN);
  // An operator code outside the known set yields 0.
  EXPECT_EQ(luaO_arith(20, I(1), I(1)), 0);
  // The peek operators read test_memory little-endian, at the integer part of the address. PEEK2
  // of fe ff gives -2, and PEEK4 of fe ff 01 00 becomes the raw value 0x0001fffe.
  test_memory[0x5f00] = 0xfe;
  test_memory[0x5f01] = 0xff;
  test_memory[0x5f02] = 0x01;
  test_memory[0x5f03] = 0x00;
  EXPECT_EQ(luaO_arith(LUA_OPPEEK, I(0x5f00), 0), I(0xfe));
  EXPECT_EQ(luaO_arith(LUA_OPPEEK2, I(0x5f00), 0), -I(2));
  EXPECT_EQ(luaO_arith(LUA_OPPEEK4, I(0x5f00), 0), 0x0001fffe);
  test_memory[0xffff] = 9;
  EXPECT_EQ(luaO_arith(LUA_OPPEEK, -I(1), 0), I(9));  // -1 reads address 0xffff
}

TEST(Numbers, FormatterTakesRawNumbers) {
  lua_State* L = new_test_state();
  // %d takes a raw 16.16 number and prints its integer part, so raw 5 prints 0; %f prints the
  // fraction as well.
  EXPECT_STREQ(luaO_pushfstring(L, "%d", I(5)), "5");
  EXPECT_STREQ(luaO_pushfstring(L, "%d", 5), "0");
  EXPECT_STREQ(luaO_pushfstring(L, "%d", 3), "0");
  EXPECT_STREQ(luaO_pushfstring(L, "%f", 0x8000), "0.5");
  EXPECT_STREQ(luaO_pushfstring(L, "[%s|%c|%%|%d]", "ab", 'z', -I(2)), "[ab|z|%|-2]");
  EXPECT_STREQ(luaO_pushfstring(L, "%s", (const char*)nullptr), "(null)");
  // %p prints the pointer in hexadecimal with a 0x prefix.
  EXPECT_STREQ(luaO_pushfstring(L, "%p", (void*)(uintptr_t)0x1234abcd), "0x1234abcd");
  EXPECT_STREQ(luaO_pushfstring(L, "no directives"), "no directives");
  lua_close(L);
}

TEST(Numbers, FormatterRejectsUnknownDirective) {
  lua_State* L = new_test_state();
  struct Ctx {
    static void run(lua_State* L, void*) { luaO_pushfstring(L, "bad %q here"); }
  };
  // The unknown directive raises an error, caught here as LUA_ERRRUN with the message left on the
  // stack.
  int status = luaD_rawrunprotected(L, Ctx::run, nullptr);
  EXPECT_EQ(status, LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "invalid option '%q' to 'lua_pushfstring'");
  lua_close(L);
}

TEST(Numbers, ChunkId) {
  char out[LUA_IDSIZE];
  // Names starting with '=' are copied without the mark, and names starting with '@' are file
  // names. Any other source becomes [string "..."] holding its first line, cut with '...' at the
  // newline.
  luaO_chunkid(out, "=stdin", LUA_IDSIZE);
  EXPECT_STREQ(out, "stdin");
  luaO_chunkid(out, "@file.lua", LUA_IDSIZE);
  EXPECT_STREQ(out, "file.lua");
  luaO_chunkid(out, "-- mirl-6 header\nx=1", LUA_IDSIZE);
  EXPECT_STREQ(out, "[string \"-- mirl-6 header...\"]");
  luaO_chunkid(out, "x=1", LUA_IDSIZE);
  EXPECT_STREQ(out, "[string \"x=1\"]");
  std::string longname = "@" + std::string(100, 'a') + ".lua";
  // A file name longer than LUA_IDSIZE is shortened to fit and begins with '...'.
  luaO_chunkid(out, longname.c_str(), LUA_IDSIZE);
  EXPECT_EQ(std::string(out).substr(0, 3), "...");
  EXPECT_LT(strlen(out), (size_t)LUA_IDSIZE);
}
