// The console's 16 colours as data.pod has them: its palette source, "<index> <rrggbb> <name>" lines.
// Tests compare screens against these, never against a colour table of their own.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace mirl6_test {

inline std::array<uint32_t, 16> console_colours() {
  std::array<uint32_t, 16> colours{};
  std::ifstream in(MIRL6_SOURCE_DIR "/assets/palette.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int index = -1;
    std::string hex;
    if (fields >> index >> hex && index >= 0 && index < 16) colours[size_t(index)] = uint32_t(std::stoul(hex, nullptr, 16));
  }
  return colours;
}

}  // namespace mirl6_test
