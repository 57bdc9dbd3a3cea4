// Checks the console's assets as the program will use them, and the asset reader's errors.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tools/assets.h"

using namespace mirl6_assets;
namespace fs = std::filesystem;

namespace {

// The checked-in asset folder of the source tree; tests that damage assets work on a copy instead.
const fs::path assets_dir = fs::path(MIRL6_SOURCE_DIR) / "assets";

// Loads the real assets once for all tests of the binary; if load_assets throws, the exception
// reaches the calling test and the next call tries again, as a function-local static does.
const asset_set& real_assets() {
  static const asset_set set = load_assets(assets_dir);
  return set;
}

using mirl6_test::read_file;

// A private copy of assets/ that a test may break.
struct temp_assets {
  // tmp is declared before dir so it is built first; dir then holds its path, and the recursive
  // copy puts the contents of assets/ directly inside it.
  mirl6_test::temp_dir tmp{"mirl6_assets"};
  const fs::path dir = tmp.path;
  temp_assets() { fs::copy(assets_dir, dir, fs::copy_options::recursive); }
};

// The message of the asset_error that loading dir throws, or an empty string when it loads; any
// other exception passes through.
std::string load_error(const fs::path& dir) {
  try {
    load_assets(dir);
  } catch (const asset_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// ---- the real assets ------------------------------------------------------------------------------

TEST(Assets, EveryResourceItemIsPresentWithItsSizeAndDepth) {
  const asset_set& set = real_assets();
  // Each row gives an item, its width, height and depth in bits; pixels must hold exactly width
  // times height values.
  struct want { int item, w, h, depth; };
  // The sizes the program's drawing code relies on.
  const want fixed[] = {{2, 40, 10, 8},    {6, 128, 128, 32}, {145, 160, 205, 32}, {188, 7, 7, 8},
                        {226, 15, 15, 8},  {227, 17, 15, 8},  {245, 7, 7, 8},      {247, 7, 7, 8},
                        {248, 7, 7, 8},    {267, 7, 5, 8},    {89, 7, 7, 8},       {93, 7, 10, 8},
                        {94, 9, 10, 8},    {246, 96, 90, 8},  {249, 144, 136, 32}};
  for (const auto& w : fixed) {
    const asset_picture* p = set.picture(w.item);
    ASSERT_NE(p, nullptr) << "item " << w.item;
    EXPECT_EQ(p->width, w.w) << "item " << w.item;
    EXPECT_EQ(p->height, w.h) << "item " << w.item;
    EXPECT_EQ(p->depth, w.depth) << "item " << w.item;
    EXPECT_EQ(p->pixels.size(), (size_t)w.w * w.h);
  }
  // Items 168 to 175 only have to exist; their sizes are not checked here.
  for (int item = 168; item <= 175; item++) ASSERT_NE(set.picture(item), nullptr) << item;
  // Items 212 to 223 (12 frames) and 229 to 244 (16 frames) are the animations whose frames the
  // next test compares; each frame is 12 by 12.
  for (int item = 212; item <= 223; item++) {
    const asset_picture* p = set.picture(item);
    ASSERT_NE(p, nullptr) << item;
    EXPECT_EQ(p->width, 12);
    EXPECT_EQ(p->height, 12);
  }
  for (int item = 229; item <= 244; item++) {
    const asset_picture* p = set.picture(item);
    ASSERT_NE(p, nullptr) << item;
    EXPECT_EQ(p->width, 12);
    EXPECT_EQ(p->height, 12);
  }
  EXPECT_EQ(set.title, "mirl-6");
  // The key configuration picture sits at (6, 8) left of the text at x 60 and above the panel at y 41.
  EXPECT_LE(6 + set.picture(169)->width, 60);
  EXPECT_LE(8 + set.picture(169)->height, 41);
}

TEST(Assets, PicturesAreNotBlankAndFramesDiffer) {
  const asset_set& set = real_assets();
  // A pixel counts as drawn when any of its bits is set, alpha included.
  for (const auto& p : set.pictures) {
    bool any = false;
    for (uint32_t v : p.pixels) any |= v != 0;
    EXPECT_TRUE(any) << "item " << p.item << " is blank";
  }
  // Within each animation every frame must differ from the one before it, e.g. 213 from 212;
  // frames two apart may still be equal.
  for (int base : {212, 229}) {
    int n = base == 212 ? 12 : 16;
    for (int i = 1; i < n; i++)
      EXPECT_NE(set.picture(base + i)->pixels, set.picture(base + i - 1)->pixels) << "frame " << base + i;
  }
  // The cart template is opaque (its alpha bits carry the cart) and the TV frame shows the screen.
  for (uint32_t v : set.picture(145)->pixels) ASSERT_EQ(v >> 24, 0xffu);
  // The top byte of a 32-bit pixel is its alpha.
  const asset_picture* tv = set.picture(249);
  // The point at x 72, y 68 inside the frame must be fully transparent, while x 1, y 64 on its
  // left edge must be fully opaque.
  EXPECT_EQ(tv->pixels[(size_t)(4 + 64) * tv->width + 8 + 64] >> 24, 0u);
  EXPECT_EQ(tv->pixels[(size_t)64 * tv->width + 1] >> 24, 0xffu);
}

TEST(Assets, FontHas256GlyphsOfTheFormatsSizes) {
  const auto& g = real_assets().glyphs;
  // The font is indexed by code, so g[c] must describe glyph c.
  ASSERT_EQ(g.size(), 256u);
  for (int c = 1; c < 256; c++) {
    EXPECT_EQ(g[c].code, c);
    // Codes below 128 are 3 by 5 and the rest 7 by 5: 'a' (97) is 3 wide, code 200 is 7 wide.
    EXPECT_EQ(g[c].width, c < 128 ? 3 : 7) << c;
    EXPECT_EQ(g[c].height, 5) << c;
    EXPECT_EQ(g[c].pixels.size(), (size_t)g[c].width * g[c].height);
  }
  // Glyph 0 is the header: row r is byte r, bit x = column x.
  ASSERT_EQ(g[0].width, 8);
  ASSERT_EQ(g[0].height, 8);
  const uint8_t header[8] = {4, 8, 6, 0, 0, 0, 16, 0};
  // Each header row is packed back into a byte with column x as bit x, e.g. the first row's
  // expected 4 means only column 2 is lit.
  for (int r = 0; r < 8; r++) {
    int byte = 0;
    for (int x = 0; x < 8; x++)
      if (g[0].pixels[r * 8 + x]) byte |= 1 << x;
    EXPECT_EQ(byte, header[r]) << "header row " << r;
  }
}

TEST(Assets, EveryPrintableGlyphIsDrawnAndBlankOnesAreTheBlankCodes) {
  const auto& g = real_assets().glyphs;
  for (int c = 1; c < 256; c++) {
    bool lit = false;
    for (uint8_t v : g[c].pixels) lit |= v != 0;
    // Tab, line feed, carriage return and space are the only codes whose glyphs may be, and must
    // be, empty.
    bool blank_code = c == 9 || c == 10 || c == 13 || c == 32;
    EXPECT_EQ(lit, !blank_code) << "glyph " << c;
  }
}

TEST(Assets, KanaAreDrawnAndAllDifferent) {
  const auto& g = real_assets().glyphs;
  std::set<std::vector<uint8_t>> seen;
  // Codes 154 to 253 are the 50 hiragana followed by the 50 katakana; insert reports false for a
  // picture already seen.
  for (int c = 154; c <= 253; c++) {
    EXPECT_TRUE(seen.insert(g[c].pixels).second) << "kana glyph " << c << " repeats an earlier one";
  }
  // Letters and digits are told apart too.
  std::set<std::vector<uint8_t>> alnum;
  // One set serves digits and both cases of letters, so a lower-case letter drawn like its capital
  // or like a digit also fails.
  for (int c : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}) EXPECT_TRUE(alnum.insert(g[c].pixels).second) << c;
  for (int c = 'a'; c <= 'z'; c++) EXPECT_TRUE(alnum.insert(g[c].pixels).second) << (char)c;
  for (int c = 'A'; c <= 'Z'; c++) EXPECT_TRUE(alnum.insert(g[c].pixels).second) << (char)c;
}

TEST(Assets, GlyphsFollowTheCharacterSetsUnicodeTables) {
  const auto& g = real_assets().glyphs;
  // Hiragana code points in the font's order; glyph 154 + k takes hiragana[k] and glyph 204 + k
  // the katakana 0x60 above it.
  const int hiragana[50] = {0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053,
                            0x3055, 0x3057, 0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068,
                            0x306A, 0x306B, 0x306C, 0x306D, 0x306E, 0x306F, 0x3072, 0x3075, 0x3078, 0x307B,
                            0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086, 0x3088, 0x3089, 0x308A,
                            0x308B, 0x308C, 0x308D, 0x308F, 0x3092, 0x3093, 0x3063, 0x3083, 0x3085, 0x3087};
  char buf[32];
  for (int k = 0; k < 50; k++) {
    // "%04X" gives at least four upper-case hex digits, so 0x3042 becomes "U+3042" and its
    // katakana "U+30A2".
    std::snprintf(buf, sizeof buf, "U+%04X", hiragana[k]);
    EXPECT_EQ(g[154 + k].unicode, buf) << "hiragana " << k;
    std::snprintf(buf, sizeof buf, "U+%04X", hiragana[k] + 0x60);
    EXPECT_EQ(g[204 + k].unicode, buf) << "katakana " << k;
  }
  // Codes 128 to 153; an entry may list several code points separated by commas, here an emoji
  // followed by U+FE0F, the emoji presentation selector.
  const char* pictures[26] = {"U+2588", "U+2592", "U+1F431", "U+2B07,U+FE0F", "U+2591", "U+273D", "U+25CF",
                              "U+2665", "U+2609", "U+C6C3", "U+2302", "U+2B05,U+FE0F", "U+1F610", "U+266A",
                              "U+1F17E,U+FE0F", "U+25C6", "U+2026", "U+27A1,U+FE0F", "U+2605", "U+29D7",
                              "U+2B06,U+FE0F", "U+02C7", "U+2227", "U+274E", "U+25A4", "U+25A5"};
  for (int k = 0; k < 26; k++) EXPECT_EQ(g[128 + k].unicode, pictures[k]) << 128 + k;
  // Codes 16 to 31.
  const char* small[16] = {"U+25AE", "U+25A0", "U+25A1", "U+2059", "U+2058", "U+2016", "U+25C0", "U+25B6",
                           "U+300C", "U+300D", "U+00A5", "U+2022", "U+3001", "U+3002", "U+309B", "U+309C"};
  for (int k = 0; k < 16; k++) EXPECT_EQ(g[16 + k].unicode, small[k]) << 16 + k;
  EXPECT_EQ(g[127].unicode, "U+25CB");
  EXPECT_EQ(g[254].unicode, "U+25DC");
  EXPECT_EQ(g[255].unicode, "U+25DD");
  EXPECT_EQ(g['a'].unicode, "U+0061");
  // Every glyph except the header needs a name.
  for (int c = 1; c < 256; c++) EXPECT_FALSE(g[c].name.empty()) << c;
}

TEST(Assets, PaletteBrightnessFollowsTheMenuTintRanks) {
  const auto& pal = real_assets().palette;
  // The adaptive menu tint ranks the console colours by brightness in this order.
  const int col_to_b[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};
  // palette holds red, green and blue bytes one entry after another; the weights are the Rec. 601
  // luma weights scaled by 1000.
  auto luma = [&](int i) { return 299 * pal[i * 3] + 587 * pal[i * 3 + 1] + 114 * pal[i * 3 + 2]; };
  // Only pairs of different rank are compared, and each pair must be strictly ordered by luma, so
  // two colours of equal luma fail.
  for (int a = 0; a < 16; a++)
    for (int b = 0; b < 16; b++)
      if (col_to_b[a] < col_to_b[b]) {
        EXPECT_LT(luma(a), luma(b)) << "colour " << a << " vs " << b;
      }
  // Entry 16 is the opaque colour 0 of screenshots.
  for (int k = 0; k < 3; k++) EXPECT_EQ(pal[16 * 3 + k], pal[k]);
}

TEST(Assets, ConsoleColoursSurviveTheCartsLowBits) {
  // A label stored in a PNG cart loses the two low bits of each channel; the nearest of the 32 console
  // colours must still be the colour itself.
  const auto& pal = real_assets().palette;
  // The 32 console colours are entries 0 to 15 and 128 to 143, added in pairs.
  std::vector<int> idx;
  for (int i = 0; i < 16; i++) idx.push_back(i), idx.push_back(128 + i);
  for (int i : idx) {
    // Masking with 0xfc clears the two low bits as the cart does, e.g. 0xff becomes 0xfc and 0x29
    // becomes 0x28.
    int r = pal[i * 3] & 0xfc, g = pal[i * 3 + 1] & 0xfc, b = pal[i * 3 + 2] & 0xfc;
    int best = -1, best_d = 1 << 30;
    for (int j : idx) {
      int dr = r - pal[j * 3], dg = g - pal[j * 3 + 1], db = b - pal[j * 3 + 2];
      int d = dr * dr + dg * dg + db * db;
      // Nearest means least squared RGB distance; with a strict comparison a tie goes to the
      // colour met first in idx, so a tie with an earlier colour fails the test.
      if (d < best_d) best_d = d, best = j;
    }
    EXPECT_EQ(best, i);
  }
}

TEST(Assets, SystemCartCarriesTheBootChime) {
  const std::string& cart = real_assets().system_cart;
  // rfind from position 0 can only match at the start, so this checks the prefix.
  EXPECT_EQ(cart.rfind("mirl-6 cartridge", 0), 0u);
  auto at = cart.find("__sfx__\n");
  ASSERT_NE(at, std::string::npos);
  // The first sound after the __sfx__ line: 8 characters of header, then 32 notes of 5 hex
  // characters each, 8 + 32 * 5 = 168.
  std::string sfx0 = cart.substr(at + 8, 168);
  // Characters 2 and 3 of the header hold the speed in hex.
  int speed = std::stoi(sfx0.substr(2, 2), nullptr, 16);
  EXPECT_GE(speed, 1);
  int audible = 0;
  for (int n = 0; n < 32; n++) {
    std::string note = sfx0.substr(8 + n * 5, 5);
    EXPECT_LE(std::stoi(note.substr(0, 2), nullptr, 16), 63);
    // The first two characters of a note are its pitch; a note counts as audible when its fourth
    // character is not '0'.
    if (note[3] != '0') audible++;
  }
  // A short chime: a handful of notes, well under the boot's two seconds.
  EXPECT_GE(audible, 4);
  // Example: 8 audible notes at speed 16 give 8 * 16 * 183 = 23424, within the bound of 44100.
  EXPECT_LE(audible * speed * 183, 2 * 22050);
}

TEST(Assets, GeneratedPicturesAreUpToDate) {
  mirl6_test::temp_dir tmp("mirl6_gen");
  const fs::path out = tmp.path / "pictures";
  // An empty env gives the generator only what add_test_environment adds; it writes the pictures
  // it draws into out.
  ASSERT_EQ(mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6_asset_gen", assets_dir.string(), out.string()}, {}), 0);
  int files = 0;
  for (auto& e : fs::directory_iterator(out)) {
    files++;
    fs::path checked_in = assets_dir / "pictures" / e.path().filename();
    EXPECT_EQ(read_file(e.path()), read_file(checked_in))
        << checked_in << " differs from what tools/asset_gen.cpp draws: run mirl6_asset_gen assets";
  }
  // Each written file is compared with the one of the same name in assets/pictures; the count of
  // five also catches a file the generator no longer writes.
  EXPECT_EQ(files, 5);
}

TEST(Assets, PreviewSheetIsProduced) {
  // The build draws it; it must decode and be big enough to hold the sheet.
  unsigned char* rgba = nullptr;
  unsigned w = 0, h = 0;
  fs::path built = fs::path(MIRL6_BINARY_DIR) / "assets-preview.png";
  ASSERT_TRUE(fs::exists(built));
  // lodepng_decode32_file returns 0 on success and allocates rgba, which is released with free.
  ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, built.string().c_str()), 0u);
  std::free(rgba);
  EXPECT_GE(w, 1000u);
  EXPECT_GE(h, 1000u);
  // And the library writes the same sheet on demand.
  mirl6_test::temp_dir tmp("mirl6_preview");
  const fs::path sheet = tmp.path / "preview.png";
  // render_preview draws the same sheet in process; once saved, the decoded size must match the
  // image's.
  rgba_image img = render_preview(real_assets());
  save_png(img, sheet);
  ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, sheet.string().c_str()), 0u);
  EXPECT_EQ((int)w, img.width);
  EXPECT_EQ((int)h, img.height);
  std::free(rgba);
  // A sheet that cannot be written whole is an error, not a cut file passed off as written.
  if (fs::exists("/dev/full")) {
    // Writes to /dev/full fail for lack of space, so save_png must throw asset_error rather than
    // return.
    EXPECT_THROW(save_png(img, "/dev/full"), asset_error);
  }
}

