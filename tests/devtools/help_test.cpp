// The help pages: the golden text of tests/carts/help.lua through the module's own printing, the
// table's shape, the four given pages word for word, and the drawings as golden frames.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "console/print/font.h"
#include "console/tools/help.h"
#include "tests/devtools/devtools_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"

namespace fs = std::filesystem;

namespace {

struct printed {
  int32_t colour;
  std::string text;
  bool operator==(const printed&) const = default;
};

std::vector<printed> lines_of(const char* topic) {
  std::vector<printed> out;
  help_topic_lines(
      topic, [](void* ctx, int32_t colour, const char* text) { static_cast<std::vector<printed>*>(ctx)->push_back({colour, text}); },
      &out);
  return out;
}

// What a headless run prints: the lines, one each.
std::string text_of(const char* topic) {
  std::string s;
  for (const auto& l : lines_of(topic)) s += l.text + "\n";
  return s;
}

const std::string G = "\x80";  // the heading glyph

// The topics of tests/carts/help.lua, in its order.
const char* const kCartTopics[] = {"sfx", "~=", "Sqrt", "<gfx>", "cls"};

// Script names of the API registration table and the functions the prelude defines over it.
const std::set<std::string> kApiNames = {
    "deli", "add", "del", "count", "flip", "reset", "camera", "clip", "cls", "folder", "ls", "dir", "cd", "mkdir",
    "backup", "install_demos", "install_games", "keyconfig", "browse", "pset", "pget", "color", "print", "printh",
    "tostr", "cursor", "tonum", "spr", "sspr", "rect", "rectfill", "rrect", "rrectfill", "circ", "circfill", "oval",
    "ovalfill", "line", "tline", "pal", "palt", "fillp", "mapdraw", "map", "mget", "mset", "fget", "fset", "sget",
    "sset", "music", "sfx", "serial", "memcpy", "memset", "reload", "cstore", "rnd", "srand", "ceil", "sgn", "abs",
    "mid", "cos", "sin", "sqrt", "atan2", "bnot", "flr", "band", "bor", "bxor", "shl", "shr", "lshr", "rotl", "rotr",
    "min", "max", "peek", "peek2", "peek4", "poke", "poke2", "poke4", "load", "save", "run", "stop", "reboot",
    "shutdown", "exit", "info", "export", "import", "help", "time", "t", "scoresub", "extcmd", "set_draw_slice",
    "btn", "btnp", "cartdata", "dget", "dset", "stat", "sub", "chr", "ord", "split", "type", "next", "inext",
    "setmetatable", "getmetatable", "rawequal", "rawlen", "rawget", "rawset", "assert", "cocreate", "coresume",
    "yield", "costatus", "unpack", "pack", "select", "trace", "holdframe", "tostring", "login",
    // defined by the prelude
    "menuitem", "pairs", "ipairs", "all", "foreach"};

}  // namespace

TEST(Help, CartTopicsPrintTheGoldenText) {
  std::string got;
  for (const char* topic : kCartTopics) got += text_of(topic);
  const fs::path golden = fs::path(MIRL6_SOURCE_DIR) / "tests/carts/help.expected";
  if (std::getenv("MIRL6_UPDATE_GOLDEN")) mirl6_test::write_file(golden, got);
  EXPECT_EQ(got, mirl6_test::read_file(golden));
}

TEST(Help, RunningCartDrawsTheTopicOnItsScreen) {
  // A running cart's console lines go to its screen (standard output is for the console view), so
  // the cart checks its own screen memory before and after the call.
  mirl6_test::temp_dir home{"mirl6_help_home"};
  const fs::path out = home.path / "out.txt";
  mirl6_test::write_file(home.path / "help_probe.lua",
                         "local function lit() local n = 0 for a = 0x6000, 0x7fff do if peek(a) ~= 0 then n += 1 end end return n end\n"
                         "cls() printh(lit()) help(\"cls\") printh(lit() > 0 and 'drawn' or 'blank')\n");
  mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6", "-x", (home.path / "help_probe.lua").string(), "-home", home.str()},
                          mirl6_test::dummy_sdl_env(home.path), out, false, std::chrono::seconds(20));
  EXPECT_NE(mirl6_test::read_file(out).find("0\ndrawn\n"), std::string::npos) << mirl6_test::read_file(out);
}

