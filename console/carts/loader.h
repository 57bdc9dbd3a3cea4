// Cart loading: reading a file of any cart format into a record, and preparing a record as the
// loaded cart (legacy migration, shared sprite/map half, hashes, sandboxed cstore patch).
#pragma once

#include <cstdint>
#include <string>

struct cart_record;

// The application's sfx_filters setting: 1 when an effect of the loaded cart uses filter bit 1, 2 or 5.
extern int32_t cart_sfx_filters;

// The file read once, its bytes offered in turn to the PNG cart reader, the text cart reader, the
// ROM reader (a name with ".rom", any case) and the plain script reader (".lua"); the first record
// wins. png_cart_status and cart_load_status tell why none came.
cart_record* load_mirl6_cart_any_format(const char* path);
// A plain script file; null when it can not be read or holds more than a cart's code can (a
// program is never cut: cart_load_status 2).
cart_record* load_mirl6_cart_lua(const char* path);
// The same over the file's bytes (at most 131071 of them).
cart_record* load_mirl6_cart_lua_bytes(const uint8_t* bytes, int32_t size);
// The bytes of a plain text file as text: the byte-order mark picks the unit (bytes, 16 or 32
// bits, either order), carriage returns are dropped and a unit that is not plain text becomes
// "_x" and its bytes in hexadecimal. Escaped glyphs are left for the caller to convert.
std::string decode_script_units(const uint8_t* data, int32_t size);

// Why the last load_working_cart failed (none after a success); the most telling reason over
// every name it tried.
enum class cart_load_failure : int32_t { none, not_found, not_a_cart, corrupt, code_too_large, newer_version };
extern cart_load_failure working_cart_failure;
const char* cart_load_failure_text(cart_load_failure failure);

// 0 loaded and prepared; 1 failed (working_cart_failure says why).
int load_working_cart(const char* path);
void prepare_loaded_cart(cart_record* cart, const char* name);
void apply_legacy_changes(cart_record* cart);
// name with the short-form extension ".qv" (out holds 1024 bytes; a name that would not fit
// leaves out empty).
void inject_qv_extention(const char* name, char* out);
void sync_shared_data_on_load(cart_record* cart);
