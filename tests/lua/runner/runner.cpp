// The script host behind lua1run, the benchmark and the end-to-end engine tests: state set-up
// with the cart functions, an optional standard library set, a small prelude, and the slice loop.
#include "tests/lua/runner/runner.h"

#include <cstdio>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lstate.h"
#include "lua/lualib.h"
#include "tests/lua/test_host.h"

// When set, print appends here instead of writing to stdout; run_script points it at its Outcome
// for one run and clears it afterwards.
std::string* runner_output = nullptr;

namespace {

// The explicit length carries embedded zero bytes through to either destination.
void out(const char* s, size_t l) {
  if (runner_output) runner_output->append(s, l);
  else fwrite(s, 1, l, stdout);
}

// Tab-separated text of every argument, then a newline.
int r_print(lua_State* L) {
  int n = lua_gettop(L);
  for (int i = 1; i <= n; i++) {
    size_t l;
    // luaL_tolstring pushes a converted copy, so popping it after each argument keeps the stack at
    // n values and index i still names argument i.
    const char* s = luaL_tolstring(L, i, &l);
    if (i > 1) out("\t", 1);
    out(s, l);
    lua_pop(L, 1);
  }
  out("\n", 1);
  return 0;
}

// The running thread's forced-yield mark: set with one number argument, else read.
int r_yielded_to_escape_slice(lua_State* L) {
  // Any other call, including one with a second argument, only reads the mark, and any nonzero
  // mark reads as true.
  if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TNUMBER) {
    L->yielded_to_escape_slice = (int32_t)lua_tointeger(L, 1);
    return 0;
  }
  lua_pushboolean(L, L->yielded_to_escape_slice);
  return 1;
}

// coroutine.wrap over the resume above.
const char kPrelude[] =
    "if coroutine then\n"
    "  local create, resume, err = coroutine.create, coroutine.resume, error\n"
    "  local function results(ok, ...)\n"
    "    if not ok then err((...), 2) end\n"
    "    return ...\n"
    "  end\n"
    "  coroutine.wrap = function(f)\n"
    "    local co = create(f)\n"
    "    return function(...) return results(resume(co, ...)) end\n"
    "  end\n"
    "end\n";

int setup(lua_State* L) {
  // lua_cpcall passes a single pointer, so the options arrive as light userdata; setup only reads
  // them.
  const ScriptOptions* opt = static_cast<const ScriptOptions*>(lua_touserdata(L, 1));
  for (const luaL_Reg* r = mirl6_engine_cart_functions; r->name; r++) {
    lua_pushcfunction(L, r->func);
    lua_setglobal(L, r->name);
  }
  static const luaL_Reg host[] = {{"print", r_print},
                                  {"type", luaB_type},
                                  {"pairs", luaB_pairs},
                                  {"ipairs", luaB_ipairs},
                                  {"yield", luaB_yield},
                                  {"coresume", luaB_coresume_cart},
                                  {"__yielded_to_escape_slice", r_yielded_to_escape_slice},
                                  {nullptr, nullptr}};
  for (const luaL_Reg* r = host; r->name; r++) {
    lua_pushcfunction(L, r->func);
    lua_setglobal(L, r->name);
  }
  // Opening the base library replaces print, so r_print is installed again afterwards.
  // coroutine.resume becomes the cart resume, which the prelude's wrap then captures, so
  // coroutines stopped by the budget can continue.
  if (opt->libs) {
    static const luaL_Reg libs[] = {{"_G", luaopen_base},       {LUA_LOADLIBNAME, luaopen_package},
                                    {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
                                    {LUA_IOLIBNAME, luaopen_io},    {LUA_OSLIBNAME, luaopen_os},
                                    {LUA_STRLIBNAME, luaopen_string}, {LUA_BITLIBNAME, luaopen_bit32},
                                    {LUA_MATHLIBNAME, luaopen_math}, {LUA_DBLIBNAME, luaopen_debug},
                                    {nullptr, nullptr}};
    for (const luaL_Reg* r = libs; r->name; r++) {
      luaL_requiref(L, r->name, r->func, 1);
      lua_pop(L, 1);
    }
    lua_pushcfunction(L, r_print);  // output that tests can capture
    lua_setglobal(L, "print");
    lua_getglobal(L, LUA_COLIBNAME);
    lua_pushcfunction(L, luaB_coresume_cart);
    lua_setfield(L, -2, "resume");
    lua_pop(L, 1);
  }
  // A load error is raised so that lua_cpcall reports failure and runner_new_state returns null.
  if (luaL_loadbufferx(L, kPrelude, sizeof kPrelude - 1, "=prelude", "t") != LUA_OK) lua_error(L);
  lua_call(L, 0, 0);
  return 0;
}

// The error object is left on the stack for the caller to pop; a non-string object, such as a
// table, is described by its type name.
std::string message_of(lua_State* L) {
  size_t l;
  const char* s = lua_tolstring(L, -1, &l);
  if (s) return std::string(s, l);
  return std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
}

}  // namespace