TEST(Help, TableShape) {
  ASSERT_EQ(help_page_count, 130);
  std::set<std::string> keys;
  for (int32_t p = 0; p < help_page_count; p++) {
    const help_page& page = help_pages[p];
    SCOPED_TRACE(page.keys[0]);
    for (int32_t k = 0; k < page.key_count; k++) keys.insert(page.keys[k]);
    ASSERT_GT(page.line_count, 1);
    // Every line fits the console; every page ends with an empty line.
    for (int32_t i = 0; i < page.line_count; i++) EXPECT_LE(std::strlen(page.lines[i].text), 32u) << i;
    EXPECT_STREQ(page.lines[page.line_count - 1].text, "");
    // Titles: the glyph and a blank; in colour 14, or 6 on index pages.
    const help_line* title = &page.lines[0];
    if (std::strcmp(page.keys[0], "_init") == 0) {
      EXPECT_EQ(std::string(title->text), std::string(31, '-'));
      title++;
    }
    ASSERT_EQ(std::string(title->text).substr(0, 2), G + " ");
    EXPECT_TRUE(title->colour == 14 || title->colour == 6);
    // A function's page is titled by a function of the API (a shell word's by "> word").
    const std::string heading = title->text + 2;
    const size_t paren = heading.find('(');
    // (the callbacks _init, _update and _draw are the cart's own)
    if (title->colour == 14 && heading[0] != '_' && paren != std::string::npos && heading.find(' ') > paren) {
      EXPECT_TRUE(kApiNames.count(heading.substr(0, paren))) << heading;
    }
  }
  EXPECT_EQ(keys.size(), 217u);
}

TEST(Help, EachKeyReachesItsPagesInOrder) {
  for (int32_t p = 0; p < help_page_count; p++)
    for (int32_t k = 0; k < help_pages[p].key_count; k++) {
      const char* key = help_pages[p].keys[k];
      SCOPED_TRACE(key);
      const auto got = lines_of(key);
      if (std::strcmp(key, "<<>") == 0) {  // answered by the angle-bracket hint
        EXPECT_EQ(got, lines_of("<gfx>"));
        continue;
      }
      std::vector<printed> want;
      for (int32_t q = 0; q < help_page_count; q++)
        for (int32_t j = 0; j < help_pages[q].key_count; j++)
          if (std::strcmp(help_pages[q].keys[j], key) == 0)
            for (int32_t i = 0; i < help_pages[q].line_count; i++)
              want.push_back({help_pages[q].lines[i].colour, help_pages[q].lines[i].text});
      EXPECT_EQ(got, want);
    }
  // The two keys of two pages: the index page first.
  EXPECT_EQ(lines_of("sfx")[0].text, G + " audio functions");
  EXPECT_EQ(lines_of("~=")[0].text, G + " logical expressions");
}

