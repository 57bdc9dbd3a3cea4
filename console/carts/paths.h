// Names that carts supply (console paths, reload and cstore names, cart-data ids, output names)
// resolved to host paths that stay inside their root folder.
#pragma once

#include <cstdint>

enum cart_path_result : int {
  CART_PATH_OK = 0,
  CART_PATH_TOO_LONG = 1,   // the name, a component or the whole host path is over its limit
  CART_PATH_OUTSIDE = 2,    // a symbolic link on the way leads out of the root (or nowhere)
  CART_PATH_BAD = 3,        // no root or no name
};

// The one check for cart-supplied names: name is taken relative to root whether or not it begins
// with "/" ("~" is just a name); "." is dropped and ".." never climbs above the root. The host
// path root + name goes into out (out_size bytes); nothing is cut: a name that does not fit is
// refused. Folders on the way that exist are resolved (real paths), so a symbolic link that
// leads out of the root is refused too.
int cart_path_in_root(const char* root, const char* name, char* out, int32_t out_size);
