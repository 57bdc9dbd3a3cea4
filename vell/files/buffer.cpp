// Growable buffers: memory vell_file handles that own their block and grow it as they are written.
#include <cstring>

#include "vell/core/mem.h"
#include "vell/files/disk.h"

// A capacity below 4 is raised to 4, and one above VELL_MAX_BLOCK is refused. The nonzero capacity
// makes the handle own its zeroed block, which vell_fclose frees.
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

// Grows to twice n, capped at VELL_MAX_BLOCK, so capacity 4 asked for 5 becomes 10. Returns 0 when
// n already fits. It returns -1 for a wrong kind, a bad n or a failed allocation, and the old
// block is kept in that case.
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
  // Zeroes only the new tail; a fresh block counts old_capacity as 0, so all of it is zeroed.
  std::memset(block + old_capacity, 0, size_t(want - old_capacity));
  buffer->data = block;
  buffer->capacity = int32_t(want);
  return 0;
}

// vell_fclose frees the owned block together with the handle.
void vell_destroy_buffer(vell_file* buffer) { vell_fclose(buffer); }

void vell_clear_buffer(vell_file* buffer) {
  if (!buffer) return;
  // Keeps the block and its capacity for reuse.
  buffer->size = 0;
  buffer->position = 0;
}

// Writes at the current position, which may overwrite existing data. The returned pointer lasts
// only until the next growth, since realloc may move the block.
void* vbuffer_add_data(vell_file* buffer, const void* data, int32_t n) {
  if (!buffer || n < 0) return nullptr;
  int32_t at = buffer->position;
  if (vell_fwrite(data, 1, n, buffer) != n) return nullptr;
  return buffer->data + at;
}

uint8_t* vbuffer_add_uint8(vell_file* buffer, uint8_t value) {
  if (!buffer || buffer->kind != VELL_FILE_MEMORY || buffer->position < 0) return nullptr;
  // Grows only when the position reaches capacity or no block exists yet.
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
  // Past the end it returns 0, the same value as a stored zero.
  if (!buffer || !buffer->data || buffer->position < 0 || buffer->position >= buffer->size) return 0;
  return buffer->data[buffer->position++];
}

char* vbuffer_add_string(vell_file* buffer, const char* text) {
  if (!text) return nullptr;
  // The terminator is stored too.
  return static_cast<char*>(vbuffer_add_data(buffer, text, int32_t(std::strlen(text) + 1)));
}
