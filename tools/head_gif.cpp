// Makes the README's picture of the head cart with the player itself: the application runs the
// cart headless (-x) beside the build's data.pod on a clock that moves only when the player sleeps,
// a scripted keeper presses keys through the event pump (start, then sweeps), and after the last
// frame the player's own GIF key (F9) saves the ring, so the picture is what the player shows.
// Usage: mirl6_head_gif <out.gif> [cart [logical frames]]   (the cart defaults to the head cart)
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "vell/core/vell.h"
#include "vell/input/events.h"
#include "vell/input/input_script.h"
#include "vell/core/clock.h"
#include "vell/platform/platform.h"
#include "vell/lifetime/lifetime.h"

namespace {

constexpr int32_t kScSave = 66, kScZ = 29, kScRight = 79, kScLeft = 80;  // F9, Z (button O), arrows

int32_t frames_to_play = 1100;

uint32_t now_ms = 0;
uint32_t clock_now() { return now_ms; }
void clock_sleep(uint32_t ms) { now_ms += ms; }
constexpr vell_time_source stepping_clock{clock_now, clock_sleep};

// The key the keeper holds in logical frame f of the cart: start, then right, still, left, still,
// 70 frames each.
int32_t key_for(int32_t f) {
  if (f == 30 || f == 31) return kScZ;
  const int32_t phase = (f - 40) / 70 % 4;
  return f > 40 ? (phase == 0 ? kScRight : phase == 2 ? kScLeft : 0) : 0;
}

int32_t first_frame = -1;  // the player's frame counter when the cart began to run
int32_t held = 0;          // the key down now
bool save_pressed = false;

void hold(int32_t key) {
  if (key == held) return;
  if (held) vell_script_key_up(held);
  if (key) vell_script_key_down(key);
  held = key;
}

// The platform's pump with the keeper's keys queued first; F9 once the frames are played, and the
// quit flag in the host frame after it.
int keeper_pump() {
  if (runner.machine_mode == MODE_RUNNING && first_frame < 0) first_frame = runner.frame_counter;
  const int32_t f = first_frame < 0 ? -1 : runner.frame_counter - first_frame;
  if (save_pressed) {
    hold(0);
    vell_quit = 1;
  } else if (f >= frames_to_play) {
    hold(kScSave);
    save_pressed = true;
  } else {
    hold(f < 0 ? 0 : key_for(f));
  }
  return vell_handle_system_messages();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <out.gif> [cart [logical frames]]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string cart = argc > 2 ? argv[2] : MIRL6_SOURCE_DIR "/assets/carts/head.qv";
  if (argc > 3) frames_to_play = std::atoi(argv[3]);
  const fs::path work = fs::temp_directory_path() / ("mirl6_head_gif_" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "desktop");

  vell_set_time_source(&stepping_clock);
  vell_script_install();
  static vell_platform_ops platform = vell_headless_platform;
  platform.handle_system_messages = keeper_pump;
  vell_set_platform(&platform);
  // The ring keeps the last eight seconds; the picture is twice the screen's size.
  const std::string home = (work / "home").string(), desktop = (work / "desktop").string();
  std::vector<std::string> args = {argv[0], "-x", cart, "-home", home, "-desktop", desktop,
                                   "-gif_len", "8", "-gif_scale", "2", "-gif_reset_mode", "0"};
  std::vector<char*> arg_pointers;
  for (std::string& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  vell_main(int(args.size()), arg_pointers.data());

  int status = 1;
  if (!save_pressed) {
    std::fprintf(stderr, "%s: %s stopped before %d frames (status %d)\n", argv[0], cart.c_str(), frames_to_play,
                 mirl6_exit_status);
  } else {
    for (const auto& e : fs::directory_iterator(work / "desktop"))
      if (e.path().extension() == ".gif") {
        fs::copy_file(e.path(), argv[1], fs::copy_options::overwrite_existing);
        std::printf("%s\n", argv[1]);
        status = 0;
      }
    if (status) std::fprintf(stderr, "%s: the player saved no gif\n", argv[0]);
  }
  fs::remove_all(work);
  return status;
}
