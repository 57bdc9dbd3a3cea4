// Stand-ins for the library's services whose owners land later. An owner deletes its stand-in here
// in the change that defines it; the libraries are linked whole, so a stand-in left beside its owner
// fails the link.
#include <cstring>

#include "vell/sound/audio.h"

// The mixer's callback: silence until the mixer lands.
void vell_mixer_callback(void*, uint8_t* stream, int len) {
  if (stream && len > 0) std::memset(stream, 0, size_t(len));
}
