// The application's start-up and exit hooks (the update hook is frames.cpp's, the draw hook
// draw.cpp's), its paths and working file, the headless run's exit status and its stop signals.
#include "console/carts/cdata.h"
#include "console/carts/text_cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/carts/url.h"
#include "console/app/app.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/machine/runner_state.h"
#include "console/api/api.h"
#include "console/capture/audio_export.h"
#include "console/capture/video.h"
#include "console/app/boot.h"
#include "console/app/console_view.h"
#include "console/app/draw.h"
#include "console/app/frames.h"
#include "console/machine/cart.h"
#include "console/print/font.h"
#include "console/machine/mem.h"
#include "console/print/print.h"
#include "console/machine/serial.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lua.h"
#include "vell/sound/audio.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/pods/pod.h"
#include "vell/sound/mixer.h"
#include "vell/text/vtext.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/window/window.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "vell/lifetime/config.h"
#include "vell/lifetime/lifetime.h"

// The headless run's process exit status. end_headless_run stores only the first nonzero status.
int32_t mirl6_exit_status = 0;
// Written from the signal handler, hence volatile sig_atomic_t. 0 means no signal; otherwise it
// holds the signal number.
volatile std::sig_atomic_t mirl6_stop_signal = 0;

namespace {

// Created during start-up, handed out by boot_screen_bitmap, and destroyed in release_application.
vell_bitmap* screen_bitmap = nullptr;

// The handler only notes the signal; the next update shuts down cleanly. SA_RESETHAND puts the
// default action back, so a second signal ends the process at once.
void on_stop_signal(int sig) { mirl6_stop_signal = sig; }

vell_pod* nested_pod(vell_pod* pod, int32_t item) {
  // The item is a file held inside the pod. Its position is rewound so the nested pod is read from
  // its first byte.
  auto* f = static_cast<vell_file*>(vpod_get_item(pod, item, VPOD_FILE));
  if (!f) return nullptr;
  f->position = 0;
  return vell_load_pod_file("", f);
}

void mirror_ampersand(vell_pod* font) {
  auto* g = static_cast<vell_bitmap*>(vpod_get_item(font, 38, VPOD_BITMAP));
  // Only an 8-bit glyph at least three pixels wide is changed.
  if (!g || g->depth != 8 || g->width < 3) return;
  // Swapping columns 0 and 2 in the top five rows mirrors a three-wide glyph left to right.
  for (int32_t y = 0; y < 5 && y < g->height; y++) std::swap(g->rows[y][0], g->rows[y][2]);
}

}  // namespace

// The command line's headless run has ended: note why (first reason wins) and quit.
void end_headless_run(int32_t status) {
  if (mirl6_exit_status == 0) mirl6_exit_status = status;
  // The quit flag is set on every call, so a later call still quits even when its status is
  // dropped.
  vell_quit = 1;
}

vell_pod* boot_data_pod() { return pstate.data_pod; }
vell_bitmap* boot_screen_bitmap() { return screen_bitmap; }

