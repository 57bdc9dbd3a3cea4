// SHA-1 digests of byte ranges, as 40 lower-case hexadecimal digits.
#pragma once

#include <cstdint>

struct SHA1Context {
  uint32_t intermediate_hash[5];
  uint32_t length_low, length_high;  // message length in bits
  int16_t message_block_index;
  uint8_t message_block[64];
  int computed;
  int corrupted;
};

void SHA1Reset(SHA1Context* context);
int SHA1Input(SHA1Context* context, const uint8_t* data, uint32_t length);  // 1 ok, 0 corrupted
int SHA1Result(SHA1Context* context, uint8_t digest[20]);                    // 1 ok, 0 corrupted
void SHA1PadMessage(SHA1Context* context);
void SHA1ProcessMessageBlock(SHA1Context* context);

// out receives 41 bytes: the digest as "%08x" five times and a NUL. Returns 1.
int vell_sha1(const void* data, int32_t length, char* out);
