// The boot sequence, the reboot, the reset glitch and the runtime-error entry.
#include "console/browse/browse.h"
#include "console/app/boot.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/api/api_args.h"
#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/carts/cdata.h"
#include "console/carts/cart_image.h"
#include "console/carts/cstore.h"
#include "console/carts/loader.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/random.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lua.h"
#include "vell/core/numeric.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/sound/audio.h"
#include "vell/sound/playback.h"
#include "vell/text/vtext.h"
#include "console/print/console_out.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/slice.h"

char mirl6_error_string[256];
// Scales corrupt_machine when the glitch test is on. With a count of 3 it does 60 random pokes and
// 3 rounds of copies and fills, against the fixed 40 and 2 otherwise.
int32_t glitch_test_count = 0;
// boot_init sets this to 0. sound_off_notice counts it up to 21 and then leaves it, so the notice
// plays once per boot.
int32_t boot_sub_counter = 0;

namespace {

// The boot effects draw into whatever pstate.draw_target is at the time of the call. get_px,
// clear_target, copy_logo and the icon draw each check it for null first.
vell_bitmap* target() { return pstate.draw_target; }

void set_px(int32_t x, int32_t y, int32_t v) { vell_put_pixel(target(), x, y, uint32_t(v)); }

// A read outside the bitmap, or with no target, gives 0 instead of touching memory.
int32_t get_px(int32_t x, int32_t y) {
  vell_bitmap* t = target();
  if (!t || x < 0 || y < 0 || x >= t->width || y >= t->height) return 0;
  return t->rows[y][x];
}

void clear_target() {
  if (target()) vell_clear_bitmap(target());
}

// Resource item 2 is blitted only when the pod and the target both exist and their depths match,
// so a mismatched pod draws nothing.
void copy_logo() {
  if (!pstate.resource_pod || !target()) return;
  auto* logo = static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, 2, VPOD_BITMAP));
  if (logo && logo->depth == target()->depth) vell_blit(logo, target(), 0, 0, 1, 1, 40, 10);
}

// Acts only when the configured sound volume is 0. Each call draws one frame of the icon animation
// and winds the frame counter back, so move_boot stays on step 37. After 20 such frames the cursor
// moves down a line and the boot goes on.
void sound_off_notice() {
  if (vell_config_load_word(vconfig.sound_volume) != 0) return;
  int32_t& n = boot_sub_counter;
  if (n == 0) mirl_print("");
  if (n <= 19) {
    int32_t b, d;
    // The icon column b and its vertical offset d come from the call count. For example, n=5 gives
    // b=1, d=2; n=9 gives b=2, d=0; n from 12 to 19 gives b=3, d=-2. The icon's x, 8*b+2,
    // therefore steps through 2, 10, 18 and 26.
    if (n <= 11) {
      b = n / 4;
      d = b == 1 ? 2 : 0;
    } else {
      b = 3;
      d = -2;
    }
    if (pstate.resource_pod && target()) {
      auto* icon = static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, 267, VPOD_BITMAP));
      if (icon && icon->depth == target()->depth)
        vell_draw_sprite(icon, target(), 0, 0, 8 * b + 2, pstate.draw_state.cursor_y + d, 7, 5);
    }
    n++;
    runner.frame_counter--;  // the step repeats next frame
    return;
  }
  // At n == 20 the cursor moves past the icon row once and n becomes 21. Later calls then fall
  // through both branches and do nothing.
  if (n == 20) {
    pstate.draw_state.cursor_y += 8;
    n++;
  }
}

