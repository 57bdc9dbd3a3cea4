// Compressed code: golden streams, round trips and the decoders' bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/carts/compress.h"

namespace {

std::vector<uint8_t> compress(const std::string& text) {
  std::vector<uint8_t> out(text.size() + 1);
  const int32_t n = compress_mini(text.data(), out.data(), int32_t(text.size()));
  out.resize(size_t(n));
  return out;
}

std::string decompress(const std::vector<uint8_t>& in, int32_t capacity = 65537) {
  std::string out(size_t(capacity) + 1, '\0');
  decompress_mini(in.data(), int32_t(in.size()), out.data(), capacity);
  return out.c_str();
}

// Text in the style of cart code, from our own phrases.
std::string lua_like(size_t n, uint32_t seed) {
  static const char* words[] = {"function ", "end\n", "local ", "if ", " then\n", "for i=1,", " do\n", "x+=1\n",
                                "spr(", "circfill(", "return ", "player.x", "y", "0", "1", "2", "(", ")", ",",
                                " ", "  ", "\n", "--", "enemies", "add(", "del(", "sfx(3)\n", "btn(", "t()"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % (sizeof words / sizeof *words)];
  s.resize(n);
  return s;
}

TEST(Compress, RunOfOneCharacterIsALiteralAndOneReference) {
  const std::string text(1000, 'a');
  const auto z = compress(text);
  // Header, then: literal 'a' (flag, unary 110, index 49 in six bits), a distance-1 reference with
  // 142 parts of 7 and a 2; 512 bits in all.
  ASSERT_EQ(z.size(), 64u);
  const std::vector<uint8_t> head = {0, 't', 'z', 'k', 0x03, 0xe8, 0, 64, 0x17, 0x1b, 0xfc};
  EXPECT_EQ(std::vector<uint8_t>(z.begin(), z.begin() + 11), head);
  EXPECT_EQ(decompress(z), text);
}

TEST(Compress, ShortDistinctTextStaysItself) {
  const std::string text = "abcdefghijk";
  const auto z = compress(text);
  EXPECT_EQ(std::string(z.begin(), z.end()), text);
  EXPECT_EQ(decompress(z), text);
  EXPECT_EQ(compress("").size(), 0u);
  std::vector<uint8_t> zeros(CART_CODE_REGION, 0);
  EXPECT_EQ(decompress(zeros), "");
}

TEST(Compress, RarelyUsedBytesBecomeOneRawBlock) {
  std::string text(2000, 'a');
  for (int k = 0; k < 120; k++) text += char(0x80 + (k * 37) % 120);  // each once
  text += std::string(500, 'b');
  const auto z = compress(text);
  EXPECT_EQ(z[1], 't');
  // The 120 stored bytes cost one byte each plus the block's opening and closing: coded as
  // literals they would take near 1.75 bytes each.
  const auto plain = compress(std::string(2000, 'a') + std::string(500, 'b'));
  EXPECT_GE(z.size(), plain.size() + 120);
  EXPECT_LE(z.size(), plain.size() + 140);
  EXPECT_EQ(decompress(z), text);
}

TEST(Compress, RoundTrips) {
  std::mt19937 rng(7);
  std::vector<std::string> texts = {lua_like(65535, 1), lua_like(3000, 2), std::string(65535, ' ')};
  std::string random;
  for (int i = 0; i < 20000; i++) random += char(1 + rng() % 255);
  texts.push_back(random);
  std::string runs;
  while (runs.size() < 30000) runs += std::string(1 + rng() % 300, char('a' + rng() % 5));
  texts.push_back(runs);
  // Many different triples in one hash bucket.
  std::string colliding;
  for (int a = 1; a < 256 && colliding.size() < 40000; a++)
    for (int b = 1; b < 256 && colliding.size() < 40000; b++)
      for (int c = 1; c < 256; c++)
        if (((a * 7 + b * 1503 + c * 51717) & 0xfff) == 0x123) {
          colliding += {char(a), char(b), char(c)};
          break;
        }
  texts.push_back(colliding + colliding);
  for (const auto& t : texts) {
    const auto z = compress(t);
    EXPECT_LE(z.size(), t.size());
    EXPECT_EQ(decompress(z), t) << t.size();
  }
}

// Text that repeats its first distance characters: the copies overlap their own output. Lengths
// sit around the sizes a copy moves at once and run to the last byte of the 64 KiB output; each is
// decoded whole and cut short by the capacity, and must come out as if copied a byte at a time.
TEST(Compress, CopiesOverlappingTheirOwnOutput) {
  for (int distance : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 1000}) {
    // Distinct characters, or script text for the long period.
    std::string period = distance < 90 ? std::string() : lua_like(size_t(distance), 5);
    for (int k = 0; int(period.size()) < distance; k++) period += char(33 + k);
    for (int length : {3, 4, 7, 8, 9, 16, 17, 24, 136, 137, 143, 65535}) {
      std::string text = period;
      while (text.size() < size_t(distance + length)) text += text[text.size() - size_t(distance)];
      text.resize(std::min<size_t>(text.size(), 65535));
      const auto z = compress(text);
      const int32_t size = int32_t(text.size());
      for (int32_t cap : {distance + 1, distance + length / 2, size - 1, size, 65537}) {
        if (cap < 1) continue;
        std::vector<char> out(size_t(cap) + 8, 'z');
        decompress_mini(z.data(), int32_t(z.size()), out.data(), cap);
        const size_t shown = size_t(std::min(cap, size));
        ASSERT_EQ(std::string(out.data(), shown), text.substr(0, shown)) << distance << " " << length << " " << cap;
        ASSERT_EQ(std::string(out.end() - 8, out.end()), "zzzzzzzz") << distance << " " << length << " " << cap;
      }
    }
  }
}

