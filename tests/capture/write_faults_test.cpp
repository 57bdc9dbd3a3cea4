// The capture writers under a full disk and a read-only desktop: each reports its failure by its
// result (and the WAV with "could not open file"), the capture it would have replaced (a name the
// cart set) stays whole, and no file is added or left behind, under a numbered name either.
#include <functional>

#include "console/capture/audio_export.h"
#include "console/capture/screenshot.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/faults.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"
#include "vell/sound/playback.h"

namespace fs = std::filesystem;
using namespace capture_test;
using mirl6_test::fault;

namespace {

struct write_faults_test : capture_fixture {
  headless_console console;  // console lines reach standard output
  vell_bitmap* screen = nullptr;
  void SetUp() override {
    capture_fixture::SetUp();
    screen = vell_create_bitmap(128, 128, 8);
  }
  void TearDown() override {
    vell_destroy_bitmap(screen);
    vell_audio_end();
    pstate.capture_file_name[0] = 0;
    capture_fixture::TearDown();
  }
  // A screen (and a recorded frame) that differs with n.
  void draw(int n) {
    vell_clear_bitmap(screen);
    vell_rectfill(screen, n, n, n + 40, n + 30, uint32_t(1 + n % 15));
    record_video_frame(screen);
  }
};

}  // namespace

TEST_F(write_faults_test, each_capture_writer_reports_failure_and_keeps_the_old_capture) {
  const struct {
    const char* writer;
    const char* extension;
    std::function<int()> write;
    const char* printed;  // what a failure prints
  } writers[] = {
      {"screenshot", "png", [&] { return save_png_screenshot(screen, 1, 0); }, ""},
      {"gif", "gif", [&] { return save_gif(1, 0); }, ""},
      {"wav", "wav",
       [&] {
         vell_audio_rec();
         int16_t chunk[EXPORT_CHUNK_BYTES / 2] = {};
         for (int i = 0; i < 4; i++) vell_mixer_callback_0(nullptr, chunk, EXPORT_CHUNK_BYTES);
         return save_stream_wav(0);
       },
       "could not open file"},
  };
  for (const auto& w : writers) {
    for (fault f : {fault::disk_full, fault::read_only}) {
      SCOPED_TRACE(std::string(w.writer) + ", " + mirl6_test::fault_name(f));
      reset_video();
      draw(1);
      std::snprintf(pstate.capture_file_name, sizeof pstate.capture_file_name, "kept");
      const std::string kept = std::string("kept.") + w.extension;
      ASSERT_EQ(w.write(), 0);
      const std::string old = mirl6_test::read_file(desk.path / kept);
      ASSERT_FALSE(old.empty());
      draw(20);

      int named = 0, numbered = 0;
      std::string printed;
      {
        mirl6_test::stdout_to_pipe out;
        std::unique_ptr<mirl6_test::file_size_limit> full;
        std::unique_ptr<mirl6_test::read_only_folder> read_only;
        if (f == fault::disk_full) full = std::make_unique<mirl6_test::file_size_limit>(16);
        else read_only = std::make_unique<mirl6_test::read_only_folder>(desk.path);
        if (read_only && !read_only->ok) GTEST_SKIP() << "cannot make a folder read-only here";
        named = w.write();
        pstate.capture_file_name[0] = 0;
        numbered = w.write();
        printed = out.text();
      }
      EXPECT_EQ(named, 1);
      EXPECT_EQ(numbered, 1);
      if (w.printed[0]) {
        EXPECT_NE(printed.find(w.printed), std::string::npos) << printed;
      }
      EXPECT_EQ(mirl6_test::read_file(desk.path / kept), old);
      EXPECT_EQ(files_below(desk.path), std::set<std::string>{kept});
      fs::remove(desk.path / kept);
    }
  }
}
