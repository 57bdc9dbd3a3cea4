// The counted allocator (every block carries a checked header) and vell_memset.
#pragma once

#include <cstdint>

constexpr uint32_t VELL_BLOCK_MAGIC = 0x7E11B10C;
constexpr uint32_t VELL_BLOCK_FREED_MAGIC = 0x00ABBA00;
constexpr uint32_t VELL_BLOCK_FREED_SIZE = 0x00CDDC00;
constexpr uint32_t VELL_FREED_FILL = 0xDEADBEEF;
constexpr int32_t VELL_MAX_BLOCK = 0x40000000;  // largest block the allocator hands out

void* vell_malloc(int32_t n);              // n + 16 zeroed bytes; NULL when n + 16 is not in 1..VELL_MAX_BLOCK
void* vell_calloc(int32_t n);              // exactly n zeroed bytes; NULL for n <= 0 or too big
void* vell_malloc_(int32_t n);             // exactly n bytes, not zeroed
void* vell_realloc(void* p, int32_t n);    // on failure NULL, and p stays valid and unchanged
void vell_free(void* p);
void vell_memset(void* p, int value, int32_t count);
// The usable size recorded in a live block's header (0 for NULL or a block without the magic).
int32_t vell_block_size(const void* p);
