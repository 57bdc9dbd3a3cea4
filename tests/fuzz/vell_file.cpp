// Fuzz target: any bytes through a memory handle's line readers, typed reads and LZ4 block reader.
// The first two bytes pick the line size and the LZ4 destination length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  int32_t line_size = 1 + data[0];
  int32_t lz4_length = int32_t(data[1]) * 257;
  std::vector<uint8_t> bytes(data + 2, data + size);
  vell_file* f = vell_fopen_memory(bytes.data(), int32_t(bytes.size()));

  std::vector<char> line(size_t(line_size) + 1);
  for (int guard = 0; vell_fgets_sensitive(line.data(), line_size, f); guard++) {
    if (std::strlen(line.data()) >= size_t(line_size) || guard > int(bytes.size()) + 1) std::abort();
  }
  f->position = 0;
  for (int guard = 0; vell_fgets(line.data(), line_size, f); guard++)
    if (guard > int(bytes.size()) + 1) std::abort();

  f->position = 0;
  std::vector<uint8_t> dest(size_t(lz4_length) + 16, 0xA5);
  int32_t got = vell_fread_lz4(dest.data(), lz4_length, f);
  if (got > lz4_length) std::abort();
  for (size_t i = size_t(lz4_length); i < dest.size(); i++)
    if (dest[i] != 0xA5) std::abort();

  f->position = 0;
  while (!vell_feof(f)) {
    vell_fread_int32(f);
    vell_fread_uint16(f);
    vell_fread_float(f);
    vell_fgetc(f);
  }
  if (f->position != f->size) std::abort();
  vell_fclose(f);
  return 0;
}
