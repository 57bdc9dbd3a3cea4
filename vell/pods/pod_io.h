// What the pod reader and writer of this folder share about the chunk layout.
#pragma once

#include <cstdint>

namespace pod_io {

constexpr int32_t kHeaderPayload = 68;  // the "VPOD" chunk's payload
constexpr int32_t kFileNameSize = 64;   // the name field of a "VFIL" chunk

// Bytes of samples a "VSND" chunk holds: n * b / 8.
inline int64_t sound_file_bytes(int64_t n, int64_t b) { return n * b / 8; }

}  // namespace pod_io
