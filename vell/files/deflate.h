// zlib streams through zlib.
#pragma once

#include <cstdint>

// zlib streams (RFC 1950). The output block comes from the library allocator. Results: 0, or a
// non-zero code (1 bad arguments, 2 damaged data, 3 out of memory).
struct vell_zlib_settings_record {
  int32_t block_type;   // 0 stored, 1 fixed Huffman, 2 dynamic Huffman
  int32_t use_lz77;
  int32_t window_size;  // bytes, 256..32768
};
extern vell_zlib_settings_record vell_zlib_settings;
void vell_set_zlib_window_size(int32_t n);
int vell_compress(const void* data, int32_t length, uint8_t** out, int32_t* out_length);
int vell_decompress(const void* data, int32_t length, uint8_t** out, int32_t* out_length);
