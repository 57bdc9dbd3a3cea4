// The bbs code text forms: the documented examples, round trips, capacities, and readers on short
// or broken text.
#include "console/capture/bbs_code.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "tests/capture/capture_fixture.h"

namespace fs = std::filesystem;
using namespace capture_test;

namespace {

struct bbs_code_test : capture_fixture {
  // Runs a text writer into a 64 KiB buffer with 0 as its last argument and expects it to return
  // 0. The result is the text up to its terminator.
  std::string text_of(int (*writer)(cart_record*, int, char*, int32_t, int), cart_record* cart, int n) {
    std::vector<char> out(64 * 1024);
    EXPECT_EQ(writer(cart, n, out.data(), int32_t(out.size()), 0), 0);
    return out.data();
  }
  // Byte k of sound effect sfx as the cart's memory holds it, each effect taking 68 bytes from
  // 0x3200.
  int peek_sfx(cart_record* cart, int sfx, int k) { return mirl6_peek(nullptr, cart, 0x3200 + 68 * sfx + k); }
};

}  // namespace

TEST_F(bbs_code_test, cart_file_becomes_hex_text_and_back) {
  const fs::path src = desk.path / "c.bin", hex = desk.path / "c.hex", back = desk.path / "c.back";
  mirl6_test::write_file(src, std::string("\x01\xab\xff", 3));
  // Hex text is written in lowercase between [cart] and [/cart]; the reader accepts either case.
  ASSERT_EQ(convert_binary_file_to_hex(src.c_str(), hex.c_str()), 0);
  EXPECT_EQ(mirl6_test::read_file(hex), "[cart]01abff[/cart]");
  ASSERT_EQ(convert_hex_to_binary_file("[cart]01ABfF[/cart]", back.c_str()), 0);
  EXPECT_EQ(mirl6_test::read_file(back), std::string("\x01\xab\xff", 3));
  // A pair that does not parse reads as 0; a lone digit at the end is not a byte.
  ASSERT_EQ(convert_hex_to_binary_file("[cart]0gzz7", back.c_str()), 0);
  EXPECT_EQ(mirl6_test::read_file(back), std::string("\0\0", 2));
  // Text without the [cart] tag returns 2, even when cut short. An unwritable output path and a
  // missing source return 1.
  EXPECT_EQ(convert_hex_to_binary_file("01abff", back.c_str()), 2);
  EXPECT_EQ(convert_hex_to_binary_file("[car", back.c_str()), 2);
  EXPECT_EQ(convert_hex_to_binary_file("[cart]00", (desk.str() + "/no/x").c_str()), 1);
  EXPECT_EQ(convert_binary_file_to_hex((desk.str() + "/none").c_str(), hex.c_str()), 1);
}

TEST_F(bbs_code_test, a_cart_file_over_1_mib_is_refused_whole) {
  const fs::path src = desk.path / "big.bin", hex = desk.path / "big.hex";
  // A source of exactly BBS_CART_SOURCE_MAX bytes is converted. The output is two hex digits a
  // byte plus 13: six for the opening tag and seven for the closing one.
  mirl6_test::write_file(src, std::string(BBS_CART_SOURCE_MAX, 'a'));
  ASSERT_EQ(convert_binary_file_to_hex(src.c_str(), hex.c_str()), 0);
  EXPECT_EQ(fs::file_size(hex), size_t(BBS_CART_SOURCE_MAX) * 2 + 13);
  fs::remove(hex);
  // One byte more returns 3 and leaves no output file at all.
  mirl6_test::write_file(src, std::string(BBS_CART_SOURCE_MAX + 1, 'a'));
  EXPECT_EQ(convert_binary_file_to_hex(src.c_str(), hex.c_str()), 3);
  EXPECT_FALSE(fs::exists(hex));
}

TEST_F(bbs_code_test, documented_examples) {
  // With no effects both header counts are 00.
  EXPECT_EQ(text_of(convert_sfxes_to_bbs_code, loaded_cart(), 0), "[sfx]0000[/sfx]");
  vell_bitmap* b = vell_create_bitmap(2, 1, 8);
  b->rows[0][0] = 7;
  b->rows[0][1] = 12;
  char out[64];
  // The picture text holds the width and height as two hex digits each, then one hex digit per
  // pixel: 7 and 12 give "7c".
  ASSERT_EQ(convert_bmp_to_bbs_code(b, out, sizeof out, 0), 0);
  EXPECT_STREQ(out, "[gfx]02017c[/gfx]");
  // Too small an output gets nothing, not a cut text.
  EXPECT_EQ(convert_bmp_to_bbs_code(b, out, 17, 0), 1);
  // The text is 17 characters and needs 18 with its terminator, so a 17-byte output fails and is
  // left empty.
  EXPECT_STREQ(out, "");
  vell_destroy_bitmap(b);
  b = vell_create_bitmap(256, 1, 8);
  std::strcpy(out, "untouched");
  // A 256-pixel width returns 1 and leaves out as it was, unlike the too-small case, which empties
  // it.
  EXPECT_EQ(convert_bmp_to_bbs_code(b, out, sizeof out, 0), 1);
  EXPECT_STREQ(out, "untouched");
  vell_destroy_bitmap(b);
}

