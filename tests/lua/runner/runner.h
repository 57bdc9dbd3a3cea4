// A small host for whole scripts: a fresh state with the engine's cart functions (and, on request,
// the standard libraries), a print that writes to stdout or a string, and a slice loop that resumes
// the chunk under a cycle budget the way the console's runner does, until it ends or fails.
#pragma once
#include <cstdint>
#include <string>

#include "lua/lua.h"

struct ScriptOptions {
  bool libs = false;          // open the standard libraries as well
  int32_t budget = 0x44444;   // cycles per slice (a 30 fps slice); negative: no budget
  int64_t max_slices = -1;    // stop after this many resumes (status LUA_YIELD); -1: no limit
  bool console_gc = true;     // collector stopped while a slice runs, stepped between slices
  bool gc_stress = false;     // instead: the collector works all the time, in small steps
};

struct ScriptRun {
  int status = LUA_OK;     // LUA_OK, LUA_YIELD (slice limit reached) or an error status
  std::string error;       // the error message
  int32_t line = 0;        // the runtime line of a runtime error (0: none)
  bool syntax = false;     // the error came from the compiler
  int64_t slices = 0;      // resumes made
  int64_t forced = 0;      // resumes that ended in a forced yield
};

// Where print writes: stdout when null.
extern std::string* runner_output;

// A state on the test host's accounting allocator with the cart functions, print, type, pairs,
// ipairs, yield and a coresume that resumes coroutines stopped by the budget again. Null when the
// set-up fails.
lua_State* runner_new_state(const ScriptOptions& opt);

// Compiles and runs source as the chunk of the state's main thread.
ScriptRun runner_run(lua_State* L, const std::string& source, const std::string& chunkname, const ScriptOptions& opt);
