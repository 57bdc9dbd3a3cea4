// SHA-1 against the standard test messages and the padding boundaries.
#include <string>

#include "test_support.h"
#include "vell/core/sha1.h"

namespace {

// The buffer holds the 40 hex digits plus a terminator, and vell_sha1 reports success with 1.
std::string sha1_of(const std::string& s) {
  char out[41];
  EXPECT_EQ(vell_sha1(s.data(), int32_t(s.size()), out), 1);
  return out;
}

TEST(Sha1, StandardMessages) {
  struct row {
    std::string message;
    const char* digest;
  };
  // Eighty copies of eight digits make a 640-byte message.
  std::string rfc4;
  for (int i = 0; i < 80; i++) rfc4 += "01234567";
  const row rows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {rfc4, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
  };
  for (const row& r : rows) EXPECT_EQ(sha1_of(r.message), r.digest) << r.message.size() << " bytes";
}

// 55 bytes is the longest message whose padding, one 0x80 byte plus the 8-byte length, fits in one
// 64-byte block, and 56 spills into a second; 63 to 65 straddle a block edge, and 119 and 120 do
// the same for two blocks.
TEST(Sha1, PaddingBoundaries) {
  struct row {
    size_t length;
    const char* digest;
  };
  const row rows[] = {
      {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},  {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
      {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},  {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},  {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
      {120, "82134b02fb3f702491be9bed581eeab59334acb2"}, {1000, "4231a8a50a10fa9758db8ec71fdef855b751048a"},
  };
  for (const row& r : rows) {
    std::string m(r.length, '\0');
    // The pattern includes zero bytes, so the length must be passed rather than found from a
    // terminator.
    for (size_t i = 0; i < r.length; i++) m[i] = char((i * 7 + 3) % 256);
    EXPECT_EQ(sha1_of(m), r.digest) << r.length;
  }
}

TEST(Sha1, IncrementalInputMatchesOneShot) {
  std::string m(300, 'q');
  SHA1Context c;
  SHA1Reset(&c);
  // Seven-byte pieces cross every 64-byte block edge, and the last piece is 300 - 294 = 6 bytes.
  for (size_t i = 0; i < m.size(); i += 7)
    EXPECT_EQ(SHA1Input(&c, reinterpret_cast<const uint8_t*>(m.data() + i), uint32_t(std::min<size_t>(7, m.size() - i))), 1);
  uint8_t digest[20];
  EXPECT_EQ(SHA1Result(&c, digest), 1);
  char hex[41];
  for (int i = 0; i < 20; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_EQ(std::string(hex), sha1_of(m));
  // Once the result has been taken, the context refuses further input and returns 0.
  EXPECT_EQ(SHA1Input(&c, digest, 1), 0) << "no input after the result";
}

}  // namespace
