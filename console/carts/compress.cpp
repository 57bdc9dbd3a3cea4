// Compressed program text. The writer makes the tzk stream; the readers take the tzk stream, the
// older byte format and plain text, always within the input length and the output capacity.
#include "console/carts/compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "vell/core/mem.h"

namespace {

constexpr int32_t kWindow = 32767;
constexpr int32_t kBuckets = 4096;
constexpr char kOldLiterals[] = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";
static_assert(sizeof kOldLiterals == 61);

// ---- hash lookup: per bucket a list [capacity, count, positions...] in one growable store ----------

int32_t hash_list[kBuckets];  // store index of the bucket's list, -1 when empty
int32_t* hash_heap = nullptr;  // kept for the rest of the run, grown as needed
int32_t hash_heap_capacity = 0;
int32_t hash_heap_used = 0;

bool reserve_heap(int32_t more) {
  if (int64_t(hash_heap_used) + more <= hash_heap_capacity) return true;
  int64_t want = std::max<int64_t>(int64_t(hash_heap_used) + more, std::max<int64_t>(262144, 2 * int64_t(hash_heap_capacity)));
  if (want * 4 > VELL_MAX_BLOCK - 64) return false;
  auto* grown = static_cast<int32_t*>(vell_realloc(hash_heap, int32_t(want * 4)));
  if (!grown) return false;
  hash_heap = grown;
  hash_heap_capacity = int32_t(want);
  return true;
}

inline int32_t hash3(const uint8_t* t) { return (t[0] * 7 + t[1] * 1503 + t[2] * 51717) & 0xfff; }

bool hash_ready = false;

// ---- bit writer ---------------------------------------------------------------------------------

uint8_t* bits_out = nullptr;
int64_t bits_capacity = 0;  // bits
int64_t bits_pos = 0;
bool bits_overflow = false;

void write_bit(int bit) {
  if (bits_pos >= bits_capacity) {
    bits_overflow = true;
    return;
  }
  const uint8_t mask = uint8_t(1u << (bits_pos & 7));
  if (bit) bits_out[bits_pos >> 3] |= mask;
  else bits_out[bits_pos >> 3] &= uint8_t(~mask);
  bits_pos++;
}

void write_field(uint32_t value, int n) {
  for (int i = 0; i < n; i++) write_bit(int((value >> i) & 1));
}

// ---- bit reader over a bounded input ------------------------------------------------------------

// Reads up to 57 bits at once; bits past the end read as 0.
struct bit_reader {
  const uint8_t* in;
  int64_t end_bytes;
  int64_t pos;  // bits consumed
  uint64_t peek() const {
    const int64_t at = pos >> 3;
    uint64_t w = 0;
    if (at + 8 <= end_bytes) [[likely]] {
      std::memcpy(&w, in + at, 8);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    } else {
      for (int64_t i = at; i < end_bytes; i++) w |= uint64_t(in[i]) << (8 * (i - at));
    }
    return w >> (pos & 7);
  }
};

constexpr int32_t kMaxLengthParts = 33334;
constexpr uint64_t kPartStarts = 0x49249249249249;  // bit 0 of each of the 19 3-bit parts in 57 bits

int unary_count(int index) { return index < 16 ? 0 : index < 48 ? 1 : index < 112 ? 2 : index < 240 ? 3 : 4; }

void move_to_front(uint8_t* mtf, int index) {
  const uint8_t b = mtf[index];
  std::memmove(mtf + 1, mtf, size_t(index));
  mtf[0] = b;
}

// Copies n bytes from distance bytes back, as if one at a time: a copy may repeat its own output.
inline void copy_back(char* to, int32_t distance, int32_t n) {
  if (distance >= n) {
    const char* from = to - distance;
    // No overlap. Short copies, the usual kind, in two fixed-size moves that may overlap each other.
    if (n > 16) {
      std::memcpy(to, from, size_t(n));
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
      for (int32_t i = 0; i < n; i++) to[i] = from[i];
    }
    return;
  }
  // The output repeats every distance bytes: a whole number of periods can be copied from that far
  // back without overlap, and each copy doubles the reach.
  int32_t reach = distance;
  while (n > reach) {
    std::memcpy(to, to - reach, size_t(reach));
    to += reach;
    n -= reach;
    reach *= 2;
  }
  std::memcpy(to, to - reach, size_t(n));
}

int32_t old_format_decompress(const uint8_t* in, int32_t in_length, char* out, int32_t capacity) {
  if (capacity <= 0) return 1;
  std::memset(out, 0, size_t(capacity));
  if (in_length < 8) return 0;
  const int32_t declared = (in[4] << 8) | in[5];
  if (capacity < declared) return 1;
  int32_t pos = 0, at = 8;
  while (pos < declared && at < in_length) {
    const int c = in[at++];
    if (c == 0) {
      if (at >= in_length) break;
      out[pos++] = char(in[at++]);
    } else if (c < 60) {
      out[pos++] = kOldLiterals[c];
    } else {
      if (at >= in_length) break;
      const int b = in[at++];
      const int32_t distance = (c - 60) * 16 + (b & 15), len = (b >> 4) + 2;
      if (distance < 1 || distance > pos) break;  // would read before the output
      for (int32_t k = 0; k < len && pos < declared; k++, pos++) out[pos] = out[pos - distance];
    }
  }
  // Carts of that age carried this line at their end for the 60 fps loop; the runner adds its own.
  static const char* const tails[2] = {
      "if(_update60)_update=function()_update60()_update60()end",
      "if(_update60)_update=function()_update60()_update_buttons()_update60()end"};
  int32_t n = int32_t(strnlen(out, size_t(capacity)));
  for (const char* tail : tails) {
    const char* found = std::strstr(out, tail);
    const int32_t tl = int32_t(std::strlen(tail));
    if (found && found - out + tl == n) {
      std::memset(out + (found - out), 0, size_t(tl));
      n -= tl;
    }
  }
  return n;
}

}  // namespace

