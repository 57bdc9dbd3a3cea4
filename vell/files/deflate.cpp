// zlib streams (RFC 1950) through zlib, into blocks of the library allocator.
#include "vell/files/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vell/core/mem.h"



// ---------------------------------------------------------------------------------------------
// zlib streams.

vell_zlib_settings_record vell_zlib_settings = {2, 1, 512};

void vell_set_zlib_window_size(int32_t n) { vell_zlib_settings.window_size = n; }

int vell_compress(const void* data, int32_t length, uint8_t** out, int32_t* out_length) {
  if (!out || !out_length || length < 0 || (!data && length > 0)) return 1;
  *out = nullptr;
  *out_length = 0;
  const vell_zlib_settings_record& s = vell_zlib_settings;
  int bits = 9;  // zlib's smallest window; the window size rounds up to a power of two
  while (bits < 15 && (1 << bits) < s.window_size) bits++;
  int level = s.block_type == 0 ? 0 : Z_DEFAULT_COMPRESSION;
  int strategy = !s.use_lz77 ? Z_HUFFMAN_ONLY : s.block_type == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, bits, 8, strategy) != Z_OK) return 3;
  // zlib's bound is the first guess only: for stored blocks in a small window it falls a byte
  // short, so a stream that needs more room gets a larger block.
  int64_t capacity = std::min<int64_t>(int64_t(deflateBound(&z, uLong(length))) + 16, VELL_MAX_BLOCK);
  auto* block = static_cast<uint8_t*>(vell_malloc_(int32_t(capacity)));
  int result = block ? 0 : 3;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = uInt(length);
  while (result == 0) {
    z.next_out = block + z.total_out;
    z.avail_out = uInt(capacity - int64_t(z.total_out));
    const int r = deflate(&z, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if ((r != Z_OK && r != Z_BUF_ERROR) || z.avail_out > 0 || capacity >= VELL_MAX_BLOCK) {
      result = 3;
      break;
    }
    capacity = std::min<int64_t>(capacity * 2, VELL_MAX_BLOCK);
    auto* grown = static_cast<uint8_t*>(vell_realloc(block, int32_t(capacity)));
    if (!grown) result = 3;
    else block = grown;
  }
  const int32_t made = int32_t(z.total_out);
  deflateEnd(&z);
  if (result != 0) {
    vell_free(block);
    return result;
  }
  *out = block;
  *out_length = made;
  return 0;
}

int vell_decompress(const void* data, int32_t length, uint8_t** out, int32_t* out_length) {
  if (!out || !out_length || length < 0 || (!data && length > 0)) return 1;
  *out = nullptr;
  *out_length = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 3;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = uInt(length);
  int64_t capacity = length > 0 ? int64_t(length) * 4 : 64;
  if (capacity > VELL_MAX_BLOCK) capacity = VELL_MAX_BLOCK;
  auto* block = static_cast<uint8_t*>(vell_malloc_(int32_t(capacity)));
  int result = block ? 0 : 3;
  while (result == 0) {
    z.next_out = block + z.total_out;
    z.avail_out = uInt(capacity - int64_t(z.total_out));
    int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    if (r == Z_OK && z.avail_out > 0) continue;
    if (r != Z_OK && r != Z_BUF_ERROR) {
      result = r == Z_MEM_ERROR ? 3 : 2;
      break;
    }
    if (z.avail_out > 0) {
      result = 2;  // the input ended inside the stream
      break;
    }
    // The output is full: grow it, up to what one block may hold.
    if (capacity >= VELL_MAX_BLOCK) {
      result = 3;
      break;
    }
    capacity = capacity * 2 > VELL_MAX_BLOCK ? VELL_MAX_BLOCK : capacity * 2;
    auto* grown = static_cast<uint8_t*>(vell_realloc(block, int32_t(capacity)));
    if (!grown) result = 3;
    else block = grown;
  }
  int32_t made = int32_t(z.total_out);
  inflateEnd(&z);
  if (result != 0) {
    vell_free(block);
    return result;
  }
  *out = block;
  *out_length = made;
  return 0;
}
