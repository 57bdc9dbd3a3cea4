// Fuzz target of the PNG cart reader: inputs whose first byte is 1 carry the payload of a valid
// 160x205 picture with a zero digest (so every image part is accepted and decoded); the others are
// PNG files as they are. Any input gives a record or null with its status, never a fault.
#include <lodepng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/carts/cart_image.h"
#include "console/machine/cart.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> file;
  if (size > 0 && data[0] == 1) {
    std::vector<uint8_t> payload(PNG_CART_PAYLOAD, 0);
    std::memcpy(payload.data(), data + 1, std::min(size - 1, size_t(PNG_CART_PAYLOAD)));
    std::memset(payload.data() + 32774, 0, 20);
    vconfig.accept_future = payload[32768] & 1;
    std::vector<uint8_t> rgba(size_t(PNG_CART_WIDTH) * PNG_CART_HEIGHT * 4, 0xfc);
    for (size_t i = 0; i < PNG_CART_PAYLOAD; i++) {
      const uint8_t b = payload[i];
      rgba[4 * i + 2] = uint8_t(0xfc | (b & 3));
      rgba[4 * i + 1] = uint8_t(0xfc | ((b >> 2) & 3));
      rgba[4 * i + 0] = uint8_t(0xfc | ((b >> 4) & 3));
      rgba[4 * i + 3] = uint8_t(0xfc | ((b >> 6) & 3));
    }
    unsigned char* png = nullptr;
    size_t png_size = 0;
    if (lodepng_encode32(&png, &png_size, rgba.data(), PNG_CART_WIDTH, PNG_CART_HEIGHT) != 0) __builtin_trap();
    file.assign(png, png + png_size);
    std::free(png);
  } else {
    // Large pictures only slow the fuzzer down; the size checks come first anyway.
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned inspected = lodepng_inspect(&w, &h, &state, data, size);
    lodepng_state_cleanup(&state);
    if (inspected == 0 && uint64_t(w) * h > (1u << 20)) return 0;
    file.assign(data, data + size);
  }
  vell_file* f = vell_fopen_memory(file.empty() ? nullptr : file.data(), int32_t(file.size()));
  cart_record* c = load_mirl6_cart_png_from_file(f);
  vell_fclose(f);
  if ((c != nullptr) != (png_cart_status == PNG_CART_OK)) __builtin_trap();
  if (c && std::strlen(c->code) > 65536) __builtin_trap();
  vell_destroy_mirl6_cart(c);
  return 0;
}
