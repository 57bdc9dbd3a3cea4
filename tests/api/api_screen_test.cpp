// Screens drawn by the shape, sprite, map, print and palette functions, hashed against golden hashes
// in tests/fixtures/api_screens.txt. With MIRL6_WRITE_SCREENS=1 the test writes the hashes there
// instead, and each screen as a PNG into the build folder, to be checked by eye.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "tests/api/api_host.h"
#include "tests/support/palette.h"

namespace {

// A sprite 0 and 1 to draw with, and a 16-colour strip, made by the script itself.
const char* kSetup =
    "for y = 0, 7 do for x = 0, 7 do sset(x, y, (x + y) % 16) sset(8 + x, y, (x * y) % 16) end end\n"
    "fset(1, 0x81)\n";

// name is both the fixture key and the PNG file suffix. source runs after kSetup in the same
// chunk.
struct screen_case {
  const char* name;
  const char* source;
};

// Several cases also pass odd arguments (swapped corners, negative radii and sizes, sprite numbers
// past the sheet, rectangles off the screen), so the hashes pin down how those are handled too.
const screen_case kScreens[] = {
    {"pset_pal", "pal(12, 3) color(12) for i = 0, 127 do pset(i, i) pset(i, 127 - i, i % 16) end"},
    {"rects", "rectfill(10, 10, 0, 0, 8) rect(20, 20, 40, 30, 9) rectfill(0, 40, 3, 100, 10) "
              "rectfill(10, 40, 100, 43, 11) rect(60, 60, 60, 70, 12) rect(200, 200, 300, 300, 7)"},
    {"rrects", "rrect(0, 0, 10, 10, 100, 7) rrect(20, 0, 30, 20, 4, 8) rrectfill(60, 0, 40, 30, 6, 9) "
               "rrectfill(0, 40, 30, 30, 0, 10) rrect(0, 0, 10) rrect(40, 80, 30, 2, 3, 11)"},
    {"circles", "circ(64, 64) circ(30, 30, 10, 8) circfill(90, 30, 12, 9) circfill(64, 100, 2.5, 11) "
                "poke(0x5f36, 2) circfill(80, 100, 2.5, 12) circ(64, 64, -1, 5) circfill(10, 120, -1, 6)"},
    {"ovals", "oval(10, 10, 50, 30, 8) ovalfill(120, 100, 60, 60, 9) oval(0, 100, 3, 127, 10)"},
    {"lines", "line(0, 0, 127, 127, 8) line(10, 100, 10, 120, 9) line(20, 110, 60, 110, 10) "
              "line() line(30, 30) line(50, 40) line(70, 20, 11) line(90, 5) color(12) line(90, 50)"},
    {"tline", "for i = 0, 15 do mset(i, 0, 1 + i % 2) end tline(0, 64, 127, 64, 0, 0, 0.125, 0) "
              "tline(0, 70, 127, 90, 0, 0, 0.0625, 0) tline(0, 100, 127, 100, 0, 0, 0.125, 0, 1)"},
    {"sprites", "spr(0, 0, 0) spr(0, 20, 0, 1.5, 1) spr(0, 40, 0, 1, 1, true) spr(0, 60, 0, 1, 1, false, true) "
                "spr(1, 124, 10) spr(0, -4, 30, 2, 2) spr(256, 0, 60) spr(-1, 0, 60) spr(1, 0, 60, 0.1, 1) "
                "palt(0, false) spr(0, 80, 80) pal(5, 8) spr(1, 90, 80)"},
    {"sspr", "sspr(0, 0, 8, 8, 16, 16, -8, 8) sspr(0, 0, 8, 8, 40, 40, 24, 16) sspr(0, 0, 16, 8, 0, 100, 64, 8, true) "
             "sspr(0, 0, 0, 8, 0, 0) sspr(0, 0, 129, 8, 0, 0)"},
    {"map", "for y = 0, 20 do for x = 0, 20 do mset(x, y, (x + y) % 3) end end map() "
            "map(0, 0, -20, 100, nil, 2) poke(0x5f36, 8) map(0, 0, 64, 64, 4, 4, 1)"},
    {"fill_patterns", "fillp(0x5a5a) rectfill(0, 0, 63, 63, 0x8c) fillp(0x5a5a.8) rectfill(64, 0, 127, 63, 9) "
                      "fillp(0x0f0f.4) spr(0, 0, 70) poke(0x5f34, 1) circfill(90, 90, 20, 0x1000.cccc + 0x0e)"},
    {"camera_clip", "camera(-10, -10) clip(0, 0, 64, 64) rectfill(0, 0, 100, 100, 8) clip() camera(5, 5) "
                    "circfill(64, 64, 8, 9) clip(100, 100, 200, 200) rectfill(0, 0, 127, 127, 10)"},
    {"inverted", "poke(0x5f34, 2) circfill(64, 64, 20, 0x1808) rectfill(0, 0, 10, 10, 0x1809) "
                 "rrectfill(100, 100, 20, 20, 4, 0x180a)"},
    {"screen_pokes", "poke(0x6000, 0x21) poke2(0x6040, 0x4321) poke4(0x6080, 0x8765.4321) memset(0x7000, 0xab, 64) "
                     "memcpy(0x7040, 0x6000, 200)"},
    {"palettes", "for c = 0, 15 do rectfill(c * 8, 0, c * 8 + 7, 127, c) end pal(1, 2) pal(3, 0x83, 1) "
                 "rectfill(0, 100, 127, 127, 1) pal({[7] = 8}, 0) rectfill(0, 60, 30, 70, 7)"},
};

// The path is in the source tree, so write mode updates the fixture that the normal run reads.
std::string fixture_path() { return std::string(MIRL6_SOURCE_DIR) + "/tests/fixtures/api_screens.txt"; }

// The file holds whitespace-separated name and hash pairs; a later duplicate name replaces the
// earlier one. A missing file gives an empty map, and every case then fails its lookup.
std::map<std::string, std::string> read_fixture() {
  std::map<std::string, std::string> out;
  std::ifstream in(fixture_path());
  std::string name, hash;
  while (in >> name >> hash) out[name] = hash;
  return out;
}

// The screen through data.pod's source palette, as a PNG for checking by eye.
void write_png(const std::string& name) {
  const std::array<uint32_t, 16> palette = mirl6_test::console_colours();
  std::vector<unsigned char> rgba(128 * 128 * 4);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      // Screen memory is 64 bytes a row, two pixels a byte. For example, x=5, y=2 reads 0x6000 +
      // 128 + 2 = 0x6082.
      const int byte = mirl6_peek(&pstate, pstate.live_cart, 0x6000 + y * 64 + x / 2);
      // An even x takes the low nibble and an odd x the high nibble.
      const uint32_t c = palette[size_t((x & 1) ? byte >> 4 : byte & 15)];
      unsigned char* p = &rgba[size_t(y * 128 + x) * 4];
      // Palette entries are taken as 0xRRGGBB: the high byte goes to red, then green, then blue,
      // with full alpha.
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
    }
  lodepng_encode32_file((std::string(MIRL6_BINARY_DIR) + "/api_screen_" + name + ".png").c_str(), rgba.data(), 128, 128);
}

