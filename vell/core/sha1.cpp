// SHA-1 (FIPS 180-1) in the reset / input / pad / result steps, and the hex digest of a byte range.
#include "vell/core/sha1.h"

#include <cstdio>
#include <cstring>

namespace {
// Rotates v left by n bits. The callers pass only n = 1, 5 or 30, so the right shift by 32 - n
// stays between 2 and 31.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
}  // namespace

// Loads the five standard SHA-1 starting words and clears the bit count, the block fill and both
// flags. Every other step expects a context that has been through this.
void SHA1Reset(SHA1Context* c) {
  c->length_low = 0;
  c->length_high = 0;
  c->message_block_index = 0;
  c->intermediate_hash[0] = 0x67452301;
  c->intermediate_hash[1] = 0xEFCDAB89;
  c->intermediate_hash[2] = 0x98BADCFE;
  c->intermediate_hash[3] = 0x10325476;
  c->intermediate_hash[4] = 0xC3D2E1F0;
  c->computed = 0;
  c->corrupted = 0;
}

// Mixes one full 64-byte block into intermediate_hash. The first 16 schedule words are the block
// read big-endian, and the other 64 are rotated XORs of earlier words. Then 80 rounds run in four
// groups of 20, each group with its own function and its own constant K[t / 20].
void SHA1ProcessMessageBlock(SHA1Context* c) {
  static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t(c->message_block[t * 4]) << 24 | uint32_t(c->message_block[t * 4 + 1]) << 16 |
           uint32_t(c->message_block[t * 4 + 2]) << 8 | uint32_t(c->message_block[t * 4 + 3]);
  for (int t = 16; t < 80; t++) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = c->intermediate_hash[0], b = c->intermediate_hash[1], d0 = c->intermediate_hash[2],
           d = c->intermediate_hash[3], e = c->intermediate_hash[4];
  for (int t = 0; t < 80; t++) {
    uint32_t f;
    // Rounds 0-19 pick bits of d0 or d by b, 20-39 and 60-79 take the parity, and 40-59 take the
    // majority.
    if (t < 20) f = (b & d0) | (~b & d);
    else if (t < 40) f = b ^ d0 ^ d;
    else if (t < 60) f = (b & d0) | (b & d) | (d0 & d);
    else f = b ^ d0 ^ d;
    uint32_t temp = rol(a, 5) + f + e + w[t] + K[t / 20];
    e = d;
    d = d0;
    d0 = rol(b, 30);
    b = a;
    a = temp;
  }
  // Chains the block's result onto the running hash, adding modulo 2^32.
  c->intermediate_hash[0] += a;
  c->intermediate_hash[1] += b;
  c->intermediate_hash[2] += d0;
  c->intermediate_hash[3] += d;
  c->intermediate_hash[4] += e;
  // Resets the fill so the next input byte starts a new block.
  c->message_block_index = 0;
}

int SHA1Input(SHA1Context* c, const uint8_t* data, uint32_t length) {
  // A zero length returns 1 before any check, even with null pointers.
  if (length == 0) return 1;
  // Input after the digest has been computed, or through a null pointer, marks the context
  // corrupted and returns 0.
  if (!c || !data || c->computed) {
    if (c) c->corrupted = 1;
    return 0;
  }
  if (c->corrupted) return 0;
  while (length-- && !c->corrupted) {
    c->message_block[c->message_block_index++] = *data++;
    // The bit count grows by 8 per byte and carries into length_high when length_low wraps. After
    // 2^29 bytes, length_low is back at 0 and length_high is 1.
    c->length_low += 8;
    if (c->length_low == 0) {
      c->length_high++;
      if (c->length_high == 0) c->corrupted = 1;  // message too long
    }
    if (c->message_block_index == 64) SHA1ProcessMessageBlock(c);
  }
  return c->corrupted ? 0 : 1;
}

// Appends the 0x80 marker, zeros, and the 64-bit big-endian bit count in bytes 56-63. With more
// than 55 bytes waiting, the marker and the count cannot share the block. With 60 bytes, for
// example, 0x80 goes at 60, zeros follow to 63, the block is processed, and a second all-zero
// block carries the count.
void SHA1PadMessage(SHA1Context* c) {
  if (c->message_block_index > 55) {
    c->message_block[c->message_block_index++] = 0x80;
    while (c->message_block_index < 64) c->message_block[c->message_block_index++] = 0;
    SHA1ProcessMessageBlock(c);
    while (c->message_block_index < 56) c->message_block[c->message_block_index++] = 0;
  } else {
    c->message_block[c->message_block_index++] = 0x80;
    while (c->message_block_index < 56) c->message_block[c->message_block_index++] = 0;
  }
  for (int i = 0; i < 4; i++) {
    c->message_block[56 + i] = uint8_t(c->length_high >> (24 - 8 * i));
    c->message_block[60 + i] = uint8_t(c->length_low >> (24 - 8 * i));
  }
  SHA1ProcessMessageBlock(c);
}

// Pads only once and sets computed, so repeated calls give the same digest. Digest byte i comes
// from word i >> 2, most significant byte first: digest[5] is bits 16-23 of word 1.
int SHA1Result(SHA1Context* c, uint8_t digest[20]) {
  if (!c || !digest || c->corrupted) return 0;
  if (!c->computed) {
    SHA1PadMessage(c);
    std::memset(c->message_block, 0, sizeof c->message_block);
    c->length_low = 0;
    c->length_high = 0;
    c->computed = 1;
  }
  for (int i = 0; i < 20; i++) digest[i] = uint8_t(c->intermediate_hash[i >> 2] >> (8 * (3 - (i & 3))));
  return 1;
}

int vell_sha1(const void* data, int32_t length, char* out) {
  SHA1Context c;
  SHA1Reset(&c);
  // Null data or a non-positive length hashes the empty message.
  if (data && length > 0) SHA1Input(&c, static_cast<const uint8_t*>(data), uint32_t(length));
  uint8_t digest[20];
  SHA1Result(&c, digest);
  // Each call writes eight digits and a NUL into 9 bytes; the next call overwrites that NUL, so
  // the last terminator lands at out[40].
  for (int i = 0; i < 5; i++) std::snprintf(out + 8 * i, 9, "%08x", c.intermediate_hash[i]);
  return 1;
}
