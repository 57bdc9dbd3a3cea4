// Makes the README's picture of the head cart with the player's own GIF capture: plays
// assets/carts/head.qv in process with a scripted keeper (start, then sweeps), feeds the video ring
// through the frame hook, and saves the ring's last seconds as a GIF.
// Usage: mirl6_head_gif <data.pod> <out.gif>   (on demand; not part of the build)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/capture/video.h"
#include "console/services.h"
#include "tests/support/cart_player.h"
#include "vell/files/disk.h"
#include "vell/files/pod.h"
#include "vell/gfx/bitmap.h"

namespace {

uint32_t script(int32_t f) {
  if (f == 30 || f == 31) return mirl6_test::B_O;
  const int32_t phase = (f - 40) / 70 % 4;
  return f > 40 ? (phase == 0 ? mirl6_test::B_RIGHT : phase == 2 ? mirl6_test::B_LEFT : 0) : 0;
}

// The screen as the player shows it: screen memory through the screen palette.
void screen_frame(vell_bitmap* out) {
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) {
      const int32_t byte = mt::peek(0x6000 + y * 64 + x / 2);
      const int32_t pixel = x & 1 ? byte >> 4 : byte & 15;
      out->rows[y][x] = uint8_t(pstate.draw_state.screen_palette[pixel] & 0x8f);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <data.pod> <out.gif>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / "mirl6_head_gif";
  fs::remove_all(home);
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);

  vell_pod* data = vell_load_pod(argv[1]);
  // Item 1 is the resource pod, stored as a file inside data.pod.
  auto* item = data ? static_cast<vell_file*>(vpod_get_item(data, 1, VPOD_FILE)) : nullptr;
  if (item) item->position = 0;
  vell_pod* resources = item ? vell_load_pod_file("", item) : nullptr;
  auto* palette = resources ? static_cast<vell_rgb_palette*>(vpod_get_item(resources, 1, VPOD_PALETTE)) : nullptr;
  if (!palette) {
    std::fprintf(stderr, "%s: no palette in %s\n", argv[0], argv[1]);
    return 1;
  }
  int result = 1;
  {
    mirl6_test::cart_player p(MIRL6_SOURCE_DIR "/assets/carts/head.qv");
    vell_rgb_palette* const saved = vell_palette;
    vell_palette = palette;
    app.gif_len = 8;
    // Into level 2, then the last eight seconds of play go into the ring.
    // The frame hook feeds the ring from the capture bitmap; here that bitmap is the screen as the
    // last frame left it (the in-process player has no draw hook to compose it).
    vell_bitmap* frame = vell_create_bitmap(128, 128, 8);
    app.capture_bitmap = frame;
    for (int32_t f = 0; f < 1100 && p.running() && frame; f++) {
      screen_frame(frame);
      p.frame(script(f));
    }
    result = p.running() ? save_gif(2, 1) : 1;
    app.capture_bitmap = nullptr;
    vell_destroy_bitmap(frame);
    vell_palette = saved;
  }
  vell_destroy_pod(resources);
  vell_destroy_pod(data);
  if (result != 0) {
    std::fprintf(stderr, "%s: the gif could not be saved\n", argv[0]);
    return 1;
  }
  for (const auto& e : fs::recursive_directory_iterator(home))
    if (e.path().extension() == ".gif") {
      fs::copy_file(e.path(), argv[2], fs::copy_options::overwrite_existing);
      std::printf("%s\n", argv[2]);
      fs::remove_all(home);
      return 0;
    }
  std::fprintf(stderr, "%s: no gif was written\n", argv[0]);
  return 1;
}
