// The video ring and GIF capture. Frames are copied while recording; the colour scan, the scaling
// and the difference against the previous frame happen only when saving, one frame at a time, so a
// save holds a single raster whatever the length and scale.
#include "console/machine/app_state.h"
#include "console/capture/video.h"

#include <gif_lib.h>
#include <lz4hc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/capture/names.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/gfx/image.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "console/machine/video.h"

int32_t video_clip_index = 0;
uint32_t capture_bitmap_writes = 0;

namespace {

constexpr int32_t FRAME_SIDE = 128;
constexpr int32_t TRANSPARENT_INDEX = 17;

void* freeable[GIF_FREEABLES];
int32_t freeable_size[GIF_FREEABLES];
int32_t freeables = 0;
int64_t gif_bytes_total = 0;

timespec start_time{};

// Slots the ring may use: gif_len seconds at 30 frames, at most 120 seconds.
int32_t ring_capacity() {
  const int64_t len = app.gif_len;
  return int32_t(std::clamp<int64_t>(len * 30, 0, VIDEO_CLIP_SLOTS));
}

// The ring is circular: frame j (0 the oldest) is at position (ring_start + j) % VIDEO_CLIP_SLOTS and
// names the bitmap holding it. A frame equal to the one before shares its bitmap, so a still screen
// costs a comparison instead of a copy into a fresh bitmap. Bitmaps are made when first needed and
// reused once no frame names them, never more of them than the ring has slots.
int32_t ring_start = 0;
int16_t frame_bitmap[VIDEO_CLIP_SLOTS];  // position -> bitmap index
vell_bitmap* bitmaps[VIDEO_CLIP_SLOTS];
int32_t bitmap_users[VIDEO_CLIP_SLOTS];
int32_t bitmaps_made = 0;
int16_t unused_bitmaps[VIDEO_CLIP_SLOTS];  // made bitmaps no frame names, last freed on top
int32_t unused_count = 0;

// What the newest frame is an unaltered copy of: no frame (all blank), or the capture bitmap as it
// stood at a write count. Recording the same again needs no comparison.
bool newest_known = false;
const vell_bitmap* newest_source = nullptr;
uint32_t newest_capture_writes = 0;

int32_t position_of(int32_t j) { return (ring_start + j) % VIDEO_CLIP_SLOTS; }

void drop_oldest() {
  const int32_t b = frame_bitmap[ring_start];
  if (--bitmap_users[b] == 0) unused_bitmaps[unused_count++] = int16_t(b);
  ring_start = (ring_start + 1) % VIDEO_CLIP_SLOTS;
  video_clip_index--;
}

// A ring shortened since it filled keeps its newest frames, oldest first.
void fit_ring(int32_t k) {
  while (video_clip_index > k - 1) drop_oldest();
}

// A bitmap no frame names (made if none is spare), or -1 when memory runs out.
int32_t take_bitmap() {
  if (unused_count > 0) return unused_bitmaps[--unused_count];
  if (bitmaps_made >= VIDEO_CLIP_SLOTS) return -1;
  vell_bitmap* b = vell_create_bitmap(FRAME_SIDE, FRAME_SIDE, 8);
  if (!b) return -1;
  bitmaps[bitmaps_made] = b;
  bitmap_users[bitmaps_made] = 0;
  return bitmaps_made++;
}

bool usable_frame(const vell_bitmap* frame) { return frame && frame->depth == 8; }

// Row y of frame as copy_frame stores it: the first w bytes from the frame, zeros after.
int32_t copied_width(const vell_bitmap* frame, int32_t y) {
  if (!usable_frame(frame) || y >= frame->height) return 0;
  return std::clamp(frame->width, 0, FRAME_SIDE);
}

// A bitmap's rows are packed in pixels: at width 128 and depth 8 the top 128 rows are one block.
bool packed_128(const vell_bitmap* b) {
  return b->pixels && b->depth == 8 && b->width == FRAME_SIDE && b->height >= FRAME_SIDE;
}

void copy_frame(const vell_bitmap* frame, vell_bitmap* slot) {
  if (usable_frame(frame) && packed_128(frame) && packed_128(slot)) {
    std::memcpy(slot->pixels, frame->pixels, size_t(FRAME_SIDE) * FRAME_SIDE);
    return;
  }
  for (int32_t y = 0; y < FRAME_SIDE; y++) {
    uint8_t* dst = slot->rows[y];
    const int32_t w = copied_width(frame, y);
    if (w > 0) std::memcpy(dst, frame->rows[y], size_t(w));
    std::memset(dst + w, 0, size_t(FRAME_SIDE - w));
  }
}

// Whether copy_frame(frame) would store exactly what slot holds.
bool same_frame(const vell_bitmap* frame, const vell_bitmap* slot) {
  static const uint8_t zeros[FRAME_SIDE] = {};
  // The usual cases, the screen or no frame: one comparison of the whole frame.
  constexpr size_t bytes = size_t(FRAME_SIDE) * FRAME_SIDE;
  if (packed_128(slot)) {
    if (usable_frame(frame) && packed_128(frame)) return std::memcmp(frame->pixels, slot->pixels, bytes) == 0;
    // All zero: the first byte is, and each byte equals the next.
    if (!usable_frame(frame)) return slot->pixels[0] == 0 && std::memcmp(slot->pixels, slot->pixels + 1, bytes - 1) == 0;
  }
  for (int32_t y = 0; y < FRAME_SIDE; y++) {
    const uint8_t* have = slot->rows[y];
    const int32_t w = copied_width(frame, y);
    if (w > 0 && std::memcmp(have, frame->rows[y], size_t(w)) != 0) return false;
    if (w < FRAME_SIDE && std::memcmp(have + w, zeros, size_t(FRAME_SIDE - w)) != 0) return false;
  }
  return true;
}

const uint8_t* frame_row(int32_t f, int32_t y) {
  static const uint8_t blank[FRAME_SIDE] = {};
  const vell_bitmap* b = video_clip_frame(f);
  return b ? b->rows[y] : blank;
}

// 18 colours (16, the opaque stand-in for 0, the transparent index) or 256 when any colour is 16+.
int32_t colour_count(int32_t frames) {
  for (int32_t f = 0; f < frames; f++)
    for (int32_t y = 0; y < FRAME_SIDE; y++) {
      const uint8_t* row = frame_row(f, y);
      for (int32_t x = 0; x < FRAME_SIDE; x++)
        if (row[x] >= 16) return 256;
    }
  return 18;
}

ColorMapObject* make_colour_map(int32_t n) {
  const int32_t entries = 1 << GifBitSize(n);
  GifColorType colours[256] = {};
  for (int32_t i = 0; i < n && i < 256; i++) {
    if (!vell_palette) break;
    colours[i].Red = vell_palette->entry[i].r;
    colours[i].Green = vell_palette->entry[i].g;
    colours[i].Blue = vell_palette->entry[i].b;
  }
  return GifMakeMapObject(entries, colours);
}

bool put_extension(GifFileType* gif, int code, const uint8_t* bytes, int n) {
  return EGifPutExtensionLeader(gif, code) == GIF_OK && EGifPutExtensionBlock(gif, n, bytes) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Loop for ever: the application extension and its continuation sub-block 01 00 00.
bool put_loop_extension(GifFileType* gif) {
  static const uint8_t app[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const uint8_t loop[3] = {1, 0, 0};
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof app, app) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Transparent colour set, no disposal, 3 hundredths of a second, transparent index 17.
bool put_frame_control(GifFileType* gif) {
  static const uint8_t gce[4] = {0x01, 0x03, 0x00, TRANSPARENT_INDEX};
  return put_extension(gif, GRAPHICS_EXT_FUNC_CODE, gce, sizeof gce);
}

// Frame f at scale s into raster (one row of 128 * s pixels at a time through EGifPutLine).
bool put_frame(GifFileType* gif, int32_t f, int32_t s, uint8_t* raster, ColorMapObject* local) {
  const int32_t side = FRAME_SIDE * s;
  // giflib drops its copy of the previous image's colour map without freeing it when the next image
  // has none: it is freed here (and cleared, so giflib never frees it again).
  if (!local && gif->Image.ColorMap) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  if (EGifPutImageDesc(gif, 0, 0, side, side, false, local) != GIF_OK) return false;
  for (int32_t sy = 0; sy < FRAME_SIDE; sy++) {
    const uint8_t* cur = frame_row(f, sy);
    const uint8_t* prev = f > 0 ? frame_row(f - 1, sy) : nullptr;
    uint8_t* out = raster;
    for (int32_t sx = 0; sx < FRAME_SIDE; sx++) {
      const uint8_t v = (prev && prev[sx] == cur[sx]) ? uint8_t(TRANSPARENT_INDEX) : cur[sx];
      std::memset(out, v, size_t(s));
      out += s;
    }
    for (int32_t k = 0; k < s; k++)
      if (EGifPutLine(gif, raster, side) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

void record_video_frame(vell_bitmap* frame) {
  const int32_t k = ring_capacity();
  if (k <= 0) return;
  fit_ring(k);
  const bool glitch = vell_get_time() < extpal_glitch_end;
  int32_t b = video_clip_index > 0 ? frame_bitmap[position_of(video_clip_index - 1)] : -1;
  const bool known = !frame || frame == app.capture_bitmap;
  const bool repeated = known && newest_known && frame == newest_source &&
                        (!frame || newest_capture_writes == capture_bitmap_writes);
  if (glitch || b < 0 || (!repeated && !same_frame(frame, bitmaps[b]))) {
    // Taken before the oldest frame goes, so a failure leaves the ring as it was.
    if ((b = take_bitmap()) < 0) return;
    copy_frame(frame, bitmaps[b]);
    if (glitch) draw_extpal_glitch(bitmaps[b]);
  }
  newest_known = known && !glitch;
  newest_source = frame;
  newest_capture_writes = capture_bitmap_writes;
  bitmap_users[b]++;
  frame_bitmap[position_of(video_clip_index)] = int16_t(b);
  video_clip_index++;
  // Full: the ring keeps capacity - 1 frames, the oldest goes.
  if (video_clip_index > k - 1) drop_oldest();
}

const vell_bitmap* video_clip_frame(int32_t j) {
  if (j < 0 || j >= video_clip_index) return nullptr;
  return bitmaps[frame_bitmap[position_of(j)]];
}

void reset_video() {
  video_clip_index = 0;
  ring_start = 0;
  unused_count = 0;
  for (int32_t b = 0; b < bitmaps_made; b++) {
    bitmap_users[b] = 0;
    unused_bitmaps[unused_count++] = int16_t(b);
  }
  app.video_recording = 0;
}

int32_t get_current_gif_len() { return (video_clip_index + 15) / 30; }

int save_gif(int32_t scale, int32_t in_output_folder) {
  const int32_t frames = std::clamp(video_clip_index, 0, VIDEO_CLIP_SLOTS);
  if (frames == 0) return 9;
  const char* name = get_output_filename("gif", in_output_folder);
  char path[1024];
  std::snprintf(path, sizeof path, "%s", name);
  char tmp[1024];
  int error = 0;
  GifFileType* gif = nullptr;
  if (capture_begin_write(path, tmp)) gif = EGifOpenFileName(tmp, false, &error);
  if (!gif) {
    vell_debugf("** EGifOpenFileName error %d: %s\n", error, path);
    capture_end_write(tmp, path, false);
    return 1;
  }
  vell_debugf("saving gif to: %s\n", path);
  const int32_t setting = app.gif_scale;
  const int32_t s = std::min(scale >= 1 ? scale : setting >= 1 ? setting : 1, 8);
  const int32_t side = FRAME_SIDE * s;
  const int32_t n = colour_count(frames);

  // giflib copies every colour map it is given: ours are ours to free, each exactly once.
  ColorMapObject* global = make_colour_map(n);
  ColorMapObject* local = make_colour_map(n);
  uint8_t* raster = static_cast<uint8_t*>(gif_malloc(side));
  EGifSetGifVersion(gif, true);
  bool ok = global && local && raster && EGifPutScreenDesc(gif, side, side, n, 0, global) == GIF_OK;
  for (int32_t f = 0; ok && f < frames; f++) {
    if (f == 0) ok = put_loop_extension(gif);
    ok = ok && put_frame_control(gif) && put_frame(gif, f, s, raster, f == 0 ? local : nullptr);
  }
  error = 0;
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  gif_free_all();
  if (!ok || !closed) {
    vell_debug("** EGifSpew() GIF_ERROR\n");
    capture_end_write(tmp, path, false);
    return 1;
  }
  return capture_end_write(tmp, path, true) ? 0 : 1;
}

void* gif_malloc(int32_t size) {
  if (size < 0 || freeables >= GIF_FREEABLES) return nullptr;
  void* block = std::calloc(size_t(size) + 1, 1);
  if (!block) return nullptr;
  gif_bytes_total += size;
  freeable[freeables] = block;
  freeable_size[freeables] = size;
  freeables++;
  return block;
}

void* gif_realloc(void* block, int32_t size) {
  if (size < 0) return nullptr;
  for (int32_t i = 0; i < freeables; i++)
    if (freeable[i] == block) {
      void* grown = std::realloc(block, size_t(size) + 1);
      if (!grown) return nullptr;
      freeable[i] = grown;
      freeable_size[i] = size;
      return grown;
    }
  // Untracked blocks are not ours: only a fresh one is handed out, tracked.
  return block ? nullptr : gif_malloc(size);
}

void gif_free_all() {
  while (freeables > 0) {
    freeables--;
    std::free(freeable[freeables]);
    freeable[freeables] = nullptr;
    freeable_size[freeables] = 0;
  }
  gif_bytes_total = 0;
}

int32_t gif_tracked_blocks() { return freeables; }

void save_video() {
  static bool saved_video = false;
  if (saved_video) return;
  saved_video = true;
  vell_mkdir("vidout");
  for (int32_t f = 0; f < video_clip_index && f < VIDEO_CLIP_SLOTS; f++) {
    const vell_bitmap* b = video_clip_frame(f);
    if (!b) continue;
    char name[64];
    std::snprintf(name, sizeof name, "vidout/frame%03d.tga", int(f));
    vell_save_tga(name, b);
  }
}

int rle_compress(const uint8_t* src, int n, vell_file* buffer) {
  if (!src || n <= 0 || !buffer) return 0;
  int written = 0;
  for (int i = 0; i < n;) {
    int r = 1;
    while (i + r < n && r < 32512 && src[i + r] == src[i]) r++;
    if (r <= 127) {
      vell_fwrite_uint8(uint8_t(r), buffer);
      written++;
    } else {
      vell_fwrite_uint8(uint8_t(0x80 + ((r - 128) >> 8)), buffer);
      vell_fwrite_uint8(uint8_t((r - 128) & 0xff), buffer);
      written += 2;
    }
    vell_fwrite_uint8(src[i], buffer);
    written++;
    i += r;
  }
  return written;
}

namespace {

constexpr int32_t SCREEN_BYTES = FRAME_SIDE * FRAME_SIDE;

// The top-left 128x128 of the back page, the console screen in the player.
void grab_screen(uint8_t* out) {
  std::memset(out, 0, SCREEN_BYTES);
  const vell_bitmap* page = vell_back_page;
  if (!page || page->depth != 8) return;
  for (int32_t y = 0; y < FRAME_SIDE && y < page->height; y++)
    std::memcpy(out + y * FRAME_SIDE, page->rows[y], size_t(std::min(FRAME_SIDE, page->width)));
}

int lz4hc_size(const uint8_t* data, int n) {
  std::vector<char> out(size_t(LZ4_compressBound(n)) + 1);
  return LZ4_compress_HC(reinterpret_cast<const char*>(data), out.data(), n, int(out.size()), LZ4HC_CLEVEL_DEFAULT);
}

int rle_size(const uint8_t* data, int n, std::vector<uint8_t>* keep) {
  vell_file* buf = vell_create_buffer(n * 3 + 16);
  if (!buf) return 0;
  const int size = rle_compress(data, n, buf);
  if (keep) keep->assign(buf->data, buf->data + buf->size);
  vell_destroy_buffer(buf);
  return size;
}

}  // namespace

void record_stream() {
  static uint8_t stream_f0[SCREEN_BYTES];
  static uint8_t stream_f1[SCREEN_BYTES];
  uint8_t now[SCREEN_BYTES];
  grab_screen(now);
  for (int32_t i = 0; i < SCREEN_BYTES; i++) stream_f1[i] = now[i] == stream_f0[i] ? uint8_t('M') : now[i];
  std::memcpy(stream_f0, now, SCREEN_BYTES);
  std::vector<uint8_t> rle;
  const int lz = lz4hc_size(now, SCREEN_BYTES);
  const int r = rle_size(now, SCREEN_BYTES, &rle);
  const int rl = lz4hc_size(rle.data(), int(rle.size()));
  const int diff = lz4hc_size(stream_f1, SCREEN_BYTES);
  std::printf("lz4: %4d  rle: %4d  r&l: %4d  diff: %4d\n", lz, r, rl, diff);
}

void record_test_video() {
  constexpr int32_t FRAMES = 60;
  constexpr int32_t STRIP = FRAMES * SCREEN_BYTES;  // 983040 bytes
  static std::vector<uint8_t> strip(STRIP);
  static int32_t calls = 0;
  grab_screen(strip.data() + (calls % FRAMES) * SCREEN_BYTES);
  calls++;
  if (calls % FRAMES) return;
  std::vector<uint8_t> data = strip;
  if (vell_get_key_state(225)) {
    // Row-interleaved: row y of every frame together.
    for (int32_t f = 0; f < FRAMES; f++)
      for (int32_t y = 0; y < FRAME_SIDE; y++)
        std::memcpy(&data[(y * FRAMES + f) * FRAME_SIDE], &strip[(f * FRAME_SIDE + y) * FRAME_SIDE], FRAME_SIDE);
  }
  std::vector<uint8_t> rle;
  rle_size(data.data(), STRIP, &rle);
  std::printf("rle+lz4: %5d k/s\n", lz4hc_size(rle.data(), int(rle.size())) / 2048);
}

void update_window_title() {}
void log_activity() {}
void flush_activity_log_buffer() {}
int load_splash_bmp() { return 0; }

void timer_start() { clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start_time); }

uint64_t timer_end() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  const int64_t ns = (int64_t(now.tv_sec) - start_time.tv_sec) * 1000000000 + (now.tv_nsec - start_time.tv_nsec);
  return ns > 0 ? uint64_t(ns) : 0;
}

void release_video_ring() {
  for (int32_t b = 0; b < bitmaps_made; b++) {
    vell_destroy_bitmap(bitmaps[b]);
    bitmaps[b] = nullptr;
    bitmap_users[b] = 0;
  }
  bitmaps_made = 0;
  unused_count = 0;
  ring_start = 0;
  video_clip_index = 0;
}
