// Fuzz target for a cart's source stages: any bytes as the loaded cart's code go through the code
// tabs, the token count, include flattening, the limits, assembly and compilation of the whole
// chunk and the syntax error report, as the start of a run takes them. Nothing may crash, hang or
// overrun, and a chunk that compiles waits on the cart's thread. The rest of a run (the reload, the
// cart hash, slices) is fuzz_cart_run's, at a fraction of this target's rate.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/app/app.h"
#include "console/runtime/flatten.h"
#include "console/machine/runner_state.h"
#include "console/runtime/tokenizer.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "console/runtime/errors.h"
#include "lua/lauxlib.h"
#include "lua/lhost.h"
#include "tests/fuzz/cart_code.h"

namespace {

bool machine_ready = false;
char rejoined[CART_CODE_BUFFER];
char flat[FLATTEN_BUFFER_SIZE];
std::string chunk;

// One cart state serves every input, as the console's commands share one: a fresh state per input
// (the API registered anew, then closed) cost more than the compile.
void start_machine() {
  start_cart_machine();
  reset_lua_machine();
  machine_ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  if (!machine_ready) start_machine();
  cart_record* cart = put_cart_code(data, size);
  // The run compiles the tabs joined again; splitting and joining that text changes nothing more.
  if (join_code_tabs(cart->code, CART_CODE_BUFFER) < 0) std::abort();
  split_code_to_tabs();
  if (join_code_tabs(rejoined, sizeof rejoined) < 0 || std::strcmp(rejoined, cart->code) != 0) std::abort();

  // The stages of a run's start, as run_program takes them: flattening, the limits, assembly. The
  // chunk compiled is the cart's own code between a two-line header and the main loop, so its lines
  // and its syntax errors are the assembled chunk's: the fixed prelude compiles the same for every
  // input and would cost most of each one (fuzz_cart_run compiles the whole chunk).
  if (mirl6_flatten_includes(cart->code, flat) != 0) return 0;
  if (std::strlen(flat) > size_t(PROGRAM_CHAR_LIMIT) || count_tokens(flat) > PROGRAM_TOKEN_LIMIT) return 0;
  if (assemble_cart_source(flat, 0, "", lua_code_buffer, sizeof lua_code_buffer) < 0) std::abort();
  chunk.assign("--\n;\n").append(flat).append(mirl6_mainloop_trailer);
  if (luaL_loadstring(L0_cart, chunk.c_str()) != LUA_OK) {
    const char* message = lua_tostring(L0_cart, -1);
    report_syntax_error(message ? message : "", 0);
  } else if (lua_type(L0_cart, -1) != LUA_TFUNCTION) {
    std::abort();
  }
  int32_t tab = 0;
  (void)find_tab_line(int32_t(size), &tab);
  if (tab < 0 || tab > 15) std::abort();
  // The chunk goes and so does every block the input made, or libFuzzer takes the input for a leak.
  lua_settop(L0_cart, 0);
  lua_gc(L0_cart, LUA_GCCOLLECT, 0);
  return 0;
}