TEST(Compress, LengthAt65536ReadsBackEmpty) {
  const std::string text = lua_like(65536, 3);
  const auto z = compress(text);
  EXPECT_EQ(z[4], 0);
  EXPECT_EQ(z[5], 0);
  EXPECT_EQ(decompress(z), "");
}

// The older format: escapes, table literals, back references; the loop line at the end goes.
std::vector<uint8_t> old_stream(const std::string& text) {
  std::vector<uint8_t> s = {':', 'c', ':', 0, uint8_t(text.size() >> 8), uint8_t(text.size()), 0, 0};
  for (char c : text) {
    s.push_back(0);
    s.push_back(uint8_t(c));
  }
  return s;
}

TEST(Compress, OlderFormat) {
  const std::string tail = "if(_update60)_update=function()_update60()_update60()end";
  std::string out(100, '\0');
  auto s = old_stream("x=1\n" + tail);
  EXPECT_EQ(decompress_mini(s.data(), int32_t(s.size()), out.data(), 99), 4);
  EXPECT_EQ(std::string(out.c_str()), "x=1\n");
  s = old_stream(tail + "\nx=1");
  EXPECT_EQ(decompress(s, 200), tail + "\nx=1");
  // Table literals and a reference: "ab" then copy 4 from distance 2.
  std::vector<uint8_t> ref = {':', 'c', ':', 0, 0, 6, 0, 0, 13, 14, 60, (2 << 4) | 2};
  EXPECT_EQ(decompress(ref), "ababab");
  // Too little room: all zero and 1.
  std::string small(3, 'q');
  EXPECT_EQ(decompress_mini(ref.data(), int32_t(ref.size()), small.data(), 3), 1);
  EXPECT_EQ(small, std::string(3, '\0'));
}

TEST(Compress, DecodersStayInBounds) {
  // A reference before the start, a literal index above 255, a long length past capacity, and a
  // stream cut short: each stops without touching memory outside.
  std::vector<std::vector<uint8_t>> streams = {
      {0, 't', 'z', 'k', 0x10, 0x00, 0, 12, 0x00, 0x00, 0x00, 0x00},
      {0, 't', 'z', 'k', 0x10, 0x00, 0, 10, 0xff, 0xff},
      {':', 'c', ':', 0, 0x10, 0, 0, 0, 255, 255},
      {0, 't', 'z', 'k', 0xff, 0xff, 0xff, 0xff, 0x17, 0x1b},
  };
  auto run = compress(std::string(1000, 'a'));
  streams.push_back(run);
  for (const auto& s : streams) {
    for (int32_t cap : {1, 2, 10, 999}) {
      std::vector<char> out(size_t(cap) + 8, 'z');
      decompress_mini(s.data(), int32_t(s.size()), out.data(), cap);
      for (size_t k = size_t(cap); k < out.size(); k++) ASSERT_EQ(out[k], 'z') << "wrote past capacity " << cap;
    }
    // The input is read only within the given length.
    std::vector<uint8_t> cut(s.begin(), s.begin() + std::min<size_t>(s.size(), 9));
    std::string out(2000, '\0');
    decompress_mini(cut.data(), int32_t(cut.size()), out.data(), 1999);
  }
}

}  // namespace
