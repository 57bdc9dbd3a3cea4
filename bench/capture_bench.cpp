// GIF capture speed and memory: a moving scene recorded into the video ring, saved at scales 1, 3
// and 8. Reports ms per frame beside a memcpy of the same raster bytes, and the peak resident
// memory the save adds above the ring. Usage: capture_bench (writes into a temporary folder).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/app/app.h"
#include "console/capture/video.h"
#include "console/machine/state.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"

namespace {

// Returns the number after key in /proc/self/status, in kB, or -1 if no line starts with key. atol
// skips the padding and stops at " kB", so "VmRSS:   1234 kB" gives 1234.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

void reset_peak() {
  // Writing 5 to clear_refs resets the kernel's peak resident size (VmHWM) to the current size, so
  // the peak read after the save covers the save alone.
  std::ofstream("/proc/self/clear_refs") << "5";
}

void draw_scene(vell_bitmap* b, int f) {
  vell_clear_bitmap(b);
  for (int i = 0; i < 12; i++) {
    // Each of the 12 rectangles moves at its own speed. Positions wrap into -10..129, so some
    // rectangles are clipped at the edges.
    const int x = (f * (i + 1) * 3 + i * 17) % 140 - 10, y = (i * 23 + f * (i % 3 + 1)) % 140 - 10;
    vell_rectfill(b, x, y, x + 14, y + 9, uint32_t(1 + i % 15));
  }
  // Dots on every even column climb through rows 108..127 as f grows.
  for (int x = 0; x < 128; x += 2) b->rows[127 - (f + x) % 20][x] = 7;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void run(int frames_recorded, int scale, const std::string& folder) {
  reset_video();
  vell_bitmap* frame = vell_create_bitmap(128, 128, 8);
  for (int f = 0; f < frames_recorded; f++) {
    draw_scene(frame, f);
    record_video_frame(frame);
  }
  vell_destroy_bitmap(frame);
  // The frame count comes from the ring, not from frames_recorded; the ring may keep fewer frames
  // than were recorded.
  const int frames = video_clip_index;
  // Bytes in one scaled frame: scale 3 gives 384 * 384 = 147456.
  const size_t raster = size_t(128 * scale) * size_t(128 * scale);
  std::vector<uint8_t> a(raster, 1), b(raster, 2);
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    a[size_t(f) % raster] = uint8_t(f);
    std::memcpy(b.data(), a.data(), raster);
  }
  const double copy_ms = ms_since(t0);
  // The copy buffers are released before RSS is read, so the memory they held is not counted in
  // the save's peak.
  a.clear();
  a.shrink_to_fit();
  b.clear();
  b.shrink_to_fit();
  const long rss = status_kib("VmRSS:");
  reset_peak();
  t0 = std::chrono::steady_clock::now();
  const int r = save_gif(scale, 0);
  const double save_ms = ms_since(t0);
  const long peak = status_kib("VmHWM:");
  std::error_code ec;
  long bytes = 0;
  // Adds up the files in the folder, then deletes them, so the next run measures only its own GIF.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    bytes += long(e.file_size());
    std::filesystem::remove(e.path(), ec);
  }
  std::printf("%4d frames scale %d: save %8.1f ms (%6.3f ms/frame), memcpy of the rasters %7.2f ms; "
              "peak +%6.1f MiB above the ring; file %7.1f KiB%s\n",
              frames, scale, save_ms, save_ms / frames, copy_ms, double(peak - rss) / 1024.0, double(bytes) / 1024.0,
              r == 0 ? "" : " (FAILED)");
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/capture_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  // The save writes under desktop_path, pointed here at the temporary folder with a trailing
  // slash.
  std::snprintf(vconfig.desktop_path, sizeof vconfig.desktop_path, "%s/", tmpl);
  vell_rgb_palette pal{};
  for (int i = 0; i < 256; i++) pal.entry[i] = {uint8_t(i * 5), uint8_t(255 - i), uint8_t(i * 3)};
  vell_set_palette(&pal);
  app.gif_len = 16;
  for (int scale : {1, 3, 8}) run(240, scale, tmpl);
  run(1800, 8, tmpl);  // a full ring: 479 frames
  std::filesystem::remove_all(tmpl);
  return 0;
}