void install_stop_signal_handlers() {
  struct sigaction sa;
  // Zeroed so every field not set below is 0.
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  // Only interrupt and terminate are caught; other signals keep their default action.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}


void set_default_app_config() {
  // The whole struct is zeroed first, so any option not named below starts at 0.
  std::memset(&app, 0, sizeof app);
  app.periodic_backups = 20;
  app.auto_hide_mouse_cursor = 5;
  app.allow_function_keys = 1;
  app.record_activity_log = 1;
  app.screenshot_scale = 3;
  app.gif_scale = 3;
  app.show_backup_messages = 1;
  app.host_framerate_control = 1;
  app.gif_len = 16;
  app.gpio_base = -1;
  app.shift_glyphs = 1;
  app.tab_width = 1;
  app.check_for_cart_updates = 1;
  app.max_prefetch_threads = 4;
}

void init_path() {
  char fallback[1024];
  vell_find_data find;
  // A configured root is kept only if it is set and can be listed. Otherwise it is replaced by
  // carts/ under the application data path.
  if (!pstate.root_path[0] || vell_find_first(pstate.root_path, "*", &find, 0) != 0) {
    vell_prefix_with_appdata_path("carts/", fallback);
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s", fallback);
  } else {
    // The search is closed only on the branch where it was opened.
    vell_find_close(&find);
  }
  // The same rule for the cart-data path, falling back to cdata/.
  if (!pstate.cdata_path[0] || vell_find_first(pstate.cdata_path, "*", &find, 0) != 0) {
    vell_prefix_with_appdata_path("cdata/", fallback);
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s", fallback);
  } else {
    vell_find_close(&find);
  }
}

void init_editor_state() { runner.current_code_tab_index = 0; }

void set_untitled_filename() {
  char name[1024];
  // A path too long for the buffer leaves the name empty.
  if (std::snprintf(name, sizeof name, "%suntitled.qv", pstate.root_path) >= int(sizeof name)) name[0] = '\0';
  // Tries untitled.qv, then untitled_1.qv, untitled_2.qv and so on while each exists. Numbers stop
  // at 999, leaving the working file empty.
  for (int i = 1; name[0] && vell_file_exists(name); i++) {
    // Every numbered name is taken (or too long): no name rather than one that names a file.
    if (i == 1000 || std::snprintf(name, sizeof name, "%suntitled_%d.qv", pstate.root_path, i) >= int(sizeof name))
      name[0] = '\0';
  }
  std::snprintf(pstate.working_file, sizeof pstate.working_file, "%s", name);
}

void command_line_cart_path(char* out) {
  // If the name does not resolve to anything, it is used as given.
  vell_resolve_filename(app.cart_file, out);
  if (!out[0]) vell_copy_text(out, 1024, app.cart_file);
}

void report_cart_not_loaded(const char* path) {
  // Called with null when no cart was named. Both cases write to the debug log and to stderr.
  if (!path || !path[0]) {
    vell_debug("** no boot cartridge specified\n");
    std::fprintf(stderr, "mirl6: no boot cartridge specified\n");
    return;
  }
  const char* why = cart_load_failure_text(working_cart_failure);
  vell_debugf("** could not load %s: %s\n", path, why);
  std::fprintf(stderr, "mirl6: could not load %s: %s\n", path, why);
}

void vell_main_init(int argc, char** argv) {
  // Defaults are set before process_arguments runs further down.
  set_default_app_config();
  init_print_context();
  vell_set_application_title("mirl-6");
  vell_set_load_config_func(mirl6_load_config);
  vell_set_save_config_func(mirl6_save_config);
  clear_console_state(&pstate);
  std::memset(&runner, 0, sizeof runner);
  install_stop_signal_handlers();
  vell_init();
  // Copied from the configured value before the command line is processed.
  app.start_in_browser = app.boot_to_browse;
  process_arguments(argc, argv);

  static const char* const folders[] = {"carts/", "backup/", "cdata/", "cstore/", "plates/", "bbs/", "bbs/carts/",
                                        "bbs/labels/"};
  // Each folder is created under the application data path.
  for (const char* f : folders) {
    char path[1024];
    vell_prefix_with_appdata_path(f, path);
    vell_mkdir(path);
  }
  // A configured screen size under 32 in either direction becomes 580x540.
  if (vconfig.screen_size[0] < 32 || vconfig.screen_size[1] < 32) {
    vconfig.screen_size[0] = 580;
    vconfig.screen_size[1] = 540;
  }
  vell_set_window_size(vconfig.window_size[0], vconfig.window_size[1]);
  init_path();
  init_editor_state();
  pstate.live_cart = vell_create_mirl6_cart();

  char data_path[1024];
  vell_prefix_with_program_path("data.pod", data_path);
  if (runner.headless && app.cart_file[0]) std::printf("RUNNING: %s\n", app.cart_file);
  // The data pod holds the system cart as item 0, the resource pod as item 1 and the font pod as
  // item 2, all loaded below.
  pstate.data_pod = vell_load_pod(data_path);
  if (!pstate.data_pod) {
    // A missing data file is a failure, also for the shell that started us.
    std::printf("couldn't load %s\n", data_path);
    std::fflush(stdout);
    // Exits with status 1 before anything else comes to depend on the pod.
    std::exit(1);
  }
  if (auto* f = static_cast<vell_file*>(vpod_get_item(pstate.data_pod, 0, VPOD_FILE))) {
    f->position = 0;
    pstate.system_cart = vell_load_mirl6_cart_from_file(f, 0);
  }
  pstate.resource_pod = nested_pod(pstate.data_pod, 1);
  pstate.font_pod = nested_pod(pstate.data_pod, 2);
  // The mirroring is applied once, to the loaded font data itself.
  if (pstate.font_pod && app.flip_ampersand) mirror_ampersand(pstate.font_pod);
  init_bitwise_font();

  vell_set_window_title("MIRL-6");
  vell_set_window_title(get_embedded_cart_title());
  // A TV frame gives 144x136, and a single display 128x128. Otherwise each axis is 128 per
  // display, capped at 8 displays, with 0 or less meaning one: displays_x 3 and displays_y 0 give
  // 384x128.
  if (app.tv_frame) {
    vell_set_screen(144, 136, 8, 256);
  } else if (app.displays_x <= 1 && app.displays_y <= 1) {
    vell_set_screen(128, 128, 8, 256);
    vconfig.display = -1;
  } else {
    const int32_t w = app.displays_x <= 0 ? 128 : 128 * (app.displays_x < 8 ? app.displays_x : 8);
    const int32_t h = app.displays_y <= 0 ? 128 : 128 * (app.displays_y < 8 ? app.displays_y : 8);
    vell_set_screen(w, h, 8, 256);
  }
  // The icon and palette are set only when the resource pod and those items exist.
  if (pstate.resource_pod) {
    if (auto* icon = static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, 6, VPOD_BITMAP)))
      vell_set_window_icon(icon);
    if (auto* pal = static_cast<vell_rgb_palette*>(vpod_get_item(pstate.resource_pod, 1, VPOD_PALETTE)))
      vell_set_palette(pal);
  }
  for (auto& d : pstate.display_bitmap) d = vell_create_bitmap(128, 128, 8);
  for (auto& b : pstate.bank_bitmap) b = vell_create_bitmap(128, 128, 8);
  screen_bitmap = vell_create_bitmap(128, 128, 8);
  app.capture_bitmap = vell_create_bitmap(128, 128, 8);
  capture_bitmap_writes++;  // a new bitmap, maybe where the old one was
  pstate.draw_target = pstate.display_bitmap[0];
  // Every slot up to the loaded-cart slot starts null, and only that slot then gets an empty cart.
  for (int32_t i = 0; i <= LOADED_CART_SLOT; i++) pitem[i] = nullptr;
  pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  update_mem_section_formats();
  // The 128 bytes from 0x5f00 are set from initial_state through the poke path, not written
  // directly.
  for (int32_t i = 0; i < 128; i++) mirl6_poke(&pstate, pstate.live_cart, 0x5f00 + i, initial_state[i]);
  set_draw_display(0);
  reset_lua_machine();
  reset_frame_state();
  runner.machine_mode = MODE_BOOT;
  runner.frame_counter = -15;
  runner.current_fps = 30;
  runner.cart_fps = 30;

  create_code_tabs(app.tab_width);
  set_untitled_filename();
  hash_cart(loaded_cart(), runner.running_cart_hash);
  vell_sound_init(22050, 1);
  vell_config_store_word(vconfig.mixer_console_mode, 1);

  // Headless and export runs need a cart on the command line. Each failure prints to stdout,
  // reports to stderr and exits with status 1.
  if (runner.headless || app.export_name[0]) {
    if (!app.cart_file[0]) {
      // Nothing to run: said plainly rather than as a load of an empty name.
      std::printf("no boot cartridge specified\n");
      std::fflush(stdout);
      report_cart_not_loaded(nullptr);
      std::exit(1);
    }
    char path[1024];
    command_line_cart_path(path);
    if (load_working_cart(path) != 0) {
      std::printf("could not load %s\n", app.cart_file);
      std::fflush(stdout);
      report_cart_not_loaded(path);
      std::exit(1);
    }
    app.cart_file_loaded = 1;
    if (app.export_name[0]) {
      // The shell learns whether every file was written.
      const int failed = do_export(app.export_name);
      std::fflush(stdout);
      std::exit(failed ? 1 : 0);
    }
    // A headless run enters console mode with a run request pending.
    runner.machine_mode = MODE_CONSOLE;
    runner.pending_request = REQUEST_RUN;
  }
  app.play_src = 2;
  vconfig.accept_future = app.accept_future;
  if (app.url_code[0] || app.url_gfx[0]) {
    // Code and graphics from URLs are loaded last, after the working cart is set up.
    load_data_from_url(app.url_code, app.url_gfx);
    app.url_loaded = 1;
  }
}

