// Stand-ins for the services of console/services.h, so the console links and runs before their
// owners land. Each does what its owner does where that is small, or nothing. An owner deletes its
// stand-in here in the change that defines it.
#include "console/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/machine/cart.h"
#include "console/gfx/gfx_state.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/platform.h"
#include "vell/platform/clock.h"
#include "vell/platform/host.h"

// ---- Application ----------------------------------------------------------------------------------

// Replaced by the application's settings.
int32_t mirl6_single_display_forced() { return 0; }

// ---- Editor tools ---------------------------------------------------------------------------------

// Replaced by the map editor: nothing selected, the top 128 x 32 cells offered instead.
int get_selected_area(dbmp*, int32_t rect[4]) {
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = 127;
  rect[3] = 31;
  return 0;
}

// ---- Sound: silence until the mixer lands ------------------------------------------------------------

// Replaced by the mixer's sound-effect playback: no channel taken.
int vell_play_sfx_ex(sfx_record*, int, int, cart_record*, int) { return -1; }
// Replaced by the mixer's channel query: every channel idle.
sfx_record* vell_get_mirl6_channel_sfx(int) { return nullptr; }
// Replaced by the mixer's sound-effect playback.
void vell_stop_sfx(sfx_record*) {}
// Replaced by the mixer's music playback.
void vell_stop_mirl6_song(cart_record*) {}
// Replaced by the mixer's sound-effect playback.
void vell_stop_all_sounds() {}

// ---- Cart savers: nothing written until the writers land ---------------------------------------------

// Replaced by the text cart writer.
int vell_save_mirl6_cart(cart_record*, const char*) { return 1; }
// Replaced by the PNG cart writer.
int save_mirl6_cart_png(cart_record*, const char*) { return 2; }
