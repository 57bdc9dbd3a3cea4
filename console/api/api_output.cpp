// Conversion and stop natives of the runner: tostr and stop (printh is the host-output module's).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console/carts/cdata.h"
#include "console/api/api.h"
#include "console/machine/runner_state.h"
#include "console/machine/state.h"
#include "lua/lhost.h"

namespace {

// The engine's text of a number.
void push_number_text(lua_State* L, int index) {
  // Pushes a copy first so that lua_tolstring turns the copy at the top into text and leaves the
  // argument at index as a number; the converted copy is the value the caller returns.
  lua_pushvalue(L, index);
  lua_tolstring(L, -1, nullptr);  // converts the copy in place
}

}  // namespace

int qv_tostr(lua_State* L) {
  // The 2-cycle charge is taken before any argument check, so even a call with no argument costs
  // it.
  spend_cpu(2);
  const int top = lua_gettop(L);
  if (top < 1) {
    lua_pushliteral(L, "");
    return 1;
  }
  char buf[64];
  switch (lua_type(L, 1)) {
    case LUA_TSTRING: lua_pushvalue(L, 1); return 1;
    case LUA_TNUMBER: {
      // Bits 0 and 1 of the flags pick the format. For v = 0x00018000: flags 3 gives "0x00018000",
      // flags 1 gives "0x0001.8000" (top 16 bits, then low 16), flags 2 gives "98304", and flags 0
      // falls back to the engine's own text.
      const uint32_t v = uint32_t(lua_tonumber(L, 1));
      int flags = 0;
      if (top >= 2) {
        // A boolean second argument stands for flags 1 when true and 0 when false.
        if (lua_type(L, 2) == LUA_TBOOLEAN) flags = lua_toboolean(L, 2) ? 1 : 0;
        else flags = api_arg_int(L, 2);
      }
      if ((flags & 3) == 3) std::snprintf(buf, sizeof buf, "0x%08x", v);
      else if (flags & 1) std::snprintf(buf, sizeof buf, "0x%04x.%04x", v >> 16, v & 0xffff);
      else if (flags & 2) std::snprintf(buf, sizeof buf, "%d", int32_t(v));
      else {
        push_number_text(L, 1);
        return 1;
      }
      lua_pushstring(L, buf);
      return 1;
    }
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); return 1;
    default:
      // Any other type prints as its type name in brackets, for example "[table]".
      std::snprintf(buf, sizeof buf, "[%s]", lua_typename(L, lua_type(L, 1)));
      lua_pushstring(L, buf);
      return 1;
  }
}

int qv_stop(lua_State* L) {
  // While a reset glitch is counting, stop does nothing: no cart-data save, no request and no
  // yield.
  if (pstate.reset_glitch > 0) return 0;
  // Cart data is written out before the stop request is set and the script is yielded away.
  save_cdata();
  runner.pending_request = REQUEST_STOP;
  pstate.draw_state.camera_x = 0;
  pstate.draw_state.camera_y = 0;
  // The message is printed with stop's own arguments after the camera is reset to 0,0.
  if (lua_gettop(L) >= 1) qv_print(L);
  lua_cpu_superyield();
  return 0;
}
