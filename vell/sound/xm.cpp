// Tracker module files: the module record, its reader and its writer. The reader takes only what the
// player can play safely (8 channels, 64 rows, orders naming patterns, a real tempo); anything else,
// or data cut short, gives null and a log line.
#include "vell/sound/xm.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"

namespace {

// All 17 bytes are compared, without any terminator.
constexpr char xm_magic[] = "Extended Module: ";
constexpr int32_t silent_samples = 1024;
// These header sizes are what write_instrument writes. The bare size also serves as each
// instrument's minimum in read_module's length check.
constexpr int32_t instrument_header_full = 263;
constexpr int32_t instrument_header_bare = 29;
constexpr int32_t sample_header_size = 40;
constexpr int64_t max_sample_length = int64_t(1) << 24;  // samples, far above any module's

// Reads of the file with every count checked against what is left before anything is allocated.
struct xm_in {
  // f is the file read. why holds the first failure reason. stream_end caches a stream's size: -2
  // means not yet asked, and -1 means unknown.
  vell_file* f;
  const char* why = nullptr;
  int64_t stream_end = -2;

  int64_t left() {
    // A memory file has its size minus its position left. A stream uses fstat, and only a regular
    // file gives a size. With no size or no position, the result is VELL_MAX_BLOCK.
    if (f->kind == VELL_FILE_MEMORY) return std::max<int64_t>(0, int64_t(f->size) - f->position);
    if (!f->stream) return 0;
    if (stream_end == -2) {
      struct stat st;
      stream_end = fstat(fileno(f->stream), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
    }
    const long at = std::ftell(f->stream);
    if (stream_end < 0 || at < 0) return VELL_MAX_BLOCK;
    return std::max<int64_t>(0, stream_end - at);
  }
  bool fail(const char* what) {
    // Only the first reason is kept. The false return lets a caller write `return in.fail(...)`.
    if (!why) why = what;
    return false;
  }
  bool ok() const { return !why; }
  bool bytes(void* dst, int64_t n) {
    // After a failure, every read does nothing. A run of reads can therefore be checked once with
    // ok(). A count is checked against what is left before fread, and a null destination skips.
    if (!ok()) return false;
    if (n < 0 || n > left()) return fail("truncated data");
    if (n == 0) return true;
    if (dst) {
      if (vell_fread(dst, 1, int32_t(n), f) != int32_t(n)) return fail("truncated data");
      return true;
    }
    return skip(n);
  }
  bool skip(int64_t n) {
    // Skipped bytes are read through a 256-byte buffer in chunks.
    uint8_t junk[256];
    while (n > 0 && ok()) {
      const int64_t k = std::min<int64_t>(n, sizeof junk);
      if (!bytes(junk, k)) return false;
      n -= k;
    }
    return ok();
  }
  uint32_t u8() {
    // The readers are little-endian and return 0 after a failure, since their buffers start at
    // zero.
    uint8_t b = 0;
    bytes(&b, 1);
    return b;
  }
  uint32_t u16() {
    uint8_t b[2] = {};
    bytes(b, 2);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8;
  }
  uint32_t u32() {
    uint8_t b[4] = {};
    bytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
};

void free_instrument_samples(xm_module* m) {
  if (!m->instruments) return;
  // The range includes instrument_count, because record 0 is the silent one.
  for (int32_t i = 0; i <= m->instrument_count; i++) {
    vell_free(m->instruments[i].sample_data);
    m->instruments[i].sample_data = nullptr;
  }
}

bool make_silent_instrument(xm_instrument* ins) {
  // One extra zero sample follows the data's end.
  ins->sample_data = static_cast<int16_t*>(vell_calloc(int32_t((silent_samples + 1) * sizeof(int16_t))));
  if (!ins->sample_data) return false;
  ins->sample_length = silent_samples;
  ins->sample_type = 16;
  ins->bits = 16;
  return true;
}

// Tables for n instruments (record 0 silent); false when out of memory.
bool alloc_instruments(xm_module* m, int32_t n) {
  // The table has n + 1 records, with record 0 silent and records 1..n for the file.
  m->instruments = static_cast<xm_instrument*>(vell_calloc(int32_t(sizeof(xm_instrument)) * (n + 1)));
  if (!m->instruments) return false;
  m->instrument_count = n;
  return make_silent_instrument(&m->instruments[0]);
}

bool read_pattern(xm_in& in, const xm_module* m, xm_pattern* p) {
  const uint32_t header = in.u32();
  // A header length other than 9 is only logged.
  if (header != 9) vell_debug("** vell_load_xm warning: pattern reader failure!\n");
  in.u8();  // packing type
  const int32_t rows = int32_t(in.u16());
  const int32_t packed = int32_t(in.u16());
  if (!in.ok()) return false;
  if (rows < 1 || rows > XM_MAX_ROWS) return in.fail("pattern rows outside 1..64");
  p->row_count = rows;
  if (packed == 0) return true;
  // The packed size is checked against what is left before any cell is read.
  if (packed > in.left()) return in.fail("truncated pattern");
  int32_t used = 0;
  // The count of bytes taken keeps the cells from reading past this pattern's data.
  auto next = [&]() -> int32_t {
    if (used >= packed) {
      in.fail("pattern data overruns its size");
      return 0;
    }
    used++;
    return int32_t(in.u8());
  };
  for (int32_t r = 0; r < rows && in.ok(); r++)
    for (int32_t c = 0; c < m->module_channels && in.ok(); c++) {
      uint8_t* cell = p->cells[c][r];
      const int32_t first = next();
      // With bit 7 clear, the byte is the note and the other four follow. With bit 7 set, it is a
      // flag byte, and bit k marks byte k as present. For example, 0x83 brings bytes 0 and 1.
      if (!(first & 0x80)) {
        cell[0] = uint8_t(first);
        for (int32_t k = 1; k < XM_CELL_BYTES; k++) cell[k] = uint8_t(next());
      } else {
        for (int32_t k = 0; k < XM_CELL_BYTES; k++)
          if (first & (1 << k)) cell[k] = uint8_t(next());
      }
    }
  // Bytes past the cells (channels the packer kept) are passed over.
  return in.ok() && in.skip(packed - used);
}

bool read_envelope(xm_in& in, int32_t* xs, int32_t* ys) {
  for (int32_t k = 0; k < XM_ENVELOPE_POINTS; k++) {
    xs[k] = int32_t(in.u16());
    ys[k] = int32_t(in.u16());
  }
  return in.ok();
}

bool read_sample(xm_in& in, xm_instrument* ins) {
  // The extended header comes before each sample the reader takes.
  if (!in.skip(4 + 96)) return false;
  read_envelope(in, ins->volume_x, ins->volume_y);
  read_envelope(in, ins->panning_x, ins->panning_y);
  in.bytes(ins->envelope_bytes, sizeof ins->envelope_bytes);
  ins->fadeout = int32_t(in.u16());
  in.skip(22);
  if (!in.ok()) return false;
  // Each count must be at most 12 points.
  ins->volume_points = ins->envelope_bytes[0];
  ins->panning_points = ins->envelope_bytes[1];
  if (ins->volume_points > XM_ENVELOPE_POINTS || ins->panning_points > XM_ENVELOPE_POINTS)
    return in.fail("more than 12 envelope points");
  // When the volume envelope is on, each point's x must differ from the one before.
  if (ins->envelope_bytes[XM_ENV_VOLUME_TYPE] & 1)
    for (int32_t k = 1; k < ins->volume_points; k++)
      if (ins->volume_x[k] == ins->volume_x[k - 1]) return in.fail("envelope points share an x");
  // Volumes are capped at 64.
  for (int32_t k = 0; k < XM_ENVELOPE_POINTS; k++) ins->volume_y[k] = std::min(ins->volume_y[k], 64);

  uint32_t length = in.u32(), loop_start = in.u32(), loop_length = in.u32();
  ins->sample_volume = std::min<int32_t>(int32_t(in.u8()), 64);
  ins->finetune = int32_t(in.u8()) - 256;
  const int32_t type = int32_t(in.u8());
  ins->panning = int32_t(in.u8());
  ins->relative_note = int8_t(in.u8());
  in.u8();
  in.bytes(ins->sample_name, sizeof ins->sample_name);
  if (!in.ok()) return false;
  const bool wide = type & 16;
  // The byte length is checked against what is left before anything is allocated.
  if (int64_t(length) > in.left()) return in.fail("truncated sample");
  const int64_t count = wide ? length / 2 : length;
  if (count > max_sample_length) return in.fail("sample too long");
  // For a 16-bit sample, the byte offsets are halved into sample counts.
  if (wide) {
    loop_start /= 2;
    loop_length /= 2;
  }
  // Each sample replaces the one before it, so only the last is kept.
  vell_free(ins->sample_data);  // a later sample replaces an earlier one
  ins->sample_data = static_cast<int16_t*>(vell_calloc(int32_t((count + 1) * 2)));
  if (!ins->sample_data) return in.fail("out of memory");
  ins->sample_length = int32_t(count);
  // The samples are stored as deltas, and acc keeps the running sum. For example, 8-bit bytes 10
  // and 250 give acc 10 and then 4, which is 260 mod 256, so the samples are 2560 and 1024.
  uint16_t acc = 0;
  for (int64_t i = 0; i < count; i++) {
    if (wide) {
      acc = uint16_t(acc + in.u16());
      ins->sample_data[i] = int16_t(acc);
    } else {
      acc = uint8_t(acc + in.u8());
      ins->sample_data[i] = int16_t(int8_t(acc) * 256);
    }
  }
  // An odd byte count leaves one byte, which is skipped.
  if (wide && (length & 1)) in.skip(1);
  if (!in.ok()) return false;
  // The guard sample after the end is the first sample for 16-bit data and zero for 8-bit data.
  ins->sample_data[count] = wide && count > 0 ? ins->sample_data[0] : 0;
  ins->sample_type = type | 16;
  ins->bits = 16;
  // The loop is clamped to lie inside the sample.
  ins->loop_start = int32_t(std::min<int64_t>(loop_start, count));
  ins->loop_length = int32_t(std::min<int64_t>(loop_length, count - ins->loop_start));
  return true;
}

bool read_instrument(xm_in& in, xm_instrument* ins) {
  in.u32();  // header size: read as laid out whatever it says
  in.bytes(ins->instrument_name, sizeof ins->instrument_name);
  in.u8();
  const uint32_t samples = in.u16();
  for (uint32_t s = 0; s < samples && in.ok(); s++) read_sample(in, ins);
  // Any number of samples counts as one, since only the last is kept.
  ins->instrument_samples = samples > 0 ? 1 : 0;
  return in.ok();
}

xm_module* read_module(xm_in& in) {
  char magic[17];
  if (!in.bytes(magic, 17) || std::memcmp(magic, xm_magic, 17) != 0) {
    in.fail("not a module");
    return nullptr;
  }
  xm_module* m = vell_create_xm();
  if (!m) {
    in.fail("out of memory");
    return nullptr;
  }
  in.bytes(m->module_name, sizeof m->module_name);
  in.skip(1 + 20 + 2 + 4);  // 0x1a, tracker name, version, header size
  m->song_length = int32_t(in.u16());
  m->restart_position = int32_t(in.u16());
  m->module_channels = int32_t(in.u16());
  const int32_t patterns = int32_t(in.u16());
  const int32_t instruments = int32_t(in.u16());
  m->module_flags = int32_t(in.u16());
  m->default_tempo = int32_t(in.u16());
  m->default_bpm = int32_t(in.u16());
  in.bytes(m->order_table, sizeof m->order_table);
  // These limits are checked before anything is allocated.
  if (in.ok()) {
    if (m->module_channels > XM_MAX_CHANNELS) in.fail("more than 8 channels");
    else if (m->song_length < 1 || m->song_length > 256) in.fail("song length outside 1..256");
    else if (m->default_bpm == 0 || m->default_tempo == 0) in.fail("BPM or tempo 0");
    else if (patterns > XM_MAX_PATTERNS || instruments > XM_MAX_INSTRUMENTS) in.fail("too many patterns or instruments");
    else if (int64_t(patterns) * 9 + int64_t(instruments) * instrument_header_bare > in.left()) in.fail("truncated data");
  }
  // Every order within the song's length must name a pattern the file holds.
  for (int32_t k = 0; k < m->song_length && in.ok(); k++)
    if (m->order_table[k] >= patterns) in.fail("an order names no pattern");
  if (in.ok() && patterns > 0) {
    m->patterns = static_cast<xm_pattern*>(vell_calloc(int32_t(sizeof(xm_pattern)) * patterns));
    if (!m->patterns) in.fail("out of memory");
    else m->pattern_count = patterns;
  }
  for (int32_t p = 0; p < m->pattern_count && in.ok(); p++) read_pattern(in, m, &m->patterns[p]);
  // The silent record 0 comes with the tables: replace it by one sized for the file.
  if (in.ok()) {
    free_instrument_samples(m);
    vell_free(m->instruments);
    m->instruments = nullptr;
    m->instrument_count = 0;
    if (!alloc_instruments(m, instruments)) in.fail("out of memory");
  }
  for (int32_t i = 1; i <= m->instrument_count && in.ok(); i++) read_instrument(in, &m->instruments[i]);
  // On any failure, the partly built module is freed as a whole.
  if (!in.ok()) {
    vell_destroy_xm(m);
    return nullptr;
  }
  return m;
}

// Writers.
void put_u16(vell_file* f, int32_t v) { vell_fwrite_uint16(uint16_t(v), f); }
void put_u32(vell_file* f, int64_t v) { vell_fwrite_uint32(uint32_t(v), f); }
void put_u8(vell_file* f, int32_t v) { vell_fwrite_uint8(uint8_t(v), f); }

// The packed form of one pattern (size when out is null).
int32_t pack_pattern(const xm_module* m, const xm_pattern* p, uint8_t* out) {
  // With out null, this only counts bytes.
  int32_t n = 0;
  auto put = [&](int32_t b) {
    if (out) out[n] = uint8_t(b);
    n++;
  };
  const int32_t rows = std::clamp(p->row_count, 1, XM_MAX_ROWS);
  const int32_t channels = std::clamp(m->module_channels, 0, XM_MAX_CHANNELS);
  for (int32_t r = 0; r < rows; r++)
    for (int32_t c = 0; c < channels; c++) {
      const uint8_t* cell = p->cells[c][r];
      // The short form has no room for a note with bit 7 set (a key-off of 128 and up): such a
      // cell keeps its note through the flagged form.
      if (cell[0] && cell[0] < 0x80 && cell[1] && cell[2] && cell[3] && cell[4]) {
        // The short form stores the five bytes as they are.
        put(cell[0]);
        for (int32_t k = 1; k < XM_CELL_BYTES; k++) put(cell[k]);
        continue;
      }
      // The flagged form writes a flag byte, then only the nonzero bytes. An empty cell is
      // therefore the single byte 0x80.
      int32_t flags = 0x80;
      for (int32_t k = 0; k < XM_CELL_BYTES; k++)
        if (cell[k]) flags |= 1 << k;
      put(flags);
      for (int32_t k = 0; k < XM_CELL_BYTES; k++)
        if (cell[k]) put(cell[k]);
    }
  return n;
}

void write_envelope(vell_file* f, const int32_t* xs, const int32_t* ys) {
  for (int32_t k = 0; k < XM_ENVELOPE_POINTS; k++) {
    put_u16(f, xs[k]);
    put_u16(f, ys[k]);
  }
}

void write_instrument(vell_file* f, const xm_instrument* ins) {
  const bool has_sample = ins->instrument_samples > 0;
  // An instrument with no sample gets only the bare header.
  put_u32(f, has_sample ? instrument_header_full : instrument_header_bare);
  vell_fwrite_bytes(ins->instrument_name, sizeof ins->instrument_name, f);
  put_u8(f, 0);
  put_u16(f, has_sample ? 1 : 0);
  if (!has_sample) return;
  put_u32(f, sample_header_size);
  vell_fwrite(nullptr, 1, 96, f);
  write_envelope(f, ins->volume_x, ins->volume_y);
  write_envelope(f, ins->panning_x, ins->panning_y);
  uint8_t env[14];
  std::memcpy(env, ins->envelope_bytes, sizeof env);
  // Point counts are clamped to 0..12.
  env[0] = uint8_t(std::clamp(ins->volume_points, 0, XM_ENVELOPE_POINTS));
  env[1] = uint8_t(std::clamp(ins->panning_points, 0, XM_ENVELOPE_POINTS));
  vell_fwrite_bytes(env, sizeof env, f);
  put_u16(f, ins->fadeout);
  vell_fwrite(nullptr, 1, 22, f);
  const int32_t length = ins->sample_data ? std::max(ins->sample_length, 0) : 0;
  const int32_t loop_start = std::clamp(ins->loop_start, 0, length);
  const int32_t loop_length = std::clamp(ins->loop_length, 0, length - loop_start);
  // Lengths are written in bytes, two per 16-bit sample.
  put_u32(f, int64_t(length) * 2);
  put_u32(f, int64_t(loop_start) * 2);
  put_u32(f, int64_t(loop_length) * 2);
  put_u8(f, std::clamp(ins->sample_volume, 0, 64));
  put_u8(f, ins->finetune);
  put_u8(f, ins->sample_type | 16);
  put_u8(f, ins->panning);
  put_u8(f, ins->relative_note);
  put_u8(f, 0);
  vell_fwrite_bytes(ins->sample_name, sizeof ins->sample_name, f);
  // The deltas mirror the reader: each is the sample minus the one before it, modulo 65536.
  uint16_t prev = 0;
  for (int32_t i = 0; i < length; i++) {
    const uint16_t v = uint16_t(ins->sample_data[i]);
    put_u16(f, uint16_t(v - prev));
    prev = v;
  }
}

}  // namespace

xm_module* vell_create_xm() {
  // A new module starts with only the silent record 0 and an instrument_count of 0.
  auto* m = static_cast<xm_module*>(vell_calloc(int32_t(sizeof(xm_module))));
  if (!m) return nullptr;
  if (!alloc_instruments(m, 0)) {
    vell_destroy_xm(m);
    return nullptr;
  }
  return m;
}

void vell_destroy_xm(xm_module* m) {
  if (!m) return;
  // Sample data is freed before the tables that point to it.
  free_instrument_samples(m);
  vell_free(m->instruments);
  vell_free(m->patterns);
  vell_free(m);
}

xm_module* vell_load_xm_from_file(vell_file* file) {
  if (!file) return nullptr;
  xm_in in{file};
  xm_module* m = read_module(in);
  // A refusal logs its first reason.
  if (!m) vell_debugf("vell_load_xm: %s\n", in.why ? in.why : "refused");
  return m;
}

xm_module* vell_load_xm(const char* name) {
  vell_file* f = name ? vell_fopen(name, "rb") : nullptr;
  if (!f) {
    vell_debug("could not open\n");
    return nullptr;
  }
  xm_module* m = vell_load_xm_from_file(f);
  vell_fclose(f);
  return m;
}

int vell_save_xm_to_file(xm_module* m, vell_file* f) {
  if (!m || !f) return 0;
  vell_fwrite_bytes(xm_magic, 17, f);
  vell_fwrite_bytes(m->module_name, sizeof m->module_name, f);
  put_u8(f, 0x1a);
  char tracker[21];
  std::snprintf(tracker, sizeof tracker, "%-20s", "mirl-6");
  vell_fwrite_bytes(tracker, 20, f);
  put_u16(f, 0x0104);
  put_u32(f, 276);
  // Counts are clamped to fit 16 bits. A missing table counts as zero.
  const int32_t patterns = std::clamp(m->patterns ? m->pattern_count : 0, 0, 0xffff);
  const int32_t instruments = std::clamp(m->instruments ? m->instrument_count : 0, 0, 0xffff);
  put_u16(f, m->song_length);
  put_u16(f, m->restart_position);
  put_u16(f, m->module_channels);
  put_u16(f, patterns);
  put_u16(f, instruments);
  put_u16(f, m->module_flags);
  put_u16(f, m->default_tempo);
  put_u16(f, m->default_bpm);
  vell_fwrite_bytes(m->order_table, sizeof m->order_table, f);
  uint8_t packed[XM_MAX_ROWS * XM_MAX_CHANNELS * XM_CELL_BYTES];
  for (int32_t p = 0; p < patterns; p++) {
    const xm_pattern* pat = &m->patterns[p];
    const int32_t size = pack_pattern(m, pat, packed);
    put_u32(f, 9);
    put_u8(f, 0);
    put_u16(f, std::clamp(pat->row_count, 1, XM_MAX_ROWS));
    put_u16(f, size);
    vell_fwrite_bytes(packed, size, f);
  }
  // Record 0 is silent and is not written.
  for (int32_t i = 1; i <= instruments; i++) write_instrument(f, &m->instruments[i]);
  return 0;
}

int vell_save_xm(xm_module* m, const char* name) {
  vell_file* f = name ? vell_fopen(name, "wb") : nullptr;
  // A file that cannot be opened gives 1. Otherwise the writer's result is returned.
  if (!f) return 1;
  const int r = vell_save_xm_to_file(m, f);
  vell_fclose(f);
  return r;
}
