// The main loop and the library's lifetime: the order of start-up, host frames and shut-down through
// the platform seam, skipped frames, headless presentation, quit and exit rules, the timing report,
// the log of a whole run, the audio lock and the scancode viewer's entry.
#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "app_hooks.h"
#include "test_support.h"
#include "vell/sound/audio.h"
#include "vell/platform/platform.h"
#include "vell/core/vell.h"
#include "vell/input/events.h"
#include "vell/lifetime/lifetime.h"

namespace {

struct Lifecycle : ::testing::Test {
  vt::temp_dir home;
  // Members are built in declaration order, so the temporary folder exists before HOME points at
  // it; they are destroyed in reverse, so HOME is restored before the folder goes away.
  vt::scoped_env env{"HOME", home.str().c_str()};
  // Resetting both before and after each test keeps counters, hooks and recorded traces from one
  // test out of the next.
  void SetUp() override { vt::reset_app(); }
  void TearDown() override { vt::reset_app(); }
  // The data folder is named after the application title: here "mirl-6", while the scancode viewer
  // test below finds its log under "vell".
  std::string log() const { return vt::read_file(home.str(".quillmoss/mirl-6/log.txt")); }
};

using trace = std::vector<std::string>;

// The recording platform's calls during start-up: the title first, then each subsystem's init in a
// fixed order.
const trace start_up = {"title mirl-6",  "system_init", "gui_init",   "keys_init",
                        "text_init",   "video_init",  "mouse_init", "joystick_init"};
// Music is stopped (under the audio lock) before the exit hook.
const trace shut_down = {"lock", "unlock", "exit hook",   "get_windowed", "video_exit", "joystick_exit",
                         "text_exit",   "keys_exit",    "gui_exit",   "system_exit"};
// The music fade step of each frame takes the audio lock.
const trace events = {"frame_start", "events", "gui", "mouse", "lock", "unlock"};

// Concatenates the traces in the order given, so a whole run can be written as its phases.
trace join(std::initializer_list<trace> parts) {
  trace all;
  for (const trace& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Three frames run: frame 2 skips its draw, and frame 3 sets vell_quit but still finishes its pass
// before shut-down.
TEST_F(Lifecycle, OrderOfStartFramesAndStop) {
  vell_set_platform(&vt::recording_platform);
  vt::app.update = [] {
    if (vt::app.frames == 2) vell_skip_frame();
    if (vt::app.frames == 3) vell_quit = 1;  // the pass still draws and presents
  };
  EXPECT_EQ(vt::run_main({}), 0);
  const trace drawn = {"update", "draw", "present", "frame_end"};
  const trace skipped = {"update"};
  // Every frame starts with the event step; a skipped frame records only its update, with no draw,
  // present or frame_end.
  EXPECT_EQ(vt::platform_trace, join({start_up, events, drawn, events, skipped, events, drawn, shut_down}));
  // The last mouse position is still readable after run_main has shut the library down.
  EXPECT_EQ(vell_last_mouse_x, 7);
  EXPECT_EQ(vell_last_mouse_y, 9);
  // Shut-down clears the started flag.
  EXPECT_EQ(vell_inited, 0);
}

// One frame runs with no quit request; headless still calls draw and frame_end but never present.
TEST_F(Lifecycle, HeadlessDrawsButPresentsNothing) {
  vell_set_platform(&vt::recording_platform);
  vt::run_main({"-headless"});
  EXPECT_EQ(vt::app.draws, 1);
  EXPECT_EQ(std::count(vt::platform_trace.begin(), vt::platform_trace.end(), "present"), 0);
  EXPECT_EQ(std::count(vt::platform_trace.begin(), vt::platform_trace.end(), "frame_end"), 1);
}

// Marking the program as a console program before vell_init leaves out every platform init step
// after the title.
TEST_F(Lifecycle, AConsoleProgramSkipsThePlatformSteps) {
  vell_set_platform(&vt::recording_platform);
  vt::app.init = [](int, char**) {
    vell_set_application_title("mirl-6");
    vell_console_program();
    vell_init();
  };
  vt::run_main({});
  // Shut-down then stops after joystick_exit, without the text, keys, gui and system exit steps.
  const trace console_stop = {"lock", "unlock", "exit hook", "get_windowed", "video_exit", "joystick_exit"};
  EXPECT_EQ(vt::platform_trace, join({{"title mirl-6"}, events, {"update", "draw", "present", "frame_end"}, console_stop}));
}

// No platform is set here, so only the frame count is checked.
TEST_F(Lifecycle, AQuitDuringStartUpStillRunsOneFrame) {
  vt::app.init = [](int, char**) {
    vell_set_application_title("mirl-6");
    vell_init();
    vell_quit = 1;
  };
  vt::run_main({});
  EXPECT_EQ(vt::app.frames, 1);
}

// The exit hook runs inside the shut-down, so its calls to vell_exit come back at once with 0 and
// do not start a second shut-down.
TEST_F(Lifecycle, ShutDownRunsOnceWhateverCallsIt) {
  vt::app.exit = [] {
    EXPECT_EQ(vell_exit(), 0);  // from inside the shut-down: returns at once
    EXPECT_EQ(vell_exit(), 0);
  };
  vt::run_main({});
  EXPECT_EQ(vell_exit(), 0);
  EXPECT_EQ(vt::app.exits, 1);
  std::string text = log();
  // A leading ">" is a nesting mark that the log consumes, so it must never appear in the text.
  EXPECT_EQ(text.find(">vell_exit"), std::string::npos);
  size_t first = text.find("vell_exit\n");
  ASSERT_NE(first, std::string::npos);
  // A second "vell_exit" line would mean the shut-down ran again.
  EXPECT_EQ(text.find("vell_exit\n", first + 1), std::string::npos);
  // After the run, vell_init starts the library again; the second call is ignored and the started
  // flag stays 1.
  EXPECT_EQ(vell_init(), 0);  // a started library ignores a second start
  EXPECT_EQ(vell_init(), 0);
  EXPECT_EQ(vell_inited, 1);
}

TEST_F(Lifecycle, TheLogOfAWholeRun) {
  vt::fake_clock clock(3);
  vt::run_main({"-headless"});
  // Lines inside vell_init and vell_exit are indented two spaces, and "ok" returns to the outer
  // depth; start-up lines carry the clock's starting value 3.
  EXPECT_EQ(log(),
            "[000003] vell_init\n"
            "[000003]   platform: Linux\n"
            "[000003]   vell_system_init\n"
            "[000003]   vell_reset_timer\n"
            "[000003]   vell_gui_init\n"
            "[000003]   vell_keys_init\n"
            "[000003]   vell_text_init\n"
            "[000003]   vell_video_init\n"
            "[000003]   vell_mouse_init\n"
            "[000003]   vell_joystick_init\n"
            "[000003] ok\n"
            "[000005] vell_exit\n"
            "[000005]   vmusic_stop\n"
            "[000005]   vell_main_exit\n"
            "[000005]   vell_config_save\n"
            "[000005]   vell_sound_exit\n"
            "[000005]   vell_video_exit\n"
            "[000005]   vell_joystick_exit\n"
            "[000005]   vell_system_exit\n"
            "[000005]   vell_items_created: 0\n"
            "[000005] ok\n");
  // The start time is taken from the clock during start-up.
  EXPECT_EQ(vell_start_time, 3u);
  EXPECT_EQ(vell_state.log_file, nullptr) << "closed at the end";
}

// With "-perf_timing 2" and four frames, two report lines are expected, one for each pair of
// frames. The first pair holds frame 2, which is skipped, and it is the only one that reads 1/2.
TEST_F(Lifecycle, PerfTimingReport) {
  vt::app.update = [] {
    if (vt::app.frames == 2) vell_skip_frame();
    if (vt::app.frames == 4) vell_quit = 1;
  };
  ::testing::internal::CaptureStdout();
  vt::run_main({"-perf_timing", "2"});
  std::string out = ::testing::internal::GetCapturedStdout();
  // One stage: a time with three decimals, then a second time in brackets, padded with spaces.
  const std::string stage = R"( +\d+\.\d{3}\[ *\d+\.\d{3}\])";
  // A report line is "[vell]", four stages, three spaces and a count pair; the two numbers are
  // captured.
  std::regex line(R"(\[vell\])" + stage + stage + stage + stage + R"(   (\d+)/(\d+)\n)");
  std::smatch m;
  std::vector<std::string> counts;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    counts.push_back((*it)[1].str() + "/" + (*it)[2].str());
  EXPECT_EQ(counts, (std::vector<std::string>{"1/2", "2/2"})) << out;
}

TEST_F(Lifecycle, TitlesAndTimers) {
  vell_set_platform(&vt::recording_platform);
  vt::fake_clock clock(100);
  vt::app.update = [] {
    // Only the first call reaches the platform: a null title clears current_title but leaves
    // window_title as it was.
    vell_set_window_title("a game");
    EXPECT_STREQ(vell_state.current_title, "a game");
    vell_set_window_title(nullptr);
    EXPECT_EQ(vell_state.current_title, nullptr);
    vell_quit = 1;
  };
  vt::run_main({});
  EXPECT_EQ(std::count(vt::platform_trace.begin(), vt::platform_trace.end(), "title a game"), 1);
  EXPECT_STREQ(vell_state.window_title, "a game") << "a null title changes nothing else";

  std::string long_title(400, 't');
  // 400 characters are cut to 255.
  vell_set_application_title(long_title.c_str());
  EXPECT_EQ(std::strlen(vell_state.app_title), 255u);

  // The timer answers the time since the last reset: 1250 - 1000 = 250. When the clock reads 900,
  // below the start, the answer is 0 and the start moves to 900.
  vt::fake_clock::now = 1000;
  EXPECT_EQ(vell_reset_timer(), 1000u);
  vt::fake_clock::now = 1250;
  EXPECT_EQ(vell_get_elapsed_time(), 250u);
  vt::fake_clock::now = 900;
  EXPECT_EQ(vell_get_elapsed_time(), 0u);
  EXPECT_EQ(vell_start_time, 900u) << "a clock that went back restarts the timer";

  vell_set_paused(1);
  EXPECT_EQ(vell_state.paused.load(), 1);
  // 600 characters are cut to 511.
  vell_set_argv0(std::string(600, 'p').c_str());
  EXPECT_EQ(std::strlen(vell_argv0), 511u);
}

TEST_F(Lifecycle, EventStepForWaitsOutsideTheLoop) {
  vell_set_platform(&vt::recording_platform);
  // One event step outside the main loop: no frame_start, but events, gui, mouse and the music
  // step's lock.
  vell_handle_messages();
  EXPECT_EQ(vt::platform_trace, (trace{"events", "gui", "mouse", "lock", "unlock"}));
  vell_processing_gui = 1;  // already inside the GUI pass: no second one
  vt::platform_trace.clear();
  vell_handle_messages();
  vell_processing_gui = 0;
  EXPECT_EQ(vt::platform_trace, (trace{"events", "mouse", "lock", "unlock"}));
}

// Only the first lock and the last unlock reach the platform, and the count nests across the call
// and the scoped guard.
TEST_F(Lifecycle, AudioLockNests) {
  vell_set_platform(&vt::recording_platform);
  vell_lock_audio();
  {
    vell_audio_lock inner;
    EXPECT_EQ(vell_audio_is_locked, 2);
  }
  vell_unlock_audio();
  // The count never goes below 0.
  vell_unlock_audio();  // unpaired: ignored
  EXPECT_EQ(vell_audio_is_locked, 0);
  EXPECT_EQ(vt::platform_trace, (trace{"lock", "unlock"}));
}

TEST_F(Lifecycle, ScancodesOnlyAsTheWholeFirstArgument) {
  // "-scancodes" as the second argument and "-scancodesx" as the first both run the normal
  // application; the frame count after the second run shows it.
  vt::run_main({"-x", "-scancodes"});
  vt::reset_app();
  vt::run_main({"-scancodesx"});
  EXPECT_EQ(vt::app.frames, 1);
}

// Platform table with only a key-name lookup: codes 4 and 41 have names, every other code an empty
// one.
const vell_platform_ops key_names = [] {
  vell_platform_ops ops{};
  ops.get_key_name = [](int32_t code) -> const char* {
    if (code == 4) return "A";
    if (code == 41) return "ESCAPE";
    return "";
  };
  return ops;
}();

// The viewer ends the process with code 0, so it runs under EXPECT_EXIT; stdout goes to a file in
// the child so the parent can read it after.
TEST_F(Lifecycle, ScancodeViewerWithoutAWindowPrintsAndEnds) {
  GTEST_FLAG_SET(death_test_style, "fast");
  std::string out_path = home.str("viewer.txt");
  vell_set_platform(&key_names);
  vell_set_application_title("vell");  // what the title is when no application set one
  EXPECT_EXIT(
      {
        if (!std::freopen(out_path.c_str(), "w", stdout)) std::abort();
        vt::run_main({"-scancodes"});
      },
      ::testing::ExitedWithCode(0), "");
  std::string out = vt::read_file(out_path);
  // Each named key is printed as name, colon and its code in three digits, so 4 gives "A:004" and
  // 41 gives "ESCAPE:041".
  std::string head = std::string(19, ' ') + "A:004   " + std::string(14, ' ') + "ESCAPE:041   \n\n  .====";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("  |  map_scancodes 42=41,229=79                                                |\n"),
            std::string::npos);
  // The output ends with a quote and a blank line.
  EXPECT_EQ(out.substr(out.size() - 3), "'\n\n");
  EXPECT_FALSE(std::filesystem::exists(home.str(".quillmoss/vell/config.txt"))) << "the viewer never saves";
  EXPECT_TRUE(std::filesystem::exists(home.str(".quillmoss/vell/log.txt"))) << "its data folder is vell's";
}

}  // namespace
