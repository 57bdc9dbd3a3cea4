// Audio export and the WAV capture of the recording.
#include "console/capture/audio_export.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/capture/names.h"
#include "console/carts/cstore.h"
#include "console/machine/cart.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"
#include "vell/sound/playback.h"
#include "console/print/console_out.h"

namespace {

// The one list that extract_parameters fills and returns; each call clears it first.
param_list0 parsed_parameters;

// Tests a lowered copy, so what must already be lowercase, as ".wav" and ".raw" are.
bool contains_nocase(const std::string& s, const char* what) {
  std::string lower = s;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(what) != std::string::npos;
}

void print_line(const char* text) { mirl_print(text); }

// Header and samples through a temporary file, so a failed write leaves nothing behind.
bool write_wav(const char* path, const uint8_t* data, int64_t size) {
  // make_wav_header fails only for a size its fields cannot hold, and that prints the same message
  // as a failed write.
  uint8_t header[WAV_HEADER_BYTES];
  if (!make_wav_header(size, header)) {
    print_line("could not open file");
    return false;
  }
  // Header and samples are joined in one buffer so that capture_write_file writes them as one
  // block.
  std::vector<uint8_t> bytes(header, header + WAV_HEADER_BYTES);
  if (size > 0) bytes.insert(bytes.end(), data, data + size);
  if (!capture_write_file(path, bytes.data(), int64_t(bytes.size()))) {
    print_line("could not open file");
    return false;
  }
  return true;
}

// Little-endian: 0x12345678 is stored as 78 56 34 12.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Optional sign, then digits up to the first non-digit, clamped to INT32_MAX: "12ab" gives 12, "-"
// gives 0, "99999999999" gives 2147483647.
int32_t leading_integer(const std::string& w) {
  size_t i = 0;
  bool neg = false;
  if (i < w.size() && (w[i] == '-' || w[i] == '+')) neg = w[i++] == '-';
  int64_t v = 0;
  for (; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); i++) v = std::min<int64_t>(v * 10 + (w[i] - '0'), INT32_MAX);
  return int32_t(neg ? -v : v);
}

}  // namespace

