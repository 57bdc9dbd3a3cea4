// The counted allocator over the platform heap.
#include "vell/core/mem.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vell/core/vell.h"

// Each block is [pad 8][magic 4][size 4][usable bytes]: the 8-byte header sits right in front of
// the address handed out, and the pad keeps that address aligned like malloc's own.
namespace {

constexpr size_t kPrefix = 16;

struct block_header {
  uint32_t magic;
  uint32_t size;
};

block_header* header_of(const void* p) {
  return reinterpret_cast<block_header*>(static_cast<uint8_t*>(const_cast<void*>(p)) - sizeof(block_header));
}

void* finish_block(void* raw, uint32_t size) {
  if (!raw) return nullptr;
  uint8_t* user = static_cast<uint8_t*>(raw) + kPrefix;
  block_header* h = header_of(user);
  h->magic = VELL_BLOCK_MAGIC;
  h->size = size;
  return user;
}

// The fill word over the whole words of a freed block: laid down once, then doubled by block
// copies. The bytes are those of a store per word, for a fraction of the time on a big block.
void fill_freed(uint8_t* q, size_t bytes) {
  if (bytes == 0) return;
  std::memcpy(q, &VELL_FREED_FILL, 4);
  for (size_t done = 4; done < bytes;) {
    const size_t n = done < bytes - done ? done : bytes - done;
    std::memcpy(q + done, q, n);
    done += n;
  }
}

void* alloc_block(int64_t usable, bool zero) {
  if (usable < 1 || usable > VELL_MAX_BLOCK) return nullptr;
  void* raw = zero ? std::calloc(1, kPrefix + size_t(usable)) : std::malloc(kPrefix + size_t(usable));
  return finish_block(raw, uint32_t(usable));
}

}  // namespace

void* vell_malloc(int32_t n) { return alloc_block(int64_t(n) + 16, true); }

void* vell_calloc(int32_t n) { return alloc_block(n, true); }

void* vell_malloc_(int32_t n) { return alloc_block(n, false); }

void* vell_realloc(void* p, int32_t n) {
  if (!p) return vell_malloc(n);
  if (n < 0 || n > VELL_MAX_BLOCK) return nullptr;
  if (header_of(p)->magic != VELL_BLOCK_MAGIC) return nullptr;  // not ours: leave it alone
  uint8_t* raw = static_cast<uint8_t*>(p) - kPrefix;
  // A failed resize returns NULL and keeps the old block and its header as they were.
  void* grown = std::realloc(raw, kPrefix + size_t(n));
  if (!grown) return nullptr;
  return finish_block(grown, uint32_t(n));
}

void vell_free(void* p) {
  if (!p || vell_config_load_word(vconfig.deferred_dealloc)) return;
  block_header* h = header_of(p);
  if (h->magic != VELL_BLOCK_MAGIC) {
    char line[64];
    std::snprintf(line, sizeof line, "vell_free fail %x %x\n", h->magic, h->size);
    std::fputs(line, stdout);
    std::fflush(stdout);
    std::memcpy(vell_debug_string, line, std::strlen(line) + 1);
    vell_debug(vell_debug_string);
    return;
  }
  uint8_t* q = static_cast<uint8_t*>(p);
  fill_freed(q, size_t(h->size / 4) * 4);
  h->magic = VELL_BLOCK_FREED_MAGIC;
  h->size = VELL_BLOCK_FREED_SIZE;
  std::free(q - kPrefix);
}

void vell_memset(void* p, int value, int32_t count) {
  if (p && count > 0) std::memset(p, value, size_t(count));
}

int32_t vell_block_size(const void* p) {
  if (!p) return 0;
  const block_header* h = header_of(p);
  return h->magic == VELL_BLOCK_MAGIC ? int32_t(h->size) : 0;
}
