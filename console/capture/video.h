// The video ring (the last gif_len seconds of play, 30 frames a second, 128x128 each) and its GIF
// capture, the recorder's tracked allocator, the uncalled recording tools, the module's empty hooks
// and the CPU-time stopwatch of the slice runner.
#pragma once

#include <cstdint>

struct vell_bitmap;
struct vell_file;

constexpr int32_t VIDEO_CLIP_SLOTS = 3600;  // 120 seconds
constexpr int32_t GIF_FREEABLES = 16384;

// The number of frames the ring holds, which save_gif writes (at most capacity - 1).
extern int32_t video_clip_index;
// Frame j of the ring, 0 the oldest; null past the last. Frames' bitmaps are made as first needed
// and freed at shut-down; equal neighbours may share one.
const vell_bitmap* video_clip_frame(int32_t j);

// Stores the top-left 128x128 of frame as the next frame of the ring (nothing while gif_len < 1).
void record_video_frame(vell_bitmap* frame);
// Counts the writes to app.capture_bitmap (its writer adds one each time): a frame recorded from
// it while the count stands where it stood for the newest frame repeats that frame uncompared.
extern uint32_t capture_bitmap_writes;
// Empties the ring and ends per-flip recording; the slots stay allocated.
void reset_video();
// Frees the ring's slots (shut-down), so every object the program made is gone before it counts.
void release_video_ring();
// The ring's length in whole seconds.
int32_t get_current_gif_len();
// 0 written, 9 the ring holds no frame, 1 the file could not be made or written (nothing left then).
int save_gif(int32_t scale, int32_t in_output_folder);

// The recorder's allocator: zeroed blocks tracked until gif_free_all; null when memory runs out or
// GIF_FREEABLES blocks are tracked already.
void* gif_malloc(int32_t size);
void* gif_realloc(void* block, int32_t size);
void gif_free_all();
int32_t gif_tracked_blocks();

// Tools the player never calls: every frame as vidout/frameNNN.tga (once per process), run-length
// code, and two compression probes that print their sizes.
void save_video();
int rle_compress(const uint8_t* src, int n, vell_file* buffer);
void record_stream();
void record_test_video();

// Hooks that do nothing in this build.
void update_window_title();
void log_activity();
void flush_activity_log_buffer();
int load_splash_bmp();

// Process CPU time between timer_start and timer_end, in nanoseconds.
void timer_start();
uint64_t timer_end();
