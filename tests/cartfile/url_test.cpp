// Base64 in both alphabets and the web address form of a cart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/carts/url.h"
#include "tests/cartfile/cart_fixture.h"
#include "vell/gfx/bitmap.h"

namespace {

using cartfile::cart_ptr;

std::string encode(const std::vector<uint8_t>& bytes, int safe) {
  // The alphabet is a global switch, so each helper sets it for its call and sets it back to 0,
  // the standard alphabet.
  base64_url_alphabet = safe;
  // Base64 needs about 4/3 of the input plus padding, so twice the size plus 8 is ample room.
  std::string out(bytes.size() * 2 + 8, '\0');
  base64_encodestate st;
  base64_init_encodestate(&st);
  int32_t n = base64_encode_block(bytes.data(), int32_t(bytes.size()), out.data(), &st);
  n += base64_encode_blockend(out.data() + n, &st);
  base64_url_alphabet = 0;
  return out.substr(0, size_t(n));
}

std::vector<uint8_t> decode(const std::string& text, int safe, int32_t capacity = 1000) {
  base64_url_alphabet = safe;
  // The 4 bytes past capacity are filled with 0xee and checked afterwards: the decoder must not
  // write beyond the room it was given.
  std::vector<uint8_t> out(size_t(capacity) + 4, 0xee);
  base64_decodestate st;
  base64_init_decodestate(&st);
  const int32_t n = base64_decode_block(text.data(), int32_t(text.size()), out.data(), capacity, &st);
  base64_url_alphabet = 0;
  for (size_t k = size_t(capacity); k < out.size(); k++) EXPECT_EQ(out[k], 0xee);
  out.resize(size_t(n));
  return out;
}

TEST(Base64, Table) {
  struct row {
    std::vector<uint8_t> bytes;
    std::string standard, safe;
  } rows[] = {
      {{0x00, 0x10, 0x83}, "ABCD", "ABCD"},
      {{0xff}, "/w==", "-w=="},
      {{0xfb, 0xff}, "+/8=", "_-8="},
      {{}, "", ""},
      {{'m', 'i', 'r', 'l', '-', '6'}, "bWlybC02", "bWlybC02"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(encode(r.bytes, 0), r.standard);
    EXPECT_EQ(encode(r.bytes, 1), r.safe);
    EXPECT_EQ(decode(r.standard, 0), r.bytes);
    EXPECT_EQ(decode(r.safe, 1), r.bytes);
  }
  // Line breaks, padding and foreign characters are skipped.
  EXPECT_EQ(decode("AB\nC=D==", 0), (std::vector<uint8_t>{0x00, 0x10, 0x83}));
  EXPECT_EQ(base64_encode_value(64), '=');
  EXPECT_EQ(base64_encode_value(-5), '=');
  // With the standard alphabet set, "_" is not a digit.
  EXPECT_EQ(base64_decode_value('_'), -1);
  // More text than room: only the room is written.
  EXPECT_EQ(decode(std::string(400, 'A'), 0, 10).size(), 10u);
}

TEST(Base64, RandomRoundTrips) {
  std::vector<uint8_t> bytes;
  for (int n = 0; n < 300; n++) {
    // The bytes are n * 131 + 7 truncated to a byte, giving every length from 1 to 300. The
    // capacity of 400 holds the longest.
    bytes.push_back(uint8_t(n * 131 + 7));
    for (int safe = 0; safe < 2; safe++) EXPECT_EQ(decode(encode(bytes, safe), safe, 400), bytes);
  }
}

struct WebAddress : cartfile::appdata_fixture {};

std::string address(cart_record* c) {
  // The string is cut at the first NUL, giving exactly the address text.
  std::string out(62464, '\0');
  EXPECT_EQ(build_cart_url(c, out.data()), 0);
  return out.c_str();
}

TEST_F(WebAddress, SpriteRuns) {
  cart_ptr c;
  std::strcpy(c->code, "print(1)");
  const std::string plain = address(c.get());
  // A sheet of all colour 0 adds no &g= part to the address.
  EXPECT_EQ(plain.find("&g="), std::string::npos);
  EXPECT_EQ(plain.rfind("https://", 0), 0u);
  c->sprite_sheet->pixels[0] = 7;
  // A single pixel of colour 7 at the start adds one character after &g=.
  EXPECT_EQ(address(c.get()).substr(plain.size()), "&g=H");
  for (int p = 0; p < 100; p++) c->sprite_sheet->pixels[p] = 2;
  c->sprite_sheet->pixels[100] = 3;
  // 67 of colour 2 (value 48+2, then 63), 33 of colour 2 (50, then 29), one of colour 3.
  EXPECT_EQ(address(c.get()).substr(plain.size()), "&g=y-ydD");
}

TEST_F(WebAddress, LoadsCodeAndSprites) {
  cart_ptr src(cartfile::full_cart());
  std::strcpy(src->code, "-- web cart\nfor i=1,10 do print(i) end\n");
  const std::string url = address(src.get());
  const size_t c = url.find("?c="), g = url.find("&g=");
  ASSERT_NE(g, std::string::npos);
  // A fresh cart goes in the loaded slot first, because load_data_from_url fills that cart.
  pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  // The c= part runs from after "?c=" up to "&g=", and the g= part is everything after it.
  load_data_from_url(url.substr(c + 3, g - c - 3).c_str(), url.substr(g + 3).c_str());
  cart_record* loaded = loaded_cart();
  EXPECT_STREQ(loaded->code, src->code);
  EXPECT_EQ(0, std::memcmp(loaded->sprite_sheet->pixels, src->sprite_sheet->pixels, 128 * 128));
  // The lower sheet is the shared map half.
  EXPECT_EQ(loaded->map->rows[32][5], uint8_t(src->sprite_sheet->rows[64][10] | (src->sprite_sheet->rows[64][11] << 4)));
  // Loading leaves the global alphabet back at standard.
  EXPECT_EQ(base64_url_alphabet, 0);
  // Junk: nothing read past its text, no overrun of the 16384-byte buffer.
  load_data_from_url(std::string(40000, 'Z').c_str(), std::string(30000, '-').c_str());
  // Null for both parts must return without reading anything.
  load_data_from_url(nullptr, nullptr);
}

}  // namespace
