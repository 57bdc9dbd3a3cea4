// Glyph conversion between console text and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "vell/core/mem.h"
#include "vell/text/glyphs.h"

namespace {

std::string to_utf8(const std::string& text, int keep_capitals = 1) {
  std::string out(7 * text.size() + 1, '\0');
  convert_glyphs_to_escaped_ex(text.c_str(), out.data(), keep_capitals);
  return out.c_str();
}

std::string to_glyphs(const std::string& text, int keep_capitals = 1) {
  std::string out(text.size() + 1, '\0');
  convert_escaped_to_glyphs_ex(text.c_str(), out.data(), keep_capitals);
  return out.c_str();
}

TEST(Glyphs, KnownForms) {
  struct row {
    std::string glyphs, utf8;
  } rows[] = {
      {"\x01\x02\x03", "\xC2\xB9\xC2\xB2\xC2\xB3"},
      {"\x7f", "\xE2\x97\x8B"},
      {"\x82", "\xF0\x9F\x90\xB1"},                     // U+1F431
      {"\x83", "\xE2\xAC\x87\xEF\xB8\x8F"},             // U+2B07 U+FE0F
      {"\x8e", "\xF0\x9F\x85\xBE\xEF\xB8\x8F"},         // seven bytes
      {"\x9a", "\xE3\x81\x82"},                         // first hiragana
      {"\xcc", "\xE3\x82\xA2"},                         // first katakana
      {"\x10", "\xE2\x96\xAE"},
      {"\x1a", "\xC2\xA5"},
      {"\xfe\xff", "\xE2\x97\x9C\xE2\x97\x9D"},
      {"a\tb\nc", "a\tb\nc"},
      {"", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(to_utf8(r.glyphs), r.utf8);
    EXPECT_EQ(to_glyphs(r.utf8), r.glyphs);
  }
}

TEST(Glyphs, CapitalsAndCarriageReturns) {
  EXPECT_EQ(to_utf8("A", 0), "\xF0\x9D\x98\xA2");  // U+1D622
  EXPECT_EQ(to_glyphs("\xF0\x9D\x98\xA2", 0), "A");
  EXPECT_EQ(to_glyphs("\xF0\x9D\x98\xA2", 1), "A");
  EXPECT_EQ(to_glyphs("A", 1), "A");
  EXPECT_EQ(to_glyphs("A", 0), "a");
  EXPECT_EQ(to_glyphs("a\r\nb"), "a\nb");
  // U+2B07 without its selector is no glyph: its three bytes pass through as codes.
  EXPECT_EQ(to_glyphs("\xE2\xAC\x87"), "\xE2\xAC\x87");
  // A lone lead byte at the end reads nothing past the text.
  EXPECT_EQ(to_glyphs("x\xE3"), "x\xE3");
  EXPECT_EQ(to_glyphs("\xE2\x97"), "\xE2\x97");
}

TEST(Glyphs, EveryCodeRoundTrips) {
  for (int keep = 0; keep < 2; keep++)
    for (int c = 1; c < 256; c++) {
      if (c == 13) continue;
      const std::string one(1, char(c));
      const std::string u = to_utf8(one, keep);
      EXPECT_LE(u.size(), 7u);
      std::string back = to_glyphs(u, keep);
      EXPECT_EQ(back, one) << "code " << c << " keep " << keep;
    }
  // All codes in one string: the forms never run into each other.
  std::string all;
  for (int c = 1; c < 256; c++)
    if (c != 13) all += char(c);
  EXPECT_EQ(to_glyphs(to_utf8(all)), all);
}

TEST(Glyphs, AllocatedBuffers) {
  char* e = convert_glyphs_to_escaped_ex("", nullptr, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 0);
  EXPECT_GE(vell_block_size(e), 1);
  vell_free(e);
  const std::string longest(100, char(142));
  e = convert_glyphs_to_escaped_ex(longest.c_str(), nullptr, 1);
  EXPECT_GE(vell_block_size(e), 701);
  EXPECT_EQ(std::string(e).size(), 700u);
  char* g = convert_escaped_to_glyphs_ex(e, nullptr, 1);
  EXPECT_EQ(std::string(g), longest);
  vell_free(e);
  vell_free(g);
}

}  // namespace
