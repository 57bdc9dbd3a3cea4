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

// Replaced by the application's glitch word.
uint32_t extpal_glitch_end = 0;
// Replaced by the application's frame composition, which draws the glitch.
uint32_t activate_extpal_glitch() {
  if (extpal_glitch_end == 0) extpal_glitch_end = vell_get_time() + 150;
  return extpal_glitch_end;
}

// Replaced by the application's settings.
int32_t mirl6_single_display_forced() { return 0; }

// ---- Serial ---------------------------------------------------------------------------------------

// Replaced by the serial channels; GPIO pins are raw memory bytes either way.
void gpio_write(int32_t pin, int32_t value) { pstate.memory[0x5f80 + (uint32_t(pin) & 0x7f)] = uint8_t(value); }
int32_t gpio_read(int32_t pin) { return pstate.memory[0x5f80 + (uint32_t(pin) & 0x7f)]; }
