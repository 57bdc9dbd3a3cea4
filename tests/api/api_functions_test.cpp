// The API's functions through scripts on a real console: each case a few calls and the lines they
// print, compared with the expected text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/machine/state.h"
#include "console/machine/runner_state.h"
#include "vell/sound/mixer.h"
#include "tests/api/api_host.h"
#include "console/api/api.h"

namespace {

// p(...) prints its arguments through tostr, blank-separated; n(...) prints the result count.
const char* kHelpers =
    "function p(...) local s = '' for i = 1, select('#', ...) do local v = select(i, ...) "
    "s = s .. (i > 1 and ' ' or '') .. tostr(v) end printh(s) end\n"
    "function n(...) printh(select('#', ...)) end\n";

// The source runs after kHelpers, so it can call p and n; expected is the whole printed text, with
// a newline after each line.
struct script_case {
  const char* source;
  const char* expected;
};

class ApiFunctions : public ApiHost {
 protected:
  // Each case starts on a fresh machine, so a clip, palette or poke from one case cannot change
  // the next; a failure also reports the source that failed.
  void check(const std::vector<script_case>& cases) {
    for (const script_case& c : cases) {
      reset_machine();
      EXPECT_EQ(output(std::string(kHelpers) + c.source), c.expected) << c.source;
    }
  }
  // TearDown must come before SetUp so the old machine is torn down before the fixture builds a
  // new one in its place.
  void reset_machine() {
    TearDown();
    SetUp();
  }
};

// Clip rectangles are cut to the 128-pixel screen: clip(10, 10, 200, 200) leaves 128 - 10 = 118,
// clip(-5, 0, 20, 20) moves x to 0 and keeps 20 - 5 = 15, and with the fifth argument true the new
// rectangle is intersected with the old 64 by 64 one, giving 64 - 60 = 4.
TEST_F(ApiFunctions, DrawStateAndPalettes) {
  check({
      {"clip(10, 10, 200, 200) p(clip())", "10 10 118 118\n"},
      {"clip(-5, 0, 20, 20) p(clip())", "0 0 15 20\n"},
      {"clip(0, 0, 64, 64) clip(60, 60, 40, 40, true) p(clip())", "60 60 4 4\n"},
      {"clip(0, 0, 64, 64) clip(60, 60, 40, 40) p(clip())", "60 60 40 40\n"},
      {"camera(-10, 300) p(camera()) p(camera())", "-10 300\n0 0\n"},
      {"p(pal(3, 7), peek(0x5f03))", "3 7\n"},
      {"palt(3, true) pal(3, 8) p(peek(0x5f03))", "24\n"},
      {"pal(1, 0x81, 1) p(peek(0x5f11)) p(pal(1, 5, 3), peek(0x5f11))", "129\n0 129\n"},
      {"pal(4, 9) pal(5) p(peek(0x5f04)) pal() p(peek(0x5f04), peek(0x5f00))", "9\n4 16\n"},
      {"pal(4, 9) palt(4, true) pal(-1) p(peek(0x5f04))", "4\n"},
      {"pal({[2] = 12, [3] = 13}, 2) p(peek(0x5f62), peek(0x5f63))", "12 13\n"},
      {"p(palt(1)) p(palt())", "-32768\n1\n"},
      {"p(palt(0, false), palt(0, true))", "true false\n"},
      {"fillp(0x5a5a.8) p(tostr(fillp(), 1)) fillp(0x0f0f.2) p(fillp())", "0x5a5a.8000\n3855\n"},
      {"p(color(8)) p(color()) p(color())", "6\n8\n6\n"},
      {"p(cursor(5, 6, 7)) p(cursor())", "0 0 6\n5 6 7\n"},
      {"poke(0x5f34, 1) pset(1, 2, 0x1000.5a5a) p(peek(0x5f25), peek2(0x5f31), peek(0x5f33))", "0 23130 0\n"},
      {"pset(1, 2, 0x1000.5a5a) p(peek(0x5f25), peek2(0x5f31))", "0 0\n"},
      {"clip(1, 1, 4, 4) cursor(9, 9) cls(8) p(clip()) p(cursor()) p(pget(100, 100))", "0 0 128 128\n0 0 6\n8\n"},
      {"cursor(3, 4) poke(0x5f25, 9) reset() p(cursor())", "3 4 6\n"},
  });
}

// Colour arguments also accept strings and booleans; in 0x1c the low nibble 12 is drawn, and under
// fillp(0x8000) pixel (0, 0) takes the high nibble 1 while pixel (1, 0) keeps 12.
TEST_F(ApiFunctions, ColourArguments) {
  check({
      {"pset(0, 0, '8') p(pget(0, 0))", "8\n"},
      {"pset(0, 0, 9) pset(0, 0, true) p(pget(0, 0))", "0\n"},
      {"pal(12, 3) color(12) pset(5, 5) p(pget(5, 5))", "3\n"},
      {"rectfill(0, 0, 3, 3, 0x1c) p(pget(0, 0))", "12\n"},
      {"fillp(0x8000) rectfill(0, 0, 3, 3, 0x1c) p(pget(0, 0), pget(1, 0))", "1 12\n"},
      {"poke(0x5f34, 2) rectfill(10, 10, 20, 20, 0x1807) p(pget(0, 0), pget(15, 15))", "7 0\n"},
  });
}

// Numbers are 16.16 fixed point, so ceil(32767.5) wraps to -32768 and abs(-32768) stops at
// 0x7fff.ffff; calls with missing arguments give 0, except sgn(), which gives 1.
TEST_F(ApiFunctions, MathBitsAndRandom) {
  check({
      {"p(flr(-0.5), ceil(-0.5), ceil(32767.5), flr())", "-1 0 -32768 0\n"},
      {"p(tostr(abs(-32768), 1), abs(), abs(-3))", "0x7fff.ffff 0 3\n"},
      {"p(sgn(0), sgn(), sgn(-2))", "1 1 -1\n"},
      {"p(max(-3), min(3), min(-3), max(2, 2), max(1, 5, 9), max(), min())", "0 0 -3 2 5 0 0\n"},
      {"p(mid(3, 1, 2), mid(5), mid(-5), mid(1, 7), mid(9, 3, 5))", "2 0 0 1 5\n"},
      {"p(band(7), bor(7), bxor(7), tostr(bnot(), 1))", "0 7 7 0xffff.ffff\n"},
      {"p(shl(1), shl(), shl(1, 4), shr(-16, 2), tostr(lshr(-1, 16), 1), tostr(rotl(1, 16), 1), rotr(1, 1))",
       "1 0 16 -4 0x0000.ffff 0x0000.0001 0.5\n"},
      {"p(band(0x0f0f, '0x00ff'), band(3, {}), bor(1, nil, 4))", "15 0 1\n"},
      {"p(sqrt(-4), sqrt(16), sqrt(2.25))", "0 4 1.5\n"},
      {"p(sin(0.25), cos(0), cos(0.5), atan2(1, 0), atan2(0, -1))", "-1 1 -1 0 0.25\n"},
      {"p(srand(5), poke(0x4300, 1))", "0 0\n"},
      {"srand(5) local a, b = rnd(), rnd(100) srand(5) p(a == rnd(), b == rnd(100), rnd(0))", "true true 0\n"},
      {"n(rnd({})) p(rnd({}))", "1\n[nil]\n"},
      {"local ok = true for i = 1, 50 do local v = rnd({10, 20, 30}) ok = ok and (v == 10 or v == 20 or v == 30) end p(ok)",
       "true\n"},
      {"local ok = true for i = 1, 50 do local v = rnd({10, 20}, 5) ok = ok and (v == 10 or v == 20) end p(ok)",
       "true\n"},
      {"local ok = true for i = 1, 200 do local v = rnd(3) ok = ok and v >= 0 and v < 3 end p(ok)", "true\n"},
  });
}

// In the hex form of tostr, 0xffff.0000 shows -1 as integer bits ffff with fraction 0000; with
// flag 2, tonum puts the integer in the fraction bits, so '12' becomes 0x0000.000c, and '8000'
// with flag 3 becomes 0.5.
TEST_F(ApiFunctions, StringsAndConversion) {
  check({
      {"p(tostr() == '', tostr(nil), tostr({}), tostr(true), tostr('x'), tostr(1.5))", "true [nil] [table] true x 1.5\n"},
      {"p(tostr(-1, 1), tostr(1.5, 3), tostr(1, 2), tostr(0.5, true), tostr(0.5, false))",
       "0xffff.0000 0x00018000 65536 0x0000.8000 0.5\n"},
      {"p(tonum('12'), tonum('abc', 4), tonum('ff', 1), tonum('8000', 3), tonum('1z', 1)) n(tonum('abc'))",
       "12 0 255 0.5 16\n0\n"},
      {"p(tostr(tonum(true, 2), 1), tonum(true), tonum(false), tonum(5)) n(tonum({})) n(tonum())",
       "0x0000.0001 1 0 5\n0\n0\n"},
      {"p(tostr(tonum('12', 2), 1), tostr(tonum('-3', 2), 1), tonum('x', 2))", "0x0000.000c 0xffff.fffd 0\n"},
      {"p(sub('hello', 2, 3), sub('hello', -3), sub('hello', 0), sub('hello', 4, 2) == '', sub('hello', 2, 'x'))",
       "el llo hello true ello\n"},
      {"p(sub('', 0, 1) == '', sub(12345, 2, 3), sub('abc', 2, 99), sub('abc', -99, 1)) n(sub({}))", "true 23 bc a\n0\n"},
      {"local t = split('1,2,,x') p(#t, type(t[1]), t[2], t[3] == '', t[4])", "4 number 2 true x\n"},
      {"local t = split('1,2', ',', false) p(type(t[1]), type(t[2]))", "string string\n"},
      {"local t = split('abcde', 2) p(#t, t[1], t[2], t[3])", "3 ab cd e\n"},
      {"local t = split('12a', '') p(#t, type(t[1]), t[2], t[3])", "3 number 2 a\n"},
      {"local t = split('a;b', ';x') p(#t, t[1], t[2])", "2 a b\n"},
      {"n(split()) n(split({})) p(#split(''))", "0\n0\n1\n"},
      {"p(ord('abc', 2, 2)) p(ord('abc', 3, 2)) n(ord('abc', 1, 0)) p(ord('A'))", "98 99\n99 [nil]\n0\n65\n"},
      {"p(chr(72, 105), chr(256 + 65), chr() == '', #chr(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17))",
       "Hi A true 17\n"},
      {"n(type()) p(type(nil), type(1), type('s'), type({}), type(p))", "0\nnil number string table function\n"},
  });
}

// Multi-byte values are little-endian: the bytes 0, 0x80, 1, 0 read by peek4 give 0x0001.8000 =
// 1.5. Each screen byte holds two pixels, low nibble first, so poke2(0x6000, 0x4321) draws 1 2 3
// 4.
TEST_F(ApiFunctions, MemoryPeekPoke) {
  check({
      {"p(peek(0x5f25)) n(peek(0x6000, 3)) n(peek(0, 0)) n(peek(0, -1))", "6\n3\n0\n0\n"},
      {"poke(0x4300, 0xff, 0xff) p(peek2(0x4300))", "-1\n"},
      {"poke(0x4300, 0, 0x80, 1, 0) p(peek4(0x4300))", "1.5\n"},
      {"poke(0x6000, 0x21) p(pget(0, 0), pget(1, 0))", "1 2\n"},
      {"poke4(0x4300, 1.5) p(peek(0x4300, 4))", "0 128 1 0\n"},
      {"poke(0x4301, 9) poke(0x4301) p(peek(0x4301))", "0\n"},
      {"poke(0x4300, 1, 2, 3) p(peek(0x4300, 3)) poke2(0x4310, 0x1234, -2) p(peek2(0x4310, 2))", "1 2 3\n4660 -2\n"},
      {"poke(0xffff, 7) p(peek(-1), peek(-0.5))", "7 7\n"},
      {"poke2(0x6000, 0x4321) p(pget(0, 0), pget(1, 0), pget(2, 0), pget(3, 0))", "1 2 3 4\n"},
      {"memset(0x4300, 7, 4) memcpy(0x4302, 0x4300, 4) p(peek(0x4300, 6)) memset(0x4300, 1, 0) p(peek(0x4300))",
       "7 7 7 7 7 7\n7\n"},
      {"memset(0x6000, 0x55, 64) p(pget(0, 0), pget(127, 0), pget(0, 1))", "5 5 0\n"},
      {"p(reload()) p(reload(0x4300, 0, 4))", "17152\n4\n"},
      {"p(reload(0, 0, 100, '__x')) n(reload(0, 0, 100, '../x')) n(reload(0, 0, 100, '//x'))", "0\n0\n0\n"},
  });
}

// Without an earlier cartdata call, dset and dget raise errors; a 65-character name, no name or a
// number name makes cartdata return nothing.
TEST_F(ApiFunctions, CartDataErrors) {
  check({
      {"dset(0, 1)", "error: dset called before cartdata()\n"},
      {"p(dget(0))", "error: dget called before cartdata()\n"},
      {"local s = '' for i = 1, 65 do s = s .. 'x' end n(cartdata(s)) n(cartdata()) n(cartdata(5))", "0\n0\n0\n"},
  });
}

// Byte 0x5f4c = 0x21 sets bits 0 and 5, so btn(0) and btn(5) are true; the next byte adds 256 per
// bit, so btn() gives 0x21 + 256 = 289.
TEST_F(ApiFunctions, ButtonsTimeAndSound) {
  check({
      {"poke(0x5f4c, 0x21) p(btn(0), btn(5), btn(1), btn()) poke(0x5f4d, 1) p(btn())", "true true false 33\n289\n"},
      {"poke(0x5f4c, 0x80) p(btn(9), btn(-3), btn(0, 8), btn(0, -1))", "false false false false\n"},
      {"n(sfx(3, 4)) p(sfx(-1)) n(sfx(3, -2)) n(sfx(-2)) p(sfx(70), sfx(-5))", "0\n-1\n0\n0\n0 1\n"},
      {"n(music(0)) n(music()) n(music(-1, 500))", "0\n0\n0\n"},
  });
}

TEST_F(ApiFunctions, TimeIsTicksOverSixty) {
  // 90 ticks at sixty per second give 1.5 seconds.
  runner.tick_count = 90;
  EXPECT_EQ(output("printh(time()) printh(t())"), "1.5\n1.5\n");
  // Ticks * 65536 overflows 32 bits after nine hours; the product is taken in 64 bits.
  runner.tick_count = 60 * 40000;
  // 40000 seconds is past the largest value of 32767, so the result wraps to 40000 - 65536.
  EXPECT_EQ(output("printh(time() == 40000 - 65536)"), "true\n");
}

// stat(46-56) answer what the last logical frame heard; stat(16-26) what plays now.
TEST_F(ApiFunctions, SoundQueriesOfTheFrameSnapshot) {
  // Sound effect 3: one loud note held for a long time, started on channel 2.
  output("poke(0x3200 + 3 * 68 + 65, 255) poke2(0x3200 + 3 * 68, 0x0a18) sfx(3, 2)");
  // The mixer is driven by hand here: one call renders 1024 sixteen-bit samples, and its length is
  // given in bytes, twice the sample count.
  std::vector<int16_t> mix(1024);
  vell_mixer_callback_0(nullptr, mix.data(), int(mix.size() * 2));
  // The frame snapshot is taken after the render, so the stat(46-56) queries see the note that was
  // just mixed.
  update_audio_moment_cache();
  // Channel 2's live query is stat(16 + 2) = 18 and its snapshot query is stat(46 + 2) = 48; both
  // name sound effect 3.
  EXPECT_EQ(output(std::string(kHelpers) + "p(stat(18), stat(48), stat(50), stat(52))"), "3 3 -1 0\n");
  // Stopped since: the live query sees nothing, the frame's snapshot still has it.
  EXPECT_EQ(output(std::string(kHelpers) + "sfx(-1, 2) p(stat(18), stat(22), stat(48), stat(52))"), "-1 -1 3 0\n");
  // The next frame's snapshot is silent: the live values answer again.
  vell_mixer_callback_0(nullptr, mix.data(), int(mix.size() * 2));
  // A render after sfx(-1, 2) hears nothing, so this snapshot is empty.
  update_audio_moment_cache();
  EXPECT_EQ(output(std::string(kHelpers) + "p(stat(48), stat(52), stat(54))"), "-1 -1 -1\n");
}

// Out-of-range numbers do not all act alike: stat(64) returns nil and stat(200) returns 0;
// stat(106) is a 40-character string.
TEST_F(ApiFunctions, Stat) {
  check({
      {"p(stat(5), stat(12), stat(14), stat(64), stat(200), stat(7), stat(8))", "43 23 104 [nil] 0 30 30\n"},
      {"p(stat(16), stat(20), stat(24), stat(46), stat(57))", "-1 -1 -1 -1 false\n"},
      {"p(stat(29) >= 0, stat(29) == flr(stat(29)), stat(190), stat(104), stat(122), stat(124) == '')",
       "true true 0 false false true\n"},
      {"p(stat(28), stat(30), stat(31) == '', stat(32), stat(37))", "false false true 0 0\n"},
      {"p(stat(80) > 2000, stat(81) >= 1, stat(81) <= 12, stat(0) > 0, stat(99) > 0)", "true true true true true\n"},
      {"p(#stat(106), stat(101), stat(100))", "40 [nil] [nil]\n"},
  });
}

}  // namespace
