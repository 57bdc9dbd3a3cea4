// Fuzz target for running scripts: any bytes compile to a chunk or give a syntax error; a chunk
// runs with the cart functions under a small cycle budget, a bounded number of slices and a small
// memory limit, and must end, fail or run out of slices without a crash, a hang or a leaked block.
// A second run refuses allocations from a point the input picks, so every error path unwinds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lua/lua.h"
#include "tests/lua/runner/runner.h"
#include "tests/lua/test_host.h"

static void run(const uint8_t* data, size_t size, int64_t fail_after) {
  ScriptOptions opt;
  opt.budget = 1500;
  opt.max_slices = 400;
  lua_State* L = runner_new_state(opt);  // resets the heap record
  if (L == nullptr) abort();
  test_heap.hard_limit = 4 << 20;
  test_heap.fail_after = fail_after;
  std::string out;
  runner_output = &out;
  std::string source(reinterpret_cast<const char*>(data), size);
  ScriptRun r = runner_run(L, source, "=fuzz", opt);
  runner_output = nullptr;
  if (r.status != LUA_OK && r.status != LUA_YIELD && r.error.empty()) abort();
  if (fail_after < 0 && r.status == LUA_ERRMEM && r.error != "not enough memory" && r.error != "out of memory")
    abort();
  test_heap.fail_after = -1;
  lua_close(L);
  if (test_heap.live_blocks != 0 || test_heap.heap_charge != 0) abort();
  test_heap.hard_limit = kHardLimit;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  run(data, size, -1);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  run(data, size, (int64_t)(h % 3000));
  return 0;
}
