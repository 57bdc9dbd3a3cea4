// What the mixer reads of the console: the audio registers 0x5f40-0x5f43 (on the audio thread) and
// the sound-effect channels reserved by the playing music.
#include "console/machine/state.h"
#include "vell/sound/mixer.h"

uint32_t vell_host_audio_register(int32_t index) { return audio_register_load(pstate, index) & 0xff; }

uint32_t vell_host_music_channel_mask() { return pstate.music_channel_mask; }
