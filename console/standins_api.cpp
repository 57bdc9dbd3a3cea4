// Ordinary stand-ins for the services the script API calls whose owners (frames, serial, captures,
// browser) have not landed. Each keeps its callers sane: the error path really raises, everything
// else answers "nothing happened".
// An owner deletes its stand-in here in the commit that defines it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/api/api_args.h"
#include "console/standins_runner.h"
#include "console/app/runner.h"
#include "console/machine/cart.h"
#include "console/services.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/core/mem.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/platform.h"
#include "vell/platform/clock.h"
#include "vell/platform/host.h"

int mirl6_runtime_error(const char* message) {
  if (pstate.reset_glitch > 0 || !api_error_thread) return 0;
  lua_pushstring(api_error_thread, message);
  lua_error(api_error_thread);
}


void show_message(const char* text, int32_t) { std::fprintf(stderr, "message: %s\n", text ? text : ""); }

void build_paused_menu() {}
void open_paused_menu(int32_t, int32_t) {}

void set_serial_parameters(int32_t, const char*) {}
int32_t write_to_serial_channel(int32_t, int32_t, int32_t) { return 0; }
int32_t serial_sound_buffer_len() { return 0; }
int32_t get_serial_file_remaining() { return 0; }
int32_t get_serial_image_file_remaining() { return 0; }

// The frame composition replaces this: display 0 through the screen palette (values masked with
// 0x8f) into the screen bitmap, without the screen modes, so the captures see what was drawn.
vell_bitmap* blit_mirl6_back_page_to_mirl6_screen() {
  static vell_bitmap* screen_bitmap = vell_create_bitmap(128, 128, 8);
  const vell_bitmap* display = pstate.display_bitmap[0];
  if (!screen_bitmap || screen_bitmap->depth != 8 || !display || display->depth != 8) return screen_bitmap;
  const int32_t w = std::min(display->width, screen_bitmap->width), h = std::min(display->height, screen_bitmap->height);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      screen_bitmap->rows[y][x] = uint8_t(pstate.draw_state.screen_palette[display->rows[y][x] & 15] & 0x8f);
  return screen_bitmap;
}

void mirl6_list_files(const char*) {}

void keyconfig_init() {}

