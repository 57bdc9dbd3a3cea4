// Fuzz target of compressed code: any code region decodes within its bounds, and any text (no
// zero byte, at most 65535 characters) comes back from compress then decompress unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "console/carts/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  // As a region: the first byte picks the capacity, so short outputs are tried too.
  const int32_t capacity = size > 0 ? 1 + data[0] * 257 : 1;
  std::vector<char> out(size_t(capacity) + 16, 'z');
  decompress_mini(data, int32_t(size), out.data(), capacity);
  for (size_t k = size_t(capacity); k < out.size(); k++)
    if (out[k] != 'z') __builtin_trap();
  // As a text.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == 0) c = ' ';
  std::vector<uint8_t> packed(text.size() + 1);
  const int32_t n = compress_mini(text.data(), packed.data(), int32_t(text.size()));
  if (n > int32_t(text.size())) __builtin_trap();
  std::string back(65538, '\0');
  decompress_mini(packed.data(), n, back.data(), 65537);
  if (std::string(back.c_str()) != text) __builtin_trap();
  return 0;
}
