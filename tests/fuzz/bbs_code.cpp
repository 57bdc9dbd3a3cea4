// Fuzz target: any text through the three bbs code readers and the exporter's parameter parser.
// The first byte picks the reader; the text is an exact-size copy, so reading past it is caught.
// What a reader returns is written back and read again: the second reading must give the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/capture/audio_export.h"
#include "console/capture/bbs_code.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "tests/support/private_home.h"
#include "vell/gfx/bitmap.h"

namespace {

std::string hex_target() {
  static std::string path = mirl6_test::use_private_home() + "/hex.bin";
  return path;
}

void check_song(const char* text) {
  cart_record* cart = convert_bbs_code_to_song(text);
  if (!cart) return;
  std::vector<char> out(64 * 1024);
  if (convert_sfxes_to_bbs_code(cart, 64, out.data(), int32_t(out.size()), 0) != 0) std::abort();
  cart_record* again = convert_bbs_code_to_song(out.data());
  if (!again) std::abort();
  for (int32_t a = 0x3200; a < 0x4300; a++)
    if (mirl6_peek(nullptr, cart, a) != mirl6_peek(nullptr, again, a)) std::abort();
  vell_destroy_mirl6_cart(again);
  vell_destroy_mirl6_cart(cart);
}

void check_bmp(const char* text) {
  vell_bitmap* bmp = convert_bbs_code_to_bmp(text);
  if (!bmp) return;
  if (bmp->width < 1 || bmp->width > 255 || bmp->height < 1 || bmp->height > 255) std::abort();
  std::vector<char> out(size_t(bmp->width) * bmp->height + 32);
  if (convert_bmp_to_bbs_code(bmp, out.data(), int32_t(out.size()), 0) != 0) std::abort();
  vell_bitmap* again = convert_bbs_code_to_bmp(out.data());
  if (!again) std::abort();
  for (int32_t y = 0; y < bmp->height; y++)
    for (int32_t x = 0; x < bmp->width; x++)
      if ((bmp->rows[y][x] & 15) != again->rows[y][x]) std::abort();
  vell_destroy_bitmap(again);
  vell_destroy_bitmap(bmp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  switch (data[0] & 3) {
    case 0: check_song(text.data()); break;
    case 1: check_bmp(text.data()); break;
    case 2: {
      const int r = convert_hex_to_binary_file(text.data(), hex_target().c_str());
      if (r != 0 && r != 2) std::abort();
      unlink(hex_target().c_str());
      break;
    }
    default: {
      param_list0* p = extract_parameters(text.data());
      if (p && (p->count < 0 || p->count > 64)) std::abort();
      break;
    }
  }
  return 0;
}
