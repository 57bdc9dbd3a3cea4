// The library owns the process: the main loop of host frames, start-up and shut-down in their
// fixed order, the skip-frame request, titles, the -perf_timing report and the scancode viewer.
#include "vell/lifetime/lifetime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vell/core/clock.h"
#include "vell/core/numeric.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/events.h"
#include "vell/lifetime/config.h"
#include "vell/platform/host.h"
#include "vell/platform/platform.h"
#include "vell/sound/audio.h"
#include "vell/sound/mixer.h"
#include "vell/sound/playback.h"

int32_t vell_argc = 0;
char** vell_argv = nullptr;
char vell_argv0[512];
int32_t skip_frame = 0;
int32_t vell_inited = 0;
int32_t vell_console = 0;
uint32_t vell_start_time = 0;

namespace {

char app_title_pending[256] = "vell";

// -perf_timing: per stage (events, update, draw, presentation).
int32_t stage_samples[4];
int64_t stage_us[4];      // sums in microseconds
int64_t stage_max_ns[4];  // largest reading in nanoseconds
int32_t perf_timing_frame = 0;

void sample_stage(int stage) {
  stage_samples[stage]++;
  stage_us[stage] += vell_timer_end() / 1000;
  int64_t again = vell_timer_end();
  if (again > stage_max_ns[stage]) stage_max_ns[stage] = again;
}

void perf_report() {
  perf_timing_frame++;
  int32_t n = vconfig.perf_timing;
  if (n <= 0 || perf_timing_frame % n != 0) return;
  std::printf("[vell]");
  for (int s = 0; s < 4; s++) {
    double divisor = stage_samples[s] ? stage_samples[s] * 1000.0 : 1000.0;
    std::printf(" %6.3f[%6.3f]", double(stage_us[s]) / divisor, double(stage_max_ns[s]) / 1000000.0);
  }
  std::printf("   %d/%d\n", stage_samples[1], stage_samples[0]);
  std::fflush(stdout);
  for (int s = 0; s < 4; s++) {
    stage_samples[s] = 0;
    stage_us[s] = 0;
    stage_max_ns[s] = 0;
  }
}

template <typename F, typename... A>
void call(F* fn, A... args) {
  if (fn) fn(args...);
}

void host_frame() {
  const vell_platform_ops* p = vell_platform;
  const bool timing = vconfig.perf_timing != 0;
  call(p->register_frame_start_for_fps);
  if (timing) vell_timer_start();
  vell_handle_messages();
  if (timing) {
    sample_stage(0);
    vell_timer_start();
  }

  skip_frame = 0;
  vell_main_update();
  if (!skip_frame) {
    if (timing) {
      sample_stage(1);
      vell_timer_start();
    }
    vell_main_draw();
    if (timing) {
      sample_stage(2);
      vell_timer_start();
    }
    if (!vconfig.headless) call(p->blit_back_page);
    if (timing) sample_stage(3);
    call(p->register_frame_end_for_fps);
  }
  if (timing) perf_report();
}

// Logs the step's name, then runs it.
void step(const char* message, int (*fn)()) {
  vell_debug(message);
  if (fn) fn();
}

// Runs once per start-up: nothing to do before vell_init or after the scancode viewer took over.
void shutdown_sequence() {
  if (!vell_inited || vell_state.exited) return;
  const vell_platform_ops* p = vell_platform;
  vell_inited = 0;
  vell_debug(">vell_exit\n");
  vell_debug("vmusic_stop\n");
  vmusic_stop(nullptr, 0);
  vell_debug("vell_main_exit\n");
  vell_main_exit();
  vell_debug("vell_config_save\n");
  vell_config_save();
  vell_debug("vell_sound_exit\n");
  vell_sound_exit();
  step("vell_video_exit\n", p->video_exit);
  step("vell_joystick_exit\n", p->joystick_exit);
  vell_debug("vell_system_exit\n");
  if (!vell_console) {
    call(p->text_exit);
    call(p->keys_exit);
    call(p->gui_exit);
    call(p->system_exit);
  }
  vell_debugf("vell_items_created: %d\n", vell_items_created.load());
  vell_debug("<ok\n");
  vell_log_close();
  vell_inited = 0;
}

// The pump's quit runs the shut-down sequence through this.
const vell_pump_hooks pump_hooks = {vell_exit};

FILE* open_log(const char* name) {
  char path[VELL_PATH_MAX];
  vell_prefix_with_appdata_path(name, path);
  return std::fopen(path, "w");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int vell_main(int argc, char** argv) {
  vell_set_argv0(argc > 0 && argv && argv[0] ? argv[0] : "");
  vell_argc = argc;
  vell_argv = argv;
  if (argc >= 2 && argv && argv[1] && std::strcmp(argv[1], "-scancodes") == 0) do_scancode_tester();

  vell_main_init(argc, argv);
  vell_quit = 0;  // a quit asked for during start-up still runs one frame
  while (!vell_quit) host_frame();
  shutdown_sequence();
  return 0;
}

int vell_init() {
  if (vell_inited) return 0;
  const vell_platform_ops* p = vell_platform;
  vell_set_pump_hooks(&pump_hooks);
  // Palettes made on demand before the run (a PNG saved, a palette set) are still alive, and the
  // run's video exit destroys them: count them, or the exit reports -2.
  vell_items_created = (vell_palette ? 1 : 0) + (vell_black_palette ? 1 : 0);
  // A device left open by an earlier start still mixes on its own thread, reading the state and
  // the settings made again below: it is closed (its thread joined) first.
  vell_close_audio_device();
  std::destroy_at(&vell_state);
  std::construct_at(&vell_state);
  // A restarted library reads config.txt again instead of saving defaults over it.
  vell_config_loaded = 0;

  vell_copy_text(vell_state.app_title, sizeof vell_state.app_title, app_title_pending);
  vell_copy_text(vell_state.window_title, sizeof vell_state.window_title, app_title_pending);
  vell_state.current_title = vell_state.window_title;
  call(p->update_window_title, static_cast<const char*>(vell_state.window_title));

  vell_config_default();
  if (vell_argc > 0 && vell_argv) vell_process_arguments(vell_argc, vell_argv);

  FILE* second = nullptr;
#ifdef MIRL6_PLATFORM_MACOS
  if (const char* home = std::getenv("HOME"); home && home[0]) {
    char path[VELL_PATH_MAX];
    std::snprintf(path, sizeof path, "%s/Library/Logs/%s.log", home, vell_state.app_title);
    second = std::fopen(path, "w");
  }
#endif
  vell_log_set_streams(open_log("log.txt"), second);
  vell_debug_reset();
  vell_debug(">vell_init\n");
  vell_debugf("platform: %s\n", vell_platform_name());

  vell_config_load();
  std::memcpy(&vconfig0, &vconfig, sizeof vconfig);
  if (vell_argc > 0 && vell_argv) vell_process_arguments(vell_argc, vell_argv);

#ifdef MIRL6_PLATFORM_RPI
  if (vconfig.pixel_perfect == 0) {
    vell_debug("forcing driver to rpi for pixel_perfect:0\n");
    setenv("SDL_VIDEODRIVER", "rpi", 0);
  }
#endif

  if (!vell_console) {
    step("vell_system_init\n", p->system_init);
    vell_debug("vell_reset_timer\n");
    vell_start_time = vell_get_time();
    step("vell_gui_init\n", p->gui_init);
    step("vell_keys_init\n", p->keys_init);
    step("vell_text_init\n", p->text_init);
    step("vell_video_init\n", p->video_init);
    step("vell_mouse_init\n", p->mouse_init);
    step("vell_joystick_init\n", p->joystick_init);
  }
  vell_srand(0);
  if (vconfig.sessions < INT32_MAX) vconfig.sessions++;  // the count comes from config.txt unchecked
  vell_debug("<ok\n");
  vell_inited = 1;
  return 0;
}

int vell_exit() {
  shutdown_sequence();
  return 0;
}

void vell_skip_frame() { skip_frame = 1; }

void vell_set_paused(int32_t word) { vell_state.paused = word; }

void vell_set_application_title(const char* text) {
  if (!text) return;
  vell_copy_text(vell_state.app_title, sizeof vell_state.app_title, text);
  vell_copy_text(app_title_pending, sizeof app_title_pending, text);
}

void vell_set_window_title(const char* text) {
  if (!text) {
    vell_state.current_title = nullptr;
    return;
  }
  vell_copy_text(vell_state.window_title, sizeof vell_state.window_title, text);
  vell_state.current_title = vell_state.window_title;
  call(vell_platform->update_window_title, static_cast<const char*>(vell_state.window_title));
}

int vell_restart() {
  shutdown_sequence();
  vell_main_init(vell_argc, vell_argv);
  return 0;
}

int vell_console_program() {
  vell_console = 1;
  return 0;
}

void vell_set_argv0(const char* text) { vell_copy_text(vell_argv0, sizeof vell_argv0, text); }

uint32_t vell_reset_timer() {
  vell_start_time = vell_get_time();
  return vell_start_time;
}

uint32_t vell_get_elapsed_time() {
  int32_t d = int32_t(vell_get_time() - vell_start_time);
  if (d < 0) {
    vell_reset_timer();
    return 0;
  }
  return uint32_t(d);
}

// ---------------------------------------------------------------------------------------------
// Scancode viewer (-scancodes as the first argument). The window and its frames belong to the
// platform; without one, the viewer prints its list and help box and ends.

void do_scancode_tester() {
  if (!vell_inited) vell_init();
  const vell_platform_ops* p = vell_platform;
  call(p->scancode_screen);
  vell_state.exited = 1;
  std::memset(vconfig.map_scancodes, 0, sizeof vconfig.map_scancodes);
  std::memset(vconfig.unmap_scancodes, 0, sizeof vconfig.unmap_scancodes);

  int printed = 0;
  for (int32_t code = 0; code < 256; code++) {
    const char* name = p->get_key_name ? p->get_key_name(code) : nullptr;
    // "?" is the platform saying it has no name for the code: nothing to list.
    if (!name || !name[0] || std::strcmp(name, "?") == 0) continue;
    std::printf("%20s:%03d   ", name, code);
    if (++printed % 4 == 0) std::printf("\n");
  }
  static const char* const box[] = {
      "  .============================================================================,",
      "  |                                                                            |",
      "  |  To map key A to B (when A is pressed, it shows up as if B were pressed),  |",
      "  |  press A to get the scancode, and look up B in the list. Then, add it to   |",
      "  |  map_scancodes in config.txt. For example, to map backspace (42) as        |",
      "  |  escape (41), and also right shift(229) as right cursor key (79):          |",
      "  |                                                                            |",
      "  |  map_scancodes 42=41,229=79                                                |",
      "  |                                                                            |",
      "  |  Note: this does not apply to textinput events mapped via kbd layout.      |",
      "  |                                                                            |",
      "  `============================================================================'",
  };
  std::printf("\n\n");
  for (const char* line : box) std::printf("%s\n", line);
  std::printf("\n");
  std::fflush(stdout);

  if (!vell_quit && p->scancode_frame)
    while (!vell_quit) p->scancode_frame();
  std::exit(0);
}
