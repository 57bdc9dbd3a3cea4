// The runner's record (see runner_state.h).
#include "console/machine/runner_state.h"

runner_state runner;

int32_t mirl6_cart_running() { return runner.machine_mode == MODE_RUNNING && runner.cart_running ? 1 : 0; }
