// The text cart (".qv"): header, version line and one section per part of the cart; the writer
// and the reader over a cart record and a vell_file.
#pragma once

#include <cstdint>

struct cart_record;
struct vell_file;

constexpr int32_t CART_FORMAT_VERSION = 43;
constexpr int32_t TEXT_CART_MAX_CODE = 65536;  // characters the reader takes (the saver's limit)

// Writes the record; the header and version lines are left out when omit_header is non-zero.
// 0, or 1 when a memory buffer could not grow.
int vell_save_mirl6_cart_to_file(cart_record* cart, vell_file* file, int omit_header);
// Saves with header through the safe save (temporary beside the target, then rename). 0 saved,
// 1 not saved (the old file is untouched).
int vell_save_mirl6_cart(cart_record* cart, const char* path);
// A new record, or null (pstate.cart_load_status: 1 newer version, 2 code too large, else 0).
cart_record* vell_load_mirl6_cart_from_file(vell_file* file, int allow_headerless);
// The same over the bytes of a whole file, header required; origin names the cart in the log's
// notes of malformed lines.
cart_record* vell_load_mirl6_cart_bytes(const uint8_t* bytes, int32_t size, const char* origin);
cart_record* vell_load_mirl6_cart(const char* path);
// The record as text-cart bytes (with header) in a new growable buffer, or null.
vell_file* vell_save_mirl6_cart_to_buffer(cart_record* cart);

int hexchar2int(int c);
int int2base32char(int v);
int base32char2int(int c);
// The lowest cart version a program text needs (8, 9 or 10).
int32_t vell_determine_cart_version(const cart_record* cart);
