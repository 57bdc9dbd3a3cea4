// A running console for the application tests: the machine of the console tests, the 16 code
// tabs, a fresh cart state with the API, and console lines on standard output (a headless run's
// console view).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/machine/cart.h"
#include "tests/console/machine.h"
#include "vell/text/vtext.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    mt::start_machine();
    std::memset(&runner, 0, sizeof runner);
    set_default_app_config();
    runner.headless = 1;
    runner.machine_mode = MODE_CONSOLE;
    runner.current_fps = runner.cart_fps = 30;
    create_code_tabs(1);
    reset_lua_machine();
  }
  void TearDown() override {
    if (L0_cart) lua_close(L0_cart);
    L0_cart = L0_command = L0 = nullptr;
    for (auto& t : runner.code_tabs) {
      vell_destroy_vtext(t);
      t = nullptr;
    }
    mt::stop_machine();
  }
  // Puts code into the loaded cart and splits it into the tabs, as a loader does.
  static void load_code(const std::string& code) {
    cart_record* cart = loaded_cart();
    std::memset(cart->code, 0, CART_CODE_BUFFER);
    std::memcpy(cart->code, code.data(), std::min(code.size(), size_t(CART_CODE_BUFFER - 1)));
    split_code_to_tabs();
  }
  static std::string tab(int i) { return runner.code_tabs[i]->text; }
};
