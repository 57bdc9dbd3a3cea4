// File handles over a stdio file or a block of memory: growable buffers, raw, typed (little-endian)
// and line I/O, formatted writes, LZ4 blocks, whole-file loading and copying.
#pragma once

#include <cstdint>
#include <cstdio>

enum vell_file_kind : uint32_t { VELL_FILE_STDIO = 0, VELL_FILE_MEMORY = 1 };

struct vell_file {
  uint32_t kind;
  uint32_t vdisk;      // set on files of the virtual disk, which vell_fclose leaves alone
  FILE* stream;        // VELL_FILE_STDIO
  uint8_t* data;       // VELL_FILE_MEMORY
  int32_t size;        // valid bytes (memory)
  int32_t position;    // next read or write (memory)
  char name[64];       // key of a virtual-disk file
  int32_t capacity;    // 0: a caller's fixed block of `size` bytes; else the owned block's length
};

// Growable buffers: memory vell_file handles that own their block (capacity > 0).
vell_file* vell_create_buffer(int32_t capacity);
// Makes the block hold at least n bytes (doubling); 0 on success, -1 when it cannot grow.
int vell_allocate_buffer_size(vell_file* buffer, int32_t n);
void vell_destroy_buffer(vell_file* buffer);
void vell_clear_buffer(vell_file* buffer);
void* vbuffer_add_data(vell_file* buffer, const void* data, int32_t n);
uint8_t* vbuffer_add_uint8(vell_file* buffer, uint8_t value);
uint8_t vbuffer_get_uint8(vell_file* buffer);
char* vbuffer_add_string(vell_file* buffer, const char* text);

// Opening and closing.
vell_file* vell_fopen(const char* path, const char* mode);
vell_file* vell_fopen_memory(void* data, int32_t length);
// Wraps an open stdio stream (the handle closes it).
vell_file* vell_fopen_stream(FILE* stream);
void vell_fclose(vell_file* file);

// Raw access. Memory handles count bytes, stdio handles items (as fread/fwrite do).
int32_t vell_fread(void* buf, int32_t size, int32_t n, vell_file* file);
int32_t vell_fwrite(const void* buf, int32_t size, int32_t n, vell_file* file);
int32_t vell_fread_bytes(void* buf, int32_t n, vell_file* file);
int32_t vell_fwrite_bytes(const void* buf, int32_t n, vell_file* file);
int32_t vell_fread_words(void* buf, int32_t n, vell_file* file);
int32_t vell_fwrite_words(const void* buf, int32_t n, vell_file* file);
int vell_feof(vell_file* file);
int vell_fseek(vell_file* file, int32_t offset, int whence);
int vell_fgetc(vell_file* file);

// Typed values, little-endian; missing bytes of a short read are 0.
uint8_t vell_fread_uint8(vell_file* file);
int8_t vell_fread_int8(vell_file* file);
uint16_t vell_fread_uint16(vell_file* file);
int16_t vell_fread_int16(vell_file* file);
uint32_t vell_fread_uint32(vell_file* file);
int32_t vell_fread_int32(vell_file* file);
float vell_fread_float(vell_file* file);
int32_t vell_fwrite_uint8(uint8_t v, vell_file* file);
int32_t vell_fwrite_int8(int8_t v, vell_file* file);
int32_t vell_fwrite_uint16(uint16_t v, vell_file* file);
int32_t vell_fwrite_int16(int16_t v, vell_file* file);
int32_t vell_fwrite_uint32(uint32_t v, vell_file* file);
int32_t vell_fwrite_int32(int32_t v, vell_file* file);
int32_t vell_fwrite_float(float v, vell_file* file);
int32_t vell_fwrite_int32s(const int32_t* values, int32_t count, vell_file* file);
int32_t vell_fwrite_int16s(const int16_t* values, int32_t count, vell_file* file);
int32_t vell_fread_int32s(int32_t* values, int32_t count, vell_file* file);
int32_t vell_fread_int16s(int16_t* values, int32_t count, vell_file* file);

// The host is little-endian: the byte-order fixes are identities.
inline uint32_t vell_fix_uint32(uint32_t v) { return v; }
inline int32_t vell_fix_int32(int32_t v) { return v; }
inline uint16_t vell_fix_uint16(uint16_t v) { return v; }
inline int16_t vell_fix_int16(int16_t v) { return v; }

// Lines. Every byte but the line ends is text, 255 included, at a line's start as anywhere.
// vell_fgets keeps the line end on stdio (as fgets does) and drops it on memory handles.
char* vell_fgets(char* buf, int32_t size, vell_file* file);
// A line without its end ("\n", "\r" or "\r\n"), alike on both kinds of handle.
char* vell_fgets_sensitive(char* buf, int32_t size, vell_file* file);

// Formatted writes (return 0).
int vell_fprintf_1d(vell_file* file, const char* format, int32_t value);
int vell_fprintf_4x(vell_file* file, const char* format, int32_t a, int32_t b, int32_t c, int32_t d);
int vell_fprintf_1s(vell_file* file, const char* format, const char* text);

// LZ4 blocks: an int32 compressed size, then the compressed bytes.
int32_t vell_fwrite_lz4(const void* data, int32_t length, vell_file* file);
// Decompresses one block into dest (at most length bytes). Returns the bytes decompressed, or -1
// when the block is damaged: a size that is negative, larger than any block for length bytes, or
// longer than the data left, or bytes the decoder refuses.
int32_t vell_fread_lz4(void* dest, int32_t length, vell_file* file);

// Whole files (disk only, no reserved-name check).
vell_file* vell_load_file(const char* path);
// What is left of an open file, at most `most` bytes, in a new growable buffer (position 0). Null
// when a read fails, or when the file changed size while it was read: it ended before the size it
// had when the read began (another program cut it short) or went on past it. *more, when given,
// tells whether bytes were left beyond `most`.
vell_file* vell_read_rest(vell_file* file, int32_t most, bool* more);
// 0 when copied; 1 the source cannot be opened, 2 the target cannot be created, 3 the copy broke
// off (a read or write failed; the target holds what got through).
int vell_copy_file(const char* source, const char* target);

// Saves size bytes as path without ever leaving a half-written file there: the bytes go to a new
// temporary file beside the target, which is flushed to disk and then renamed over it. 0 when
// saved; 1 the name is reserved or too long, 2 the temporary cannot be created, 3 writing or
// flushing failed, 4 the rename failed. On failure the old file is untouched and no temporary
// is left behind.
int vell_save_file_safely(const char* path, const void* data, int32_t size);
