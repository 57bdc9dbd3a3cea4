// File handles over stdio streams or memory blocks, typed little-endian I/O, line readers,
// formatted writes, LZ4 blocks and whole-file loading.
#include "vell/files/disk.h"

#include <lz4.h>
#include <lz4hc.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <string>
#include <cstring>

#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/vdisk.h"

// The typed readers and writers copy raw memory, so the bytes match the little-endian formats only
// on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the file formats are little-endian");

namespace {

bool is_memory(const vell_file* f) { return f->kind == VELL_FILE_MEMORY; }

int32_t memory_left(const vell_file* f) {
  // Computed in 64 bits; a position past size gives 0.
  int64_t left = int64_t(f->size) - f->position;
  return left > 0 ? int32_t(left) : 0;
}

// Copies up to n bytes from a memory handle; returns the bytes copied.
int32_t memory_read(vell_file* f, void* buf, int64_t n) {
  if (n <= 0 || f->position < 0 || !f->data) return 0;
  int32_t got = int32_t(n < memory_left(f) ? n : memory_left(f));
  if (got > 0) {
    std::memcpy(buf, f->data + f->position, size_t(got));
    f->position += got;
  }
  return got;
}

// Writes n bytes (zeros for a null source). An owned block grows; a caller's fixed block takes
// only what fits inside it, so no write ever lands past its end.
int32_t memory_write(vell_file* f, const void* buf, int64_t n) {
  if (n <= 0 || f->position < 0) return 0;
  // A nonzero capacity marks an owned block from vell_create_buffer, which grows. Zero marks a
  // caller's block from vell_fopen_memory, which never grows: a 10-byte block at position 8 takes
  // 2 bytes of a 5-byte write and returns 2.
  if (f->capacity != 0) {
    if (int64_t(f->position) + n > VELL_MAX_BLOCK) return 0;
    if (vell_allocate_buffer_size(f, int32_t(f->position + n)) != 0) return 0;
  } else {
    int32_t room = memory_left(f);
    if (n > room) n = room;
    if (n <= 0 || !f->data) return 0;
  }
  if (buf) std::memcpy(f->data + f->position, buf, size_t(n));
  else std::memset(f->data + f->position, 0, size_t(n));
  f->position += int32_t(n);
  if (f->size < f->position) f->size = f->position;
  return int32_t(n);
}

// calloc starts every field at zero.
vell_file* new_handle() { return static_cast<vell_file*>(vell_calloc(int32_t(sizeof(vell_file)))); }

// Reads width bytes into a value (missing high bytes 0); the position advances by what was read.
template <typename T>
T read_value(vell_file* f) {
  // Zeroed, so a short read leaves the high bytes 0: the bytes 0x34 0x12 read as a uint32 give
  // 0x1234.
  uint8_t bytes[sizeof(T)] = {};
  if (f) {
    if (is_memory(f)) memory_read(f, bytes, sizeof(T));
    else if (f->stream) std::fread(bytes, 1, sizeof(T), f->stream);
  }
  T v;
  std::memcpy(&v, bytes, sizeof(T));
  return v;
}

template <typename T>
int32_t write_value(T v, vell_file* f) {
  return vell_fwrite(&v, int32_t(sizeof(T)), 1, f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing.

vell_file* vell_fopen(const char* path, const char* mode) {
  // Illegal names are refused before opening. A failed read-mode open falls back to
  // vell_fopen_vdisk, while write modes return null.
  if (!path || !mode || !vell_is_legal_filename(path)) return nullptr;
  FILE* stream = std::fopen(path, mode);
  if (!stream) return mode[0] == 'r' ? vell_fopen_vdisk(path, mode) : nullptr;
  vell_file* f = vell_fopen_stream(stream);
  // No handle owns the stream yet, so it is closed here.
  if (!f) std::fclose(stream);
  return f;
}

vell_file* vell_fopen_stream(FILE* stream) {
  if (!stream) return nullptr;
  vell_file* f = new_handle();
  if (!f) return nullptr;
  f->kind = VELL_FILE_STDIO;
  f->stream = stream;
  return f;
}

// The handle borrows data: capacity stays 0, so vell_fclose leaves it alone and writes cannot grow
// it.
vell_file* vell_fopen_memory(void* data, int32_t length) {
  vell_file* f = new_handle();
  if (!f) return nullptr;
  f->kind = VELL_FILE_MEMORY;
  f->data = static_cast<uint8_t*>(data);
  f->size = length > 0 && data ? length : 0;
  return f;
}

void vell_fclose(vell_file* file) {
  // Handles that vdisk_file_owned reports are not closed here.
  if (!file || vdisk_file_owned(file)) return;
  if (file->kind == VELL_FILE_STDIO) {
    if (file->stream) std::fclose(file->stream);
  } else if (file->capacity != 0) {
    vell_free(file->data);
  }
  vell_free(file);
}

// ---------------------------------------------------------------------------------------------
// Raw access.

int32_t vell_fread(void* buf, int32_t size, int32_t n, vell_file* file) {
  if (!file || !buf || size <= 0 || n <= 0) return 0;
  if (is_memory(file)) return memory_read(file, buf, int64_t(size) * n);
  return file->stream ? int32_t(std::fread(buf, size_t(size), size_t(n), file->stream)) : 0;
}

int32_t vell_fwrite(const void* buf, int32_t size, int32_t n, vell_file* file) {
  if (!file || size <= 0 || n <= 0) return 0;
  if (is_memory(file)) return memory_write(file, buf, int64_t(size) * n);
  if (!file->stream) return 0;
  if (buf) return int32_t(std::fwrite(buf, size_t(size), size_t(n), file->stream));
  // A null source writes zeros on disk too.
  static const uint8_t zeros[4096] = {};
  // Writes zeros in 4096-byte chunks. The result counts whole items, so size 3 and n 2 writing 6
  // bytes return 2.
  int64_t total = int64_t(size) * n, done = 0;
  while (done < total) {
    size_t chunk = size_t(total - done < int64_t(sizeof zeros) ? total - done : int64_t(sizeof zeros));
    size_t w = std::fwrite(zeros, 1, chunk, file->stream);
    done += int64_t(w);
    if (w < chunk) break;
  }
  return int32_t(done / size);
}

int32_t vell_fread_bytes(void* buf, int32_t n, vell_file* file) { return vell_fread(buf, 1, n, file); }
int32_t vell_fwrite_bytes(const void* buf, int32_t n, vell_file* file) { return vell_fwrite(buf, 1, n, file); }
int32_t vell_fread_words(void* buf, int32_t n, vell_file* file) { return vell_fread(buf, 4, n, file); }
int32_t vell_fwrite_words(const void* buf, int32_t n, vell_file* file) { return vell_fwrite(buf, 4, n, file); }

int vell_feof(vell_file* file) {
  if (!file) return 1;
  // On memory the end is position reaching size; on a stream it is set only after a read has hit
  // the end.
  if (is_memory(file)) return file->position >= file->size ? 1 : 0;
  return file->stream ? std::feof(file->stream) : 1;
}

// Only whence 1 (relative) is honoured. A memory position never goes below 0.
int vell_fseek(vell_file* file, int32_t offset, int whence) {
  // Any other whence does nothing and returns 0.
  if (!file || whence != 1) return 0;
  if (!is_memory(file)) return file->stream ? std::fseek(file->stream, offset, SEEK_CUR) : 0;
  int64_t p = int64_t(file->position) + offset;
  // The memory position is clamped to 0..VELL_MAX_BLOCK and may lie past size, where reads return
  // nothing.
  if (p < 0) p = 0;
  if (p > VELL_MAX_BLOCK) p = VELL_MAX_BLOCK;
  file->position = int32_t(p);
  return 0;
}

int vell_fgetc(vell_file* file) {
  if (!file) return 0;
  if (!is_memory(file)) return file->stream ? std::fgetc(file->stream) : EOF;
  uint8_t c = 0;
  // At the end nothing is read, and c stays 0.
  memory_read(file, &c, 1);
  return c;
}

// ---------------------------------------------------------------------------------------------
// Typed values.

uint8_t vell_fread_uint8(vell_file* f) { return read_value<uint8_t>(f); }
int8_t vell_fread_int8(vell_file* f) { return read_value<int8_t>(f); }
uint16_t vell_fread_uint16(vell_file* f) { return read_value<uint16_t>(f); }
int16_t vell_fread_int16(vell_file* f) { return read_value<int16_t>(f); }
uint32_t vell_fread_uint32(vell_file* f) { return read_value<uint32_t>(f); }
int32_t vell_fread_int32(vell_file* f) { return read_value<int32_t>(f); }
float vell_fread_float(vell_file* f) { return read_value<float>(f); }
int32_t vell_fwrite_uint8(uint8_t v, vell_file* f) { return write_value(v, f); }
int32_t vell_fwrite_int8(int8_t v, vell_file* f) { return write_value(v, f); }
int32_t vell_fwrite_uint16(uint16_t v, vell_file* f) { return write_value(v, f); }
int32_t vell_fwrite_int16(int16_t v, vell_file* f) { return write_value(v, f); }
int32_t vell_fwrite_uint32(uint32_t v, vell_file* f) { return write_value(v, f); }
int32_t vell_fwrite_int32(int32_t v, vell_file* f) { return write_value(v, f); }
int32_t vell_fwrite_float(float v, vell_file* f) { return write_value(v, f); }

int32_t vell_fwrite_int32s(const int32_t* values, int32_t count, vell_file* f) { return vell_fwrite(values, 4, count, f); }
int32_t vell_fwrite_int16s(const int16_t* values, int32_t count, vell_file* f) { return vell_fwrite(values, 2, count, f); }
int32_t vell_fread_int32s(int32_t* values, int32_t count, vell_file* f) { return vell_fread(values, 4, count, f); }
int32_t vell_fread_int16s(int16_t* values, int32_t count, vell_file* f) { return vell_fread(values, 2, count, f); }

// ---------------------------------------------------------------------------------------------
// Lines.

char* vell_fgets(char* buf, int32_t size, vell_file* file) {
  // A buffer without room for one character would return empty lines forever.
  if (!file || !buf || size < 2) return nullptr;
  if (!is_memory(file)) return file->stream ? std::fgets(buf, size, file->stream) : nullptr;
  // Returns null only when no byte is left.
  if (file->position < 0 || file->position >= file->size) return nullptr;
  int32_t n = 0;
  uint8_t* d = file->data;
  // Memory lines end at '\n', '\r' or "\r\n", the pair consumed as one, and the ending is not
  // stored. A line longer than size - 1 goes on in the next call.
  while (n < size - 1 && file->position < file->size) {
    uint8_t c = d[file->position++];
    if (c == '\n') break;
    if (c == '\r') {
      if (file->position < file->size && d[file->position] == '\n') file->position++;
      break;
    }
    buf[n++] = char(c);
  }
  buf[n] = 0;
  return buf;
}

namespace {

// One byte of the line reader: -1 at the end of data.
int next_byte(vell_file* f) {
  if (is_memory(f)) {
    if (f->position < 0 || f->position >= f->size) return -1;
    // Bytes come back as 0..255, so byte 255 never reads as -1.
    return f->data[f->position++];
  }
  int c = std::fgetc(f->stream);
  return c == EOF ? -1 : c;
}

void put_back(vell_file* f, int c) {
  // Stepping back one is only valid right after next_byte has advanced the position.
  if (is_memory(f)) f->position--;
  else std::ungetc(c, f->stream);
}

// A stream whose reads fail never sets its end flag: the error ends its data as well.
bool read_failed(const vell_file* f) { return !is_memory(f) && std::ferror(f->stream); }

}  // namespace

// Reads one line from either kind of handle, ending at '\n', '\r' or "\r\n" and never storing the
// ending. A blank line returns an empty buf. Null comes only when nothing can be read: the end was
// reached, or a read failed before the first byte.
char* vell_fgets_sensitive(char* buf, int32_t size, vell_file* file) {
  if (!buf || size < 2) return nullptr;
  buf[0] = 0;
  if (!file || (!is_memory(file) && !file->stream)) return nullptr;
  // Checked first, so an exhausted handle yields null instead of an endless run of empty lines.
  if (vell_feof(file) || read_failed(file)) return nullptr;

  int c = next_byte(file);
  if (c == -1 && read_failed(file)) return nullptr;
  // Byte 255 is text like any other: only the stream's end (EOF, never a byte) ends a line early.
  if (c == -1 || c == '\n') return buf;
  int32_t n = 0;
  // A line that starts with '\r' goes straight to the pair check and comes back empty.
  if (c != '\r') {
    buf[n++] = char(c);
    // When buf fills, c is the last stored byte and not '\r', so the rest of the line starts the
    // next call.
    while (n < size - 1) {
      c = next_byte(file);
      if (c == -1 || c == '\n' || c == '\r') break;
      buf[n++] = char(c);
    }
    buf[n] = 0;
  }
  if (c == '\r') {
    // After '\r' one more byte is read and put back unless it is '\n', so "a\r\nb" and "a\rb" both
    // give "a", then "b".
    int d = next_byte(file);
    if (d != -1 && d != '\n') put_back(file, d);
  }
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Formatted writes.

namespace {
int write_text(vell_file* file, const char* text) {
  // The terminator is not written, the write result is ignored and the return is always 0.
  vell_fwrite(text, 1, int32_t(std::strlen(text)), file);
  return 0;
}
}  // namespace

int vell_fprintf_1d(vell_file* file, const char* format, int32_t value) {
  // Output past 1023 characters is cut; format must take exactly one int.
  char buf[1024] = {};
  std::snprintf(buf, sizeof buf, format, value);
  return write_text(file, buf);
}

int vell_fprintf_4x(vell_file* file, const char* format, int32_t a, int32_t b, int32_t c, int32_t d) {
  char buf[1024] = {};
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return write_text(file, buf);
}

int vell_fprintf_1s(vell_file* file, const char* format, const char* text) {
  if (!format) return 0;
  if (!text) text = "";
  // Room for both strings plus 16 bytes; snprintf cuts a longer expansion, and the return is
  // always 0.
  int64_t size = int64_t(std::strlen(format)) + int64_t(std::strlen(text)) + 16;
  if (size > VELL_MAX_BLOCK) return 0;
  char* buf = static_cast<char*>(vell_calloc(int32_t(size)));
  if (!buf) return 0;
  std::snprintf(buf, size_t(size), format, text);
  write_text(file, buf);
  vell_free(buf);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// LZ4 blocks.

int32_t vell_fwrite_lz4(const void* data, int32_t length, vell_file* file) {
  // Writes a 32-bit length word, then the packed bytes. On bad input or a failed allocation only a
  // 0 word goes out, which the reader refuses. The limit is LZ4's largest input size.
  if (!data || length < 0 || length > 0x7E000000) {
    vell_fwrite_int32(0, file);
    return 0;
  }
  int32_t bound = LZ4_compressBound(length);
  char* tmp = static_cast<char*>(vell_malloc_(bound > 0 ? bound : 1));
  if (!tmp) {
    vell_fwrite_int32(0, file);
    return 0;
  }
  // A failed compression returns 0, so only the 0 word is written.
  int32_t packed = LZ4_compress_HC(static_cast<const char*>(data), tmp, length, bound, LZ4HC_CLEVEL_DEFAULT);
  vell_fwrite_int32(packed, file);
  if (packed > 0) vell_fwrite(tmp, 1, packed, file);
  vell_free(tmp);
  return packed;
}

// Reads a block written by vell_fwrite_lz4 into dest, which holds length bytes. Returns the
// unpacked size, or -1 on any failure.
int32_t vell_fread_lz4(void* dest, int32_t length, vell_file* file) {
  if (!file || !dest || length < 0) return -1;
  int32_t packed = vell_fread_int32(file);
  // The size word comes from the file: refuse what no block for `length` bytes can be, and on
  // memory what the data does not hold, before allocating anything for it.
  int32_t bound = LZ4_compressBound(length > 0 ? length : 1);
  if (packed <= 0 || packed > bound) return -1;
  if (is_memory(file) && packed > memory_left(file)) return -1;
  char* tmp = static_cast<char*>(vell_malloc_(packed));
  if (!tmp) return -1;
  int32_t got = vell_fread(tmp, 1, packed, file);
  int32_t result = -1;
  // LZ4_decompress_safe never writes past length and returns a negative value for damaged data.
  if (got == packed) result = LZ4_decompress_safe(tmp, static_cast<char*>(dest), packed, length);
  vell_free(tmp);
  return result < 0 ? -1 : result;
}

// ---------------------------------------------------------------------------------------------
// Whole files.

vell_file* vell_load_file(const char* path) {
  // Reads the file in 64 KiB pieces into a growable buffer. A short piece ends the loop, and
  // ferror then tells the end apart from an error. The buffer comes back with its position at the
  // end, where the writes left it.
  if (!path) return nullptr;
  FILE* in = std::fopen(path, "rb");
  if (!in) return nullptr;
  vell_file* buf = vell_create_buffer(1024);
  if (!buf) {
    std::fclose(in);
    return nullptr;
  }
  char* piece = static_cast<char*>(vell_malloc_(65536));
  bool ok = piece != nullptr;
  while (ok) {
    size_t n = std::fread(piece, 1, 65536, in);
    if (n > 0 && vell_fwrite(piece, 1, int32_t(n), buf) != int32_t(n)) ok = false;
    if (n < 65536) break;
  }
  if (ok && std::ferror(in)) ok = false;
  vell_free(piece);
  std::fclose(in);
  if (!ok) {
    vell_fclose(buf);
    return nullptr;
  }
  return buf;
}

// Copies up to most bytes from the current position into a new buffer whose position is 0. *more
// reports whether bytes remain, and on memory the source position advances.
vell_file* vell_read_rest(vell_file* file, int32_t most, bool* more) {
  if (more) *more = false;
  if (!file || most < 0) return nullptr;
  if (is_memory(file)) {
    const int32_t left = memory_left(file);
    const int32_t n = std::min(left, most);
    vell_file* buf = vell_create_buffer(std::max(n, 16));
    if (!buf) return nullptr;
    if (n > 0 && vell_fwrite(file->data + file->position, 1, n, buf) != n) {
      vell_fclose(buf);
      return nullptr;
    }
    file->position += n;
    buf->position = 0;
    if (more) *more = left > most;
    return buf;
  }
  FILE* in = file->stream;
  if (!in) return nullptr;
  // The size left now, when the stream can tell (a pipe cannot).
  int64_t expected = -1;
  // Seeks to the end and back to learn the size; a stream that cannot seek keeps expected at -1
  // and starts with 64 KiB.
  const long at = std::ftell(in);
  if (at >= 0 && std::fseek(in, 0, SEEK_END) == 0) {
    const long end = std::ftell(in);
    if (std::fseek(in, at, SEEK_SET) != 0) return nullptr;
    if (end >= at) expected = int64_t(end) - at;
  }
  const int64_t first = expected >= 0 ? std::min<int64_t>(expected, most) : 65536;
  // The starting capacity lies between 16 bytes and 16 MiB; the buffer grows as the writes need.
  vell_file* buf = vell_create_buffer(int32_t(std::clamp<int64_t>(first, 16, 1 << 24)));
  if (!buf) return nullptr;
  char piece[65536];
  int64_t got = 0;
  bool ok = true;
  while (ok && got < most) {
    const size_t want = size_t(std::min<int64_t>(int64_t(sizeof piece), most - got));
    const size_t n = std::fread(piece, 1, want, in);
    if (n > 0 && vell_fwrite(piece, 1, int32_t(n), buf) != int32_t(n)) ok = false;
    got += int64_t(n);
    if (n < want) break;
  }
  // After exactly most bytes, one more byte is read to learn whether more follows; that byte is
  // consumed.
  const bool beyond = ok && got == most && std::fgetc(in) != EOF;
  if (std::ferror(in)) ok = false;
  // Cut short, or grown, since the read began: neither the old file nor the new one.
  if (expected >= 0 && (got < std::min<int64_t>(expected, most) || (!beyond && got > expected))) ok = false;
  if (!ok) {
    vell_fclose(buf);
    return nullptr;
  }
  if (more) *more = beyond;
  buf->position = 0;
  return buf;
}

// Returns 0, 1 when the source cannot open, 2 when the target cannot, and 3 for a failed read,
// write, close or allocation. Checking fclose(out) catches errors raised while flushing.
int vell_copy_file(const char* source, const char* target) {
  FILE* in = source ? std::fopen(source, "rb") : nullptr;
  if (!in) return 1;
  FILE* out = target ? std::fopen(target, "wb") : nullptr;
  if (!out) {
    std::fclose(in);
    return 2;
  }
  char* piece = static_cast<char*>(vell_malloc_(65536));
  bool whole = piece != nullptr;
  while (whole) {
    size_t n = std::fread(piece, 1, 65536, in);
    if (n > 0 && std::fwrite(piece, 1, n, out) != n) whole = false;
    if (n < 65536) break;
  }
  if (std::ferror(in)) whole = false;
  vell_free(piece);
  std::fclose(in);
  if (std::fclose(out) != 0) whole = false;
  return whole ? 0 : 3;
}

// Writes a unique part file, then renames it over path, so path holds either the old content or
// the whole new one. Returns 0; 1 for bad arguments; 2 when no part file can be made; 3 when a
// write, fsync or close fails; 4 when the rename fails. On 3 and 4 the part file is removed.
int vell_save_file_safely(const char* path, const void* data, int32_t size) {
  if (!path || !path[0] || size < 0 || (size > 0 && !data)) return 1;
  if (std::strlen(path) > 1000 || !vell_is_legal_filename(path)) return 1;
  // A name no other save picks at the same time: the process id and a counter.
  static std::atomic<uint32_t> serial{0};
  std::string part;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; attempt++) {
    part = std::string(path) + ".part" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    // O_EXCL fails when the name exists; EEXIST tries the next serial, up to 16 times, and any
    // other error stops.
    fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return 2;
  const auto* bytes = static_cast<const uint8_t*>(data);
  int64_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    ssize_t n = write(fd, bytes + done, size_t(size - done));
    // EINTR retries; a zero-byte write counts as a failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += n;
  }
  // fsync runs before the rename so the data is on disk before the name points to it; close runs
  // even when it fails.
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(part.c_str());
    return 3;
  }
  if (std::rename(part.c_str(), path) != 0) {
    unlink(part.c_str());
    return 4;
  }
  return 0;
}