TEST(Help, GivenPagesWordForWord) {
  const std::vector<printed> sqrt_page = {{14, G + " sqrt(x)"}, {-1, ""}, {-1, "return the square root of x"}, {-1, ""}};
  EXPECT_EQ(lines_of("sqrt"), sqrt_page);
  const std::vector<printed> cls_page = {{14, G + " cls([col])"},
                                         {-1, ""},
                                         {-1, "clear the screen and reset the"},
                                         {-1, "clipping rectangle. col defaults"},
                                         {-1, "to black."},
                                         {-1, ""}};
  EXPECT_EQ(lines_of("cls"), cls_page);
  const std::vector<printed> gfx_page = {{6, G + " gfx api functions"},
                                         {-1, ""},
                                         {12, "camera clip cls color pal palt"},
                                         {12, "fillp flip line rect rectfill"},
                                         {12, "rrect rrectfill oval ovalfill"},
                                         {12, "circ circfill pget pset"},
                                         {12, "print printh cursor"},
                                         {12, "map mget mset fget fset tline"},
                                         {12, "spr sspr sget sset"},
                                         {-1, ""}};
  EXPECT_EQ(lines_of("gfx"), gfx_page);
  const std::vector<printed> help_page_lines = {{6, G + " help command"},
                                                {-1, ""},
                                                {-1, "type help [topic] for help"},
                                                {-1, ""},
                                                {-1, "topics are shown in blue."},
                                                {-1, ""},
                                                {-1, "press ctrl-u in the code editor"},
                                                {-1, "for help on whatever is under"},
                                                {-1, "the cursor."},
                                                {-1, ""},
                                                {6, G + " main topics"},
                                                {-1, ""},
                                                {12, "gfx data audio system math lua"},
                                                {-1, ""}};
  for (const char* key : {"help", "man", "topic", "topics"}) EXPECT_EQ(lines_of(key), help_page_lines) << key;
  EXPECT_EQ(lines_of("about")[0].text, G + " mirl-6 0.2.7");
}

TEST(Help, TopicsThatFindNoPage) {
  const std::vector<printed> not_found = {{13, "topic not found:"}, {6, "Sqrt"}};
  EXPECT_EQ(lines_of("Sqrt"), not_found);
  const std::vector<printed> hint = {{13, "type the topic without <>. e.g.:"}, {6, "help gfx"}};
  EXPECT_EQ(lines_of("<gfx>"), hint);
  EXPECT_EQ(lines_of("<>"), hint);
  EXPECT_EQ(lines_of("%s%n")[1].text, "%s%n");  // a topic is text, never a format
  EXPECT_EQ(lines_of("")[0].text, "topic not found:");
  const std::string long_topic(40, 'a');
  EXPECT_EQ(lines_of(long_topic.c_str())[1].text, long_topic);
  EXPECT_TRUE(lines_of(nullptr).empty());
}

TEST_F(Devtools, HelpDrawingsMatchTheirGoldenFrames) {
  vell_bitmap* target = pstate.draw_target;
  ASSERT_NE(target, nullptr);
  // The labels are printed in the system font of the data.pod the build makes.
  vell_pod* data = vell_load_pod(MIRL6_BINARY_DIR "/data.pod");
  ASSERT_NE(data, nullptr);
  auto* font_file = static_cast<vell_file*>(vpod_get_item(data, 2, VPOD_FILE));
  ASSERT_NE(font_file, nullptr);
  vell_pod* font = vell_load_pod_file("", font_file);
  ASSERT_NE(font, nullptr);
  build_bitwise_font(font);
  for (const char* name : {"pal", "fillp", "glyphs", "cos", "atan2"}) {
    SCOPED_TRACE(name);
    do_cls(1);
    pstate.draw_state.cursor_y = 100;
    draw_help_drawing(name);
    std::string frame;
    for (int y = 0; y < 128; y++) {
      for (int x = 0; x < 128; x++) frame += "0123456789abcdef"[target->rows[y][x] & 15];
      frame += '\n';
    }
    const fs::path golden = fs::path(MIRL6_SOURCE_DIR) / "tests/fixtures/help" / (std::string(name) + ".txt");
    if (std::getenv("MIRL6_UPDATE_GOLDEN")) {
      fs::create_directories(golden.parent_path());
      mirl6_test::write_file(golden, frame);
    }
    EXPECT_EQ(frame, mirl6_test::read_file(golden));
  }
  // The palette chart: swatch n filled with colour n, 12 by 10 pixels from (2 + 12 col, y - 40 + 10 row).
  do_cls(1);
  pstate.draw_state.cursor_y = 100;
  draw_help_drawing("pal");
  for (int n = 0; n < 16; n++) EXPECT_EQ(target->rows[60 + 10 * (n / 4) + 9][2 + 12 * (n % 4) + 11], n) << n;
  EXPECT_EQ(do_cls(0), 1);
  EXPECT_EQ(target->rows[69][25], 1);  // not cleared
  vell_destroy_pod(font);
  vell_destroy_pod(data);
}
