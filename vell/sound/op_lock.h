// The audio lock as the playback operations take it: one level for the whole operation, with a
// debug check that the operation leaves the nesting count as it found it.
#pragma once

#include <cassert>
#include <cstdint>

#include "vell/sound/audio.h"

struct sound_op_depth_check {
  int32_t depth = vell_audio_is_locked;
  ~sound_op_depth_check() { assert(vell_audio_is_locked == depth); }
};

// Members are released in reverse order: the lock first, then the check.
struct sound_op_lock {
  sound_op_depth_check check;
  vell_audio_lock lock;
};