TEST(Assets, PreviewOfBadAssetsLeavesNoSheet) {
  temp_assets t;
  // Without menu.txt the assets cannot load.
  fs::remove(t.dir / "pictures" / "menu.txt");
  const fs::path sheet = t.dir / "preview.png";
  std::ofstream(sheet) << "an old sheet";
  const fs::path log = t.dir / "log";
  // with_stderr sends the tool's standard error into log as well, so its message can be searched;
  // it must exit with status 1.
  EXPECT_EQ(mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6_assets_preview", t.dir.string(), sheet.string()}, {},
                                    log, true),
            1);
  EXPECT_NE(read_file(log).find("is missing"), std::string::npos) << read_file(log);
  // The stale sheet written above must be gone, not left beside the error.
  EXPECT_FALSE(fs::exists(sheet));
}

// ---- errors ----------------------------------------------------------------------------------------

TEST(AssetErrors, ParsersNameFileLineAndProblem) {
  const std::string glyph_a = "glyph 97 U+0061 LATIN SMALL LETTER A\n.#.\n#.#\n###\n#.#\n#.#\n";
  // Each case names a parser by kind, feeds it text as if read from t.txt, and expects a substring
  // of the message.
  struct error_case {
    const char* what;
    int kind;  // 0 font, 1 palette, 2 pictures, 3 title, 4 system cart
    std::string text;
    std::string expect;
  };
  const error_case cases[] = {
      {"glyph too wide", 0, "glyph 97 U+0061 a\n.#..\n#.#\n###\n#.#\n#.#\n", "t.txt:2: glyph 97 row 0 is 4 wide, it needs 3"},
      {"glyph too short", 0, "glyph 200 U+30E0 mu\n#######\n", "t.txt:1: glyph 200 has 1 rows, it needs 5"},
      {"bad pixel", 0, "glyph 97 U+0061 a\n.x.\n#.#\n###\n#.#\n#.#\n", "t.txt:2: glyph 97 row \".x.\" may hold only"},
      {"code out of range", 0, "glyph 256 U+0061 a\n", "t.txt:1: glyph code 256 is outside 0-255"},
      {"duplicate glyph", 0, glyph_a + "\n" + glyph_a, "t.txt:8: glyph 97 is defined twice (first at line 1)"},
      {"bad unicode", 0, "glyph 97 u+61 a\n", "t.txt:1: unicode field \"u+61\""},
      {"missing glyphs", 0, glyph_a, "t.txt:0: glyph 0 is missing"},
      {"art outside a glyph", 0, ".#.\n", "t.txt:1: art outside a glyph block"},
      {"palette order", 1, "0 000000 black\n2 ffffff white\n", "t.txt:2: palette index 2 out of order, expected 1"},
      {"palette hex", 1, "0 00000g black\n", "t.txt:1: colour must be 6 hexadecimal digits"},
      {"palette name", 1, "0 000000\n", "t.txt:1: a palette line is"},
      {"palette short", 1, "0 000000 black\n", "t.txt:0: the palette has 1 entries, it needs 256"},
      {"row too long", 2, "picture 5 x\nsize 2 1\ndepth 8\nkey . 0\nart\n...\nend\n", "t.txt:6: picture 5 row 0 is 3 wide, it needs 2"},
      {"too few rows", 2, "picture 5 x\nsize 2 2\ndepth 8\nkey . 0\nart\n..\n", "t.txt:6: picture 5 ends after 1 of its 2 rows"},
      {"too many rows", 2, "picture 5 x\nsize 2 1\ndepth 8\nkey . 0\nart\n..\n..\nend\n", "t.txt:7: picture 5 has more than 1 rows"},
      {"unknown key", 2, "picture 5 x\nsize 2 1\ndepth 8\nkey . 0\nart\n.z\nend\n", "t.txt:6: picture 5 uses 'z' at column 1"},
      {"bad depth", 2, "picture 5 x\nsize 2 1\ndepth 16\n", "t.txt:3: depth must be 8 or 32"},
      {"no size", 2, "picture 5 x\ndepth 8\nart\n", "t.txt:1: picture 5 has no size line"},
      {"32-bit key", 2, "picture 5 x\nsize 1 1\ndepth 32\nkey a ff00\nart\na\nend\n", "32-bit colour (aarrggbb) must be 8 hexadecimal digits"},
      {"index key", 2, "picture 5 x\nsize 1 1\ndepth 8\nkey a 300\nart\na\nend\n", "colour index 300 is outside 0-255"},
      {"stray line", 2, "hello\n", "t.txt:1: expected \"picture <item> <name>\""},
      {"no art", 2, "picture 5 x\nsize 1 1\ndepth 8\n", "t.txt:1: picture 5 has no \"art\" block"},
      {"title slash", 3, "a/b\n", "t.txt:1: the title may hold only"},
      {"no title", 3, "# nothing\n", "t.txt:0: the title file holds no title"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // 768 bytes give room for 256 colours of three bytes each, the count the palette parser
      // demands.
      std::array<uint8_t, 768> rgb;
      std::vector<std::string> names;
      switch (c.kind) {
        case 0: parse_font(c.text, "t.txt"); break;
        case 1: parse_palette(c.text, "t.txt", rgb, names); break;
        case 2: parse_pictures(c.text, "t.txt"); break;
        case 3: parse_title(c.text, "t.txt"); break;
      }
    } catch (const asset_error& e) {
      got = e.what();
    }
    // got stays empty when the parser throws nothing, and an empty string never contains a
    // non-empty expect, so such a case fails and prints an empty message.
    EXPECT_NE(got.find(c.expect), std::string::npos) << c.what << ": got \"" << got << "\"";
  }
}

