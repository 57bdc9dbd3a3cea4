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
