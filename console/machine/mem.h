// The console's 64 KiB address space: the storage format of every page, the byte translation
// between addresses and their structured storage (peek/poke, registers included), the block
// operations (memcpy, memset, reload, cstore), the script heap allocator and the peek operators.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct console_state;
struct cart_record;
struct vell_bitmap;

// Storage format of a 256-byte page.
enum mem_format : uint8_t {
  MEM_STRUCTURED = 0,     // byte-wise translation only
  MEM_SPRITE_PIXELS = 1,  // sprite_source pixel pairs
  MEM_SCREEN_PIXELS = 2,  // draw-target pixel pairs
  MEM_BANK0_PIXELS = 4,   // 4-7: upper bank 0-3 held as a bitmap
  MEM_MAP_BYTES = 8,      // map cells, one byte each
  MEM_USER_BYTES = 9,     // user memory (raw)
  MEM_PLAIN_BYTES = 10,   // plain raw bytes
};
inline bool mem_format_is_bytes(int32_t format) { return (format & 8) != 0; }

// Bytes as the pixel pairs of bitmap pages (low nibble the left pixel) and back; reading a pair
// keeps the low nibble of each pixel.
inline void mem_bytes_to_pairs(uint8_t* pairs, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    pairs[2 * i] = bytes[i] & 15;
    pairs[2 * i + 1] = uint8_t(bytes[i] >> 4);
  }
}
inline void mem_pairs_to_bytes(uint8_t* bytes, const uint8_t* pairs, size_t n) {
  for (size_t i = 0; i < n; i++) bytes[i] = uint8_t(((pairs[2 * i + 1] & 15) << 4) | (pairs[2 * i] & 15));
}

// The pixel pair at (row, x) of a 128-wide 8-bit console bitmap, or null when the bitmap cannot
// hold it; a byte stored there goes through mem_bytes_to_pairs.
uint8_t* mem_pair_at(vell_bitmap* b, uint32_t row, uint32_t x);
inline void mem_put_pair(vell_bitmap* b, uint32_t row, uint32_t x, uint32_t v) {
  if (uint8_t* p = mem_pair_at(b, row, x)) {
    const uint8_t byte = uint8_t(v);
    mem_bytes_to_pairs(p, &byte, 1);
  }
}

// Format of each page; pages 0x80-0xff follow the banks (update_mem_section_formats).
extern std::array<uint8_t, 256> mem_section;

// One byte of console memory. state may be null (the cart loaders and savers): then only
// 0x0000-0x42ff is translated, into cart. A null cart reads 0 and ignores writes there.
void mirl6_poke(console_state* state, cart_record* cart, int32_t addr, int32_t value);
int mirl6_peek(console_state* state, const cart_record* cart, int32_t addr);

// Pages 0x80-0xff from bank_is_bitmap.
void update_mem_section_formats();
// Storage pointer of address addr in a page of the given (non-zero) format.
uint8_t* get_memcpy_byte(console_state* state, cart_record* cart, int32_t format, int32_t addr);

// Block operations: addresses modulo 0x10000, wrapping from 0xffff to 0; each behaves as the loop
// of mirl6_peek/mirl6_poke over its bytes.
void mirl6_memcpy(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len);
void mirl6_memcpy_segment(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len);
void mirl6_memset(console_state* state, cart_record* cart, int32_t addr, int32_t value, int32_t len);
// Copies from the loaded cart (the file's image) into console memory: cart is the record behind
// console memory, the live cart, never the loaded one it reads.
void mirl6_reload(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len);
void mirl6_memcpy_simple(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len);
void mirl6_memset_simple(console_state* state, cart_record* cart, int32_t addr, int32_t value, int32_t len);
int32_t mirl6_cstore(console_state* state, cart_record* cart, int32_t dst, int32_t src, int32_t len);

// The script states' allocator (lua_Alloc): charges blocks by kind into pstate.heap_charge.
constexpr int32_t HEAP_SOFT_LIMIT = 0x204000;
constexpr int32_t HEAP_HARD_LIMIT = 0x4000000;
void* mirl6_lua_alloc(void* ud, void* block, size_t old_size_or_kind, size_t new_size);
// mirl6_peek_1/2/4 (the @, % and $ operators) are declared in lua/lhost.h.
