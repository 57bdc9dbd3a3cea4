// The bbs code text forms of the clipboard: a cart file as "[cart]" hex text, sound effects and
// patterns as "[sfx]" text, a picture as "[gfx]" text; their writers and readers.
#pragma once

#include <cstdint>

struct cart_record;
struct vell_bitmap;

constexpr int32_t BBS_CART_SOURCE_MAX = 1 << 20;  // bytes of a cart file that fit the clipboard
constexpr int32_t BBS_CLIP_BLOCK = 64 * 1024;      // the writers' block when no output is given

// 0 written, 1 the source cannot be opened, 2 the target cannot be created or written, 3 the
// source is larger than BBS_CART_SOURCE_MAX (refused whole, never cut).
int convert_binary_file_to_hex(const char* src_path, const char* dst_path);
// The cart saved as the PNG cart "_clip.qv.png" in the app-data folder, that file as "[cart]" text in
// "_clip.qv.png.hex" beside it, and the text on the system clipboard. 0 when the clipboard holds it;
// a text over the clipboard's 1 MiB is refused whole, never cut.
int save_cart_to_clipboard(cart_record* cart);
// 0 written, 1 the file cannot be created or written, 2 the text holds no "[cart]".
int convert_hex_to_binary_file(const char* text, const char* path);

// The writers put their text into out (capacity bytes, terminator included) or, with out null,
// on the clipboard. 0 written, 1 it does not fit (out then holds "") or the picture is over 255 a side.
int convert_sfxes_to_bbs_code(cart_record* cart, int n, char* out, int32_t capacity, int preemptive);
int convert_patterns_to_bbs_code(cart_record* cart, int m, char* out, int32_t capacity, int preemptive);
int convert_bmp_to_bbs_code(const vell_bitmap* bmp, char* out, int32_t capacity, int preemptive);

// The readers take the first form in text; null when there is none (or a picture side is 0).
cart_record* convert_bbs_code_to_song(const char* text);
vell_bitmap* convert_bbs_code_to_bmp(const char* text);
