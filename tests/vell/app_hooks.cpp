// The application hooks the library calls by name, scripted per test.
#include "app_hooks.h"

#include "vell/files/disk.h"
#include "vell/core/clock.h"

#include "vell/sound/audio.h"
#include "vell/platform/platform.h"
#include "vell/core/vell.h"
#include "vell/sound/mixer.h"
#include "vell/input/events.h"
#include "vell/lifetime/config.h"
#include "vell/lifetime/lifetime.h"

namespace vt {

// Shared by every hook below and reset to its defaults by reset_app, so each test starts from the
// same script.
test_app app;
std::vector<std::string> platform_trace;
// Read through vell_host_audio_register, which picks one of the four by index & 3 and returns only
// the low byte: index 5 reads register 1, and a stored 0x1234 reads as 0x34.
std::atomic<uint32_t> audio_registers[4];
uint32_t music_channel_mask = 0;

namespace {

int load_config(const char* line) {
  app.config_lines.emplace_back(line);
  return 0;
}

// Writes nothing when config_section is empty, so by default the app adds no section of its own.
int save_config(vell_file* f) {
  if (!app.config_section.empty()) vell_fwrite(app.config_section.data(), 1, int32_t(app.config_section.size()), f);
  return 0;
}

// N indexes the name table, so it must be 0 to 13; the numbers used in recording_platform follow
// the table's order.
template <int N>
int traced() {
  static const char* const names[] = {"system_init", "gui_init",  "keys_init",     "text_init",  "video_init",
                                      "mouse_init",  "joystick_init", "events",    "video_exit", "joystick_exit",
                                      "text_exit",   "keys_exit", "gui_exit",      "system_exit"};
  platform_trace.emplace_back(names[N]);
  return 0;
}

}  // namespace

const vell_platform_ops recording_platform = [] {
  vell_platform_ops ops{};
  ops.system_init = traced<0>;
  ops.gui_init = traced<1>;
  ops.keys_init = traced<2>;
  ops.text_init = traced<3>;
  ops.video_init = traced<4>;
  ops.mouse_init = traced<5>;
  ops.joystick_init = traced<6>;
  ops.handle_system_messages = traced<7>;
  // Records whether vell_processing_gui was set at the time of the call, so a test can tell a
  // guarded GUI pass from an unguarded one.
  ops.process_gui = [] { platform_trace.emplace_back(vell_processing_gui ? "gui" : "gui unguarded"); };
  // Always reports the position (7, 9); the button pointer may be null and is written only when
  // given.
  ops.get_mouse = [](int32_t* x, int32_t* y, int32_t* b) {
    platform_trace.emplace_back("mouse");
    *x = 7;
    *y = 9;
    if (b) *b = 0;
  };
  ops.register_frame_start_for_fps = [] { platform_trace.emplace_back("frame_start"); };
  ops.blit_back_page = [] { platform_trace.emplace_back("present"); };
  ops.register_frame_end_for_fps = [] { platform_trace.emplace_back("frame_end"); };
  ops.update_window_title = [](const char* t) { platform_trace.emplace_back(std::string("title ") + t); };
  ops.get_windowed = [] {
    platform_trace.emplace_back("get_windowed");
    return 1;
  };
  ops.video_exit = traced<8>;
  ops.joystick_exit = traced<9>;
  ops.text_exit = traced<10>;
  ops.keys_exit = traced<11>;
  ops.gui_exit = traced<12>;
  ops.system_exit = traced<13>;
  ops.lock_audio_device = [] { platform_trace.emplace_back("lock"); };
  ops.unlock_audio_device = [] { platform_trace.emplace_back("unlock"); };
  return ops;
}();

void reset_app() {
  // Stops the library while the previous test's state is still in place, before the audio device,
  // log and app state below are torn down.
  if (vell_inited) vell_exit();
  // The mixer reads the clock and the registers reset below.
  vell_close_audio_device();
  vell_log_close();
  vell_debug_reset();
  app = test_app{};
  app.init = [](int, char**) {
    vell_set_application_title("mirl-6");
    vell_set_load_config_func(load_config);
    vell_set_save_config_func(save_config);
    vell_init();
  };
  // Setting vell_quit in the first update makes vell_main run a single frame by default.
  app.update = [] { vell_quit = 1; };
  app.draw = [] {};
  app.exit = [] { vell_exit(); };
  platform_trace.clear();
  for (auto& r : audio_registers) r = 0;
  music_channel_mask = 0;
  // Null returns the library to its headless platform and real clock.
  vell_set_platform(nullptr);
  vell_set_time_source(nullptr);
  vell_console = 0;
  vell_set_load_config_func(nullptr);
  vell_set_save_config_func(nullptr);
}

// The pointers in argv point into args, a local copy that outlives the vell_main call; {"-x"}
// gives argc 2 with argv {"mirl6", "-x", null}.
int run_main(std::vector<std::string> args) {
  args.insert(args.begin(), "mirl6");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return vell_main(int(args.size()), argv.data());
}

}  // namespace vt

void vell_main_init(int argc, char** argv) {
  // Each named hook forwards to the scripted function only when one is set; the counters and trace
  // entries below are recorded even when it is not.
  if (vt::app.init) vt::app.init(argc, argv);
}

void vell_main_update() {
  vt::app.frames++;
  vt::platform_trace.emplace_back("update");
  if (vt::app.update) vt::app.update();
}

void vell_main_draw() {
  vt::app.draws++;
  vt::platform_trace.emplace_back("draw");
  if (vt::app.draw) vt::app.draw();
}

void vell_main_exit() {
  vt::app.exits++;
  vt::platform_trace.emplace_back("exit hook");
  if (vt::app.exit) vt::app.exit();
}

uint32_t vell_host_audio_register(int32_t index) { return vt::audio_registers[index & 3].load(std::memory_order_relaxed) & 0xff; }

uint32_t vell_host_music_channel_mask() { return vt::music_channel_mask; }
