// Fuzz target: any bytes as config.txt through the settings reader, foreign lines through the
// application's reader; the library's settings must come out inside their limits, the
// application's paths terminated inside their fields, and the section written back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/machine/state.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/lifetime/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  vell_config_default();
  set_default_app_config();
  vell_set_load_config_func(mirl6_load_config);
  vell_file* f = vell_fopen_memory(bytes.data(), int32_t(bytes.size()));
  vell_config_read_lines(f);
  vell_fclose(f);
  const vell_config& c = vconfig;
  if (c.sound_volume < 0 || c.sound_volume > 256 || c.music_volume < 0 || c.music_volume > 256 ||
      c.foreground_sleep_ms < 0 || c.foreground_sleep_ms > 200 || c.background_sleep_ms < 0 ||
      c.background_sleep_ms > 200 || c.mix_buffer_size < 512 || c.mix_buffer_size > 8192)
    std::abort();
  for (int a = 0; a < 512; a++)
    if (c.map_scancodes[a] < 0 || c.map_scancodes[a] > 511 || c.unmap_scancodes[a] < 0 || c.unmap_scancodes[a] > 511)
      std::abort();
  if (strnlen(pstate.root_path, sizeof pstate.root_path) >= sizeof pstate.root_path ||
      strnlen(pstate.cdata_path, sizeof pstate.cdata_path) >= sizeof pstate.cdata_path)
    std::abort();
  static FILE* sink = std::fopen("/dev/null", "w");
  mirl6_write_config_section(sink);
  return 0;
}
