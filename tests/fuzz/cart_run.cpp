// Fuzz target for a whole cart run: any bytes as the loaded cart's code go through the code tabs
// and the token count, then the real run start (a fresh state, the reload, assembly and
// compilation, the cart hash) and a few slices under a tiny budget. Nothing may crash, hang,
// overrun or leave the machine out of its modes. fuzz_cart_source takes the source stages alone,
// many times faster.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/app/app.h"
#include "console/runtime/flatten.h"
#include "console/machine/runner_state.h"
#include "tests/fuzz/cart_code.h"
#include "console/runtime/tokenizer.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/random.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "lua/lhost.h"

namespace {

bool machine_ready = false;

void start_machine() {
  start_cart_machine();
  machine_ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  if (!machine_ready) start_machine();
  put_cart_code(data, size);

  runner.machine_mode = MODE_CONSOLE;
  runner.pending_request = REQUEST_NONE;
  runner.error_stop = 0;
  app.single_frame_step = 0;
  run_cart();
  // The run seeds the machine's generator from the clock: a fixed seed makes each input run the same
  // every time, so a finding replays.
  mirl6_srand(0);
  for (int slice = 0; slice < 4 && runner.machine_mode == MODE_RUNNING; slice++) {
    runner.current_fps = 0x800000 / 4000;  // a budget of about 4000 cycles a slice
    run_slice();
  }
  if (runner.machine_mode != MODE_CONSOLE && runner.machine_mode != MODE_RUNNING) std::abort();
  if (pstate.heap_charge < 0) std::abort();
  int32_t tab = 0;
  (void)find_tab_line(int32_t(size), &tab);
  if (tab < 0 || tab > 15) std::abort();
  // The cart's state goes as it does at exit: left to the next input, libFuzzer took each input for a
  // leak and ran it again.
  if (L0_cart) lua_close(L0_cart);
  L0_cart = L0_command = L0 = nullptr;
  return 0;
}
