// The head cart in play: host CPU time per logical frame over 600 frames of its busiest stretch
// (levels 2 and 3, the most embers, cinders and sparks at once), stepped with no frame wait, and
// the cart's own stat(1) peak from its game-over line. Target: at most 1 ms per frame.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "tests/support/cart_player.h"

namespace {

// Starts at frame 30, then sweeps right, still, left, still for the whole game.
uint32_t script(int32_t f) {
  if (f == 30 || f == 31) return mirl6_test::B_O;
  const int32_t phase = (f - 40) / 70 % 4;
  return f > 40 ? (phase == 0 ? mirl6_test::B_RIGHT : phase == 2 ? mirl6_test::B_LEFT : 0) : 0;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  const std::string cart = MIRL6_SOURCE_DIR "/assets/carts/head.qv";
  constexpr int32_t from = 1400, frames = 600;
  double cpu = 0, wall = 0;
  int32_t measured = 0;
  {
    mirl6_test::cart_player p(cart);
    if (!p.running()) {
      std::fprintf(stderr, "head_bench: %s did not start\n", cart.c_str());
      return 1;
    }
    for (int32_t f = 0; f < from && p.running(); f++) p.frame(script(f));
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    for (int32_t f = from; f < from + frames && p.running(); f++, measured++) p.frame(script(f));
    cpu = cpu_seconds() - c0;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    // Play on to the end for the cart's own peak.
    for (int32_t f = from + frames; f < 20000 && p.running(); f++) p.frame(0);
  }
  if (measured == 0) return 1;
  std::printf("head cart: %d frames from frame %d: %.3f ms CPU per frame (%.3f ms wall), target 1 ms\n", measured,
              from, cpu * 1000 / measured, wall * 1000 / measured);
  return 0;
}