lua_State* runner_new_state(const ScriptOptions& opt) {
  lua_State* L = new_test_state();
  if (L == nullptr) return nullptr;
  // Set-up code runs without a budget.
  const int32_t max = cpu_cycles_slice_max;
  lua_set_cpu_cycles_slice_max(INT32_MAX);
  lua_reset_cpu_cycles();
  lua_cpu_prepare_for_resume();
  int status = lua_cpcall(L, setup, const_cast<ScriptOptions*>(&opt));
  lua_set_cpu_cycles_slice_max(max);
  // A failed set-up closes the state here, so callers get either a complete state or null.
  if (status != LUA_OK) {
    lua_close(L);
    return nullptr;
  }
  return L;
}

ScriptRun runner_run(lua_State* L, const std::string& source, const std::string& chunkname, const ScriptOptions& opt) {
  ScriptRun r;
  // Only text chunks are accepted; the compiler's message is copied and then popped, leaving the
  // stack as it was.
  int status = luaL_loadbufferx(L, source.data(), source.size(), chunkname.c_str(), "t");
  if (status != LUA_OK) {
    r.status = status;
    r.syntax = true;
    r.error = message_of(L);
    lua_pop(L, 1);
    return r;
  }
  // A pause of 1 and a step multiplier of 1000 start each new cycle almost at once, so collection
  // never rests.
  if (opt.gc_stress) {
    lua_gc(L, LUA_GCSETPAUSE, 1);
    lua_gc(L, LUA_GCSETSTEPMUL, 1000);
  }
  // gc_stress overrides console_gc, so the collector is never stopped under stress.
  const bool console_gc = opt.console_gc && !opt.gc_stress;
  lua_reset_cpu_cycles();
  for (;;) {
    // max_slices counts resumes. For example, 3 allows three resumes and then reports LUA_YIELD if
    // the chunk has not ended.
    if (opt.max_slices >= 0 && r.slices >= opt.max_slices) {
      r.status = LUA_YIELD;
      break;
    }
    lua_set_cpu_cycles_slice_max(opt.budget < 0 ? INT32_MAX : opt.budget);
    lua_cpu_prepare_for_slice();
    if (console_gc) {  // the console collects only between slices
      lua_gc(L, LUA_GCRESTART, 0);
      lua_gc(L, LUA_GCSTEP, 200);
      // Past the soft limit one full collection is tried; if the charge is still over, the run
      // ends with LUA_ERRMEM instead of resuming.
      if (test_heap.heap_charge + test_heap.code_charge > kSoftLimit) lua_gc(L, LUA_GCCOLLECT, 0);
      if (test_heap.heap_charge + test_heap.code_charge > kSoftLimit) {
        r.status = LUA_ERRMEM;
        r.error = "out of memory";
        break;
      }
      lua_gc(L, LUA_GCSTOP, 0);
    }
    lua_cpu_prepare_for_resume();
    // Clearing the mark before each resume lets the check below tell a forced yield from the
    // script's own yield.
    L->yielded_to_escape_slice = 0;
    // Reset so that a runtime error without a recorded line reports 0.
    mirl6_runtime_line = 0;
    status = lua_resume(L, nullptr, 0);
    r.slices++;
    // Every yield, forced or not, just starts the next slice with no values passed in.
    if (status == LUA_YIELD) {
      if (L->yielded_to_escape_slice) r.forced++;
      continue;
    }
    if (status != LUA_OK) {
      r.status = status;
      r.error = message_of(L);
      r.line = mirl6_runtime_line;
    }
    break;
  }
  // Restarts the collector that the last slice left stopped, so lua_close and later runs find it
  // enabled.
  if (console_gc) lua_gc(L, LUA_GCRESTART, 0);
  // Leaves the slice maximum at 0x44444, the default budget, whatever it was before the run.
  lua_set_cpu_cycles_slice_max(0x44444);
  return r;
}
