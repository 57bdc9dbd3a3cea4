// Glyph conversion: the console's 8-bit characters and their UTF-8 forms. The tables are built at
// compile time from code points so each entry can be checked against its character.
#include "vell/text/glyphs.h"

#include <array>
#include <cstring>

#include "vell/core/mem.h"

namespace {

// One UTF-8 encoding: n of the four bytes are used.
struct utf8_seq {
  uint8_t bytes[4];
  int n;
};

// Chooses the length by range (below 0x80, 0x800, 0x10000, else four bytes), with six payload bits
// per continuation byte. Example: 0xB9 gives C2 B9 and 0x2074 gives E2 81 B4.
constexpr utf8_seq utf8_of(uint32_t cp) {
  utf8_seq s{};
  if (cp < 0x80) {
    s.bytes[0] = uint8_t(cp);
    s.n = 1;
  } else if (cp < 0x800) {
    s.bytes[0] = uint8_t(0xC0 | (cp >> 6));
    s.bytes[1] = uint8_t(0x80 | (cp & 63));
    s.n = 2;
  } else if (cp < 0x10000) {
    s.bytes[0] = uint8_t(0xE0 | (cp >> 12));
    s.bytes[1] = uint8_t(0x80 | ((cp >> 6) & 63));
    s.bytes[2] = uint8_t(0x80 | (cp & 63));
    s.n = 3;
  } else {
    s.bytes[0] = uint8_t(0xF0 | (cp >> 18));
    s.bytes[1] = uint8_t(0x80 | ((cp >> 12) & 63));
    s.bytes[2] = uint8_t(0x80 | ((cp >> 6) & 63));
    s.bytes[3] = uint8_t(0x80 | (cp & 63));
    s.n = 4;
  }
  return s;
}

// Packed low bytes of a word, first byte highest.
constexpr uint32_t packed(uint32_t cp) {
  // Example: 0x2074 packs to 0xE281B4, which the static_assert below checks.
  utf8_seq s = utf8_of(cp);
  uint32_t w = 0;
  for (int i = 0; i < s.n; i++) w = (w << 8) | s.bytes[i];
  return w;
}

constexpr uint32_t kSuperscript[16] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077,
                                       0x2078, 0x2079, 0x1D43, 0x1D47, 0x1D9C, 0x1D48, 0x1D49, 0x1DA0};
// Index k is console code 154 + k; the same index shifted up by 0x60 gives code 204 + k.
constexpr uint32_t kHiragana[50] = {
    0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059,
    0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E, 0x306F,
    0x3072, 0x3075, 0x3078, 0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086, 0x3088, 0x3089,
    0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3092, 0x3093, 0x3063, 0x3083, 0x3085, 0x3087};

// Glyph entries as up to two code points (the second a variation selector or 0).
constexpr uint32_t kGlyph[70][2] = {
    // codes 128-153
    {0x2588, 0}, {0x2592, 0}, {0x1F431, 0}, {0x2B07, 0xFE0F}, {0x2591, 0}, {0x273D, 0}, {0x25CF, 0},
    {0x2665, 0}, {0x2609, 0}, {0xC6C3, 0}, {0x2302, 0}, {0x2B05, 0xFE0F}, {0x1F610, 0}, {0x266A, 0},
    {0x1F17E, 0xFE0F}, {0x25C6, 0}, {0x2026, 0}, {0x27A1, 0xFE0F}, {0x2605, 0}, {0x29D7, 0},
    {0x2B06, 0xFE0F}, {0x02C7, 0}, {0x2227, 0}, {0x274E, 0}, {0x25A4, 0}, {0x25A5, 0},
    // codes 16-31
    {0x25AE, 0}, {0x25A0, 0}, {0x25A1, 0}, {0x2059, 0}, {0x2058, 0}, {0x2016, 0}, {0x25C0, 0}, {0x25B6, 0},
    {0x300C, 0}, {0x300D, 0}, {0x00A5, 0}, {0x2022, 0}, {0x3001, 0}, {0x3002, 0}, {0x309B, 0}, {0x309C, 0},
    // codes 254-255
    {0x25DC, 0}, {0x25DD, 0},
    // A-Z as glyphs
    {0x1D622, 0}, {0x1D623, 0}, {0x1D624, 0}, {0x1D625, 0}, {0x1D626, 0}, {0x1D627, 0}, {0x1D628, 0},
    {0x1D629, 0}, {0x1D62A, 0}, {0x1D62B, 0}, {0x1D62C, 0}, {0x1D62D, 0}, {0x1D62E, 0}, {0x1D62F, 0},
    {0x1D630, 0}, {0x1D631, 0}, {0x1D632, 0}, {0x1D633, 0}, {0x1D634, 0}, {0x1D635, 0}, {0x1D636, 0},
    {0x1D637, 0}, {0x1D638, 0}, {0x1D639, 0}, {0x1D63A, 0}, {0x1D63B, 0}};

