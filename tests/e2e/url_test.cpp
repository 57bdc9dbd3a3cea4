// The web address options through the real program: mirl6 -x cart -url_code text -url_gfx text.
// The code text (address-safe base64 of a code region in either compressed format) replaces the
// cart's code before the run; the sprite text (run-length characters) repaints the sprite sheet
// from pixel 0. The streams are built here, item by item, so each decoder path is the one tested.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

std::string base64_safe(const std::vector<uint8_t>& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kSafe[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint32_t(bytes[i]) << 16;
    out += std::string{kSafe[v >> 18], kSafe[(v >> 12) & 63]} + "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
    out += std::string{kSafe[v >> 18], kSafe[(v >> 12) & 63], kSafe[(v >> 6) & 63]} + "=";
  }
  return out;
}

// The older byte format: literal-table codes where the table has the character, a zero byte and
// the character itself where it does not, and back references (distance, length) where asked.
struct old_writer {
  static constexpr char kLiterals[] = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";
  std::vector<uint8_t> items;
  std::string text;  // what the items decode to

  void put(const std::string& s) {
    for (char c : s) {
      const char* at = c ? std::char_traits<char>::find(kLiterals + 1, 59, c) : nullptr;
      if (at) {
        items.push_back(uint8_t(at - kLiterals));
      } else {
        items.push_back(0);
        items.push_back(uint8_t(c));
      }
      text += c;
    }
  }
  void back(int distance, int length) {
    items.push_back(uint8_t(60 + distance / 16));
    items.push_back(uint8_t((distance & 15) | (length - 2) << 4));
    for (int k = 0; k < length; k++) text += text[text.size() - size_t(distance)];
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {':', 'c', ':', 0, uint8_t(text.size() >> 8), uint8_t(text.size()), 0, 0};
    out.insert(out.end(), items.begin(), items.end());
    return out;
  }
};

// The tzk bit stream: move-to-front literals, back references and raw blocks, bits from bit 0.
struct tzk_writer {
  std::vector<uint8_t> out = std::vector<uint8_t>(8, 0);
  int64_t bit_at = 64;
  uint8_t mtf[256];
  std::string text;

  tzk_writer() {
    for (int i = 0; i < 256; i++) mtf[i] = uint8_t(i);
  }
  void bit(int b) {
    if ((bit_at >> 3) >= int64_t(out.size())) out.push_back(0);
    if (b) out[size_t(bit_at >> 3)] |= uint8_t(1u << (bit_at & 7));
    bit_at++;
  }
  void field(uint32_t v, int n) {
    for (int i = 0; i < n; i++) bit(int((v >> i) & 1));
  }
  void literals(const std::string& s) {
    for (char ch : s) {
      const uint8_t c = uint8_t(ch);
      int index = 0;
      while (mtf[index] != c) index++;
      const int k = index < 16 ? 0 : index < 48 ? 1 : index < 112 ? 2 : index < 240 ? 3 : 4;
      bit(1);
      for (int j = 0; j < k; j++) bit(1);
      bit(0);
      field(uint32_t(index - 16 * ((1 << k) - 1)), 4 + k);
      for (int j = index; j > 0; j--) mtf[j] = mtf[j - 1];
      mtf[0] = c;
      text += ch;
    }
  }
  void back(int distance, int length) {
    const uint32_t o = uint32_t(distance - 1);
    bit(0);
    if (o < 32) {
      bit(1), bit(1), field(o, 5);
    } else if (o < 1024) {
      bit(1), bit(0), field(o, 10);
    } else {
      bit(0), field(o, 15);
    }
    int rest = length - 3;
    for (; rest >= 7; rest -= 7) field(7, 3);
    field(uint32_t(rest), 3);
    for (int k = 0; k < length; k++) text += text[text.size() - size_t(distance)];
  }
  void raw(const std::string& s) {
    bit(0), bit(1), bit(0), field(0, 10);
    for (char c : s) field(uint8_t(c), 8);
    field(0, 8);
    text += s;
  }
  std::vector<uint8_t> bytes() {
    const size_t z = size_t((bit_at + 7) >> 3);
    out.resize(z);
    out[1] = 't', out[2] = 'z', out[3] = 'k';
    out[4] = uint8_t(text.size() >> 8), out[5] = uint8_t(text.size());
    out[6] = uint8_t(z >> 8), out[7] = uint8_t(z);
    return out;
  }
};

