// One frame of the scancode viewer (-scancodes): a grid of scancodes 0-511 lit while held, and a
// line on standard output for each key that went down.
#include <cstdio>

#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/events.h"
#include "vell/input/keys.h"
#include "vell/lifetime/lifetime.h"
#include "vell/platform/platform.h"
#include "vell/text/font.h"
#include "vell/window/window.h"

void vell_scancode_viewer_frame() {
  // Without a window nobody can close the viewer: it ends after its list.
  if (vconfig.headless || !vell_back_page) {
    vell_quit = 1;
    return;
  }
  vell_bitmap* page = vell_back_page;
  vell_rectfill(page, 0, 0, 799, 479, 0x111122);
  vell_draw_text_ex(page, ":: scancode viewer    // alt+f4 / ctrl-q to quit", vell_font1, 20, 20, 0, 0xffffff);
  for (int32_t code = 0; code < VELL_NUM_KEYS; code++) {
    const int32_t x = 22 + 24 * (code % 32), y = 56 + 24 * (code / 32);
    const bool down = vellkey[code] != 0;
    vell_rectfill(page, x - 2, y - 8, x + 18, y + 12, down ? 0xffffff : 0x555052);
    char text[8];
    std::snprintf(text, sizeof text, "%03d", code);
    vell_draw_text_ex(page, text, vell_font1, x, y, 1, down ? 0 : 0xaaaaaa);
    if (down && !last_vellkey[code]) {
      std::printf("pressed scancode:%4d    name:%16s\n", code, vell_get_key_name(code));
      std::fflush(stdout);
    }
  }
  vell_handle_messages();
  vell_blit_back_page();
}
