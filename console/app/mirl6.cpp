// The console application's hooks into the library. A placeholder until the application lands:
// it starts the library as the application must, keeps its config.txt section empty, opens the
// 128x128 screen and shows a test card of 16 colours until the window is closed (a headless run
// stops after one frame).
#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/platform/window.h"

namespace {

int mirl6_load_config(const char*) { return 0; }

int mirl6_save_config(vell_file*) { return 0; }

// The test card's colours, indices 0-15.
constexpr uint32_t card[16] = {0x000000, 0x1d2b53, 0x7e2553, 0x008751, 0xab5236, 0x5f574f, 0xc2c3c7, 0xfff1e8,
                               0xff004d, 0xffa300, 0xffec27, 0x00e436, 0x29adff, 0x83769c, 0xff77a8, 0xffccaa};

}  // namespace

void vell_main_init(int, char**) {
  vell_set_application_title("mirl-6");
  vell_set_load_config_func(mirl6_load_config);
  vell_set_save_config_func(mirl6_save_config);
  vell_init();
  vell_set_window_size(vconfig.window_size[0], vconfig.window_size[1]);
  vell_set_screen(128, 128, 8, 0x100);
  if (vell_palette)
    for (int i = 0; i < 16; i++)
      vell_palette->entry[i] = {uint8_t(card[i] >> 16), uint8_t(card[i] >> 8), uint8_t(card[i])};
}

void vell_main_update() {
  if (vconfig.headless) vell_quit = 1;
}

// Four rows of four 32x32 squares, colour 4 * row + column.
void vell_main_draw() {
  if (!vell_back_page) return;
  for (int32_t i = 0; i < 16; i++)
    vell_rectfill(vell_back_page, (i % 4) * 32, (i / 4) * 32, (i % 4) * 32 + 31, (i / 4) * 32 + 31, uint32_t(i));
}

void vell_main_exit() { vell_exit(); }
