// Picture files as bitmaps: PNG (through LodePNG), uncompressed TGA and BMP.
#pragma once

#include <cstdint>

struct vell_bitmap;
struct vell_file;

// The library's own codes beside LodePNG's (which stay below 100).
constexpr unsigned VELL_PNG_NO_FILE = 100;
constexpr unsigned VELL_PNG_TOO_LARGE = 333;   // a file over 256 MiB
constexpr unsigned VELL_PNG_READ_FAILED = 334;  // the file could not be read whole
constexpr unsigned VELL_PNG_WRITE_FAILED = 335;  // the encoded file could not be written whole
constexpr int32_t VELL_PNG_MAX_FILE = 0x10000000;
constexpr int32_t VELL_PNG_MAX_SIDE = 16384;

// Decodes a whole PNG held in a file (a memory file from offset 0, a disk file from its start) to
// 8-bit RGBA. Returns LodePNG's error code or one of the codes above; *out is released with
// std::free (LodePNG allocates it).
unsigned LodePNG_decode32_vell_file(unsigned char** out, unsigned* width, unsigned* height, vell_file* file);
unsigned LodePNG_decode_vell_file(unsigned char** out, unsigned* width, unsigned* height, vell_file* file,
                                  unsigned colour_type, unsigned bit_depth);

// A new 32-bit bitmap (0xAARRGGBB), or NULL when the data is no PNG, a side is outside
// 1..16384, or the bitmap cannot be allocated. The size is checked before anything is decoded.
vell_bitmap* vell_load_png_from_file(vell_file* file);
vell_bitmap* vell_load_png(const char* path);
// Writes an 8-bit (through vell_palette) or 32-bit bitmap as an RGBA PNG. Returns 0, or LodePNG's
// error code (79: the file cannot be created), VELL_PNG_WRITE_FAILED when it cannot be written
// whole, VELL_PNG_NO_FILE for a null bitmap or one that cannot be converted.
unsigned vell_save_png(const char* path, const vell_bitmap* bitmap);

// TGA: the colour map of the last colour-mapped TGA read (256 RGB entries).
uint8_t* get_tga_palette();
vell_bitmap* vell_load_tga(const char* path);
int vell_save_tga(const char* path, const vell_bitmap* bitmap);
vell_bitmap* vell_load_bmp(const char* path);
int vell_save_bmp(const char* path, const vell_bitmap* bitmap);
vell_bitmap* vell_load_image(const char* path);
