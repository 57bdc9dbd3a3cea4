// WAV files and spectrograms for the sound renders.
#include "tools/sound_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vell/gfx/image.h"
#include "vell/gfx/bitmap.h"

namespace sound_files {

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// The top byte is widened before shifting, so bit 31 lands in the unsigned result.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Dark blue through red to yellow-white as the level rises (0..1).
uint32_t heat(double v) {
  v = std::clamp(v, 0.0, 1.0);
  // Red ramps over the first third, green over the second and blue over the last, on top of a
  // fading 0.2 blue base: v = 0 gives (0, 0, 51) and v = 1 gives (255, 255, 204).
  const double r = std::clamp(v * 3.0, 0.0, 1.0), g = std::clamp(v * 3.0 - 1.0, 0.0, 1.0),
               b = std::clamp(v * 3.0 - 2.0, 0.0, 1.0) * 0.8 + (1.0 - v) * 0.2;
  return 0xFF000000u | uint32_t(r * 255) << 16 | uint32_t(g * 255) << 8 | uint32_t(b * 255);
}

}  // namespace

bool write_wav(const std::string& path, const std::vector<int16_t>& samples, int32_t rate) {
  std::vector<uint8_t> b;
  const uint32_t data_bytes = uint32_t(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts the 36 header bytes after this field plus the sample bytes.
  put32(b, 36 + data_bytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  // PCM format and one channel; the byte rate of rate * 2 and the block align of 2 follow from one
  // 16-bit sample per frame.
  put16(b, 1);
  put16(b, 1);
  put32(b, uint32_t(rate));
  put32(b, uint32_t(rate) * 2);
  put16(b, 2);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, data_bytes);
  for (int16_t s : samples) put16(b, uint16_t(s));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The file is built in memory first, so a short fwrite or a failed close gives false.
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

bool read_wav(const std::string& path, std::vector<int16_t>* samples) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  // Only the fixed 44-byte layout that write_wav produces is accepted; PCM, mono and 16 bits are
  // required, but the sample rate is not checked.
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVEfmt ", 8)) return false;
  if (get16(&b[20]) != 1 || get16(&b[22]) != 1 || get16(&b[34]) != 16 || std::memcmp(&b[36], "data", 4)) return false;
  const uint32_t bytes = get32(&b[40]);
  // Bytes after the data are ignored, while a short file or an odd byte count fails.
  if (bytes > b.size() - 44 || bytes % 2) return false;
  samples->resize(bytes / 2);
  for (size_t i = 0; i < samples->size(); i++) (*samples)[i] = int16_t(get16(&b[44 + 2 * i]));
  return true;
}

bool write_spectrogram(const std::string& path, const std::vector<int16_t>& samples) {
  constexpr int window = 256, hop = 128, bins = window / 2;
  // The count is rounded up and is at least one: 1000 samples give (1000 + 127) / 128 = 8 columns.
  const int columns = std::max<int>(1, int((samples.size() + hop - 1) / hop));
  vell_bitmap* bm = vell_create_bitmap(columns, bins, 32);
  if (!bm) return false;
  std::vector<double> hann(window), re(bins), im(bins);
  for (int i = 0; i < window; i++) hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / window);
  for (int c = 0; c < columns; c++) {
    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    for (int i = 0; i < window; i++) {
      const size_t at = size_t(c) * hop + size_t(i);
      const double x = at < samples.size() ? samples[at] / 32768.0 * hann[i] : 0.0;
      // Zero samples, including the padding past the end, add nothing to any bin.
      if (x == 0.0) continue;
      for (int k = 0; k < bins; k++) {
        const double a = 2 * M_PI * k * i / window;
        re[k] += x * std::cos(a);
        im[k] -= x * std::sin(a);
      }
    }
    for (int k = 0; k < bins; k++) {
      // The 1e-6 keeps log10 off zero, so silence gives -120 dB and heat clamps it to the darkest
      // colour; a full-scale sine on a bin peaks near 128 / 2 = 64, about 36 dB.
      const double db = 20 * std::log10(std::sqrt(re[k] * re[k] + im[k] * im[k]) + 1e-6);
      const uint32_t px = heat((db + 10.0) / 50.0);  // -10 dB to +40 dB of a full-scale window
      // Bin 0 goes on the bottom row.
      std::memcpy(bm->rows[bins - 1 - k] + 4 * c, &px, 4);
    }
  }
  const bool ok = vell_save_png(path.c_str(), bm) == 0;
  vell_destroy_bitmap(bm);
  return ok;
}

}  // namespace sound_files
