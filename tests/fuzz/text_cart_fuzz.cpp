// Fuzz target of the text cart reader: any input reads as a record or null, and a record read
// back from what the writer gives is written again to the same bytes. The same bytes also go
// through the plain-script reader, whose code always fits the code buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/carts/loader.h"
#include "console/carts/text_cart.h"
#include "console/machine/cart.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"

namespace {

std::string write(cart_record* c) {
  vell_file* b = vell_save_mirl6_cart_to_buffer(c);
  if (!b) __builtin_trap();
  std::string s(reinterpret_cast<const char*>(b->data), size_t(b->size));
  vell_destroy_buffer(b);
  return s;
}

cart_record* read(std::string& text, int headerless) {
  vell_file* f = vell_fopen_memory(text.empty() ? nullptr : text.data(), int32_t(text.size()));
  cart_record* c = vell_load_mirl6_cart_from_file(f, headerless);
  vell_fclose(f);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  if (cart_record* script = load_mirl6_cart_lua_bytes(data, int32_t(size))) {
    if (strnlen(script->code, CART_CODE_BUFFER) > size_t(CART_CODE_BUFFER - 1)) __builtin_trap();
    vell_destroy_mirl6_cart(script);
  }
  vconfig.accept_future = size > 0 && (data[0] & 1);
  std::string text(reinterpret_cast<const char*>(data), size);
  cart_record* first = read(text, size > 1 && (data[1] & 1));
  if (!first) return 0;
  std::string w1 = write(first);
  vell_destroy_mirl6_cart(first);
  cart_record* second = read(w1, 0);
  if (!second) __builtin_trap();
  std::string w2 = write(second);
  vell_destroy_mirl6_cart(second);
  if (w1 != w2) __builtin_trap();
  return 0;
}