int is_compressed_format_header(const uint8_t* b) {
  if (b[0] == ':' && b[1] == 'c' && b[2] == ':' && b[3] == 0) return 1;
  if (b[0] == 0 && b[1] == 't' && b[2] == 'z' && b[3] == 'k') return 2;
  return 0;
}

int32_t decompress_mini(const uint8_t* in, int32_t in_length, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  if (!in || in_length < 0) in_length = 0;
  const int kind = in_length >= 4 ? is_compressed_format_header(in) : 0;
  if (kind == 1) return old_format_decompress(in, in_length, out, capacity);
  if (kind == 2) return tzk_decompress(in, in_length, out, capacity);
  int32_t n = 0;
  while (n < capacity && n < in_length && in[n]) {
    out[n] = char(in[n]);
    n++;
  }
  std::memset(out + n, 0, size_t(capacity - n));
  return 0;
}

// The stream's items in one loop. Most items fit in one 57-bit peek: a literal takes at most 14
// bits, a reference's head and first length part 21.
int32_t tzk_decompress(const uint8_t* in, int32_t in_length, char* out, int32_t capacity) {
  if (!in || !out || capacity <= 0 || in_length < 8) return 0;
  const int32_t declared = (in[4] << 8) | in[5];
  const int32_t z = (in[6] << 8) | in[7];
  const int32_t limit = std::min(declared, capacity);
  const int32_t in_end = std::min(z, in_length);
  const int64_t end_bits = int64_t(in_end) * 8;
  bit_reader r{in, in_end, 64};
  uint8_t mtf[256];
  for (int i = 0; i < 256; i++) mtf[i] = uint8_t(i);
  int32_t pos = 0;
  while (pos < limit && r.pos < end_bits) {
    uint64_t w = r.peek();
    if (w & 1) {
      const int k = std::countr_one(w >> 1);
      if (k >= 5) break;  // no index fits in 8 bits past four ones
      const int32_t index = int32_t((w >> (k + 2)) & ((16u << k) - 1)) + 16 * ((1 << k) - 1);
      if (index > 255) break;
      r.pos += 6 + 2 * k;
      out[pos++] = char(mtf[index]);
      move_to_front(mtf, index);
      if (pos < capacity) out[pos] = 0;
      continue;
    }
    int width, head;
    if (!(w & 2)) width = 15, head = 2;
    else if (w & 4) width = 5, head = 3;
    else width = 10, head = 3;
    const int32_t o = int32_t((w >> head) & ((1u << width) - 1));
    if (width == 10 && o == 0) {
      r.pos += head + width;
      // Raw block: bytes until a zero byte.
      while (r.pos < end_bits) {
        const int32_t b = int32_t(r.peek() & 0xff);
        r.pos += 8;
        if (b == 0 || pos >= limit) break;
        out[pos++] = char(b);
      }
      if (pos < capacity) out[pos] = 0;
      continue;
    }
    const int32_t distance = o + 1;
    // Length: 3 plus 3-bit parts while they read 7, at most 33334 parts.
    int32_t len = 3 + int32_t((w >> (head + width)) & 7);
    r.pos += head + width + 3;
    if (len == 10) {
      // A long copy: its parts of 7 counted 19 at a time.
      for (int32_t reads = 1; reads < kMaxLengthParts;) {
        const uint64_t v = r.peek();
        const uint64_t others = ~(v & (v >> 1) & (v >> 2)) & kPartStarts;
        const int32_t sevens = others ? std::countr_zero(others) / 3 : 19;
        if (sevens >= kMaxLengthParts - reads) {
          len += 7 * (kMaxLengthParts - reads);
          r.pos += 3 * (kMaxLengthParts - reads);
          break;
        }
        len += 7 * sevens;
        r.pos += 3 * sevens;
        reads += sevens;
        if (others) {
          len += int32_t((v >> (3 * sevens)) & 7);
          r.pos += 3;
          break;
        }
      }
    }
    if (distance > pos) break;  // would read before the output
    const int32_t n = std::min(len, limit - pos);
    copy_back(out + pos, distance, n);
    pos += n;
    if (pos < capacity - 1) out[pos] = 0;
  }
  return 0;
}

