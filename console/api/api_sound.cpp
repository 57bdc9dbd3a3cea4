// Sound functions: sfx and music, over the mixer's playback.
#include <algorithm>

#include "console/machine/cart.h"
#include "console/api/api_args.h"
#include "console/api/natives.h"
#include "vell/sound/audio.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "console/machine/runner_state.h"
#include "lua/lhost.h"
#include "vell/sound/playback.h"

namespace {

// With no cart running, a silenced console is made audible again before playing.
void unsilence() {
  // Music and every sound are stopped before the silenced flag is cleared. The flag is left alone
  // while a cart runs.
  if (!mirl6_cart_running() && vell_state.audio_silenced.load()) {
    vmusic_stop(nullptr, 0);
    vell_stop_all_sounds();
    vell_state.audio_silenced.store(0);
  }
}

}  // namespace

int qv_sfx(lua_State* L) {
  // The 4-cycle charge and the unsilencing happen before any argument is read, so a call with no
  // arguments still pays and still unsilences.
  spend_cpu(4);
  unsilence();
  const int n = api_nargs(L);
  if (n == 0) return 0;
  const int32_t ch = n >= 2 ? api_int(L, 2) : -1;
  // A channel of -1 is the default. -2 selects the stop and release forms below, and anything
  // outside -2..3 is ignored with no result.
  if (ch < -2 || ch > 3) return 0;
  const int32_t offset = api_int(L, 3), length = api_int(L, 4);
  int32_t id = api_int(L, 1);
  cart_record* cart = pstate.live_cart;
  if (id == -1) {
    // With id -1, the mixer is called with no effect but with the cart's sound; channel -2 is
    // passed on as -1.
    api_push_int(L, vell_play_sfx_ex(nullptr, 0, 0, cart_sound_of(cart), ch == -2 ? -1 : ch));
    return 1;
  }
  if (id == -2) {
    vell_release_looping_mirl6_channel(ch == -2 ? -1 : ch);
    return 0;
  }
  if (ch == -2) {
    if (id >= 0 && id <= 63 && cart) vell_stop_sfx(&cart->sound.sfx[id]);
    return 0;
  }
  // Past this point, an out-of-range id is clamped rather than refused, so 70 plays effect 63 and
  // -5 plays effect 0.
  id = std::clamp(id, 0, 63);
  if (!cart) {
    api_push_int(L, -1);
    return 1;
  }
  // The same effect is stopped before it is replayed, and its offset is clamped to 0..31.
  vell_stop_sfx(&cart->sound.sfx[id]);
  api_push_int(L, vell_play_sfx_ex(&cart->sound.sfx[id], std::clamp(offset, 0, 31), length, &cart->sound, ch));
  return 1;
}

int qv_music(lua_State* L) {
  spend_cpu(4);
  unsilence();
  const int32_t id = api_int(L, 1), fade = api_int(L, 2), mask = api_int(L, 3);
  if (id == -1) {
    vmusic_stop(nullptr, fade);
    return 0;
  }
  vell_play_mirl6_song(cart_sound_of(pstate.live_cart), std::clamp(id, 0, 63), fade);
  // The channel mask is stored only when a song is started, not when music is stopped with id -1.
  pstate.music_channel_mask = mask;
  return 0;
}
