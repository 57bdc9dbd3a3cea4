// The colour reader and the error path shared by the script API's native functions.
#include "console/api/api_args.h"

#include "console/services.h"

lua_State* api_error_thread = nullptr;

int32_t getp_col(lua_State* L, int index, int map) {
  if (lua_gettop(L) >= index) api_take_colour(lua_tonumberx(L, index, nullptr));
  const int32_t c = pstate.draw_state.pen_colour & 255;
  return map ? api_map_colour(c) : c;
}

void api_runtime_error(lua_State* L, const char* message) {
  api_error_thread = L;
  mirl6_runtime_error(message);
}
