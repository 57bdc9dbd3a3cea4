// Glyph conversion between the console's 8-bit character set and UTF-8 text (text carts, the
// clipboard, printh, .lua files).
#pragma once

#include <array>
#include <cstdint>

// Superscript hex digits packed first byte highest; kana as the two bytes after 0xE3; glyphs as
// UTF-8 sequences of 2-7 bytes padded with zeros (0-25 codes 128-153, 26-41 codes 16-31, 42-43
// codes 254-255, 44-69 capitals A-Z).
extern const std::array<uint32_t, 16> unicode_superscript;
extern const std::array<uint32_t, 50> unicode_hiragana;
extern const std::array<uint32_t, 50> unicode_katakana;
extern const std::array<std::array<uint8_t, 7>, 70> unicode_glyph;

// Console text -> UTF-8. out needs 7 * strlen(text) + 1 bytes; null allocates that (vell_malloc,
// the caller frees). keep_capitals 0 writes A-Z as their glyph forms.
char* convert_glyphs_to_escaped_ex(const char* text, char* out, int keep_capitals);
char* convert_glyphs_to_escaped(const char* text, char* out);
// UTF-8 -> console text; never longer than the input. out needs strlen(text) + 1 bytes; null
// allocates that. keep_capitals 0 lowers ASCII A-Z.
char* convert_escaped_to_glyphs_ex(const char* text, char* out, int keep_capitals);
void convert_escaped_to_glyphs(const char* text, char* out);
