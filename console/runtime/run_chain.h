// The run chain (breadcrumbs back to the carts a user came through) and cart identity by file name.
#pragma once

#include <cstdint>

constexpr int32_t RUN_CHAIN_MAX = 511;
struct breadcrumb {
  char file_name[256];
  char label[32];
  char parameter_string[1024];
  int32_t pending;
};
extern breadcrumb run_chain_item[512];
extern int32_t run_chain_items;
void add_run_chain_item(const char* file, const char* label, int32_t pending);
void reset_run_chain();
int32_t pop_run_chain();
const char* get_run_chain_label();
const char* get_run_chain_filename();
const char* get_run_chain_param_str();
void run_chain_cancel_pending();
void run_chain_confirm_pending();
void follow_current_breadcrumb();
const char* get_lid_from_filename(const char* path);
int is_bbs_cart_file(const char* path);
// 1 when the cart gets sandboxed cstore patch files; always 1 here.
int is_sandboxed_cart_file(const char* path);
