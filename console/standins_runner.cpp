// Stand-ins for services of later modules that the runner calls (see console/standins_runner.h).
#include "console/standins_runner.h"

#include <cstring>

#include "console/machine/state.h"

// No identity until the cart writer lands: forty zeros, as for a null cart.
void hash_cart(cart_record*, char* out) {
  std::memset(out, '0', 40);
  out[40] = '\0';
}

// The text and PNG cart readers: "cannot load" until they land.
cart_record* vell_load_mirl6_cart(const char*) { return nullptr; }
cart_record* load_mirl6_cart_png(const char*) { return nullptr; }
cart_record* vell_load_mirl6_cart_from_file(vell_file*, int) { return nullptr; }

int load_working_cart(const char*) { return 1; }

// Cart data is saved by the cart-data module.
void save_cdata() {}


void run_config(const char*) {}
void reset_browse_animation() {}
