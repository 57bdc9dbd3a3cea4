// Cart runner benchmark. Per frame: an empty _update/_draw cart for 10000 logical frames through
// the runner (slice, resume, the trailer's loop, flip) with a stepping clock, against the same
// loop body resumed by a bare engine host (the lua1run slice loop: collector step, resume); target
// at most 1.2 times. Start-up: the whole `mirl6 -x` process on a cart that ends at once; target at
// most 50 ms.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "tests/console/machine.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "tests/support/private_home.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/clock.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/source.h"
#include "console/app/frames.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kFrames = 10000;

uint32_t fake_ms = 0;
uint32_t fake_now() { return fake_ms; }
void fake_sleep(uint32_t ms) { fake_ms += ms; }
const vell_time_source stepping_clock = {fake_now, fake_sleep};

void start_machine() {
  mt::start_machine();
  set_default_app_config();
  std::memset(&runner, 0, sizeof runner);
  create_code_tabs(1);
}

// ns per logical frame of the runner.
double runner_frame_ns() {
  start_machine();
  vell_set_time_source(&stepping_clock);
  const char* cart = "function _update() end\nfunction _draw() end\n";
  std::memcpy(loaded_cart()->code, cart, std::strlen(cart) + 1);
  split_code_to_tabs();
  run_cart();
  if (runner.machine_mode != MODE_RUNNING) return -1;
  for (int i = 0; i < 100; i++) {  // warm-up, and _init
    app.frame_accumulator = 0x10000;
    run_logical_frame();
  }
  const int32_t charge0 = pstate.heap_charge;
  const auto t0 = clock_type::now();
  for (int i = 0; i < kFrames; i++) {
    fake_ms += 33;
    app.frame_accumulator = 0x10000;
    run_logical_frame();
  }
  const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / kFrames;
  vell_set_time_source(nullptr);
  std::printf("heap charge %d -> %d over the frames\n", charge0, pstate.heap_charge);
  return runner.machine_mode == MODE_RUNNING ? ns : -1;
}

int b_nop(lua_State*) { return 0; }
int b_true(lua_State* L) {
  lua_pushboolean(L, 1);
  return 1;
}
int b_stat(lua_State* L) {
  lua_pushinteger(L, lua_tointeger(L, 1) == 7 ? 30 : 1);
  return 1;
}
int b_flip(lua_State*) {
  lua_cpu_superyield();
  return 0;
}

// The same frame body under the bare engine host: what lua1run's slice loop does per resume.
double bare_frame_ns() {
  lua_State* L = lua_newstate(mirl6_lua_alloc, nullptr);
  const luaL_Reg fns[] = {{"_update_buttons", b_nop}, {"_startframe", b_nop}, {"_mark_cpu", b_nop},
                          {"_map_display", b_true},   {"_update_framerate", b_nop}, {"stat", b_stat},
                          {"flip", b_flip},           {nullptr, nullptr}};
  for (const luaL_Reg* r = fns; r->name; r++) {
    lua_pushcfunction(L, r->func);
    lua_setglobal(L, r->name);
  }
  const char* body =
      "function _update() end function _draw() end\n"
      "while true do _update_buttons(2) _startframe() local r=stat(7) "
      "if r==30 and _update then _mark_cpu(0) _update() end _mark_cpu(1) "
      "if _draw then local di,res=0,true while di<stat(11) and res do res=_map_display(di) "
      "if res then res=_draw() end di=di+1 end _map_display(0) end "
      "_mark_cpu(2) _update_framerate() flip() end";
  if (luaL_loadstring(L, body) != LUA_OK) return -1;
  auto frame = [&] {
    lua_set_cpu_cycles_slice_max(0x44444);
    lua_cpu_prepare_for_slice();
    lua_gc(L, LUA_GCRESTART, 0);
    lua_gc(L, LUA_GCSTEP, 200);
    lua_gc(L, LUA_GCSTOP, 0);
    lua_cpu_prepare_for_resume();
    lua_reset_cpu_cycles();
    return lua_resume(L, nullptr, 0);
  };
  for (int i = 0; i < 100; i++) frame();
  const auto t0 = clock_type::now();
  for (int i = 0; i < kFrames; i++)
    if (frame() != LUA_YIELD) return -1;
  const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / kFrames;
  lua_close(L);
  return ns;
}

// Milliseconds of one whole `mirl6 -x` run of an empty cart (best of several).
double startup_ms(const std::string& program) {
  // The runs share a folder in this program's private home, which goes when the program ends.
  const std::filesystem::path home = std::filesystem::path(mirl6_test::use_private_home()) / "startup";
  std::filesystem::create_directories(home);
  const std::string cart = (home / "empty.lua").string();
  std::ofstream(cart) << "";
  std::vector<std::string> env = {"HOME=" + home.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string a0 = program, a1 = "-x", a2 = cart;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  double best = 1e300;
  for (int run = 0; run < 12; run++) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = clock_type::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (run > 1) best = std::min(best, ms);  // the first runs warm the caches
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const double runner_ns = runner_frame_ns();
  const double bare_ns = bare_frame_ns();
  const double ratio = runner_ns / bare_ns;
  std::printf("per frame: runner %.0f ns, bare engine host %.0f ns, ratio %.2f (target <= 1.2) %s\n", runner_ns,
              bare_ns, ratio, ratio <= 1.2 && runner_ns > 0 && bare_ns > 0 ? "ok" : "MISSED");
  const std::string program = argc > 1 ? argv[1] : std::string(MIRL6_BINARY_DIR "/mirl6");
  const double ms = startup_ms(program);
  std::printf("start-up: mirl6 -x on an empty cart %.1f ms (target <= 50) %s\n", ms, ms > 0 && ms <= 50 ? "ok" : "MISSED");
  return 0;
}
