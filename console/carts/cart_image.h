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
// The same from the bytes of a PNG cart file. A name with ".png" in it (any case) gives the record
// the label shown on the picture, as that file's label is made (a file named otherwise has no
// label of its own: it is read as a text cart for one).
cart_record* load_mirl6_cart_png_bytes(const uint8_t* bytes, int32_t size, const char* name);
// The PNG cart file at path, read once, with its label (as above); png_cart_status 2 when it does
// not open, 1 when it can not be read whole.
cart_record* load_mirl6_cart_png(const char* path);
// The 128x128 area at (x, y) of a 32-bit picture in console colours (a PNG cart shows its label at
// (16, 24)); null when the area is not inside the picture or memory runs out.
vell_bitmap* label_from_picture(const vell_bitmap* picture, int32_t x, int32_t y);
// A cart file's bytes, read once for every reader (a disk file, else a file of the virtual disk):
// null when it does not open (*opened false) or can not be read whole, because a read failed or
// another program changed its size while it was read. A file larger than any reader takes is read
// one byte past that size, which every reader's own size check refuses (a ROM file uses only its
// first 32768 bytes).
vell_file* read_cart_file(const char* path, bool* opened);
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
