// Idle cost of the player in a window: after the boot, a cart that does nothing at 30 fps, the
// process CPU time (every thread) over 10 s of wall time as a share of one core. Target <= 2 %.
// Needs an X display: DISPLAY, or a private Xvfb started here. Run with tools/bench.sh idle_bench.
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/x_player.h"

int main() {
  bench_x::x_server x;
  if (x.display.empty()) {
    std::fprintf(stderr, "idle_bench: no X display (set DISPLAY or install Xvfb)\n");
    return 1;
  }
  bench_x::player p(x.display, "printh('idle') function _update() end function _draw() end\n");
  if (p.pid <= 0 || !p.wait_for("idle", 30000)) {
    std::fprintf(stderr, "idle_bench: the cart did not start\n");
    return 1;
  }
  p.focus(x.display);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the boot's last frames settle

  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = p.cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double c1 = p.cpu_seconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double share = 100.0 * (c1 - c0) / wall;
  std::printf("idle_bench: display %s, %.2f s CPU in %.2f s: %.2f %% of one core (target <= 2 %%): %s\n",
              x.display.c_str(), c1 - c0, wall, share, share <= 2.0 ? "met" : "MISSED");
  return 0;
}