namespace {

// Everything start-up made goes back before the library counts its live objects, so a count
// above 0 at exit always means a leak.
void release_application() {
  // Only L0_cart is closed here. L0_command and L0 are cleared along with it.
  if (L0_cart) lua_close(L0_cart);
  L0_cart = L0_command = L0 = nullptr;
  // Each code tab is destroyed and its pointer cleared.
  for (auto& t : runner.code_tabs) {
    vell_destroy_vtext(t);
    t = nullptr;
  }
  destroy_print_buffer();
  release_api_scratch();
  release_tv_frame();
  // draw_target points at a display bitmap, so it is cleared before the displays are destroyed.
  pstate.draw_target = nullptr;
  for (auto& d : pstate.display_bitmap) {
    vell_destroy_bitmap(d);
    d = nullptr;
  }
  for (auto& b : pstate.bank_bitmap) {
    vell_destroy_bitmap(b);
    b = nullptr;
  }
  release_video_ring();
  vell_destroy_bitmap(screen_bitmap);
  vell_destroy_bitmap(app.capture_bitmap);
  screen_bitmap = app.capture_bitmap = nullptr;
  vell_destroy_mirl6_cart(pitem[LOADED_CART_SLOT]);
  pitem[LOADED_CART_SLOT] = nullptr;
  vell_destroy_mirl6_cart(pstate.live_cart);
  pstate.live_cart = nullptr;
  // The nested font and resource pods go before the data pod they were loaded from.
  vell_destroy_pod(pstate.font_pod);
  vell_destroy_pod(pstate.resource_pod);
  vell_destroy_pod(pstate.data_pod);
  pstate.font_pod = pstate.resource_pod = pstate.data_pod = nullptr;
  vell_destroy_mirl6_cart(pstate.system_cart);
  pstate.system_cart = nullptr;
}

}  // namespace

void vell_main_exit() {
  // Cart data is saved first, while the running state still exists.
  save_cdata();
  gpio_close();
  end_directory_listing();
  serial_release();
  // Serial files are closed only if open, and their pointers are cleared.
  if (app.serial_in) std::fclose(app.serial_in);
  if (app.serial_out) std::fclose(app.serial_out);
  app.serial_in = app.serial_out = nullptr;
  release_application();
  // The library shuts down last, after release_application has returned everything it counts.
  vell_exit();
}
