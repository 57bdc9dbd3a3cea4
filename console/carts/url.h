// The web address form of a cart (compressed code in base64 after "?c=", the sprite sheet
// run-length coded after "&g=") and the base64 coder with its standard and address-safe alphabets.
#pragma once

#include <cstdint>

struct cart_record;

// Non-zero selects the address-safe alphabet ("_" and "-" for 62 and 63).
extern int32_t base64_url_alphabet;

struct base64_encodestate {
  int32_t step;     // bytes of the current 3-byte group taken: 0, 1 or 2
  uint8_t pending;  // bits of the next character
  int32_t count;    // 4-character groups, 0-17
};
struct base64_decodestate {
  int32_t step;     // 0-3
  uint8_t pending;  // partial byte
};

void base64_init_encodestate(base64_encodestate* state);
// The character of value 0-63, "=" for 64-127 (and for anything else).
char base64_encode_value(int32_t value);
int32_t base64_encode_block(const uint8_t* bytes, int32_t n, char* out, base64_encodestate* state);
int32_t base64_encode_blockend(char* out, base64_encodestate* state);
int32_t base64_decode_value(int32_t character);
void base64_init_decodestate(base64_decodestate* state);
// Writes at most out_capacity bytes (the rest of the text is read but not stored).
int32_t base64_decode_block(const char* text, int32_t n, uint8_t* out, int32_t out_capacity, base64_decodestate* state);

// The web address of the cart (at most 62463 characters) into out (62464 bytes); 0, or 1 when the
// code does not compress or flatten.
int build_cart_url(cart_record* cart, char* out);
void save_cart_to_url(cart_record* cart);
// Code and sprite texts of a web address into the loaded cart (either may be null).
void load_data_from_url(const char* code, const char* sprites);