// Loads the command-line cart, if one was named, and prints what the boot does next. On a failed
// load, or a run request with no cart, run_cart_file is cleared so that step 90 of move_boot
// requests no run.
void announce_and_load() {
  mirl_print("");
  pstate.draw_state.pen_colour = 6;
  mirl_print("booting cartridge..");
  char line[1100];
  if (app.cart_file[0]) {
    char path[1024];
    command_line_cart_path(path);
    vell_debugf("loading %s\n", path);
    // A cart under the root folder makes its folder the console's current one.
    const size_t root = std::strlen(pstate.root_path);
    // The part of the path after the root, split by vell_split_filename, gives the folder copied
    // into pstate.current_dir. An empty root path skips this.
    if (const char* under = root ? std::strstr(path, pstate.root_path) : nullptr) {
      char folder[1024];
      vell_split_filename(under + root, folder, nullptr, nullptr);
      vell_copy_text(pstate.current_dir, sizeof pstate.current_dir, folder);
      vell_debugf("set current path: %s\n", pstate.current_dir);
    }
    // Only a zero return counts as loaded. The failure branch reports to the console, the log and
    // standard error.
    if (load_working_cart(path) == 0) {
      app.cart_file_loaded = 1;
    } else {
      std::snprintf(line, sizeof line, "could not load %s", app.cart_file);
      mirl_print(line);
      report_cart_not_loaded(path);
      app.run_cart_file = 0;
    }
  } else if (app.run_cart_file == 1) {
    mirl_print("no boot cartridge specified");
    report_cart_not_loaded(nullptr);
    app.run_cart_file = 0;
  }
  // The appdata carts folder is created on every boot. If it still does not exist afterwards, the
  // warning is printed.
  char carts[1024];
  vell_prefix_with_appdata_path("carts/", carts);
  vell_mkdir(carts);
  if (!vell_directory_exists(carts)) {
    mirl_print_col("** warning: no permanent storage", 8);
    mirl_print("");
  }
  // Only one of these notices is printed, and the browser takes precedence over a loaded cart.
  if (app.start_in_browser) {
    mirl_print("booting browse..");
  } else if (app.cart_file_loaded) {
    if (app.run_cart_file) {
      mirl_print("booting cartridge..");
    } else {
      std::snprintf(line, sizeof line, "loading %s", app.cart_file);
      mirl_print(line);
    }
    mirl_print("");
  }
}

// Step 60. Either mode change ends the boot, since move_boot calls browse_init on the same frame
// once the mode leaves MODE_BOOT. A cart loaded without the run option is left at the console for
// the user.
void end_of_boot() {
  if (app.start_in_browser) {
    runner.machine_mode = MODE_CONSOLE;
    pstate.draw_state.pen_colour = 6;
    browse_enter();
  }
  if (app.cart_file_loaded && !app.run_cart_file) runner.machine_mode = MODE_CONSOLE;
}

// Scrambles the machine's memory for the reset glitch with random pokes, copies and fills over low
// memory and a few bytes from 0x5f00 up. The byte at 0x5f2e is read first and written back last,
// so it comes through unchanged.
void corrupt_machine() {
  console_state* s = &pstate;
  cart_record* c = s->live_cart;
  const int32_t keep = mirl6_peek(s, c, 0x5f2e);
  if (vell_random(8) == 0) s->draw_state.screen_mode = int32_t(vell_random(4));
  for (int32_t a = 0x5f40; a <= 0x5f43; a++) mirl6_poke(s, c, a, int32_t(vell_random(256)));
  if (vell_random(4) == 0) mirl6_poke(s, c, 0x5f5e, int32_t(vell_random(16) + 0xf0));
  const int32_t m = app.glitch_test ? 20 * glitch_test_count : 40;
  for (int32_t i = 0; i < m; i++) {
    const int32_t v = int32_t(vell_random(256));
    mirl6_poke(s, c, int32_t(vell_random(0x3000)), v);
  }
  for (int32_t i = 0; i < 2; i++) {
    const int32_t v = int32_t(vell_random(140));
    mirl6_poke(s, c, 0x5f00 + int32_t(vell_random(32)), v);
  }
  if (vell_random(4) == 0)
    for (int32_t a = 0x5f31; a <= 0x5f33; a++) mirl6_poke(s, c, a, int32_t(vell_random(256)));
  if (vell_random(4) == 0)
    for (int32_t a = 0x5f58; a <= 0x5f5b; a++) mirl6_poke(s, c, a, int32_t(vell_random(256)));
  // Both loop counts follow glitch_test_count when the glitch test is on, so each test reset
  // corrupts more than the last.
  const int32_t k = app.glitch_test ? glitch_test_count : 2;
  for (int32_t i = 0; i < k; i++) {
    // Here a lies in 0x400 to 0x2bff, and the copy source lies within 0x7ff either side of it. For
    // example, a=0x1000, plus=0x100 and minus=0x300 copies from 0xe00 into 0x1000.
    const int32_t a = int32_t(vell_random(0x2800)) + 0x400;
    const int32_t len = int32_t(vell_random(0x400));
    const int32_t plus = int32_t(vell_random(0x800));
    const int32_t minus = int32_t(vell_random(0x800));
    mirl6_memcpy(s, c, a, a + plus - minus, len);
    const int32_t len2 = int32_t(vell_random(0x400));
    const int32_t from = int32_t(vell_random(0x2c00));
    const int32_t to = int32_t(vell_random(0x2c00));
    mirl6_memcpy(s, c, to, from, len2);
  }
  for (int32_t i = 0; i < k; i++) {
    const int32_t a = int32_t(vell_random(0x2e00));
    const int32_t len = int32_t(vell_random(0x200));
    mirl6_memset(s, c, a, int32_t(vell_random(256)), len);
  }
  mirl6_poke(s, c, 0x5f2e, keep);
}

