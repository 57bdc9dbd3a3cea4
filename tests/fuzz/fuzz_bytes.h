// Reads a fuzz input as a stream of small values; past the end every read gives 0, so a target
// never has to check the length itself.
#pragma once
#include <cstddef>
#include <cstdint>

struct fuzz_bytes {
  const uint8_t* data;
  size_t size, pos = 0;
  bool more() const { return pos < size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  // Big-endian 32 bits.
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | byte();
    return v;
  }
  // Little-endian 16 and 32 bits.
  uint16_t u16() {
    const uint8_t lo = byte();
    return uint16_t(lo | (byte() << 8));
  }
  int32_t i32() {
    const uint32_t lo = u16();
    return int32_t(lo | (uint32_t(u16()) << 16));
  }
};