TEST(AssetErrors, LoadingAFolderReportsMissingAndWrongAssets) {
  // Each block below works on its own fresh copy, so one damage never reaches the next.
  EXPECT_NE(load_error("/nonexistent-mirl6").find("the asset folder is missing"), std::string::npos);
  {
    temp_assets t;
    fs::remove(t.dir / "font.txt");
    EXPECT_NE(load_error(t.dir).find("font.txt:0: missing or unreadable file"), std::string::npos);
  }
  {
    temp_assets t;  // an item missing from the resource pod
    std::string menu = read_file(t.dir / "pictures" / "menu.txt");
    // Cuts menu.txt from picture 188 up to picture 245, which needs 188 to come before 245 in the
    // file.
    auto a = menu.find("picture 188"), b = menu.find("picture 245");
    std::ofstream(t.dir / "pictures" / "menu.txt") << menu.substr(0, a) + menu.substr(b);
    EXPECT_NE(load_error(t.dir).find("item 188 (favourite heart) is missing"), std::string::npos) << load_error(t.dir);
  }
  {
    temp_assets t;  // a picture of the wrong size
    std::ofstream(t.dir / "pictures" / "menu.txt", std::ios::app) << "";
    std::string menu = read_file(t.dir / "pictures" / "menu.txt");
    auto a = menu.find("picture 267");
    // Keeps menu.txt up to picture 267 and puts a 2x1 picture 267 in place of it and of all that
    // follows it.
    std::ofstream(t.dir / "pictures" / "menu.txt")
        << menu.substr(0, a) + "picture 267 sound off\nsize 2 1\ndepth 8\nart\n77\nend\n";
    std::string e = load_error(t.dir);
    EXPECT_NE(e.find("menu.txt:"), std::string::npos) << e;
    EXPECT_NE(e.find("item 267 (sound-off icon) is 2x1 at depth 8, it must be 7x5 at depth 8"), std::string::npos) << e;
  }
  {
    temp_assets t;  // the same item twice
    // The duplicate sits in a new file, so duplicates are found across the files of pictures/.
    std::ofstream(t.dir / "pictures" / "extra.txt") << "picture 188 again\nsize 1 1\ndepth 8\nkey 7 7\nart\n7\nend\n";
    EXPECT_NE(load_error(t.dir).find("item 188 is defined twice"), std::string::npos) << load_error(t.dir);
  }
  {
    temp_assets t;  // a colour outside the console's 32
    // Index 40 lies in neither 0 to 15 nor 128 to 143.
    std::ofstream(t.dir / "pictures" / "extra.txt") << "picture 300 odd\nsize 1 1\ndepth 8\nkey x 40\nart\nx\nend\n";
    EXPECT_NE(load_error(t.dir).find("picture 300 uses colour 40"), std::string::npos) << load_error(t.dir);
  }
}