void tzk_build_hash_lookup(const char* text, int32_t length) {
  for (auto& b : hash_list) b = -1;
  hash_heap_used = 0;
  hash_ready = false;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  for (int32_t p = 0; p + 3 <= length; p++) {
    const int32_t h = hash3(t + p);
    int32_t at = hash_list[h];
    if (at < 0) {
      if (!reserve_heap(6)) return;
      at = hash_heap_used;
      hash_heap[at] = 4;
      hash_heap[at + 1] = 0;
      hash_heap_used += 6;
      hash_list[h] = at;
    } else if (hash_heap[at + 1] == hash_heap[at]) {
      // Full: copied to the end of the store with twice the room; the old space is left behind.
      const int32_t cap = hash_heap[at] * 2;
      if (!reserve_heap(cap + 2)) return;
      const int32_t moved = hash_heap_used;
      std::memcpy(hash_heap + moved, hash_heap + at, size_t(hash_heap[at] + 2) * sizeof(int32_t));
      hash_heap[moved] = cap;
      hash_heap_used += cap + 2;
      hash_list[h] = at = moved;
    }
    hash_heap[at + 2 + hash_heap[at + 1]] = p;
    hash_heap[at + 1]++;
  }
  hash_ready = true;
}

int32_t tzk_find_repeatable_block(const char* text, int32_t i, int32_t length, int32_t* out_distance,
                                  int32_t* out_score) {
  if (length - i < 3 || !hash_ready) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const int32_t at = hash_list[hash3(t + i)];
  if (at < 0) return 0;
  const int32_t count = hash_heap[at + 1];
  const int32_t* list = hash_heap + at + 2;
  // Positions ascend: start at the first one inside the window.
  const int32_t* first = std::lower_bound(list, list + count, i - kWindow);
  int32_t best_len = 0, best_d = 0, best_score = -1;
  for (const int32_t* q = first; q < list + count && *q < i; q++) {
    const int32_t p = *q, d = i - p;
    const int32_t cost = d < 32 ? 10 : d < 1024 ? 16 : 21;
    // A candidate must match past this many bytes to beat the best so far.
    const int32_t need = best_score < 0 ? 0 : int32_t((int64_t(best_score + 1) * cost + 255) / 256);
    if (need > length - i) continue;
    if (need > 0 && t[p + need - 1] != t[i + need - 1]) continue;
    // Comparing t[p + m] is the overlapping copy's byte too: the copy repeats what already matched.
    int32_t m = 0;
    while (i + m < length && t[p + m] == t[i + m]) m++;
    const int32_t score = (m * 256) / cost;
    if (score > best_score) {
      best_score = score;
      best_len = m;
      best_d = d;
    }
  }
  if (out_distance) *out_distance = best_d;
  if (out_score) *out_score = best_score;
  return best_len;
}

