// Sound files of the build and the tests: 16-bit mono WAV at 22050 Hz read and written, and a
// spectrogram of a render drawn to a PNG through the library's picture saver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sound_files {

// A 44-byte header and the samples; false when the file cannot be written.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples, int32_t rate = 22050);
// The samples of a 16-bit mono PCM WAV; false when missing or of another shape.
bool read_wav(const std::string& path, std::vector<int16_t>* samples);
// Time left to right (one column per 128 samples), 0 Hz at the bottom to half the rate at the top.
bool write_spectrogram(const std::string& path, const std::vector<int16_t>& samples);

}  // namespace sound_files