constexpr auto make_superscript() {
  std::array<uint32_t, 16> t{};
  for (int i = 0; i < 16; i++) t[size_t(i)] = packed(kSuperscript[i]);
  return t;
}
constexpr auto make_kana(uint32_t offset) {
  std::array<uint32_t, 50> t{};
  // Every code point here lies in 0x3000-0x3FFF, whose three-byte form always starts with 0xE3.
  // Example: 0x3042 packs to 0xE38182, kept as 0x8182; with offset 0x60, 0x30A2 gives 0x82A2.
  for (int i = 0; i < 50; i++) t[size_t(i)] = packed(kHiragana[i] + offset) & 0xffff;  // drop the 0xE3
  return t;
}
constexpr auto make_glyphs() {
  // Concatenates both code points' UTF-8 and leaves the rest zero. The longest entry is a
  // four-byte code point plus a three-byte selector, exactly 7 bytes, so a full row has no zero
  // terminator. Example: entry 3 is 3 + 3 bytes, so byte 5 is 0x8F and byte 6 stays 0.
  std::array<std::array<uint8_t, 7>, 70> t{};
  for (int e = 0; e < 70; e++) {
    int n = 0;
    for (uint32_t cp : kGlyph[e]) {
      if (!cp) continue;
      utf8_seq s = utf8_of(cp);
      for (int i = 0; i < s.n; i++) t[size_t(e)][size_t(n++)] = s.bytes[i];
    }
  }
  return t;
}

constexpr auto kSuperTable = make_superscript();
constexpr auto kHiraTable = make_kana(0);
constexpr auto kKataTable = make_kana(0x60);
constexpr auto kGlyphTable = make_glyphs();
static_assert(kSuperTable[1] == 0xC2B9 && kSuperTable[4] == 0xE281B4);
static_assert(kHiraTable[0] == 0x8182 && kKataTable[0] == 0x82A2);
static_assert(kGlyphTable[14][6] == 0x8F && kGlyphTable[3][5] == 0x8F && kGlyphTable[3][6] == 0);

// The bytes written for code c, or 0 bytes when it is copied as itself.
int escaped_form(uint8_t c, int keep_capitals, uint8_t out[7]) {
  auto glyph = [&](int e) {
    int n = 0;
    // A full seven-byte row has no zero, so n < 7 is what ends the copy there.
    while (n < 7 && unicode_glyph[e][n]) {
      out[n] = unicode_glyph[e][n];
      n++;
    }
    return n;
  };
  // Codes 1-3 have two-byte superscript forms; 4-8, 11, 12, 14 and 15 have three-byte ones. Both
  // are read from the packed word, high byte first.
  if (c >= 1 && c <= 3) {
    out[0] = uint8_t(unicode_superscript[c] >> 8);
    out[1] = uint8_t(unicode_superscript[c]);
    return 2;
  }
  if ((c >= 4 && c <= 8) || c == 11 || c == 12 || c == 14 || c == 15) {
    out[0] = uint8_t(unicode_superscript[c] >> 16);
    out[1] = uint8_t(unicode_superscript[c] >> 8);
    out[2] = uint8_t(unicode_superscript[c]);
    return 3;
  }
  if (c == 127) {
    out[0] = 0xE2;
    out[1] = 0x97;
    out[2] = 0x8B;
    return 3;
  }
  if (c >= 128 && c <= 153) return glyph(c - 128);
  // The 0xE3 that make_kana dropped is put back in front of the two stored bytes.
  if (c >= 154 && c <= 253) {
    const uint32_t w = c < 204 ? unicode_hiragana[c - 154] : unicode_katakana[c - 204];
    out[0] = 0xE3;
    out[1] = uint8_t(w >> 8);
    out[2] = uint8_t(w);
    return 3;
  }
  if (c >= 16 && c <= 31) return glyph(c + 10);
  if (c >= 'A' && c <= 'Z' && !keep_capitals) return glyph(c - 21);
  if (c >= 254) return glyph(c - 212);
  return 0;
}

}  // namespace

extern const std::array<uint32_t, 16> unicode_superscript = kSuperTable;
extern const std::array<uint32_t, 50> unicode_hiragana = kHiraTable;
extern const std::array<uint32_t, 50> unicode_katakana = kKataTable;
extern const std::array<std::array<uint8_t, 7>, 70> unicode_glyph = kGlyphTable;