int32_t tzk_compress(const char* text, uint8_t* out, int32_t length) {
  if (!text || length <= 0) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  tzk_build_hash_lookup(text, length);
  // Work buffer: a literal takes at most 14 bits and a raw byte 8, so twice the input always fits.
  const int64_t work_bytes = 2 * int64_t(length) + 64;
  if (work_bytes > VELL_MAX_BLOCK - 64) return 0;
  auto* work = static_cast<uint8_t*>(vell_calloc(int32_t(work_bytes)));
  if (!work || !hash_ready) {
    vell_free(work);
    std::memcpy(out, text, size_t(length));
    return length;
  }
  bits_out = work;
  bits_capacity = work_bytes * 8;
  bits_pos = 0;
  bits_overflow = false;
  const uint8_t header[6] = {0, 't', 'z', 'k', uint8_t((length >> 8) & 0xff), uint8_t(length & 0xff)};
  for (uint8_t b : header) write_field(b, 8);
  write_field(0, 16);

  uint8_t mtf[256], mtf_checkpoint[256];
  for (int k = 0; k < 256; k++) mtf[k] = uint8_t(k);
  std::memcpy(mtf_checkpoint, mtf, sizeof mtf);
  int64_t cp_bits = bits_pos;
  int32_t cp_in = 0;
  bool cp_after_raw = false;

  int32_t i = 0;
  while (i < length) {
    int32_t d = 0, score = -1;
    const int32_t len = tzk_find_repeatable_block(text, i, length, &d, &score);
    int index = 0;
    while (mtf[index] != t[i]) index++;
    const int k = unary_count(index);
    const int32_t lit = 256 / (6 + 2 * k);
    bool take = len >= 3 && score > lit;
    if (take && score < 128) {
      for (int ahead = 1; ahead <= 2 && take; ahead++) {
        int32_t d2 = 0, s2 = 0;  // stays 0 when the position has no bucket
        tzk_find_repeatable_block(text, i + ahead, length, &d2, &s2);
        if (s2 > (6 * score) / 5) take = false;
      }
    }
    if (take) {
      write_bit(0);
      const uint32_t o = uint32_t(d - 1);
      if (o < 32) {
        write_bit(1);
        write_bit(1);
        write_field(o, 5);
      } else if (o < 1024) {
        write_bit(1);
        write_bit(0);
        write_field(o, 10);
      } else {
        write_bit(0);
        write_field(o, 15);
      }
      int32_t rest = len - 3;
      while (rest >= 7) {
        write_field(7, 3);
        rest -= 7;
      }
      write_field(uint32_t(rest), 3);
      i += len;
    } else {
      write_bit(1);
      for (int u = 0; u < k; u++) write_bit(1);
      write_bit(0);
      write_field(uint32_t(index - 16 * ((1 << k) - 1)), 4 + k);
      move_to_front(mtf, index);
      i++;
    }
    const int64_t b = (bits_pos >> 3) - (cp_bits >> 3);
    if (b > 31 || i == length) {
      if (b > int64_t(i - cp_in) + (cp_after_raw ? 0 : 3)) {
        // Stored bytes beat the coded ones: replace what was written since the checkpoint.
        bits_pos = cp_bits;
        if (cp_after_raw) {
          bits_pos -= 8;  // reopen the previous block over its closing zero
        } else {
          write_bit(0);
          write_bit(1);
          write_bit(0);
          write_field(0, 10);
        }
        for (int32_t q = cp_in; q < i; q++) write_field(t[q], 8);
        write_field(0, 8);
        std::memcpy(mtf, mtf_checkpoint, sizeof mtf);
        cp_after_raw = true;
      } else {
        std::memcpy(mtf_checkpoint, mtf, sizeof mtf);
        cp_after_raw = false;
      }
      cp_bits = bits_pos;
      cp_in = i;
    }
  }
  // Unused bits of the last byte are zero.
  while (bits_pos & 7) write_bit(0);
  const int64_t z = bits_pos >> 3;
  int32_t result;
  if (bits_overflow || z > length) {
    std::memcpy(out, text, size_t(length));
    result = length;
  } else {
    work[6] = uint8_t((z >> 8) & 0xff);
    work[7] = uint8_t(z & 0xff);
    std::memcpy(out, work, size_t(z));
    result = int32_t(z);
  }
  vell_free(work);
  bits_out = nullptr;
  return result;
}

int32_t compress_mini(const char* text, uint8_t* out, int32_t length) {
  if (!text || !out || length <= 0) return 0;
  return tzk_compress(text, out, length);
}

int32_t find_repeatable_block(const char* text, int32_t i, int32_t length, int32_t* out_offset) {
  static int32_t last_seen[65536];
  static const char* last_text = nullptr;
  if (text != last_text) {
    std::fill(std::begin(last_seen), std::end(last_seen), -1);
    last_text = text;
  }
  if (length - i < 3 || i < 3) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const int32_t h = (t[i] * 7 + t[i + 1] * 1503 + t[i + 2] * 51717) & 0xffff;
  const int32_t start = std::max(0, i - 3120);
  const int32_t seen = last_seen[h];
  last_seen[h] = i;
  if (seen < start) {
    if (out_offset) *out_offset = i + 100000;
    return 0;
  }
  int32_t best = 0, best_offset = 0;
  for (int32_t p = start; p < i; p++) {
    int32_t m = 0;
    while (m < 17 && i + m < length && p + m < i && t[p + m] == t[i + m]) m++;
    if (m > best) {
      best = m;
      best_offset = i - p;
    }
  }
  if (out_offset) *out_offset = best_offset;
  return best;
}

void putbit(int bit) {
  if (bits_out) write_bit(bit);
}
