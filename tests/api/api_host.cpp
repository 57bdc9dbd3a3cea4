/*
 * Builds a console machine and a script state for the API tests, runs cart source on a fresh
 * coroutine one frame-sized slice at a time, and hashes screen memory. api_host_start must come
 * before api_host_run, and api_host_stop after it. All three share the global pstate, runner and
 * vconfig, and stop resets them so the next start begins from the same values. ApiHost wraps the
 * three for gtest and captures standard output around each run, so printh lines end up in
 * api_run::out. Its output() adds any error to that text.
 */
#include "tests/api/api_host.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/api/api_system.h"
#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/machine/mem.h"
#include "lua/lauxlib.h"
#include "tests/console/machine.h"
#include "tests/support/api_table.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/lifetime/lifetime.h"

namespace {

// The resource pod's title item names the program's file-output folder, as data.pod's does.
vell_pod* title_pod() {
  // The pod gets five file items, indices 0 to 4. Only item 4 holds bytes (the title), so the
  // title sits at index 4 with empty buffers before it.
  vell_pod* pod = vell_create_pod(8);
  for (int i = 0; i < 5; i++) {
    const std::string bytes = i == 4 ? std::string("mirl-6") : std::string();
    vell_file* f = vell_create_buffer(16);
    if (!bytes.empty()) vell_fwrite(bytes.data(), 1, int32_t(bytes.size()), f);
    // Rewinds after the write, so a reader starts at the first byte rather than at the end of the
    // title.
    f->position = 0;
    vpod_add_item(pod, VPOD_FILE, f);
  }
  return pod;
}

}  // namespace

void api_host_start(lua_State** L) {
  mt::start_machine();
  // api_host_stop destroys this pod, so each start installs a fresh one.
  pstate.resource_pod = title_pod();
  vell_config_store_word(vconfig.mixer_console_mode, 1);
  vell_set_application_title("mirl-6");
  runner.current_fps = runner.cart_fps = 30;
  reset_printh_rate_limits();
  runner.headless = 1;  // console lines go to standard output, where the tests read them
  // Cart data lives under the test's HOME.
  pstate.cdata_path[0] = 0;
  init_path();
  *L = lua_newstate(mirl6_lua_alloc, nullptr);
  // The collector stays stopped for the whole test, so objects, including each run's thread, are
  // freed only when api_host_stop closes the state.
  lua_gc(*L, LUA_GCSTOP, 0);
  api_test_register(*L);
}

// The null check lets stop run even if no state was opened. Assigning a value-initialised
// runner_state clears the fps, headless and tick_count changes made by start and by runs.
void api_host_stop(lua_State** L) {
  if (*L) lua_close(*L);
  *L = nullptr;
  vell_free(pstate.clipboard_text);
  pstate.clipboard_text = nullptr;
  vell_destroy_pod(pstate.resource_pod);
  pstate.resource_pod = nullptr;
  vell_config_store_word(vconfig.mixer_console_mode, 0);
  mt::stop_machine();
  runner = runner_state{};
  lua_reset_cpu_cycles();
  // api_host_run also puts back this same limit after each run, so every run and every test starts
  // from it.
  lua_set_cpu_cycles_slice_max(0x44444);
}

api_run api_host_run(lua_State* L, const std::string& source, int max_slices) {
  api_run r;
  // lua_newthread pushes the thread onto L's stack. Both exits pop it, so L's stack stays balanced
  // across runs.
  lua_State* co = lua_newthread(L);
  if (luaL_loadbufferx(co, source.data(), source.size(), "=cart", "t") != LUA_OK) {
    r.status = LUA_ERRSYNTAX;
    r.error = lua_tostring(co, -1) ? lua_tostring(co, -1) : "?";
    // The syntax message sits on co's stack and was copied into r.error above. Popping the thread
    // from L is all the cleanup needed.
    lua_pop(L, 1);
    return r;
  }
  lua_reset_cpu_cycles();
  for (;;) {
    // Checked before resuming, so max_slices of 0 runs nothing and reports LUA_YIELD. A script
    // still yielding after max_slices resumes also ends as LUA_YIELD.
    if (r.slices >= max_slices) {
      r.status = LUA_YIELD;
      break;
    }
    // Each resume gets 0x800000 / 30 = 279620 cycles (integer division). The limit is set again
    // for every slice.
    lua_set_cpu_cycles_slice_max(0x800000 / 30);
    lua_cpu_prepare_for_slice();
    lua_cpu_prepare_for_resume();
    const int status = lua_resume(co, nullptr, 0);
    r.slices++;
    runner.tick_count += 2;  // a 30 fps frame is two 60 Hz ticks
    // A yield ends only this slice and the loop resumes the coroutine again. A finish or an error
    // ends the loop.
    if (status == LUA_YIELD) continue;
    // On a normal finish r.status keeps its default LUA_OK and r.error stays empty. A non-string
    // error object gives a null lua_tostring and is recorded as "?".
    if (status != LUA_OK) {
      r.status = status;
      const char* m = lua_tostring(co, -1);
      r.error = m ? m : "?";
    }
    break;
  }
  lua_pop(L, 1);
  lua_set_cpu_cycles_slice_max(0x44444);
  return r;
}

std::string api_screen_hash() {
  // FNV-1a 64-bit: this offset basis, then each byte is xored in before the multiply by the prime.
  uint64_t h = 1469598103934665603ull;
  // The range 0x6000 up to but not including 0x8000 is 8192 bytes, each read through mirl6_peek on
  // the live cart.
  for (int32_t a = 0x6000; a < 0x8000; a++) {
    h ^= uint64_t(mirl6_peek(&pstate, pstate.live_cart, a));
    h *= 1099511628211ull;
  }
  char text[17];
  // Sixteen digits plus the terminator fill text[17] exactly. %016llx zero-pads, so a hash of 0xff
  // prints as 00000000000000ff.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

void ApiHost::SetUp() { api_host_start(&L); }
void ApiHost::TearDown() { api_host_stop(&L); }

api_run ApiHost::run(const std::string& source, int max_slices) {
  // Capturing wraps only the run, so output from SetUp is not part of r.out. GetCapturedStdout
  // ends the capture.
  testing::internal::CaptureStdout();
  api_run r = api_host_run(L, source, max_slices);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

std::string ApiHost::output(const std::string& source) {
  const api_run r = run(source);
  // For example, printh('a') followed by error('b') gives "a\n" then "error: cart:1: b\n". Lua's
  // error adds that position prefix from the chunk name "=cart".
  return r.status == LUA_OK ? r.out : r.out + "error: " + r.error + "\n";
}