// An item of data.pod read as a 32 KB cart image; null when it is not a file item or is short
// (a damaged data file boots no cart rather than a cart of stray bytes).
cart_record* read_embedded_cart(vell_pod* pod, int32_t item) {
  auto* f = static_cast<vell_file*>(vpod_get_item(pod, item, VPOD_FILE));
  if (!f || f->kind != VELL_FILE_MEMORY || !f->data || f->size < CART_IMAGE_BYTES) return nullptr;
  f->position = 0;
  cart_record* cart = vell_create_mirl6_cart();
  if (!cart) return nullptr;
  load_mirl6_cart_32k(cart, f->data);
  cart->version = 43;
  return cart;
}

// The name field may fill its array with no terminator, so strnlen caps the copy at the field
// size. A missing item gives an empty name.
void item_name(vell_pod* pod, int32_t item, char* out) {
  auto* f = static_cast<vell_file*>(vpod_get_item(pod, item, VPOD_FILE));
  const size_t n = f ? strnlen(f->name, sizeof f->name) : 0;
  if (n) std::memcpy(out, f->name, n);
  out[n] = '\0';
}

}  // namespace

// Puts the machine into MODE_BOOT with frame_counter at -15. move_boot's step s = frame_counter +
// 4 therefore starts at -11, and the first drawing step, 1, comes when the counter reaches -3.
void boot_init() {
  app.url_loaded = 0;
  runner.machine_mode = MODE_BOOT;
  runner.frame_counter = -15;
  boot_sub_counter = 0;
  reset_lua_machine();
  reset_runtime_state();
  mirl_print("");
  pstate.draw_state.pen_colour = 7;
  clear_target();
  if (vell_bitmap* screen = boot_screen_bitmap()) vell_clear_bitmap(screen);
  if (cart_record* cart = loaded_cart(); cart && cart->sprite_sheet) {
    vell_line(cart->sprite_sheet, 2, 2, 5, 5, 7);
    vell_line(cart->sprite_sheet, 5, 2, 2, 5, 7);
  }
  mirl6_srand(uint32_t(std::time(nullptr)) + vell_get_time());
  vell_stop_all_sounds();
  vmusic_stop(nullptr, 0);
  vell_state.audio_silenced = 0;
  extpal_glitch_end = 0;
  app.gfx_changed = 0;
  while (vell_keypressed()) vell_readkey();
}

