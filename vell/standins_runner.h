// Library services the runner needs whose owners land later (declared here; each has one stand-in or owner).
#pragma once

#include <cstdint>

// Opens the audio device at rate Hz with the channel count; 0 when started.
int vell_sound_init(int32_t rate, int32_t channels);
