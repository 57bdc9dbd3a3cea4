// Weak stand-ins for services that later modules define by name (see console/hooks.h). Each does
// what its owner's specification asks where that is small, or nothing; the owner's strong
// definition replaces it at link time.
#include "console/hooks.h"

#include <cstdio>

#include "console/cart.h"
#include "console/mem.h"
#include "console/state.h"
#include "lua/lua.h"
#include "vell/gfx.h"
#include "vell/p_common.h"

#define MIRL6_WEAK __attribute__((weak))

MIRL6_WEAK void spend_cpu(int n) {
  if (n >= 0) lua_add_cpu_cycles(2 * (n > 1 ? n : 1));
}

MIRL6_WEAK int32_t find_tab_line(int32_t line, int32_t* tab) {
  if (tab) *tab = 0;
  return line;
}

MIRL6_WEAK uint32_t extpal_glitch_end = 0;

MIRL6_WEAK uint32_t activate_extpal_glitch() {
  if (extpal_glitch_end == 0) extpal_glitch_end = vell_get_time() + 150;
  return extpal_glitch_end;
}

// Console lines go to standard output, as they do in a headless run.
MIRL6_WEAK void mirl_print(const char* text) {
  std::fputs(text ? text : "", stdout);
  std::fputc('\n', stdout);
}

MIRL6_WEAK void mirl_print_2(const char* format, int32_t a, int32_t b) {
  char line[4096];
  std::snprintf(line, sizeof line, format, a, b);
  mirl_print(line);
}

MIRL6_WEAK int32_t mirl6_single_display_forced() { return 0; }

MIRL6_WEAK int get_selected_area(void*, int32_t rect[4]) {
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = 127;
  rect[3] = 31;
  return 0;
}

// GPIO pins are raw memory bytes.
MIRL6_WEAK void gpio_write(int32_t pin, int32_t value) { pstate.memory[0x5f80 + (uint32_t(pin) & 0x7f)] = uint8_t(value); }
MIRL6_WEAK int32_t gpio_read(int32_t pin) { return pstate.memory[0x5f80 + (uint32_t(pin) & 0x7f)]; }

MIRL6_WEAK void vell_stop_mirl6_song(cart_record*) {}
MIRL6_WEAK void vell_stop_sfx(sfx_record*) {}

MIRL6_WEAK int vell_save_mirl6_cart(cart_record*, const char*) { return 1; }
MIRL6_WEAK int save_mirl6_cart_png(cart_record*, const char*) { return 2; }
