// Input and time functions: btn, btnp and time.
#include "console/api/api_args.h"
#include "console/machine/runner_state.h"
#include "console/api/natives.h"
#include "lua/lhost.h"

namespace {

// With no arguments a mask is returned, with player 0 in bits 0-7 and player 1 in bits 8-15.
// Otherwise the button is clamped to 0..7 and a player outside 0..7 reads false.
int button(lua_State* L, const uint32_t (&table)[8][8]) {
  if (api_nargs(L) == 0) {
    int32_t mask = 0;
    for (int b = 0; b < 8; b++) {
      if (table[0][b]) mask |= 1 << b;
      if (table[1][b]) mask |= 1 << (8 + b);
    }
    api_push_int(L, mask);
    return 1;
  }
  spend_cpu(4);
  int32_t b = api_int(L, 1);
  b = b < 0 ? 0 : b > 7 ? 7 : b;
  const int32_t p = api_nargs(L) >= 2 ? api_int(L, 2) : 0;
  lua_pushboolean(L, p >= 0 && p <= 7 && table[p][b] != 0);
  return 1;
}

}  // namespace

int qv_btn(lua_State* L) { return button(L, pstate.button_state); }
int qv_btnp(lua_State* L) { return button(L, pstate.button_edge); }

// The tick count is converted to seconds in 16.16 at 60 ticks per second: 90 ticks give 98304,
// which is 1.5.
int qv_time(lua_State* L) {
  // In 64 bits: ticks * 65536 passes 32 bits after 9 hours.
  lua_pushnumber(L, int32_t(uint32_t(int64_t(runner.tick_count) * 65536 / 60)));
  return 1;
}