TEST_F(bbs_code_test, sound_effects_round_trip) {
  cart_record* cart = loaded_cart();
  // The poked values change with both effect and byte, so a byte read back from the wrong place
  // shows.
  for (int s = 0; s < 8; s++)
    for (int k = 0; k < 68; k++) mirl6_poke(nullptr, cart, 0x3200 + 68 * s + k, (s * 68 + k * 5) & 0xff);
  const std::string text = text_of(convert_sfxes_to_bbs_code, cart, 8);
  // Eight effects make 1119 characters: 5 for [sfx], 4 for the counts "0800", 6 for [/sfx], and
  // 138 per effect. Each effect block is a two-digit index plus 136 digits for its 68 bytes.
  EXPECT_EQ(text.size(), 5 + 4 + 8 * 138 + 6u);
  EXPECT_EQ(text.substr(0, 9), "[sfx]0800");
  cart_record* back = convert_bbs_code_to_song(text.c_str());
  ASSERT_NE(back, nullptr);
  for (int s = 0; s < 8; s++)
    for (int k = 0; k < 68; k++) ASSERT_EQ(peek_sfx(back, s, k), peek_sfx(cart, s, k)) << s << " " << k;
  EXPECT_EQ(back->sprite_flags[0], 8u);
  EXPECT_EQ(back->sprite_flags[1], 0u);
  vell_destroy_mirl6_cart(back);
}

TEST_F(bbs_code_test, patterns_send_their_instruments_first_and_round_trip) {
  cart_record* cart = loaded_cart();
  cart->sound.sfx[10].notes[3] = {30, 5, 4, 0, 128};  // plays sfx 5 as its instrument
  cart->sound.sfx[10].speed = 9;
  cart->sound.sfx[12].speed = 4;
  const uint32_t channels[2][4] = {{10, 12, 64, 65}, {12, 10, 66, 67}};
  for (int i = 0; i < 2; i++)
    for (int c = 0; c < 4; c++) cart->sound.music_channels[i][c] = channels[i][c];
  cart->sound.music_flags[0] = 1;
  cart->sound.music_flags[1] = 0x12;  // only the low 4 bits travel
  const std::string text = text_of(convert_patterns_to_bbs_code, cart, 2);
  // Three effects are sent, 5 then 10 then 12, so the instrument comes before the effect that
  // plays it, and each block begins with its index.
  EXPECT_EQ(text.substr(0, 9), "[sfx]0302");
  EXPECT_EQ(text.substr(9, 2), "05");
  EXPECT_EQ(text.substr(9 + 138, 2), "0a");
  EXPECT_EQ(text.substr(9 + 276, 2), "0c");
  // Each pattern is four two-digit channels and one flag digit, 9 characters. Pattern 0 is 0a 0c
  // 40 41 1; pattern 1 is 0c 0a 42 43 2, with 0x12 sent as its low digit 2.
  EXPECT_EQ(text.substr(9 + 3 * 138, 18), "0a0c404110c0a42432");
  cart_record* back = convert_bbs_code_to_song(text.c_str());
  ASSERT_NE(back, nullptr);
  for (int i = 0; i < 2; i++) {
    for (int c = 0; c < 4; c++) EXPECT_EQ(back->sound.music_channels[i][c], channels[i][c]);
  }
  EXPECT_EQ(back->sound.music_flags[0], 1u);
  EXPECT_EQ(back->sound.music_flags[1], 2u);
  EXPECT_EQ(back->sound.sfx[10].speed, 9);
  EXPECT_EQ(back->sound.sfx[10].notes[3].custom, 128);
  EXPECT_EQ(back->sprite_flags[0], 64u);
  EXPECT_EQ(back->sprite_flags[1], 2u);
  vell_destroy_mirl6_cart(back);
}

TEST_F(bbs_code_test, picture_round_trip_keeps_the_low_nibble) {
  // 255 is the widest picture. Three rows of 255 pixels make 780 characters with tags and header,
  // within the 1024-byte buffer.
  vell_bitmap* b = vell_create_bitmap(255, 3, 8);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 255; x++) b->rows[y][x] = uint8_t(x * 7 + y);
  std::vector<char> out(1024);
  ASSERT_EQ(convert_bmp_to_bbs_code(b, out.data(), int32_t(out.size()), 0), 0);
  vell_bitmap* back = convert_bbs_code_to_bmp(out.data());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->width, 255);
  ASSERT_EQ(back->height, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 255; x++) ASSERT_EQ(back->rows[y][x], b->rows[y][x] & 15);
  vell_destroy_bitmap(back);
  vell_destroy_bitmap(b);
}

TEST_F(bbs_code_test, readers_stop_at_the_text_end) {
  EXPECT_EQ(convert_bbs_code_to_song("no tag"), nullptr);
  // A [sfx] tag where [gfx] is wanted, a zero width and a header cut short all give null.
  EXPECT_EQ(convert_bbs_code_to_bmp("[sfx]0000"), nullptr);
  EXPECT_EQ(convert_bbs_code_to_bmp("[gfx]0003777"), nullptr);
  EXPECT_EQ(convert_bbs_code_to_bmp("[gfx]0"), nullptr);
  // A 3 by 2 picture takes the first six digits, a to f, so row 1 holds d e f; the remaining
  // digits are ignored.
  vell_bitmap* b = convert_bbs_code_to_bmp("[gfx]0302abcdefab99");  // more pixels than room
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->rows[1][2], 0xf);
  vell_destroy_bitmap(b);
  b = convert_bbs_code_to_bmp("[gfx]0202a");  // fewer: the rest stays 0
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->rows[0][0], 0xa);
  EXPECT_EQ(b->rows[1][1], 0);
  vell_destroy_bitmap(b);
  // Counts far beyond the text: what is there is read, nothing past it.
  cart_record* c = convert_bbs_code_to_song("[sfx]ffff0301");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sprite_flags[0], 64u);
  EXPECT_EQ(c->sprite_flags[1], 255u);
  vell_destroy_mirl6_cart(c);
  // Patterns past 63 have no place and are dropped.
  std::string many = "[sfx]0041";
  for (int i = 0; i < 65; i++) many += "010203040";
  c = convert_bbs_code_to_song(many.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sound.music_channels[63][0], 1u);
  vell_destroy_mirl6_cart(c);
}
