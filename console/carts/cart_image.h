// The 32 KiB cart image (console memory 0x0000-0x42ff and the compressed code), the PNG cart that
// hides it in a 160x205 picture, the ROM file, and the cart hash.
#pragma once

#include <cstdint>

struct cart_record;
struct vell_bitmap;
struct vell_file;

constexpr int32_t CART_IMAGE_BYTES = 32768;
constexpr int32_t CART_MEMORY_BYTES = 0x4300;
constexpr int32_t PNG_CART_PAYLOAD = 32800;
constexpr int32_t PNG_CART_WIDTH = 160;
constexpr int32_t PNG_CART_HEIGHT = 205;

// png_cart_status values.
enum png_cart_result : int32_t {
  PNG_CART_OK = 0,
  PNG_CART_NOT_PNG = 1,
  PNG_CART_NO_FILE = 2,
  PNG_CART_FUTURE = 3,
  PNG_CART_CORRUPT = 4,
  PNG_CART_WRONG_SIZE = 5,
};
extern int32_t png_cart_status;
// Compressed length of the last image built (the ROM writer and the web address read it).
extern int32_t last_save_mirl6_cart_32k_ex_comp_len;

// 0 built; 1 code over 15616 compressed bytes (or 65536 characters and more, which the 16-bit
// length can not hold); 2 #include flattening failed.
int save_mirl6_cart_32k_ex(cart_record* cart, uint8_t* image, int flatten);
int save_mirl6_cart_32k(cart_record* cart, uint8_t* image);
int save_mirl6_cart_32k_flattened(cart_record* cart, uint8_t* image);
void load_mirl6_cart_32k(cart_record* cart, const uint8_t* image);
// 40 lower-case hex digits and a NUL into out (41 bytes); forty "0" for a null record.
void hash_cart(cart_record* cart, char* out);

// 0 written; 2 the image could not be built; 3 the file could not be written (old file untouched).
int save_mirl6_cart_png_ex(cart_record* cart, const char* path, int flatten);
int save_mirl6_cart_png(cart_record* cart, const char* path);
int save_mirl6_cart_png_flattened(cart_record* cart, const char* path);
// The PNG file bytes of a cart (for the savers and tests), or 2 when the image can not be built.
int build_mirl6_cart_png(cart_record* cart, int flatten, uint8_t** png, int32_t* png_size);
cart_record* load_mirl6_cart_png_from_file(vell_file* file);
cart_record* load_mirl6_cart_png(const char* path);
// The payload of a PNG cart picture (RGBA bytes, 160x205) into payload (32800 bytes).
void gather_png_cart_payload(const uint8_t* rgba, uint8_t* payload);

// 0 done; 1 failed.
int save_mirl6_cart_rom_ex(cart_record* cart, const char* name, int code_only);
int save_mirl6_cart_rom(cart_record* cart, const char* name);
cart_record* load_mirl6_cart_rom(const char* path);
// The same from an open file; null also when the file changed size while it was read.
cart_record* load_mirl6_cart_rom_from_file(vell_file* file);
// A record from the bytes of a ROM file (at most 32768 are used).
cart_record* load_mirl6_cart_rom_bytes(const uint8_t* bytes, int32_t size);
cart_record* load_mirl6_cart_hex(const char* path);
cart_record* load_mirl6_cart_js(const char* path);
void draw_cart_comment(vell_bitmap* bitmap, const char* code, int32_t x, int32_t y);
// The platform letter written into PNG carts and sent to the BBS ('l' on Linux).
char get_platform_char();
