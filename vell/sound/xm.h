// Tracker modules as the mixer and the music objects see them: the module record, the player
// state `ps0` and the player's entry points. The module reader and player fill these in; until
// then vell/standins_sound.cpp holds stand-ins (no module loads, the player renders silence).
#pragma once

#include <cstdint>

struct vell_file;

struct xm_module {
  char module_name[20];
  int32_t song_length;  // entries of the order table in use
};

struct xm_player {
  xm_module* player_module;  // null when idle
  int32_t order_pos;
  int32_t loop_song;         // 1: start again at order 0 after the last order
  int32_t playing;           // 1 while the player runs; changed under the audio lock
};

extern xm_player ps0;

xm_player* vell_get_xm_playstate();

xm_module* vell_load_xm(const char* name);
xm_module* vell_load_xm_from_file(vell_file* file);
void vell_destroy_xm(xm_module* module);
void vell_mix_xm_init(xm_module* module, xm_player* player, int32_t rate);
void vell_mix_xm_chunk(xm_player* player, int16_t* out, int32_t count);