class ApiScreens : public ApiHost {};

TEST_F(ApiScreens, MatchGoldenHashes) {
  // Only the variable's presence is tested, so any value, even an empty one, turns on write mode.
  const bool write = std::getenv("MIRL6_WRITE_SCREENS") != nullptr;
  const std::map<std::string, std::string> golden = read_fixture();
  std::ostringstream fixture;
  for (const screen_case& c : kScreens) {
    // Tearing down and setting up again gives every case a fresh machine and state, so pal, clip,
    // camera and memory changes from one case cannot leak into the next. gtest still calls
    // TearDown once after the last case.
    TearDown();
    SetUp();
    const api_run r = run(std::string(kSetup) + c.source);
    // An ASSERT stops the whole test at the first script that fails, so the cases after it are not
    // checked.
    ASSERT_EQ(r.status, LUA_OK) << c.name << ": " << r.error;
    const std::string hash = api_screen_hash();
    fixture << c.name << " " << hash << "\n";
    if (write) {
      write_png(c.name);
      // Write mode skips the comparison, so a run can produce a complete fixture even for cases
      // that have no golden hash yet.
      continue;
    }
    const auto it = golden.find(c.name);
    // A new entry in kScreens fails here until the fixture is written again in write mode.
    ASSERT_NE(it, golden.end()) << c.name << " has no golden hash";
    EXPECT_EQ(hash, it->second) << c.name;
  }
  // Reached only if every case passed its ASSERT. The file lists the cases in kScreens order.
  if (write) std::ofstream(fixture_path()) << fixture.str();
}


// An unflipped sprite takes a one-pass path; a flipped one goes through the palette blit and the
// transparent draw. A sprite drawn plain must match its mirror image drawn flipped, under random
// palettes with transparency, clips, cameras and positions half off the screen.
TEST_F(ApiScreens, PlainSpritesMatchTheirMirrorsDrawnFlipped) {
  // Rows 0 to 63 of the sheet are random and rows 64 to 127 hold their mirror, so sprite id's
  // mirror starts at column 16-a-w in row+8. For example, a=3, w=2, row=1 gives id 19 and mirror
  // (16-3-2)+16*9 = 155. Each case draws both under the same re-seeded palette, camera and clip,
  // keeps the first screen at 0x8000, and counts the cases whose screens differ.
  const api_run r = run(R"(
srand(7)
for y = 0, 63 do for x = 0, 127 do local c = flr(rnd(16)) sset(x, y, c) sset(127 - x, y + 64, c) end end
local bad = 0
for case = 1, 60 do
  local w, h = 1 + flr(rnd(3)), 1 + flr(rnd(3))
  local a, row = flr(rnd(17 - w)), flr(rnd(9 - h))
  local id, mirror = a + 16 * row, (16 - a - w) + 16 * (row + 8)
  local x, y = flr(rnd(160)) - 16, flr(rnd(160)) - 16
  local seed = rnd(1000)
  local function setup()
    srand(seed) pal() palt()
    for i = 1, 4 do pal(flr(rnd(16)), flr(rnd(16))) palt(flr(rnd(16)), true) end
    camera(flr(rnd(9)) - 4, flr(rnd(9)) - 4)
    clip(flr(rnd(40)), flr(rnd(40)), 60 + flr(rnd(68)), 60 + flr(rnd(68)))
    cls(flr(rnd(16)))
  end
  setup() spr(id, x, y, w, h) memcpy(0x8000, 0x6000, 0x2000)
  setup() spr(mirror, x, y, w, h, true, false)
  for i = 0, 0x1ffc, 4 do if peek4(0x6000 + i) ~= peek4(0x8000 + i) then bad += 1 break end end
end
printh(bad)
)");
  ASSERT_EQ(r.status, LUA_OK) << r.error;
  // bad is printed, so "0\n" means all 60 cases matched.
  EXPECT_EQ(r.out, "0\n");
}

}  // namespace
