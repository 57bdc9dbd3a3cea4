// Ordinary stand-ins for the services the script API calls whose owners (frames, serial, captures,
// browser) have not landed. Each keeps its callers sane: the error path really raises, everything
// else answers "nothing happened".
// An owner deletes its stand-in here in the commit that defines it.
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

vell_bitmap* blit_mirl6_back_page_to_mirl6_screen() { return nullptr; }
void set_cart_label(cart_record*, const vell_bitmap*) {}
int save_png_screenshot(const vell_bitmap*, int32_t, int32_t) { return 1; }
int save_gif(int32_t, int32_t) { return 9; }
int32_t get_current_gif_len() { return 0; }
void reset_video() {}
int save_stream_wav(int32_t) { return 1; }

void mirl6_list_files(const char*) {}

void keyconfig_init() {}

