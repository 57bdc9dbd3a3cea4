// Library services the runner needs whose owners land later (see vell/standins_runner.cpp).
#pragma once

#include <cstdint>

// Opens the audio device at rate Hz with the channel count; 0 when started.
int vell_sound_init(int32_t rate, int32_t channels);