// Dispatches on s = frame_counter + 4, and only the listed steps act. Steps 1 to 12 draw the noise
// and scanline effects, 15 and 30 clear the screen, 30 to 37 print the banner, 40 loads, 60 leaves
// for the browser or console, 80 mounts the embedded carts and 90 runs the command-line cart.
void move_boot() {
  const int32_t s = runner.frame_counter + 4;
  switch (s) {
    case 1:
      for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 2; x <= 122; x += 8) set_px(x, y, int32_t(vell_random(4)) + y / 32);
      break;
    case 4:
      for (int32_t y = 0; y < 128; y += 2)
        for (int32_t x = 0; x <= 124; x += 4) set_px(x, y, ((x + y) / 8) % 8 + 6);
      break;
    case 7:
      for (int32_t y = 0; y < 128; y += 3)
        for (int32_t x = 2; x <= 126; x += 4) set_px(x, y, int32_t(vell_random(4)) + 10);
      break;
    case 9:
      for (int32_t y = 0; y < 128; y++)
        for (int32_t x = 2; x <= 126; x += 2) set_px(x - 1, y, get_px(x, y));
      break;
    case 12:
      for (int32_t y = 1; y < 128; y++)
        if (y % 4 != 0)
          for (int32_t x = 0; x < 128; x++) set_px(x, y, 0);
      break;
    case 15: clear_target(); break;
    case 30:
      clear_target();
      // The boot chime: the system cart's first sound effect.
      if (pstate.system_cart) vell_play_sfx(&pstate.system_cart->sound.sfx[0], &pstate.system_cart->sound);
      mirl_print("");
      mirl_print("");
      copy_logo();
      pstate.draw_state.pen_colour = 6;
      break;
    case 35:
      mirl_print("mirl-6 0.2.7");
      copy_logo();
      break;
    case 36: mirl_print("made by the mirl-6 makers, 2026"); break;
    case 37: sound_off_notice(); break;
    case 40: announce_and_load(); break;
    case 60: end_of_boot(); break;
    case 80:
      // A cart loaded from a URL gets its run request before boot_embedded_cart runs, and that
      // call may set the same request itself.
      if (app.url_loaded) runner.pending_request = REQUEST_RUN;
      boot_embedded_cart();
      break;
    case 90:
      if (app.cart_file_loaded && app.run_cart_file) runner.pending_request = REQUEST_RUN;
      break;
    default: break;
  }
  // Once a step has left MODE_BOOT, browse_init runs on that same frame.
  if (runner.machine_mode != MODE_BOOT) browse_init();
}

// Item 3 of the boot data pod is the head cart. Unless a command-line run is pending, the head
// cart becomes the loaded cart and is run from the console.
void boot_embedded_cart() {
  clear_embedded_carts();
  vell_pod* pod = boot_data_pod();
  // A missing item and a short or non-file item both print the same message and leave no cart
  // mounted, since the mounted carts were already cleared.
  if (!pod || !vpod_get_item(pod, 3, VPOD_FILE)) {
    mirl_print("head cart not found\n");
    return;
  }
  cart_record* head = read_embedded_cart(pod, 3);
  if (!head) {
    mirl_print("head cart not found\n");
    return;
  }
  // One byte longer than the file name field, because item_name writes a terminator after a name
  // that may fill the whole field.
  char name[sizeof(vell_file{}.name) + 1];
  // A cart named on the command line with the run option is what the user asked for: it stays the
  // working cart and step 90 runs it; the packaged carts are still mounted for load().
  const bool command_line_run = app.cart_file_loaded && app.run_cart_file;
  if (command_line_run) {
    vell_destroy_mirl6_cart(head);
  } else {
    item_name(pod, 3, name);
    prepare_loaded_cart(head, name);
  }
  // Item 3 is read again here, so the head cart is mounted too. Items that are not readable carts
  // are skipped.
  for (int32_t item = 3; item < pod->capacity; item++) {
    cart_record* cart = read_embedded_cart(pod, item);
    if (!cart) continue;
    item_name(pod, item, name);
    mount_embedded_cart(cart, name);
    // Each cart is destroyed right after mounting, so mount_embedded_cart has to keep its own copy
    // of whatever it needs.
    vell_destroy_mirl6_cart(cart);
  }
  if (command_line_run) return;
  runner.machine_mode = MODE_CONSOLE;
  runner.pending_request = REQUEST_RUN;
}

