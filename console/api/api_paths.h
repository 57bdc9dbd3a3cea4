// The one check of every file name a cart supplies (printh logs, cstore/reload names, shell words,
// capture names): the name stays inside the folder it is meant for. Cart-data ids are checked by
// the cart-data loader, whose character set keeps them inside the cart-data folder.
#pragma once

#include <cstdint>

constexpr int32_t API_PATH_MAX = 1024;

enum api_root : int32_t {
  API_ROOT_CSTORE = 0,   // app-data "cstore/"
  API_ROOT_OUTPUT = 2,   // the file output folder (printh logs, captures)
  API_ROOT_DESKTOP = 3,  // the desktop folder
  API_ROOT_CONSOLE = 4,  // the console's root folder (runner.root_path)
};

// The host folder of a root, with a trailing '/', into out (API_PATH_MAX bytes); 0 when known.
int api_root_folder(api_root root, char* out);
// 0 with out = root folder + name when name is a relative name without NUL, backslash or ".."
// whose folder, links resolved, lies inside the root, and the whole path fits (too long is
// refused, never cut). 1 otherwise; out is then empty.
int api_check_name(api_root root, const char* name, char* out);
// The same against a given host folder.
int api_check_name_in(const char* folder, const char* name, char* out);
// 1 when the host path, links resolved (the deepest existing part of it), lies inside folder.
int api_path_inside(const char* folder, const char* path);
