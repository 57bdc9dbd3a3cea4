// Helpers for engine tests that run whole scripts: a fresh state per script through the script
// runner, with print captured.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "lua/lua.h"
#include "tests/lua/runner/runner.h"
#include "tests/lua/test_host.h"

struct Outcome {
  int status = LUA_OK;
  std::string out;    // what print wrote
  std::string error;  // the error message, if any
  int32_t line = 0;   // runtime line of the error
  int64_t slices = 0;
  int64_t forced = 0;
};

inline Outcome run_script(const std::string& source, ScriptOptions opt = ScriptOptions(),
                          const std::string& name = "=t") {
  Outcome o;
  lua_State* L = runner_new_state(opt);
  if (L == nullptr) {
    o.status = -1;
    o.error = "no state";
    return o;
  }
  runner_output = &o.out;
  ScriptRun r = runner_run(L, source, name, opt);
  runner_output = nullptr;
  lua_close(L);
  EXPECT_EQ(test_heap.live_blocks, 0) << "blocks left after closing the state";
  o.status = r.status;
  o.error = r.error;
  o.line = r.line;
  o.slices = r.slices;
  o.forced = r.forced;
  return o;
}

// The output of a script that must succeed (its error otherwise).
inline std::string output_of(const std::string& source, ScriptOptions opt = ScriptOptions()) {
  Outcome o = run_script(source, opt);
  return o.status == LUA_OK ? o.out : "error: " + o.error;
}

inline ScriptOptions with_budget(int32_t budget, bool libs = false) {
  ScriptOptions opt;
  opt.budget = budget;
  opt.libs = libs;
  return opt;
}
