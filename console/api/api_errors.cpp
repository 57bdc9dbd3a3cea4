// The error path of the script API's native functions.
#include "console/api/api_args.h"
#include "console/runtime/errors.h"

void api_runtime_error(lua_State* L, const char* message) {
  api_error_thread = L;
  mirl6_runtime_error(message);
  // Returned (the reset glitch runs): the thread must not linger for a later error raised by
  // host code, which may come when this thread is long gone.
  api_error_thread = nullptr;
}
