// What the cart fuzz targets share: the machine they start once, and an input put in as the loaded
// cart's code, split into code tabs and counted as the console does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/app/app.h"
#include "console/machine/cart.h"
#include "console/machine/runner_state.h"
#include "console/machine/state.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/tokenizer.h"
#include "tests/console/machine.h"

inline void start_cart_machine() {
  mt::start_machine();
  set_default_app_config();
  std::memset(&runner, 0, sizeof runner);
  create_code_tabs(1);
}

inline cart_record* put_cart_code(const uint8_t* data, size_t size) {
  cart_record* cart = loaded_cart();
  const size_t n = size < size_t(CART_CODE_BUFFER) - 1 ? size : size_t(CART_CODE_BUFFER) - 1;
  std::memset(cart->code, 0, CART_CODE_BUFFER);
  std::memcpy(cart->code, data, n);
  split_code_to_tabs();
  (void)count_tokens(cart->code);
  return cart;
}
