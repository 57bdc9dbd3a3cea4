// Fuzz target of the web address form: base64 of any text decodes within the room given, and the
// code and sprite texts of an address load into the loaded cart without overrunning anything.
#include <cstdint>
#include <string>
#include <vector>

#include "console/carts/url.h"
#include "console/machine/cart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> out(64 + 4, 0xee);
  base64_decodestate st;
  base64_init_decodestate(&st);
  base64_url_alphabet = size > 0 && (data[0] & 1);
  const int32_t n = base64_decode_block(text.data(), int32_t(text.size()), out.data(), 64, &st);
  base64_url_alphabet = 0;
  if (n < 0 || n > 64 || out[64] != 0xee) __builtin_trap();

  if (!loaded_cart()) pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  for (char& c : text)
    if (c == 0) c = 'A';
  const size_t amp = text.find('&');
  const std::string code = text.substr(0, amp);
  const std::string sprites = amp == std::string::npos ? "" : text.substr(amp + 1);
  load_data_from_url(code.c_str(), sprites.c_str());
  if (base64_url_alphabet != 0) __builtin_trap();
  return 0;
}
