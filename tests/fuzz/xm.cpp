// Fuzz target of the module reader: any bytes loaded from memory. A module that loads is played for
// a bounded time in varied chunks (looping or not), rendered whole when short, then written, and
// what the writer makes must load again and write back byte for byte the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/sound/sound.h"
#include "vell/sound/xm.h"

namespace {

std::vector<uint8_t> save(xm_module* m) {
  vell_file* f = vell_create_buffer(0);
  if (!f) return {};
  vell_save_xm_to_file(m, f);
  std::vector<uint8_t> out(f->data, f->data + f->size);
  vell_fclose(f);
  return out;
}

xm_module* load(std::vector<uint8_t>& bytes) {
  vell_file* f = vell_fopen_memory(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
  xm_module* m = vell_load_xm_from_file(f);
  vell_fclose(f);
  return m;
}

void play(xm_module* m, uint8_t choice) {
  static xm_player player;
  static int16_t out[5000];
  vell_mix_xm_init(m, &player, choice & 1 ? 22050 : 44100);
  player.playing = 1;
  player.loop_song = (choice >> 1) & 1;
  int32_t left = 60000;
  for (int32_t piece = 1 + choice; left > 0 && player.playing; piece = piece * 7 % 4999 + 1) {
    const int32_t n = std::min(left, piece);
    vell_mix_xm_chunk(&player, out, n);
    left -= n;
  }
  const int32_t length = vell_calculate_xm_length(m);
  if (length > 0 && length <= 30000) {
    vell_sound* snd = vell_create_sound(length, 16);
    vell_mix_xm(m, snd);
    vell_destroy_sound(snd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  // An exactly sized copy: a read past the input is a heap overflow.
  std::vector<uint8_t> bytes(data, data + size);
  xm_module* m = load(bytes);
  if (!m) return 0;
  play(m, size > 0 ? data[size - 1] : 0);
  std::vector<uint8_t> first = save(m);
  vell_destroy_xm(m);
  xm_module* again = load(first);
  if (!again) __builtin_trap();
  if (save(again) != first) __builtin_trap();
  vell_destroy_xm(again);
  return 0;
}
