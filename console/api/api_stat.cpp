// System queries: stat(n) and the sound entries of audio_stat.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "console/machine/cart.h"
#include "vell/text/glyphs.h"
#include "console/machine/app_state.h"
#include "console/api/api_args.h"
#include "console/machine/runner_state.h"
#include "console/machine/video.h"
#include "vell/input/keys.h"
#include "vell/core/mem.h"
#include "vell/input/mouse.h"
#include "vell/core/sha1.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/window/window.h"
#include "console/api/api.h"
#include "console/machine/notice.h"
#include "console/machine/serial.h"
#include "console/runtime/run_chain.h"
#include "console/runtime/slice.h"
#include "lua/lhost.h"
#include "vell/sound/playback.h"
#include "console/api/hooks.h"
#include "vell/platform/input_source.h"

namespace {

// This is the budget used when cart_fps is 0. It equals 0x800000 / 30 rounded down, the same value
// a 30 fps cart gets below.
constexpr int32_t cycles_2_frame_capacity = 279620;

// Cycles as a fraction of the frame budget, multiplied by 65536 in 64 bits.
int32_t cpu_fraction(int64_t cycles) {
  // At 30 fps the budget is 279620 and at 60 fps it is 139810. So 139810 cycles at 30 fps gives
  // 139810 * 65536 / 279620 = 32768, which is 0.5 in 16.16.
  const int64_t budget = runner.cart_fps ? 0x800000 / runner.cart_fps : cycles_2_frame_capacity;
  // A cart_fps above 0x800000 would make the budget 0, so the divisor falls back to 1 instead of
  // dividing by zero.
  return int32_t(uint32_t(uint64_t(cycles * 65536 / (budget ? budget : 1))));
}

int32_t memory_kib_raw() {
  int64_t used = int64_t(pstate.code_charge) + pstate.heap_charge;
  // The clamp keeps used * 64 within int32, at most 0x8000000. Multiplying by 64 equals dividing
  // by 1024 in 16.16, so a total of 2048 gives 131072, which reads as 2.0.
  used = std::min<int64_t>(used, 0x200000);
  return used < 0 ? 0 : int32_t(used * 64);
}

// The live cart's index of a sound effect, or -1.
int32_t sfx_index(const sfx_record* s) {
  const cart_record* cart = pstate.live_cart;
  if (!s || !cart) return -1;
  // The effect is found by comparing addresses with each of the live cart's effects. A pointer
  // into another cart, or no cart at all, gives -1.
  for (int i = 0; i < CART_SFX_COUNT; i++)
    if (&cart->sound.sfx[i] == s) return i;
  return -1;
}

int32_t channel_sfx_index(int channel) { return sfx_index(vell_get_mirl6_channel_sfx(channel)); }

int32_t audio_stat(int32_t n) {
  // Queries 46..49 and 50..53 read the snapshot of console channels 0..3. Queries 54..56 read
  // snapshot entry 4, whose pattern fields apply only while it holds an effect.
  if (n >= 46 && n <= 49) return sfx_index(app.mixer_snapshot[n - 46].sfx);
  if (n >= 50 && n <= 53) {
    const mixer_state_record& r = app.mixer_snapshot[n - 50];
    return r.sfx ? r.note_index : -1;
  }
  if (n >= 54 && n <= 56) {
    const mixer_state_record& r = app.mixer_snapshot[4];
    if (!r.sfx) return -1;
    return n == 54 ? r.pattern_index : n == 55 ? int32_t(r.patterns_played) : int32_t(r.ticks_played);
  }
  if (n >= 16 && n <= 19) {
    const int32_t i = channel_sfx_index(n - 16);
    // Queries 16..19 read live channels 0..3 and fall back to channels 4..7. For example, n = 17
    // tries channel 1, then channel 5.
    return i >= 0 ? i : channel_sfx_index(n - 12);
  }
  if (n >= 20 && n <= 23) {
    if (sfx_record* s = vell_get_mirl6_channel_sfx(n - 20)) return vell_get_sfx_playing_note(s);
    // The same fallback applies to notes: n = 20..23 tries channel n - 20, then channel n - 16,
    // which is 4..7.
    if (sfx_record* s = vell_get_mirl6_channel_sfx(n - 16)) return vell_get_sfx_playing_note(s);
    return -1;
  }
  if (n >= 24 && n <= 26) {
    // Song position queries 24..26 read -1 whenever no music plays, even if a song was started.
    if (!vell_music_is_playing()) return -1;
    if (n == 24) return vell_get_mirl6_song_pattern();
    if (n == 25) return vell_get_mirl6_song_patterns_played();
    return vell_get_mirl6_song_ticks();
  }
  return -1;
}

// The devkit switch is bit 0 of memory byte 0x5f2d.
bool devkit_on() { return pstate.memory[0x5f2d] & 1; }

void devkit_notice(int32_t n) {
  // The notice is shown at most once, and only for the devkit key queries 28, 30 and 31 or the
  // mouse range 32..40, while a cart with a lid runs.
  if (!devkit_on() || pstate.devkit_notice_shown || !runner.running_cart_lid[0] || !mirl6_cart_running()) return;
  const bool keys = n == 28 || n == 30 || n == 31;
  const bool mouse = n >= 32 && n <= 40;
  if (!keys && !mouse) return;
  show_message(keys ? "devkit keyboard enabled" : "devkit mouse enabled", 2000);
  pstate.devkit_notice_shown = 1;
}

void push_date(lua_State* L, int32_t field, bool utc) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (utc)
    gmtime_r(&now, &tm);
  else
    localtime_r(&now, &tm);
  // The field is an index into year, month (1-based), day, hour, minute and second, so callers
  // must pass 0..5.
  const int32_t values[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  api_push_int(L, values[field]);
}

}  // namespace

