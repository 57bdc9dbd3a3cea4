// Stand-ins for the module reader and player, whose owner comes later: no module ever loads, and
// the player renders silence. They keep the mixer's module mix-in and the music objects linked.
#include <algorithm>

#include "vell/sound/xm.h"
#include "vell/core/vell.h"

xm_module* vell_load_xm(const char*) {
  vell_debug("could not open\n");
  return nullptr;
}

xm_module* vell_load_xm_from_file(vell_file*) { return nullptr; }

void vell_destroy_xm(xm_module*) {}

void vell_mix_xm_init(xm_module* module, xm_player* player, int32_t) {
  if (!player) return;
  player->player_module = module;
  player->order_pos = 0;
  player->loop_song = 0;
}

void vell_mix_xm_chunk(xm_player*, int16_t* out, int32_t count) {
  if (out && count > 0) std::fill(out, out + count, int16_t(0));
}