// Tears down the carts, code tabs and editor bitmaps and rebuilds the machine as start-up leaves
// it, then restarts the boot with boot_init. The live and loaded carts are destroyed and recreated
// inside one audio lock, so the mixer never reads them while they are null.
void reboot_machine() {
  // Cart data is saved and the picture state put back as for any stop.
  suspend_program();
  {
    // The mixer reads the live cart's effects and patterns on the audio thread: it waits until
    // the new record is in place.
    vell_audio_lock lock;
    vell_destroy_mirl6_cart(pstate.live_cart);
    vell_destroy_mirl6_cart(pitem[LOADED_CART_SLOT]);
    pitem[LOADED_CART_SLOT] = nullptr;
    pstate.live_cart = nullptr;
    for (auto& tab : runner.code_tabs) {
      vell_destroy_vtext(tab);
      tab = nullptr;
    }
    runner.current_code_tab_index = 0;

    // The machine as start-up leaves it; pods, bitmaps, paths, the listing and the submode stay.
    runner.running_cart_hash[0] = '\0';
    pstate.working_file[0] = '\0';
    pstate.loaded_cart_hash[0] = '\0';
    pstate.saved_cart_hash[0] = '\0';
    runner.machine_mode = MODE_CONSOLE;
    pstate.editor.view = 0;
    runner.pending_request = REQUEST_NONE;
    runner.cart_running = 0;
    runner.hold_counter = 0;
    pstate.recent_load_count = 0;
    pstate.loading_delay = 0;
    pstate.reset_glitch = 0;
    pstate.draw_state = ::draw_state{};
    std::memset(pstate.button_state, 0, sizeof pstate.button_state);
    std::memset(pstate.button_prev, 0, sizeof pstate.button_prev);
    std::memset(pstate.button_blocked, 0, sizeof pstate.button_blocked);
    std::memset(pstate.button_edge, 0, sizeof pstate.button_edge);
    std::memset(pstate.button_repeat, 0, sizeof pstate.button_repeat);
    pstate.wheel_latch_x = pstate.wheel_latch_y = pstate.move_latch_x = pstate.move_latch_y = 0;
    for (int32_t i = 0; i < 4; i++) audio_register_store(pstate, i, 0);
    std::memset(runner.parameter_string, 0, sizeof runner.parameter_string);
    std::memset(runner.pending_parameter_string, 0, sizeof runner.pending_parameter_string);
    std::memset(pstate.memory, 0, sizeof pstate.memory);
    runner.current_fps = runner.cart_fps = 30;
    // The editors' bitmaps are owned here; their backup records are kept for the next cart.
    editor_words& ed = pstate.editor;
    for (auto& b : ed.map_bitmaps) {
      vell_destroy_bitmap(b);
      b = nullptr;
    }
    // The fresh editor record keeps only the gfx and sfx backup arrays. Every other editor field
    // goes back to its default before init_editor_state runs.
    editor_words fresh{};
    std::memcpy(fresh.gfx_dbmp, ed.gfx_dbmp, sizeof fresh.gfx_dbmp);
    std::memcpy(fresh.sfx_dbmp, ed.sfx_dbmp, sizeof fresh.sfx_dbmp);
    ed = fresh;
    init_editor_state();
    pstate.current_dir[0] = '\0';

    pstate.live_cart = vell_create_mirl6_cart();
    pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
    update_mem_section_formats();
    // These 128 bytes are written after memory was zeroed, and through mirl6_poke, so the new live
    // cart must already exist.
    for (int32_t i = 0; i < 128; i++) mirl6_poke(&pstate, pstate.live_cart, 0x5f00 + i, initial_state[i]);
  }
  // Drawing may still point where the old sheet was: display 0 again, with the new sheet as source.
  set_draw_display(0);
  create_code_tabs(app.tab_width);
  boot_init();
  set_untitled_filename();
  hash_cart(loaded_cart(), runner.running_cart_hash);
}

// Does nothing while the glitch is 0, and otherwise advances one step per call. Step 2 corrupts
// memory, and past step 6 at 30 fps (12 at 60) the glitch ends with a run request. For example, at
// 30 fps a glitch started at 1 reaches 2 and corrupts, goes through 3 to 6, then ends on reaching
// 7.
void update_reset_glitch() {
  int32_t& s = pstate.reset_glitch;
  if (s == 0) return;
  s++;
  const int32_t end = runner.current_fps == 60 ? 12 : 6;
  if (s > end) {
    s = 0;
    // The cart's data is saved as when it loads or stops: the new run reads it back.
    save_cdata();
    runner.pending_request = REQUEST_RUN;
    // The previous run's parameter string carries over unless a new one is already pending.
    if (!runner.pending_parameter_string[0])
      std::memcpy(runner.pending_parameter_string, runner.parameter_string, PARAMETER_STRING_SIZE);
    return;
  }
  if (s == 2) corrupt_machine();
}