// A text cart: its code, and sprite rows 0, 1 and 64 in colour 14 (pixels the sprite text does not
// reach must keep it).
std::string text_cart(const std::string& code) {
  std::string cart = "mirl-6 cartridge // test\nversion 43\n__lua__\n" + code + "\n__gfx__\n";
  for (int row = 0; row <= 64; row++) cart += std::string(128, row <= 1 || row == 64 ? 'e' : '0') + "\n";
  return cart;
}

// Prints the first 12 pixels of row 0, the first 8 of row 1, pixels 48 and 49 of row 64 and the
// map cell that shares them.
const char* const kShowSprites =
    "function hex(y, n) local s = '' for x = 0, n - 1 do local c = sget(x, y) s = s .. sub('0123456789abcdef', c + 1, c + 1) "
    "end return s end\n"
    "printh(hex(0, 12) .. ' ' .. hex(1, 8) .. ' ' .. sget(48, 64) .. sget(49, 64) .. ' ' .. mget(24, 32))";

struct run_result {
  int status;
  std::string out;
};

run_result run_mirl6(const mirl6_test::temp_home& home, const std::string& cart_text, std::vector<std::string> args) {
  const fs::path cart = home.path / "cart.qv", out = home.path / "out.txt";
  mirl6_test::write_file(cart, cart_text);
  args.insert(args.begin(), {MIRL6_BINARY_DIR "/mirl6", "-x", cart.string()});
  run_result r;
  r.status = mirl6_test::run_program(args, mirl6_test::dummy_sdl_env(home.path), out);
  r.out = mirl6_test::read_file(out);
  if (r.out.rfind("RUNNING:", 0) == 0) r.out.erase(0, r.out.find('\n') + 1);
  return r;
}

TEST(WebAddressOptions, CodeTextInEitherFormatReplacesTheCartsCode) {
  old_writer old;
  old.put("printh('old')");
  old.back(13, 13);  // the same call again
  old.put("\nprinth(2+3)\n");
  // Padding and other characters outside the alphabet, anywhere in the text, are skipped.
  std::string old_text = base64_safe(old.bytes());
  old_text.insert(7, ".");
  old_text.insert(20, "=");
  old_text += "==.";

  tzk_writer tzk;
  tzk.literals("printh('tzk '..6*7)\n");
  tzk.back(20, 20);
  tzk.raw("printh('raw')\n");
  tzk.literals("printh(\"end\")");
  const std::string tzk_text = base64_safe(tzk.bytes());
  ASSERT_NE(tzk_text.find_first_of("_-"), std::string::npos) << "the text must need the address-safe alphabet";

  const struct {
    const char* what;
    std::string code_text;
    const char* expected;
  } cases[] = {
      {"older format with '=' and '.'", old_text, "old\nold\n5\n"},
      {"tzk format, address-safe", tzk_text, "tzk 42\ntzk 42\nraw\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mirl6_test::temp_home home("mirl6_url");
    const run_result r = run_mirl6(home, text_cart("printh('the cart')"), {"-url_code", c.code_text});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST(WebAddressOptions, SpriteTextRepaintsRunsFromPixelZero) {
  // Character values: run length ((v >> 4) & 3) + 1 of colour v & 15; a length of 4 takes the next
  // character's value + 4 when there is one. 'H' 7, 'y' 50, 'z' 51, '1' 53, 'A' 0, 'B' 1, '-' 63.
  std::string long_run;
  for (int i = 0; i < 123; i++) long_run += "1-";  // 123 runs of 67 pixels of colour 5: 8241 pixels
  const struct {
    const char* what;
    std::string sprites;
    const char* expected;
  } cases[] = {
      {"one pixel", "H", "7eeeeeeeeeee eeeeeeee 1414 238\n"},
      {"last run one character long", "yAB", "22221eeeeeee eeeeeeee 1414 238\n"},
      {"last run a lone long-run head", "ABy", "012222eeeeee eeeeeeee 1414 238\n"},
      {"runs across a row end", "z-z-", "333333333333 333333ee 1414 238\n"},
      {"into the map's shared half", long_run, "555555555555 55555555 514 229\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mirl6_test::temp_home home("mirl6_url");
    const run_result r = run_mirl6(home, text_cart(kShowSprites), {"-url_gfx", c.sprites});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST(WebAddressOptions, CodeAndSpritesTogether) {
  tzk_writer tzk;
  tzk.literals(kShowSprites);
  mirl6_test::temp_home home("mirl6_url");
  const run_result r =
      run_mirl6(home, text_cart("printh('the cart')"), {"-url_code", base64_safe(tzk.bytes()), "-url_gfx", "yAB"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "22221eeeeeee eeeeeeee 1414 238\n");
}

}  // namespace