bool make_wav_header(int64_t data_bytes, uint8_t out[WAV_HEADER_BYTES]) {
  if (data_bytes < 0 || data_bytes > int64_t(UINT32_MAX) - 36) return false;
  static const uint8_t wav_header[WAV_HEADER_BYTES] = {
      'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
      0x22, 0x56, 0, 0, 0x44, 0xac, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  std::memcpy(out, wav_header, WAV_HEADER_BYTES);
  // The field at offset 4 counts the data plus 36 header bytes, the one at 40 the data alone: 1000
  // data bytes give 1036 and 1000.
  put32(out + 4, uint32_t(data_bytes + 36));
  put32(out + 40, uint32_t(data_bytes));
  return true;
}

// "sfx%d.wav" gives 1; "a%%d" gives 0 because it holds two '%'; "%x" gives 0.
int is_integer_format_string(const char* s) {
  if (!s) return 0;
  const char* p = std::strchr(s, '%');
  if (!p || std::strchr(p + 1, '%')) return 0;
  return p[1] == 'd' ? 1 : 0;
}

void export_raw(vell_file* out, int sfx, int pattern) {
  cart_record* cart = loaded_cart();
  if (!out || !cart) return;
  std::vector<int16_t> chunk(EXPORT_CHUNK_BYTES / 2);
  int32_t chunks;
  char line[64];
  vell_audio_lock lock;
  // sfx is clamped to 0..CART_SFX_COUNT-1, and the render runs for its speed (clamped to 1..255)
  // times 32 chunks: speed 16 gives 512 chunks.
  if (pattern < 0) {
    sfx = std::clamp(sfx, 0, CART_SFX_COUNT - 1);
    chunks = std::clamp(cart->sound.sfx[sfx].speed, 1, 255) * 32;
    std::snprintf(line, sizeof line, "sfx %d :: ticks %d", sfx, int(chunks));
    print_line(line);
    vell_stop_all_sounds();
    vell_stop_mirl6_song(nullptr);
    vell_play_sfx_ex(&cart->sound.sfx[sfx], 0, 0, &cart->sound, -1);
  } else {
    // Music is capped at 32768 chunks and stops sooner once the song ends, which is checked after
    // each chunk.
    chunks = 32768;
    std::snprintf(line, sizeof line, "pattern %d", pattern);
    print_line(line);
    vell_stop_all_sounds();
    vell_stop_mirl6_song(nullptr);
    vell_play_mirl6_song(&cart->sound, pattern, 0);
  }
  // The device plays silence while the same channels are mixed here. The render is always 22050 Hz
  // mono, whatever device opened (none in a headless run); the lock keeps the device's callback out
  // while the format words say so.
  vell_state.audio_silenced = 1;
  // Saved so that the device's format is restored once the render is done.
  const int32_t device_rate = vell_state.requested_audio_rate, device_channels = vell_state.requested_audio_channels;
  vell_state.requested_audio_rate = 22050;
  vell_state.requested_audio_channels = 1;
  for (int32_t i = 0; i < chunks; i++) {
    std::fill(chunk.begin(), chunk.end(), int16_t(0));
    vell_mixer_callback_0(nullptr, chunk.data(), EXPORT_CHUNK_BYTES);
    vell_fwrite_int16s(chunk.data(), int32_t(chunk.size()), out);
    if (pattern >= 0 && !vell_music_is_playing()) break;
  }
  vell_state.requested_audio_rate = device_rate;
  vell_state.requested_audio_channels = device_channels;
  vell_state.audio_silenced = 0;
  vell_stop_all_sounds();
}

int export_wav(const char* path, int sfx, int pattern) {
  // sfx -2 selects the mixer's recording instead of a render; with no recording the result is 1.
  if (sfx == -2) {
    vell_file* rec = vell_audio_end();
    if (!rec) {
      print_line("no recording in progress");
      return 1;
    }
    return write_wav(path, rec->data, rec->size) ? 0 : 1;
  }
  vell_file* buf = vell_create_buffer(1 << 20);
  if (!buf) return 1;
  export_raw(buf, sfx, pattern);
  // The buffer is destroyed whether or not the WAV write succeeded.
  const bool ok = write_wav(path, buf->data, buf->size);
  vell_destroy_buffer(buf);
  return ok ? 0 : 1;
}

int save_stream_wav(int32_t in_output_folder) {
  char path[1024];
  // Copied out because get_output_filename's buffer is overwritten by its next call.
  std::snprintf(path, sizeof path, "%s", get_output_filename("wav", in_output_folder));
  vell_file* rec = vell_audio_end();
  if (!rec) {
    capture_end_write("", path, false);  // the reserved name goes again
    print_line("no recording in progress");
    return 1;
  }
  return write_wav(path, rec->data, rec->size) ? 0 : 1;
}

int export_sfx(const char* name_pattern, int pattern) {
  if (!name_pattern) return 1;
  // Only the file name is a pattern: the folder is taken as it is.
  const std::string full = name_pattern;
  const size_t slash = full.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  // Only sound effects are numbered. With "sfx%d.wav" the files run from sfx0.wav to
  // sfx(CART_SFX_COUNT-1).wav. Without "%d", or with a pattern, one file is written, from sound
  // effect 0 or from that pattern.
  const bool numbered = pattern < 0 && is_integer_format_string(name.c_str());
  const int first = 0, last = numbered ? CART_SFX_COUNT - 1 : 0;
  int formed = 0, failed = 0;
  for (int n = first; n <= last; n++) {
    std::string path = folder + name;
    if (numbered) {
      const size_t at = name.find("%d");
      path = folder + name.substr(0, at) + std::to_string(n) + name.substr(at + 2);
    }
    // Counts each name formed, whatever its extension or the outcome of its write.
    formed++;
    const int which = pattern < 0 ? n : -1;
    if (contains_nocase(path, ".wav")) {
      // A name holding both writes the WAV alone: one file, one format.
      if (export_wav(path.c_str(), which, pattern) != 0) failed++;
    } else if (contains_nocase(path, ".raw")) {
      // A failed raw write ends the whole export at once with 1, while a failed WAV is counted and
      // the loop goes on.
      vell_file* buf = vell_create_buffer(1 << 20);
      if (!buf) return 1;
      export_raw(buf, which, pattern);
      const bool ok = capture_write_file(path.c_str(), buf->data, buf->size);
      vell_destroy_buffer(buf);
      if (!ok) {
        print_line("could not open file");
        return 1;
      }
    }
  }
  char line[64];
  // One file gives "wrote 1 file " with a blank where the 's' would be.
  std::snprintf(line, sizeof line, "wrote %d file%c", formed, formed == 1 ? ' ' : 's');
  print_line(line);
  return failed ? 1 : 0;
}

int do_export(const char* name) {
  if (!name) return 1;
  char path[1024];
  prefix_with_file_output_path(name, path);
  const std::string n = name;
  // The extension is tested case-insensitively on the name as given, before the folder is checked.
  if (!contains_nocase(n, ".wav") && !contains_nocase(n, ".raw")) {
    print_line("export is unavailable");
    return 1;
  }
  // A name the output folder refuses (one that climbs out of it, or too long) has no path.
  if (!path[0]) {
    print_line("could not open file");
    return 1;
  }
  return export_sfx(path, -1);
}

param_list0* extract_parameters(const char* text) {
  param_list0& p = parsed_parameters;
  // Each value is set to -1 so that an option that does not appear reads -1.
  std::memset(&p, 0, sizeof p);
  std::fill(std::begin(p.value), std::end(p.value), -1);
  const std::string s = text ? text : "";
  int pending = 0;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) i++;
    if (i >= s.size()) break;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != ',') j++;
    const std::string w = s.substr(i, j - i);
    i = j;
    // The word after a value option: its leading integer goes under the option's letter, so "-s
    // 12x" sets value['s'] to 12. -p and -e also keep the word as text, cut to 127 characters. An
    // option at the end with no word after it stays -1.
    if (pending) {
      p.value[pending] = leading_integer(w);
      if (pending == 'p') std::snprintf(p.p_text, sizeof p.p_text, "%s", w.c_str());
      if (pending == 'e') std::snprintf(p.e_text, sizeof p.e_text, "%s", w.c_str());
      pending = 0;
    } else if (w[0] == '-') {
      const char letter = w.size() > 1 ? w[1] : 0;
      if (letter < 'a' || letter > 'z') {
        print_line("bad argument");
        return nullptr;
      }
      if (std::strchr("fjltw", letter)) p.value[int(letter)] = 1;
      else pending = letter;
    } else if (p.count < 64) {
      std::snprintf(p.words[p.count], sizeof p.words[p.count], "%s", w.c_str());
      p.count++;
    }
  }
  return &p;
}

void do_import() {}
