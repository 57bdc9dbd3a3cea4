// Compressed program text: the tzk bit stream (move-to-front literals, back references, raw
// blocks) that the cart image stores, the older byte format it still reads, and plain text.
#pragma once

#include <cstdint>

constexpr int32_t CART_CODE_REGION = 15616;  // bytes of compressed code a cart image holds
constexpr int32_t COMPRESS_WORK_BYTES = 262144;

// Compresses length bytes of text (no NUL inside) into out, which holds at least length bytes.
// Returns the bytes written: the tzk stream, or the text itself (length) when that is not shorter;
// an empty text writes nothing and returns 0.
int32_t compress_mini(const char* text, uint8_t* out, int32_t length);
// Decodes in_length bytes of a code region into out (capacity bytes, zero-filled by the caller for
// the tzk and text forms). Never reads past in_length nor writes at or past capacity. The older
// format's result: 1 when capacity is below its declared length, else the decoded length; 0 for
// the others.
int32_t decompress_mini(const uint8_t* in, int32_t in_length, char* out, int32_t capacity);
// 1 the older format, 2 the tzk format, 0 plain text (needs 4 bytes).
int is_compressed_format_header(const uint8_t* bytes);

int32_t tzk_decompress(const uint8_t* in, int32_t in_length, char* out, int32_t capacity);
int32_t tzk_compress(const char* text, uint8_t* out, int32_t length);
// The best back reference at position: its length (0 none), distance and score (-1 when no
// earlier position shares the hash bucket in the window).
int32_t tzk_find_repeatable_block(const char* text, int32_t position, int32_t length, int32_t* out_distance,
                                  int32_t* out_score);
void tzk_build_hash_lookup(const char* text, int32_t length);

// The older format's matcher and bit writer, kept for tools; nothing in the player calls them.
int32_t find_repeatable_block(const char* text, int32_t position, int32_t length, int32_t* out_offset);
void putbit(int bit);
