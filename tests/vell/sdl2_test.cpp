// The SDL2 platform under SDL's dummy video and audio drivers: the window through a full-screen
// round trip, the window without renderer, key names, controller mapping files, the audio device
// and the clipboard. Each test runs the library's whole start and stop with the real platform.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app_hooks.h"
#include "test_support.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"
#include "vell/input/events.h"
#include "vell/sdl2/sdl2.h"
#include "vell/platform/video.h"
#include "vell/window/window.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/lifetime/lifetime.h"
#include "vell/platform/host.h"
#include "vell/platform/input_source.h"

namespace {

struct Sdl2Test : ::testing::Test {
  // Never a real display or sound card, however the test was started.
  vt::scoped_env video{"SDL_VIDEODRIVER", "dummy"};
  vt::scoped_env audio{"SDL_AUDIODRIVER", "dummy"};
  vt::temp_dir home;
  std::string log;

  // Starts the library on the SDL2 platform with the options, runs `body` in the first frame and
  // stops; the log of the run ends up in `log`.
  void run(std::vector<std::string> options, std::function<void()> body, bool open_screen = true) {
    vt::reset_app();
    vell_use_sdl2();
    vt::app.init = [open_screen](int, char**) {
      vell_set_application_title("mirl-6");
      vell_init();
      if (open_screen) {
        vell_set_window_size(640, 540);
        vell_set_screen(128, 128, 8, 0x100);
      }
    };
    vt::app.update = [body] {
      body();
      vell_quit = 1;
    };
    options.insert(options.begin(), {"-home", home.str()});
    vt::run_main(options);
    log = vt::read_file(home.str("log.txt"));
  }
  void TearDown() override {
    vt::reset_app();
    vell_set_video_ops(nullptr);
    vell_set_window_ops(nullptr);
    vell_set_input_source(nullptr);
    vell_screen_mode = 1;
    last_win_x = last_win_y = VELL_WINDOWPOS_UNDEFINED;
    last_fullscreen = 0;
    vell_state.window_size_set = 0;
  }
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
};

std::vector<int32_t> geometry() {
  int32_t x, y, w, h;
  vell_sdl2_window_geometry(&x, &y, &w, &h);
  return {x, y, w, h};
}

TEST_F(Sdl2Test, FullScreenRoundTripRestoresTheWindowedGeometry) {
  std::vector<int32_t> windowed, full, back;
  int32_t fs_flag = -1;
  run({"-windowed", "1", "-window_x", "100", "-window_y", "50"}, [&] {
    windowed = geometry();
    EXPECT_STREQ(vell_sdl2_window_title(), "mirl-6");
    vell_toggle_fullscreen();
    fs_flag = vell_get_windowed();
    full = geometry();
    vell_toggle_fullscreen();
    back = geometry();
    vell_blit_back_page();  // presents without trouble after re-creation
  });
  EXPECT_EQ(windowed, (std::vector<int32_t>{100, 50, 640, 540}));
  EXPECT_EQ(fs_flag, 0);
  EXPECT_EQ(full[2], desktop_w);
  EXPECT_EQ(back, windowed);
  EXPECT_TRUE(logged("Current video driver: dummy\n"));
  EXPECT_TRUE(logged("setting fullscreen window size to"));
  EXPECT_TRUE(logged("  renderer ") || logged(" could not create sdl_renderer! dropping down to software_blit\n"));
  EXPECT_TRUE(logged("vell_items_created: 0\n")) << log;
  // config.txt keeps the window state read back from the window.
  EXPECT_NE(vt::read_file(home.str("config.txt")).find("\nwindowed 1 //"), std::string::npos);
}

TEST_F(Sdl2Test, PalettesMadeBeforeTheRunAreCountedByIt) {
  // Setting a palette (as saving an 8-bit PNG does) makes the palettes on demand before any run;
  // the run's video exit destroys them, so its count must have included them.
  vell_rgb_palette pal{};
  vell_set_palette(&pal);
  ASSERT_NE(vell_palette, nullptr);
  run({"-windowed", "1"}, [] {});
  EXPECT_TRUE(logged("vell_items_created: 0\n")) << log;
  EXPECT_EQ(vell_palette, nullptr) << "destroyed with the run's video";
}

TEST_F(Sdl2Test, SoftwareBlitMakesAWindowWithoutRenderer) {
  int has_renderer = -1;
  run({"-windowed", "1", "-software_blit", "1", "-show_fps", "1"}, [&] {
    has_renderer = vell_sdl2_has_renderer();
    vell_blit_back_page();
    vell_toggle_fullscreen();
    vell_blit_back_page();
  });
  EXPECT_EQ(has_renderer, 0);
  EXPECT_FALSE(logged("  renderer "));
  EXPECT_TRUE(logged("vell_items_created: 0\n")) << log;
}

TEST_F(Sdl2Test, HeadlessStartsNoWindowButKeepsThePage) {
  int32_t page_w = 0;
  run({"-headless"}, [&] {
    page_w = vell_back_page ? vell_back_page->width : 0;
    EXPECT_EQ(geometry(), (std::vector<int32_t>{0, 0, 0, 0}));
    vell_toggle_fullscreen();
    EXPECT_EQ(geometry(), (std::vector<int32_t>{0, 0, 0, 0}));
  });
  EXPECT_EQ(page_w, 128);
  EXPECT_TRUE(logged(" running in headless mode\n"));
}

TEST_F(Sdl2Test, KeyNames) {
  vell_use_sdl2();  // the names are the SDL2 platform's
  EXPECT_STREQ(vell_get_key_name(4), "A");
  EXPECT_STREQ(vell_get_key_name(40), "RETURN");
  EXPECT_STREQ(vell_get_key_name(224), "LEFT CTRL");
  EXPECT_STREQ(vell_get_key_name(0), "?");
  EXPECT_STREQ(vell_get_key_name(-3), "?");
  EXPECT_STREQ(vell_get_key_name(100000), "?");
}

TEST_F(Sdl2Test, ControllerMappingFiles) {
  // Missing in both folders: the app-data copy is made with its comment line.
  run({}, [] {}, false);
  const std::string made = vt::read_file(home.str("sdl_controllers.txt"));
  EXPECT_EQ(made, "// add SDL2 game controller mappings to this file\n");
  EXPECT_FALSE(logged("Reading controller mappings"));
  // A second start reads it and adds nothing.
  run({}, [] {}, false);
  EXPECT_TRUE(logged("Reading controller mappings: " + home.str("sdl_controllers.txt") + "\n"));
  EXPECT_FALSE(logged("controller mapping: "));

  const std::string pad = "03000000341200007856000000000000,Moss Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,";
  const std::string pad2 = "03000000341200007856000000000000,Moss Test Pad,a:b1,b:b0,x:b2,y:b3,platform:Linux,";
  vt::write_file(home.str("sdl_controllers.txt"),
                 "// my pads\n\n   " + pad + "  \r\n  / also a comment\n" + pad2 + "\nthis is not a mapping\n");
  run({}, [] {}, false);
  EXPECT_TRUE(logged(" added controller mapping: " + pad + "\n")) << log;
  EXPECT_TRUE(logged(" updated controller mapping: " + pad2 + "\n")) << log;
  EXPECT_TRUE(logged(" failed to add controller mapping: this is not a mapping\n")) << log;
  EXPECT_FALSE(logged("my pads"));
  EXPECT_TRUE(logged("found 0 joysticks\n"));
}

TEST_F(Sdl2Test, AudioDeviceOpensAtTheRequestedFormat) {
  int32_t inited = -1, rate = 0, channels = 0, nested = -1;
  run({}, [&] {
    vell_sound_init_plat(22050, 1);
    inited = vell_sound_inited;
    rate = vell_state.audio_rate;
    channels = vell_state.audio_channels;
    vell_lock_audio();
    vell_lock_audio();
    vell_unlock_audio();
    nested = vell_audio_is_locked;
    vell_unlock_audio();
  }, false);
  EXPECT_EQ(inited, 1);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(vell_audio_is_locked, 0);
  for (const char* line : {"vell_sound_init\n", "SDL_INIT_AUDIO ok\n", "SDL_OpenAudio ok\n", " freq:22050 channels:1\n",
                           "Current audio driver: dummy\n", "Built-in audio drivers:"})
    EXPECT_TRUE(logged(line)) << line;
  // Every line of the log has its time stamp: no message spreads over two lines.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("[", 0), 0u) << line;
}

std::atomic<int> mixes{0};
void count_mix(int16_t*, int) { mixes++; }

// The device outlives the run that opened it (its thread mixes on), but never the state it reads:
// the library's next start closes it, joining its thread, before vell_state and vconfig are made
// again, and a device closed with the audio lock held does not wait for itself.
TEST_F(Sdl2Test, TheDeviceClosesBeforeTheLibraryStartsAgain) {
  int open_after_run = -1, open_in_next_run = -1, inited_in_next_run = -1;
  run({}, [&] {
    vell_sound_init(22050, 1);
    vell_set_post_mix_func(count_mix);
    mixes = 0;
    // The dummy driver calls back in real time: wait for its thread to be mixing.
    for (int i = 0; i < 5000 && mixes == 0; i++) SDL_Delay(2);
  }, false);
  EXPECT_GT(mixes.load(), 0) << "the device never called back";
  open_after_run = SDL_GetAudioStatus() == SDL_AUDIO_PLAYING;
  EXPECT_EQ(vell_sound_inited, 1);
  // The same hooks again, without the fixture's reset in between: only the library's start.
  vt::app.update = [&] {
    open_in_next_run = SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
    inited_in_next_run = vell_sound_inited;
    vell_quit = 1;
  };
  vt::run_main({"-home", home.str()});
  EXPECT_EQ(open_after_run, 1) << "the run's own end leaves the device open";
  EXPECT_EQ(open_in_next_run, 0) << "the next start closed the device";
  EXPECT_EQ(inited_in_next_run, 0);

  run({}, [&] {
    vell_sound_init(22050, 1);
    vell_lock_audio();
    vell_close_audio_device();
    vell_unlock_audio();
    open_in_next_run = SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
  }, false);
  EXPECT_EQ(open_in_next_run, 0);
  EXPECT_EQ(vell_audio_is_locked, 0);
  vell_set_post_mix_func(nullptr);
}

TEST_F(Sdl2Test, NoMixBufferMeansNoAudio) {
  run({}, [&] {
    vconfig.mix_buffer_size = 0;
    vell_sound_init_plat(22050, 1);
  }, false);
  EXPECT_FALSE(logged("vell_sound_init"));
}

TEST_F(Sdl2Test, Clipboard) {
  std::string got, loaded_len;
  int has = -1, saved = -1, missing = -1, unwritable = -1;
  const std::string big(1048576 + 100, 'k');
  vt::write_file(home.str("big.txt"), big);
  run({}, [&] {
    vell_set_clipboard_text("mossy \xe2\x9c\x93");
    has = vell_has_clipboard_text();
    char* t = vell_get_clipboard_text();
    got = t;
    vell_free(t);
    vell_load_clipboard_from_file(home.str("big.txt").c_str());
    t = vell_get_clipboard_text();
    loaded_len = std::to_string(std::strlen(t));
    vell_free(t);
    missing = vell_load_clipboard_from_file(home.str("none.txt").c_str());
    vell_set_clipboard_text("saved");
    saved = vell_save_clipboard_to_file(home.str("clip.txt").c_str());
    unwritable = vell_save_clipboard_to_file("/dev/full");
  });
  EXPECT_EQ(has, 1);
  EXPECT_EQ(got, "mossy \xe2\x9c\x93");
  EXPECT_EQ(loaded_len, "1048576");
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(vt::read_file(home.str("clip.txt")), "saved");
  EXPECT_EQ(unwritable, 1) << "a file that takes no data is a failure";
}

// Drops through SDL's own queue: a file's path reaches the library; dropped text, and the begin and
// end notices, are passed over. SDL hands over its copy of every dropped text, which must be freed.
TEST_F(Sdl2Test, DroppedFilesAndText) {
  std::string dropped;
  int pushed = 0, still_held = -1;
  run({}, [&] {
    SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
    auto push = [&](uint32_t type, const char* text) {
      SDL_Event e{};
      e.type = type;
      e.drop.file = text ? SDL_strdup(text) : nullptr;
      if (SDL_PushEvent(&e) == 1) pushed++;
      else SDL_free(e.drop.file);
    };
    // A first round lets SDL make its queue entries, which it keeps for later events.
    for (int i = 0; i < 4; i++) push(SDL_DROPBEGIN, nullptr);
    vell_handle_system_messages();
    const int before = SDL_GetNumAllocations();
    push(SDL_DROPBEGIN, nullptr);
    push(SDL_DROPTEXT, "some dragged text");
    push(SDL_DROPFILE, "/carts/dropped.qv.png");
    push(SDL_DROPCOMPLETE, nullptr);
    vell_handle_system_messages();
    still_held = SDL_GetNumAllocations() - before;
    dropped = vell_state.dropped_file;
  });
  EXPECT_EQ(pushed, 8);
  EXPECT_EQ(dropped, "/carts/dropped.qv.png");
  EXPECT_EQ(still_held, 0) << "SDL's copies of the dropped texts are freed";
}

}  // namespace
