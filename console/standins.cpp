// Stand-ins for the services of console/services.h, so the console links and runs before their
// owners land. Each does what its owner does where that is small, or nothing. An owner deletes its
// stand-in here in the change that defines it.
#include "console/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/machine/cart.h"
#include "console/gfx/gfx_state.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/platform.h"
#include "vell/platform/clock.h"
#include "vell/platform/host.h"

// ---- Application ----------------------------------------------------------------------------------

// Replaced by the runner's CPU accounting.
void spend_cpu(int n) {
  if (n >= 0) lua_add_cpu_cycles(2 * (n > 1 ? n : 1));
}

// Replaced by the code tabs of the runner: one tab, lines as they are.
int32_t find_tab_line(int32_t line, int32_t* tab) {
  if (tab) *tab = 0;
  return line;
}

// Replaced by the runner's error reports, which show the kept message.
char assert_message[255];
void mirl6_assert_message(const char* text) {
  assert_message[0] = '\0';
  if (text) std::snprintf(assert_message, sizeof assert_message, "%s", text);
}

// Replaced by the application's glitch word.
uint32_t extpal_glitch_end = 0;
// Replaced by the application's frame composition, which draws the glitch.
uint32_t activate_extpal_glitch() {
  if (extpal_glitch_end == 0) extpal_glitch_end = vell_get_time() + 150;
  return extpal_glitch_end;
}

// Replaced by the console's line printer; until then lines go to standard output, as in a headless run.
void mirl_print(const char* text) {
  std::fputs(text ? text : "", stdout);
  std::fputc('\n', stdout);
}

// Replaced with mirl_print by the console's line printer.
void mirl_print_2(const char* format, int32_t a, int32_t b) {
  char line[4096];
  std::snprintf(line, sizeof line, format, a, b);
  mirl_print(line);
}

// Replaced by the application's settings.
int32_t mirl6_single_display_forced() { return 0; }

// Replaced by the application's machine mode: no cart runs yet.
int32_t mirl6_cart_running() { return 0; }

namespace {

// Scrolling holds still while a running cart has asked for it (0x5f36 bit 6).
bool scroll_held() { return mirl6_cart_running() && (gfx_register(0x5f36) & 64); }

void scroll_rows(int32_t n) {
  vell_bitmap* bm = pstate.draw_target;
  if (!bm || n <= 0) return;
  n = std::min(n, bm->height);
  for (int32_t y = 0; y + n < bm->height; y++) std::memcpy(bm->rows[y], bm->rows[y + n], size_t(bm->width));
  for (int32_t y = bm->height - n; y < bm->height; y++) std::memset(bm->rows[y], 0, size_t(bm->width));
  spend_cpu(0x10000);
}

}  // namespace

// Replaced by the application's console screen.
void scroll_immediate_mode_screen(int32_t n) {
  if (scroll_held()) return;
  cursor_move(pstate.draw_state.cursor_y, -int64_t(n));
  scroll_rows(n);
}

// Replaced by the application's console screen.
void cursor_cr() {
  draw_state& ds = pstate.draw_state;
  cursor_move(ds.cursor_y, ds.line_height);
  if (int64_t(ds.cursor_y) > int64_t(ds.camera_y) + 122 && !scroll_held()) {
    ds.cursor_y -= 6;
    scroll_rows(6);
  }
}

// ---- Sound: silence until the mixer lands ------------------------------------------------------------

// Replaced by the mixer's sound-effect playback: no channel taken.
int vell_play_sfx_ex(sfx_record*, int, int, cart_record*, int) { return -1; }
// Replaced by the mixer's channel query: every channel idle.
sfx_record* vell_get_mirl6_channel_sfx(int) { return nullptr; }
// Replaced by the mixer's sound-effect playback.
void vell_stop_sfx(sfx_record*) {}
// Replaced by the mixer's music playback.
void vell_stop_mirl6_song(cart_record*) {}
// Replaced by the mixer's sound-effect playback.
void vell_stop_all_sounds() {}

// ---- Serial ---------------------------------------------------------------------------------------

// Replaced by the serial channels; GPIO pins are raw memory bytes either way.
void gpio_write(int32_t pin, int32_t value) { pstate.memory[0x5f80 + (uint32_t(pin) & 0x7f)] = uint8_t(value); }
int32_t gpio_read(int32_t pin) { return pstate.memory[0x5f80 + (uint32_t(pin) & 0x7f)]; }

// ---- Cart savers: nothing written until the writers land ---------------------------------------------

// Replaced by the text cart writer.
int vell_save_mirl6_cart(cart_record*, const char*) { return 1; }
// Replaced by the PNG cart writer.
int save_mirl6_cart_png(cart_record*, const char*) { return 2; }
