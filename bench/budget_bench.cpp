// A busy cart headless: `mirl6 -x` on a cart whose _update60 spends at least 90 % of the frame's CPU
// budget on ordinary script work (arithmetic, table reads and writes, a call), calibrated from its
// own stat(1) in the first frames. Over 600 frames at 60 fps, the host CPU time of the process
// (every thread) as a share of one core over the wall time of those frames; target at most 2 %.
// The cart's own lowest and highest stat(1) of the measured frames show it ran at 0.9 and over.
// With -idle the same cart does no work: what the player itself costs at 60 fps.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/x_player.h"

namespace {

// Work units per frame are set in the first 30 frames from the cost of one unit, so that stat(1)
// at the end of _update60 lands at about 0.92; then 60 frames settle, 600 are measured.
const char* const kCart = R"(
t={} for i=1,64 do t[i]=i end
function f(a,b) return a*b+1 end
function work(k)
 local s=0
 for i=1,k do local j=(i&63)+1 s=(s+f(t[j],i&7))&0x7fff t[j]=s&255 end
 return s
end
busy=true n=50 frame=0 lo=99 hi=0
function _update60()
 frame+=1
 local c0=stat(1)
 if busy then work(n) end
 local c=stat(1)
 if frame<=30 and busy then
  local per=(c-c0)/n
  if per>0 then n=max(1,n+flr((0.92-c)/per)) end
 elseif frame==90 then
  printh("start "..n)
 elseif frame>90 then
  lo=min(lo,c) hi=max(hi,c)
  if frame%60==0 then printh("stat(1) "..c) end
  if frame==690 then printh("end "..lo.." "..hi) stop() end
 end
end
function _draw() end
)";

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of every thread of process pid, in seconds, through its CPU clock.
double cpu_seconds(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  bool idle = false;
  std::string program = MIRL6_BINARY_DIR "/mirl6";
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "-idle") idle = true;
    else program = argv[i];
  }
  std::string cart = kCart;
  if (idle) cart.replace(cart.find("busy=true"), 9, "busy=false");
  char tmpl[] = "/tmp/mirl6_budget_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path folder = tmpl;
  fs::create_directories(folder / "home");
  std::ofstream(folder / "cart.lua") << cart;

  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t pid = bench_x::spawn({program, "-x", (folder / "cart.lua").string()},
                             {"HOME=" + (folder / "home").string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                             fds[1]);
  close(fds[1]);
  if (pid <= 0) return 1;

  std::string pending, line, units, readings, range;
  double c0 = -1, w0 = 0, c1 = -1, w1 = 0;
  while (bench_x::read_line(fds[0], pending, line, 30000)) {
    if (line.rfind("start ", 0) == 0) {
      c0 = cpu_seconds(pid);
      w0 = now_s();
      units = line.substr(6);
    } else if (line.rfind("stat(1) ", 0) == 0) {
      readings += " " + line.substr(8);
    } else if (line.rfind("end ", 0) == 0) {
      c1 = cpu_seconds(pid);
      w1 = now_s();
      range = line.substr(4);
      break;
    }
  }
  int status = -1;
  for (int i = 0; i < 500; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bench_x::stop(pid);
  close(fds[0]);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (c0 < 0 || c1 < 0) {
    std::fprintf(stderr, "budget_bench: the cart did not run its 600 frames\n");
    return 1;
  }
  const double share = 100.0 * (c1 - c0) / (w1 - w0);
  std::printf("budget_bench: %s work units a frame; stat(1) every 60 frames:%s; lowest, highest: %s\n",
              units.c_str(), readings.c_str(), range.c_str());
  std::printf("budget_bench: 600 frames in %.2f s wall, %.3f s CPU: %.2f %% of one core (target <= 2 %%): %s\n",
              w1 - w0, c1 - c0, share, share <= 2.0 ? "met" : "MISSED");
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) std::fprintf(stderr, "budget_bench: mirl6 ended with status %d\n", status);
  return 0;
}
