// Ordinary stand-ins for the services the script API calls whose owners (the runner and frames,
// sound, cart files, serial, captures, help) have not landed. Each keeps its callers sane: the error
// path really raises, cart data really persists, everything else answers "nothing happened".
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

void vell_release_looping_mirl6_channel(int) {}
void vell_play_mirl6_song(cart_record*, int, int) {}
int vell_music_is_playing() { return 0; }
int vell_get_sfx_playing_note(sfx_record*) { return -1; }
int vell_get_mirl6_song_ticks() { return 0; }
int vell_get_mirl6_song_pattern() { return -1; }
int vell_get_mirl6_song_patterns_played() { return 0; }

namespace {

// Cart data as 64 hexadecimal words, one a line, in the app-data "cdata" folder.
bool cdata_id_ok(const char* id) {
  if (!id || !*id || std::strlen(id) > 64) return false;
  for (const char* p = id; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')) return false;
  return true;
}

}  // namespace

namespace {

std::string cdata_file(const char* id) {
  char path[1024];
  vell_prefix_with_appdata_path("cdata/", path);
  vell_mkdir(path);
  return std::string(path) + id + ".qv.txt";
}

}  // namespace

void save_cdata() {
  if (!pstate.cdata_id[0] || !pstate.cart_data_dirty) return;
  if (FILE* f = std::fopen(cdata_file(pstate.cdata_id).c_str(), "w")) {
    for (uint32_t w : pstate.cart_data) std::fprintf(f, "%08x\n", w);
    if (std::fclose(f) == 0) pstate.cart_data_dirty = 0;
  }
}

int load_cdata(const char* id) {
  if (!cdata_id_ok(id)) return 3;
  save_cdata();
  std::snprintf(pstate.cdata_id, sizeof pstate.cdata_id, "%s", id);
  std::memset(pstate.cart_data, 0, sizeof pstate.cart_data);
  pstate.cart_data_dirty = 0;
  FILE* f = std::fopen(cdata_file(id).c_str(), "r");
  if (!f) return 1;
  for (uint32_t& w : pstate.cart_data) {
    unsigned v = 0;
    if (std::fscanf(f, "%8x", &v) != 1) break;
    w = v;
  }
  std::fclose(f);
  return 0;
}

const char* get_embedded_cart_hash_for_filename(const char*, int) { return nullptr; }
const char* get_sandboxed_cstore_filename(const char* hash) {
  static char path[1024];
  const std::string name = std::string("cstore/__") + (hash ? hash : "") + ".qv";
  vell_prefix_with_appdata_path(name.c_str(), path);
  return path;
}
int reload_cart_partial(const char*, int32_t, int32_t, int32_t) { return 1; }
int cstore_cart_partial(const char*, int32_t, int32_t, int32_t, int, int) { return 2; }

void prefix_with_file_output_path(const char* name, char* out) {
  char folder[1024];
  vell_prefix_with_appdata_path("appdata/", folder);
  vell_mkdir(folder);
  vell_prefix_with_appdata_path("appdata/mirl-6/", folder);
  vell_mkdir(folder);
  std::snprintf(out, 1024, "%s%s", folder, name ? name : "");
}

namespace {
char* copy_text(const char* text, char* out, int32_t per_byte) {
  const size_t n = text ? std::strlen(text) : 0;
  if (!out) out = static_cast<char*>(vell_malloc(int32_t(n) * per_byte + 1));
  if (!out) return nullptr;
  std::memcpy(out, text ? text : "", n);
  out[n] = 0;
  return out;
}
}  // namespace

char* convert_glyphs_to_escaped_ex(const char* text, char* out, int) { return copy_text(text, out, 7); }
char* convert_escaped_to_glyphs(const char* text, char* out) { return copy_text(text, out, 1); }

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
void vell_audio_rec() {}
int save_stream_wav(int32_t) { return 1; }

void print_help_topic(const char*) {}
void mirl6_list_files(const char*) {}

void save_backup(const char*, int32_t) {}
void install_demo_carts() {}
void install_preloaded_bbs_carts() {}
void keyconfig_init() {}
void do_quick_save() { mirl_print("could not save"); }
