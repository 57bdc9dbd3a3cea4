// The video ring and its GIF: length, order, colour table, the file's records as giflib reads them,
// frames composed from their transparent differences, the allocator and the run-length tool.
#include <gif_lib.h>
#include <unistd.h>

#include "console/machine/video.h"
#include "tests/capture/capture_fixture.h"
#include "vell/core/clock.h"

namespace fs = std::filesystem;
using namespace capture_test;

namespace {

// Opens a file and reads all of it with giflib. If reading fails, the file is closed and gif stays
// null, so tests can check it with ASSERT_NE.
struct gif_file {
  GifFileType* gif = nullptr;
  explicit gif_file(const std::string& path) {
    int error = 0;
    gif = DGifOpenFileName(path.c_str(), &error);
    if (gif && DGifSlurp(gif) != GIF_OK) {
      DGifCloseFile(gif, &error);
      gif = nullptr;
    }
  }
  ~gif_file() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// Frame i: a counter in the first three pixels and a moving square.
void draw_frame(vell_bitmap* b, int i, int extra = 0) {
  vell_clear_bitmap(b);
  // Writes i in base 16 into the first three pixels, which covers 0 to 4095. The rectangle moves
  // with i%50 and takes colour 1+i%15, and extra, when set, marks pixel (100,100).
  b->rows[0][0] = uint8_t(i % 16);
  b->rows[0][1] = uint8_t((i / 16) % 16);
  b->rows[0][2] = uint8_t((i / 256) % 16);
  vell_rectfill(b, 10 + i % 50, 20, 30 + i % 50, 40, uint32_t(1 + i % 15));
  if (extra) b->rows[100][100] = uint8_t(extra);
}

// Reverses draw_frame's counter: 1321 is stored as 9, 2, 5, and 9 + 16*2 + 256*5 gives 1321 again.
int frame_number(const vell_bitmap* b) { return b->rows[0][0] + 16 * b->rows[0][1] + 256 * b->rows[0][2]; }

struct video_test : capture_fixture {
  vell_bitmap* frame = nullptr;
  void SetUp() override {
    capture_fixture::SetUp();
    frame = vell_create_bitmap(128, 128, 8);
  }
  void TearDown() override {
    vell_destroy_bitmap(frame);
    capture_fixture::TearDown();
  }
  void record(int from, int to, int extra = 0) {
    for (int i = from; i < to; i++) {
      draw_frame(frame, i, extra);
      record_video_frame(frame);
    }
  }
  std::vector<uint8_t> raw(const std::string& path) {
    const std::string s = mirl6_test::read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
};

}  // namespace

TEST_F(video_test, ten_seconds_of_play_give_300_frames_and_a_10_second_length) {
  record(0, 300);
  EXPECT_EQ(video_clip_index, 300);
  // 300 frames are reported as 10 seconds, which is 30 frames per second.
  EXPECT_EQ(get_current_gif_len(), 10);
  ASSERT_EQ(save_gif(1, 0), 0);
  gif_file g(desk.str("Moon Base_0.gif"));
  ASSERT_NE(g.gif, nullptr);
  EXPECT_EQ(g.gif->ImageCount, 300);
  EXPECT_EQ(g.gif->SWidth, 128);
  // Saving does not empty the ring.
  EXPECT_EQ(video_clip_index, 300);
}

TEST_F(video_test, a_minute_of_play_keeps_the_newest_479_frames_oldest_first) {
  record(0, 1800);
  // With the default length, the ring holds 479 frames, which is 16*30 slots less one, just as
  // gif_len 1 gives 29 of 30. Frame j is therefore frame 1321+j.
  ASSERT_EQ(video_clip_index, 479);
  for (int j = 0; j < 479; j++) ASSERT_EQ(frame_number(video_clip_frame(j)), 1800 - 479 + j) << j;
  EXPECT_EQ(get_current_gif_len(), 16);
}

TEST_F(video_test, a_shortened_ring_keeps_its_newest_frames) {
  record(0, 100);
  app.gif_len = 1;  // 30 slots
  // The shorter length takes effect at the next recorded frame, keeping frames 72 to 100.
  record(100, 101);
  ASSERT_EQ(video_clip_index, 29);
  for (int j = 0; j < 29; j++) EXPECT_EQ(frame_number(video_clip_frame(j)), 101 - 29 + j);
}

// Runs of equal frames, frames differing in one far pixel, a narrow frame, no frame and a still
// screen longer than the ring, through several wraps, a shortened ring in the middle of a run and a
// reset: the ring reads back exactly the newest frames as they were recorded, oldest first.
TEST_F(video_test, the_ring_keeps_every_frame_in_order_across_wraps_and_repeats) {
  vell_bitmap* narrow = vell_create_bitmap(64, 100, 8);
  std::vector<std::vector<uint8_t>> want;  // what each held frame must read back as
  int32_t keep = 29;
  // Models how a frame is stored: 128x128 cleared to 0, with up to 128 rows and columns copied in.
  // A null frame therefore stores as all black, and the 64x100 one is padded with 0.
  auto as_stored = [](const vell_bitmap* b) {
    std::vector<uint8_t> px(128 * 128, 0);
    for (int y = 0; b && y < b->height && y < 128; y++)
      std::memcpy(&px[size_t(y) * 128], b->rows[y], size_t(std::min(b->width, 128)));
    return px;
  };
  // Records a frame `times` times and trims the expected list to the newest `keep` frames. It then
  // checks every held frame and that the index just past the end reads as null.
  auto put = [&](vell_bitmap* b, int times) {
    for (int t = 0; t < times; t++) {
      record_video_frame(b);
      want.push_back(as_stored(b));
    }
    while (int32_t(want.size()) > keep) want.erase(want.begin());
    ASSERT_EQ(video_clip_index, int32_t(want.size()));
    for (int32_t j = 0; j < video_clip_index; j++) {
      const vell_bitmap* got = video_clip_frame(j);
      ASSERT_NE(got, nullptr) << j;
      ASSERT_EQ(as_stored(got), want[size_t(j)]) << "frame " << j;
    }
    EXPECT_EQ(video_clip_frame(video_clip_index), nullptr);
  };
  const struct {
    int id, extra, times;
  } runs[] = {{1, 0, 100}, {2, 0, 1}, {3, 0, 1}, {3, 9, 3}, {3, 0, 2}, {4, 0, 40}, {5, 0, 1}, {4, 0, 1},
              {5, 0, 1},   {4, 0, 1}, {6, 7, 35}, {6, 0, 5}};
  // Three laps through runs longer than the 29-frame ring, one-pixel differences at (100,100) and
  // frames switching back and forth between 4 and 5.
  app.gif_len = 1;  // 30 slots, 29 frames
  for (int lap = 0; lap < 3; lap++)
    for (const auto& r : runs) {
      draw_frame(frame, r.id, r.extra);
      put(frame, r.times);
    }
  vell_clear_bitmap(frame);
  put(frame, 3);
  put(nullptr, 2);  // no frame stores as black, like a cleared one
  vell_clear_bitmap(narrow);
  narrow->rows[99][63] = 5;
  put(narrow, 4);
  draw_frame(frame, 8);
  frame->rows[99][63] = 5;
  put(frame, 2);
  put(nullptr, 1);
  // Growing the ring to 59 frames must keep what it already holds, so the expected list simply
  // grows.
  app.gif_len = 2;  // 59 frames
  keep = 59;
  put(frame, 70);
  draw_frame(frame, 9);
  put(frame, 10);
  app.gif_len = 1;  // cut while the run goes on
  keep = 29;
  put(frame, 1);
  // Reset empties the ring, so the expected list starts over with it.
  reset_video();
  want.clear();
  draw_frame(frame, 10);
  put(frame, 5);
  draw_frame(frame, 11);
  put(frame, 40);
  vell_destroy_bitmap(narrow);
}

// The capture bitmap, recorded again and again between its writer's draws (the writer counts each
// write): a repeat is kept only while nothing was drawn, and a frame that got the palette glitch,
// or no frame at all, never stands in for the capture.
TEST_F(video_test, capture_frames_repeat_only_until_the_next_draw_and_never_a_glitched_copy) {
  // The capture bitmap is swapped out here and put back at the end. The write counter is raised at
  // each swap and each draw, so a recording never takes the old bitmap's contents for current.
  vell_bitmap* const old_capture = app.capture_bitmap;
  app.capture_bitmap = vell_create_bitmap(128, 128, 8);
  capture_bitmap_writes++;
  auto stored = [](const vell_bitmap* b) { return std::vector<uint8_t>(b->pixels, b->pixels + 128 * 128); };
  enum kind { capture, glitched, nothing };
  const struct {
    int draw;  // the frame the writer draws first (-1 none)
    kind what;
    int times;
  } steps[] = {{1, capture, 3}, {2, capture, 2}, {-1, capture, 2}, {-1, glitched, 2}, {-1, capture, 3},
               {-1, nothing, 2}, {-1, capture, 2}, {3, glitched, 1}, {3, capture, 1}, {4, capture, 1}};
  app.gif_len = 2;
  for (const auto& step : steps) {
    if (step.draw >= 0) {
      draw_frame(app.capture_bitmap, step.draw);
      capture_bitmap_writes++;
    }
    // A glitch end 100000 ahead of vell_get_time() keeps the palette glitch active for glitched
    // steps, and 0 turns it off.
    extpal_glitch_end = step.what == glitched ? vell_get_time() + 100000 : 0;
    for (int t = 0; t < step.times; t++) {
      record_video_frame(step.what == nothing ? nullptr : app.capture_bitmap);
      // The newest frame sits at video_clip_index-1.
      const std::vector<uint8_t> got = stored(video_clip_frame(video_clip_index - 1));
      // Braced: each EXPECT_ is an if/else of its own.
      if (step.what == capture) {
        EXPECT_EQ(got, stored(app.capture_bitmap)) << step.draw << " " << t;
      }
      if (step.what == glitched) {
        EXPECT_NE(got, stored(app.capture_bitmap)) << step.draw << " " << t;
      }
      if (step.what == nothing) {
        EXPECT_EQ(got, std::vector<uint8_t>(128 * 128, 0)) << t;
      }
    }
  }
  extpal_glitch_end = 0;
  vell_destroy_bitmap(app.capture_bitmap);
  app.capture_bitmap = old_capture;
  capture_bitmap_writes++;
}

TEST_F(video_test, gif_records_match_the_format_and_frames_compose_to_the_recorded_screens) {
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 6; i++) {
    draw_frame(frame, i == 3 ? 2 : i);  // frame 3 repeats frame 2
    record_video_frame(frame);
    frames.emplace_back(frame->pixels, frame->pixels + 128 * 128);
  }
  // At scale 3, the 128-pixel frames become a 384x384 GIF.
  ASSERT_EQ(save_gif(3, 0), 0);
  const std::string path = desk.str("Moon Base_0.gif");
  const std::vector<uint8_t> bytes = raw(path);
  ASSERT_GT(bytes.size(), 13u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  // Packed byte 0x94 sets the global-table flag, and its low bits 100 give 2^(4+1) = 32 entries.
  // The background index and aspect byte that follow are both 0.
  EXPECT_EQ(bytes[10], 0x94);  // global table of 32 entries
  EXPECT_EQ(bytes[11], 0);
  EXPECT_EQ(bytes[12], 0);
  // A NETSCAPE2.0 loop record with a loop count of 0, which means loop forever, must come right
  // after the 13-byte header and the 32*3 bytes of the table.
  const std::vector<uint8_t> loop = {0x21, 0xff, 0x0b, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                     0x03, 0x01, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(loop.begin(), loop.end(), bytes.begin() + 13 + 32 * 3));

  gif_file g(path);
  ASSERT_NE(g.gif, nullptr);
  ASSERT_EQ(g.gif->ImageCount, 6);
  ASSERT_EQ(g.gif->SWidth, 384);
  ASSERT_NE(g.gif->SColorMap, nullptr);
  EXPECT_EQ(g.gif->SColorMap->ColorCount, 32);
  for (int c = 0; c < 18; c++) {
    const vell_rgb want = colour_of(c);
    EXPECT_EQ(g.gif->SColorMap->Colors[c].Red, want.r);
    EXPECT_EQ(g.gif->SColorMap->Colors[c].Blue, want.b);
  }
  EXPECT_EQ(g.gif->SColorMap->Colors[20].Green, 0);
  std::vector<uint8_t> canvas(384 * 384, 0);
  for (int f = 0; f < 6; f++) {
    const SavedImage& im = g.gif->SavedImages[f];
    EXPECT_EQ(im.ImageDesc.Width, 384);
    EXPECT_EQ(im.ImageDesc.Interlace, false);
    EXPECT_EQ(im.ImageDesc.ColorMap != nullptr, f == 0);
    // The graphic control block is the last extension of each image.
    const ExtensionBlock& gce = im.ExtensionBlocks[im.ExtensionBlockCount - 1];
    ASSERT_EQ(gce.Function, GRAPHICS_EXT_FUNC_CODE);
    ASSERT_EQ(gce.ByteCount, 4);
    // Packed 0x01 turns on transparency, the delay is 3 hundredths of a second, and colour 17 is
    // the transparent index.
    EXPECT_EQ(std::vector<uint8_t>(gce.Bytes, gce.Bytes + 4), (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x11}));
    EXPECT_EQ(im.ExtensionBlockCount, f == 0 ? 3 : 1);
    int changed = 0, wrong = 0;
    for (int i = 0; i < 384 * 384; i++) {
      const uint8_t v = im.RasterBits[i];
      // A 17 leaves the canvas pixel as the earlier frame left it. The composed canvas must match
      // the recorded frame scaled 3x, with pixel i mapping to row i/384/3 and column (i%384)/3.
      if (v != 17) {
        canvas[i] = v;
        changed++;
      }
      if (canvas[i] != frames[f][(i / 384 / 3) * 128 + (i % 384) / 3]) wrong++;
    }
    EXPECT_EQ(wrong, 0) << "frame " << f;
    if (f == 3) {
      // The repeated frame 3 is written as fully transparent.
      EXPECT_EQ(changed, 0);
    }
  }
  // Saving must hand back every block that giflib allocated.
  EXPECT_EQ(gif_tracked_blocks(), 0);
}

TEST_F(video_test, one_pixel_of_colour_128_gives_a_256_entry_table) {
  record(0, 3);
  record(3, 4, 128);
  ASSERT_EQ(save_gif(1, 0), 0);
  const std::vector<uint8_t> bytes = raw(desk.str("Moon Base_0.gif"));
  // A pixel of colour 128 needs the 256-entry table, and packed byte 0xf7 has size bits 111,
  // giving 2^8 entries.
  EXPECT_EQ(bytes[10], 0xf7);
  gif_file g(desk.str("Moon Base_0.gif"));
  ASSERT_NE(g.gif, nullptr);
  EXPECT_EQ(g.gif->SColorMap->ColorCount, 256);
  EXPECT_EQ(g.gif->SColorMap->Colors[128].Red, colour_of(128).r);
  EXPECT_EQ(g.gif->SavedImages[3].RasterBits[100 * 128 + 100], 128);
}

// A positive argument is capped at 8, so 20 gives 1024. Otherwise gif_scale is used, with 0 or
// below giving 1.
TEST_F(video_test, scale_comes_from_the_argument_or_gif_scale_at_most_8) {
  record(0, 2);
  const struct {
    int32_t arg, setting, side;
  } cases[] = {{20, 3, 1024}, {0, 0, 128}, {0, 2, 256}, {-1, -4, 128}};
  int n = 0;
  for (const auto& c : cases) {
    app.gif_scale = c.setting;
    ASSERT_EQ(save_gif(c.arg, 0), 0);
    gif_file g(desk.str("Moon Base_" + std::to_string(n++) + ".gif"));
    ASSERT_NE(g.gif, nullptr);
    EXPECT_EQ(g.gif->SWidth, c.side);
  }
}

TEST_F(video_test, an_empty_ring_or_no_gif_len_writes_nothing) {
  // An empty ring makes save_gif return 9, with or without the folder flag.
  EXPECT_EQ(save_gif(1, 0), 9);
  for (int32_t len : {0, -5}) {
    app.gif_len = len;
    record(0, 10);
    EXPECT_EQ(video_clip_index, 0);
    EXPECT_EQ(save_gif(1, 1), 9);
  }
  app.gif_len = 1 << 30;  // any integer: at most 120 seconds
  record(0, 3);
  EXPECT_EQ(video_clip_index, 3);
  EXPECT_TRUE(files_below(desk.path).empty());
  EXPECT_TRUE(files_below(home.path).empty());
}

TEST_F(video_test, reset_empties_the_ring_and_ends_per_flip_recording) {
  record(0, 40);
  app.video_recording = 1;
  reset_video();
  EXPECT_EQ(video_clip_index, 0);
  EXPECT_EQ(get_current_gif_len(), 0);
  EXPECT_EQ(app.video_recording, 0);
}

TEST_F(video_test, a_gif_that_cannot_be_written_leaves_no_file) {
  record(0, 5);
  mirl6_test::write_file(home.path / "blocker", "a file where the folder should be");
  std::snprintf(vconfig.desktop_path, sizeof vconfig.desktop_path, "%s/blocker/desk/", home.str().c_str());
  EXPECT_EQ(save_gif(1, 0), 1);
  EXPECT_TRUE(files_below(desk.path).empty());
  EXPECT_EQ(gif_tracked_blocks(), 0);
}

// Blocks come back zeroed, as byte 7 shows. Once GIF_FREEABLES blocks are tracked, a new
// allocation gives null. Growing a tracked block does not add to the count, and freeing them all
// makes room again.
TEST_F(video_test, allocator_tracks_up_to_16384_blocks_and_frees_them_all) {
  std::vector<void*> blocks;
  for (int i = 0; i < GIF_FREEABLES; i++) {
    void* b = gif_malloc(8);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(static_cast<uint8_t*>(b)[7], 0);
    blocks.push_back(b);
  }
  EXPECT_EQ(gif_malloc(8), nullptr);
  void* grown = gif_realloc(blocks[5], 4096);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(gif_tracked_blocks(), GIF_FREEABLES);
  gif_free_all();
  EXPECT_EQ(gif_tracked_blocks(), 0);
  EXPECT_NE(gif_malloc(1), nullptr);
  gif_free_all();
}

namespace {

// The test's own reading of the run-length code.
std::vector<uint8_t> rle_decode(const uint8_t* p, size_t n) {
  // A count byte below 0x80 is the run length. A byte from 0x80 up starts a two-byte count of 128
  // + ((r-0x80)<<8) + next byte. Either kind of count is followed by the single byte to repeat.
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n;) {
    size_t r = p[i++];
    if (r >= 0x80) r = 128 + ((r - 0x80) << 8) + p[i++];
    out.insert(out.end(), r, p[i++]);
  }
  return out;
}

}  // namespace