int qv_stat(lua_State* L) {
  spend_cpu(16);
  // With no argument, the query is stat(1).
  const int32_t n = api_nargs(L) >= 1 ? api_int(L, 1) : 1;
  devkit_notice(n);
  switch (n) {
    case 0:
      // A full garbage collection runs first, so the figure reflects only live memory.
      lua_gc(L, LUA_GCCOLLECT, 0);
      lua_pushnumber(L, memory_kib_raw());
      return 1;
    case 1: lua_pushnumber(L, cpu_fraction(int64_t(lua_get_cpu_cycles()))); return 1;
    case 2: lua_pushnumber(L, cpu_fraction(runner.cycles_since_flip)); return 1;
    case 3: api_push_int(L, pstate.display_index); return 1;
    case 4: {
      if (!pstate.clipboard_text) {
        lua_pushliteral(L, "");
        return 1;
      }
      char* text = convert_escaped_to_glyphs_ex(pstate.clipboard_text, nullptr, 0);
      lua_pushstring(L, text ? text : "");
      vell_free(text);
      return 1;
    }
    case 5: api_push_int(L, 43); return 1;
    case 6: lua_pushstring(L, runner.parameter_string); return 1;
    case 7: api_push_int(L, runner.current_fps); return 1;
    case 8: api_push_int(L, runner.cart_fps); return 1;
    case 9: api_push_int(L, vell_get_fps()); return 1;
    case 10: api_push_int(L, runner.frame_drop_penalty); return 1;
    case 11: api_push_int(L, get_number_of_displays()); return 1;
    case 12: api_push_int(L, 23); return 1;
    // The pause menu is rebuilt first so the item count is current. With 3 items this gives 63 -
    // (24 + 8) / 2 = 47, and case 15 gives 68 + 12 = 80.
    case 13: api_hook.build_paused_menu(); api_push_int(L, 63 - (8 * pstate.pause_menu_items + 8) / 2); return 1;
    case 14: api_push_int(L, 104); return 1;
    case 15: api_hook.build_paused_menu(); api_push_int(L, 68 + 4 * pstate.pause_menu_items); return 1;
    case 28:
      if (!devkit_on()) {
        lua_pushboolean(L, 0);
      } else if (lua_type(L, 2) == LUA_TNUMBER) {
        lua_pushboolean(L, vell_get_key_state(api_int(L, 2)) != 0);
      } else {
        lua_pushnumber(L, 0);
      }
      return 1;
    case 29: api_push_int(L, vell_count_joysticks()); return 1;
    case 30: lua_pushboolean(L, devkit_on() && runner.key_buffer_count > 0); return 1;
    case 31: {
      if (!devkit_on() || runner.key_buffer_count <= 0) {
        lua_pushliteral(L, "");
        return 1;
      }
      const char c = char(runner.key_buffer[0]);
      const int32_t count = std::min(runner.key_buffer_count, 256);
      // Reading a character removes the first buffered key by shifting the rest left one byte. The
      // count is first capped at 256, so at most 255 keys remain.
      std::memmove(runner.key_buffer, runner.key_buffer + 1, size_t(count - 1));
      runner.key_buffer_count = count - 1;
      lua_pushlstring(L, &c, 1);
      return 1;
    }
    case 32:
    case 33:
    case 34: {
      int32_t x = 0, y = 0, b = 0;
      // With devkit off, position and buttons all read 0.
      if (devkit_on()) vell_get_mouse(&x, &y, &b);
      api_push_int(L, n == 32 ? x : n == 33 ? y : b);
      return 1;
    }
    case 35: api_push_int(L, devkit_on() ? pstate.wheel_latch_x : 0); return 1;
    case 36: api_push_int(L, devkit_on() ? pstate.wheel_latch_y : 0); return 1;
    case 37: {
      const int32_t v = pstate.draw_state.input_activity;
      // Input activity is cleared on every read, so a second query in the same frame reads 0.
      pstate.draw_state.input_activity = 0;
      api_push_int(L, v);
      return 1;
    }
    case 38:
    case 39: {
      // Relative motion needs both bit 0 and bit 2 of 0x5f2d. Otherwise 0 is pushed.
      const bool rel = devkit_on() && (pstate.memory[0x5f2d] & 4);
      api_push_int(L, rel ? (n == 38 ? pstate.move_latch_x : pstate.move_latch_y) : 0);
      return 1;
    }
    case 57: lua_pushboolean(L, vell_music_is_playing() != 0); return 1;
    case 99: lua_pushnumber(L, memory_kib_raw()); return 1;
    case 100:
      if (const char* label = get_run_chain_label())
        lua_pushstring(L, label);
      else
        lua_pushnil(L);
      return 1;
    case 101:
      if (runner.running_cart_lid[0] && mirl6_cart_running())
        lua_pushstring(L, runner.running_cart_lid);
      else
        lua_pushnil(L);
      return 1;
    case 103: lua_pushstring(L, runner.running_cart_hash); return 1;
    case 104:
    case 122: lua_pushboolean(L, 0); return 1;
    case 106: {
      // The digest covers the parameter string followed directly by the running cart's hash.
      const std::string text = std::string(runner.parameter_string) + runner.running_cart_hash;
      char digest[41];
      vell_sha1(text.data(), int32_t(text.size()), digest);
      lua_pushstring(L, digest);
      return 1;
    }
    case 107: api_push_int(L, pstate.download_load_result); return 1;
    case 108: api_push_int(L, serial_sound_buffer_len()); return 1;
    case 109:
    case 111: api_push_int(L, vconfig.mix_buffer_size / 4); return 1;
    case 110: lua_pushboolean(L, app.single_frame_step != 0); return 1;
    case 120: lua_pushboolean(L, get_serial_file_remaining() > 0); return 1;
    case 121: lua_pushboolean(L, get_serial_image_file_remaining() > 0); return 1;
    case 124: lua_pushliteral(L, ""); return 1;
    default: break;
  }
  // Queries 16..26 come from the live mixer and channels through audio_stat.
  if (n >= 16 && n <= 26) {
    api_push_int(L, audio_stat(n));
    return 1;
  }
  if (n >= 46 && n <= 56) {
    // What the last logical frame heard; when that was nothing, what plays now.
    const int32_t v = audio_stat(n);
    // When the snapshot value is -1, the live query 30 lower is used instead. For example, 47
    // falls back to 17.
    api_push_int(L, v != -1 ? v : audio_stat(n - 30));
    return 1;
  }
  if (n >= 64 && n <= 71) {
    lua_pushnil(L);
    return 1;
  }
  if (n >= 80 && n <= 85) {
    push_date(L, n - 80, true);
    return 1;
  }
  if (n >= 90 && n <= 95) {
    push_date(L, n - 90, false);
    return 1;
  }
  if (n >= 190 && n <= 193) {
    // Queries 190..193 index bank entries 0..3 and read 1 or 0.
    api_push_int(L, pstate.bank_is_bitmap[n - 190] ? 1 : 0);
    return 1;
  }
  // Any other n, including negative ones, reads the number 0.
  lua_pushnumber(L, 0);
  return 1;
}

void update_audio_moment_cache() {
  // All five entries are taken at one time stamp, so stat queries 46..56 see one consistent moment
  // until the next refresh.
  const int32_t now = int32_t(vell_get_time());
  for (int k = 0; k < 4; k++) {
    app.mixer_snapshot[k] = *vell_get_mirl6_mixer_state(k, now);
    // An idle console channel shows its music twin.
    if (!app.mixer_snapshot[k].sfx) app.mixer_snapshot[k] = *vell_get_mirl6_mixer_state(k + 4, now);
  }
  // Entry 4 holds the mixer's state for index -1, which queries 54..56 read as the song.
  app.mixer_snapshot[4] = *vell_get_mirl6_mixer_state(-1, now);
}
