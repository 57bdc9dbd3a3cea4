// Cart loading: reading a file of any cart format into a record, and preparing a record as the
// loaded cart (legacy migration, shared sprite/map half, hashes, sandboxed cstore patch).
#pragma once

#include <cstdint>

struct cart_record;

// The application's sfx_filters setting: 1 when an effect of the loaded cart uses filter bit 1, 2 or 5.
extern int32_t cart_sfx_filters;

cart_record* load_mirl6_cart_any_format(const char* path);
cart_record* load_mirl6_cart_lua(const char* path);
// The plain-script conversion of load_mirl6_cart_lua over bytes already read (code into out,
// CART_CODE_BUFFER bytes).
void convert_lua_file_bytes(const uint8_t* data, int32_t size, char* out);
// 0 loaded and prepared; 1 failed.
int load_working_cart(const char* path);
void prepare_loaded_cart(cart_record* cart, const char* name);
void apply_legacy_changes(cart_record* cart);
// name with the short-form extension ".qv" (out holds 1024 bytes; a name that would not fit
// leaves out empty).
void inject_qv_extention(const char* name, char* out);
void sync_shared_data_on_load(cart_record* cart);