TEST(rle_compress, runs_around_the_count_limits_decode_back) {
  for (int run : {1, 127, 128, 129, 32512, 32513, 70000}) {
    std::vector<uint8_t> src(size_t(run), 7);
    src.push_back(9);
    vell_file* buf = vell_create_buffer(64);
    const int n = rle_compress(src.data(), int(src.size()), buf);
    ASSERT_EQ(n, buf->size);
    EXPECT_EQ(rle_decode(buf->data, size_t(buf->size)), src) << run;
    if (run == 127) {
      // A run of 127 fits a one-byte count: 127, 7, then 1, 9.
      EXPECT_EQ(n, 4);
    }
    if (run == 128) {
      // 128 is the first run that needs the long form: 0x80, 0 gives 128 + 0.
      EXPECT_EQ(std::vector<uint8_t>(buf->data, buf->data + 3), (std::vector<uint8_t>{0x80, 0, 7}));
    }
    if (run == 32512) {
      // 32512 still fits in one long count: three bytes, plus two for the 9.
      EXPECT_EQ(n, 5);
    }
    if (run == 32513) {
      EXPECT_EQ(n, 7);  // 32512 + 1, then the 9
    }
    vell_destroy_buffer(buf);
  }
}

// The hooks must run with nothing set up. The spin variable is volatile so the loop does real work
// and the stopwatch has time to measure.
TEST(capture_hooks, empty_hooks_and_the_cpu_stopwatch) {
  update_window_title();
  log_activity();
  flush_activity_log_buffer();
  EXPECT_EQ(load_splash_bmp(), 0);
  timer_start();
  volatile uint64_t spin = 0;
  for (int i = 0; i < 2000000; i++) spin = spin + uint64_t(i);
  EXPECT_GT(timer_end(), 0u);
}
