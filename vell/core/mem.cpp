// The counted allocator over the platform heap, and the growable memory buffers built on it.
#include "vell/core/mem.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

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

// ---------------------------------------------------------------------------------------------
// Buffers.

vell_file* vell_create_buffer(int32_t capacity) {
  if (capacity > VELL_MAX_BLOCK) return nullptr;
  if (capacity < 4) capacity = 4;
  auto* f = static_cast<vell_file*>(vell_calloc(int32_t(sizeof(vell_file))));
  if (!f) return nullptr;
  f->kind = VELL_FILE_MEMORY;
  f->data = static_cast<uint8_t*>(vell_calloc(capacity));
  if (!f->data) {
    vell_free(f);
    return nullptr;
  }
  f->capacity = capacity;
  return f;
}

int vell_allocate_buffer_size(vell_file* buffer, int32_t n) {
  if (!buffer || buffer->kind != VELL_FILE_MEMORY) return -1;
  if (n <= buffer->capacity && buffer->data) return 0;
  if (n < 0 || n > VELL_MAX_BLOCK) return -1;
  // Doubling, but never past the allocator's limit.
  int64_t want = int64_t(n) * 2;
  if (want > VELL_MAX_BLOCK) want = VELL_MAX_BLOCK;
  if (want < 4) want = 4;
  uint8_t* block;
  int32_t old_capacity = buffer->capacity;
  if (buffer->data) {
    block = static_cast<uint8_t*>(vell_realloc(buffer->data, int32_t(want)));
  } else {
    block = static_cast<uint8_t*>(vell_malloc(int32_t(want)));
    old_capacity = 0;
  }
  if (!block) return -1;
  std::memset(block + old_capacity, 0, size_t(want - old_capacity));
  buffer->data = block;
  buffer->capacity = int32_t(want);
  return 0;
}

void vell_destroy_buffer(vell_file* buffer) { vell_fclose(buffer); }

void vell_clear_buffer(vell_file* buffer) {
  if (!buffer) return;
  buffer->size = 0;
  buffer->position = 0;
}

void* vbuffer_add_data(vell_file* buffer, const void* data, int32_t n) {
  if (!buffer || n < 0) return nullptr;
  int32_t at = buffer->position;
  if (vell_fwrite(data, 1, n, buffer) != n) return nullptr;
  return buffer->data + at;
}

uint8_t* vbuffer_add_uint8(vell_file* buffer, uint8_t value) {
  if (!buffer || buffer->kind != VELL_FILE_MEMORY || buffer->position < 0) return nullptr;
  if (buffer->position >= buffer->capacity || !buffer->data) {
    if (buffer->position >= VELL_MAX_BLOCK) return nullptr;
    if (vell_allocate_buffer_size(buffer, buffer->position + 1) != 0) return nullptr;
  }
  uint8_t* at = buffer->data + buffer->position;
  *at = value;
  buffer->position++;
  if (buffer->size < buffer->position) buffer->size = buffer->position;
  return at;
}

uint8_t vbuffer_get_uint8(vell_file* buffer) {
  if (!buffer || !buffer->data || buffer->position < 0 || buffer->position >= buffer->size) return 0;
  return buffer->data[buffer->position++];
}

char* vbuffer_add_string(vell_file* buffer, const char* text) {
  if (!text) return nullptr;
  return static_cast<char*>(vbuffer_add_data(buffer, text, int32_t(std::strlen(text) + 1)));
}