// Each console byte becomes at most 7 bytes, hence 7 * n + 1. When allocating, the size check
// keeps that below VELL_MAX_BLOCK before the int32 cast. A null text gives an empty string. out is
// terminated after every character.
char* convert_glyphs_to_escaped_ex(const char* text, char* out, int keep_capitals) {
  const size_t n = text ? std::strlen(text) : 0;
  if (!out) {
    if (n > size_t(VELL_MAX_BLOCK - 64) / 7) return nullptr;
    out = static_cast<char*>(vell_malloc(int32_t(7 * n + 1)));
    if (!out) return nullptr;
  }
  size_t o = 0;
  out[0] = 0;
  for (size_t i = 0; i < n; i++) {
    const uint8_t c = uint8_t(text[i]);
    uint8_t form[7];
    const int k = escaped_form(c, keep_capitals, form);
    if (k == 0) {
      out[o++] = char(c);
    } else {
      std::memcpy(out + o, form, size_t(k));
      o += size_t(k);
    }
    out[o] = 0;
  }
  return out;
}

char* convert_glyphs_to_escaped(const char* text, char* out) { return convert_glyphs_to_escaped_ex(text, out, 1); }

// Every output byte consumes at least one input byte, so strlen(text) + 1 bytes suffice. Bytes of
// 128 and above are tried against glyph entries in table order, then kana after 0xE3, then code
// 127's sequence, then superscripts; the first match wins. Other bytes, including invalid UTF-8,
// pass through one at a time.
char* convert_escaped_to_glyphs_ex(const char* text, char* out, int keep_capitals) {
  const size_t n = text ? std::strlen(text) : 0;
  if (!out) {
    if (n >= size_t(VELL_MAX_BLOCK - 64)) return nullptr;
    out = static_cast<char*>(vell_malloc(int32_t(n + 1)));
    if (!out) return nullptr;
  }
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0, o = 0;
  out[0] = 0;
  // Every comparison below stops at the input's terminating zero (no table byte is zero), so no
  // read goes past the text.
  auto matches = [&](const uint8_t* seq, int len) {
    for (int k = 0; k < len; k++)
      if (in[i + size_t(k)] != seq[k]) return false;
    return true;
  };
  while (i < n) {
    const uint8_t b = in[i];
    int code = -1, used = 1;
    if (b >= 128) {
      for (int e = 0; e < 70 && code < 0; e++) {
        int len = 0;
        while (len < 7 && unicode_glyph[size_t(e)][size_t(len)]) len++;
        if (!matches(unicode_glyph[size_t(e)].data(), len)) continue;
        // Reverses escaped_form: entries 0-25 go to 128-153, 26-41 to 16-31, 42-43 to 254-255 and
        // 44-69 to 'A'-'Z'. A capital's glyph form therefore returns as a capital even when
        // keep_capitals is 0.
        code = e < 26 ? 128 + e : e < 42 ? e - 10 : e < 44 ? e + 212 : e + 21;
        used = len;
      }
      // The two following bytes are checked to be non-zero first, so a sequence cut short at the
      // end is not read past its terminator.
      if (code < 0 && b == 0xE3 && in[i + 1] && in[i + 2]) {
        for (int k = 0; k < 50 && code < 0; k++) {
          const uint8_t h[2] = {uint8_t(unicode_hiragana[size_t(k)] >> 8), uint8_t(unicode_hiragana[size_t(k)])};
          const uint8_t t[2] = {uint8_t(unicode_katakana[size_t(k)] >> 8), uint8_t(unicode_katakana[size_t(k)])};
          if (in[i + 1] == h[0] && in[i + 2] == h[1]) code = 154 + k;
          else if (in[i + 1] == t[0] && in[i + 2] == t[1]) code = 204 + k;
        }
        if (code >= 0) used = 3;
      }
      if (code < 0 && b == 0xE2 && in[i + 1] == 0x97 && in[i + 1] && in[i + 2] == 0x8B) {
        code = 127;
        used = 3;
      }
      // Codes 9, 10 and 13 are skipped because escaped_form copies them as themselves, so their
      // superscript forms never stand for them.
      for (int d = 1; d < 16 && code < 0; d++) {
        if (d == 9 || d == 10 || d == 13) continue;
        const uint32_t w = unicode_superscript[size_t(d)];
        if (d <= 3) {
          const uint8_t s[2] = {uint8_t(w >> 8), uint8_t(w)};
          if (matches(s, 2)) code = d, used = 2;
        } else {
          const uint8_t s[3] = {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
          if (matches(s, 3)) code = d, used = 3;
        }
      }
    }
    if (code < 0) {
      i++;
      // Carriage returns are dropped, so a CRLF line end becomes a single newline.
      if (b == 13) continue;
      // Only plain ASCII capitals are lowered; a capital matched above as a glyph form keeps its
      // code.
      code = (!keep_capitals && b >= 'A' && b <= 'Z') ? b + 32 : b;
    } else {
      i += size_t(used);
    }
    out[o++] = char(code);
    out[o] = 0;
  }
  return out;
}

void convert_escaped_to_glyphs(const char* text, char* out) { convert_escaped_to_glyphs_ex(text, out, 1); }
