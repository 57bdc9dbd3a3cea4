// Frame pacing of the player in a window: a cart prints its frame count every 30 logical frames;
// the host timestamps of those lines over 10 s give the logical frame rate, at 30 and at 60 fps.
// Target: within 1 % of the nominal rate. Needs an X display: DISPLAY, or a private Xvfb started
// here. Run with tools/bench.sh pacing_bench.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/x_player.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Frames per second measured over about `seconds` of wall time; -1 when the cart did not talk.
double measure(const std::string& display, int fps, double seconds, int& lines) {
  const std::string update = fps == 60 ? "_update60" : "_update";
  bench_x::player p(display, "f=0 function " + update + "() f+=1 if f%30==0 then printh('frame '..f) end end\n");
  if (p.pid <= 0) return -1;
  p.focus(display);
  std::string text;
  // Skip the first lines: the boot's end and the window's first frames.
  for (int i = 0; i < 3; i++)
    if (!p.line(text, 30000)) return -1;
  long f0 = std::atol(text.c_str() + 6), f1 = f0;
  const auto t0 = clock_type::now();
  auto t1 = t0;
  lines = 0;
  while (std::chrono::duration<double>(t1 - t0).count() < seconds) {
    if (!p.line(text, 5000)) return -1;
    t1 = clock_type::now();
    f1 = std::atol(text.c_str() + 6);
    lines++;
  }
  return double(f1 - f0) / std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main() {
  bench_x::x_server x;
  if (x.display.empty()) {
    std::fprintf(stderr, "pacing_bench: no X display (set DISPLAY or install Xvfb)\n");
    return 1;
  }
  bool met = true;
  for (int fps : {30, 60}) {
    int lines = 0;
    const double got = measure(x.display, fps, 10.0, lines);
    const double off = 100.0 * (got - fps) / fps;
    const bool ok = got > 0 && std::fabs(off) <= 1.0;
    met = met && ok;
    std::printf("pacing_bench: %d fps cart: %.3f frames/s over %d lines (%+.2f %%, target within 1 %%): %s\n", fps,
                got, lines, off, ok ? "met" : "MISSED");
  }
  return met ? 0 : 1;
}
