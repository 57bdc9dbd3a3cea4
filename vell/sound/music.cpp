// Cart music on channels 4-7 (one pattern column each) with its linear fade, the music queries,
// and the module music objects that the module player plays under the same fade.
#include <algorithm>

#include "vell/sound/op_lock.h"
#include "vell/sound/playback.h"
#include "vell/sound/xm.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/clock.h"

// fade_vol runs from 0 to 0x10000 (full) and is read by the audio thread. fade0 is where the
// current fade starts, fade1 its target, fade_len its length in ms and fade_start_t the clock at
// its start.
std::atomic<int32_t> fade_vol{0};
int32_t fade0 = 0, fade1 = 0, fade_len = 0, fade_start_t = 0;
vmusic* vell_current_music = nullptr;

namespace {

// A null cart clears every music channel; otherwise only that cart's music channels are cleared.
void clear_music_channels(const cart_sound* cart) {
  for (mixer_channel& ch : ms0)
    if (ch.is_music && (!cart || ch.owner_cart == cart)) vell_clear_channel(&ch);
}

// The first channel playing a cart's music, or null.
const mixer_channel* first_music_channel() {
  for (const mixer_channel& ch : ms0)
    if (ch.is_music && ch.owner_cart) return &ch;
  return nullptr;
}

// Module music counts as current only while a music object is current and the player has a module.
bool module_current() { return vell_current_music && ps0.player_module; }

void stop_module_player() {
  ps0.playing = 0;
  ps0.player_module = nullptr;
}

// Returns 1 while fading up towards a positive target, 2 while fading to zero and still audible,
// and 0 once the target is reached.
int fading_state() {
  if (fade1 > 0) return fade_vol < fade1 ? 1 : 0;
  if (fade1 == 0) return fade_vol > 0 ? 2 : 0;
  return 0;
}

}  // namespace

// Clears this cart's music first. Pattern numbers outside 0-63 (negatives too, through the
// unsigned cast) and patterns of length 0 start nothing. Each of the four column words starts an
// effect aimed at channel c+4.
void vell_play_mirl6_song(cart_sound* cart, int n, int fade_ms) {
  sound_op_lock lock;
  if (!cart) {
    clear_music_channels(nullptr);
    return;
  }
  clear_music_channels(cart);
  if (uint32_t(n) > 63) return;
  const int32_t length = get_pattern_ticks_length(cart, cart->music_channels[n]);
  if (length == 0) return;
  vell_state.song_state[0] = 0;
  vell_state.song_state[1] = n;
  for (int32_t c = 0; c < 4; c++) {
    const int32_t w = int32_t(cart->music_channels[n][c]);
    const int32_t m = vell_play_sfx_ex(&cart->sfx[std::clamp(w, 0, 63)], 0, 32, cart, c + 4);
    if (m < 0) continue;
    mixer_channel& ch = ms0[m];
    // A column word above 63 leaves the channel playing as music with no effect, so it is silent
    // but still carries the pattern.
    if (w > 63) ch.sfx = nullptr;
    ch.is_music = 1;
    ch.owner_cart = cart;
    ch.pattern_index = n;
    ch.slot = uint32_t(c);
    ch.ticks_left = uint32_t(length);
    ch.history_count = 0;
  }
  // The fade runs from 0 to full over fade_ms. With fade_ms 0, the update below jumps straight to
  // full.
  fade_len = fade_ms;
  fade_start_t = int32_t(vell_get_time());
  fade0 = 0;
  fade1 = 0x10000;
  vell_update_music_fading();
}

void vell_stop_mirl6_song(cart_sound* cart) {
  sound_op_lock lock;
  clear_music_channels(cart);
}

void vell_update_music_fading() {
  sound_op_lock lock;
  if (fade_vol != fade1) {
    if (fade_len != 0) {
      // The unsigned subtraction keeps the elapsed time right when the clock wraps. With fade0 0,
      // fade1 0x10000, fade_len 1000 and t 250, v is 0x4000.
      const int64_t t = int64_t(int32_t(uint32_t(vell_get_time()) - uint32_t(fade_start_t)));
      if (t < fade_len) {
        // Still fading: the stop below waits for the frame in which the time is up.
        const int64_t v = (t * fade1 + (int64_t(fade_len) - t) * fade0) / fade_len;
        fade_vol = int32_t(std::clamp<int64_t>(v, 0, 0x10000));
        return;
      }
    }
    fade_vol = fade1;
  }
  // With a target of zero reached, the module stops and every cart's music channels are cleared.
  // This happens on every call while the target stays zero.
  if (fade1 == 0) {
    ps0.playing = 0;
    clear_music_channels(nullptr);
  }
}

// The vmusic argument is not used: whatever is playing, cart music or module, fades from its
// current volume to zero.
void vmusic_stop(vmusic*, int32_t fade_ms) {
  fade1 = 0;
  fade0 = fade_vol;
  fade_start_t = int32_t(vell_get_time());
  fade_len = fade_ms;
  vell_update_music_fading();
}

// Cart music counts while a music channel has a pattern. Otherwise module music counts while its
// player plays, unless it has already faded fully out.
int vell_music_is_playing() {
  sound_op_lock lock;
  const mixer_channel* ch = first_music_channel();
  if (ch && ch->pattern_index != -1) return 1;
  if (!module_current()) return 0;
  if (fade1 == 0 && fade_vol == 0) return 0;
  return ps0.playing ? 1 : 0;
}

int vell_music_get_fading_state() {
  sound_op_lock lock;
  if (first_music_channel()) return fading_state();
  if (module_current() && ps0.playing) return fading_state();
  return 0;
}

// Returns the pattern index of the first music channel owned by a cart, where a null cart matches
// any. Returns -1 if there is none.
int vell_mirl6_song_is_playing(cart_sound* cart) {
  sound_op_lock lock;
  for (const mixer_channel& ch : ms0)
    if (ch.is_music && ch.owner_cart && (!cart || ch.owner_cart == cart)) return ch.pattern_index;
  return -1;
}

// Returns the furthest tick position among music channels that have an effect, or 0 if there are
// none.
int vell_get_mirl6_song_ticks() {
  sound_op_lock lock;
  int32_t ticks = 0;
  for (const mixer_channel& ch : ms0)
    if (ch.sfx && ch.is_music) ticks = std::max(ticks, ch.tick_pos);
  return ticks;
}

// ---- Module music objects ---------------------------------------------------------------------

vmusic* vell_create_music() { return static_cast<vmusic*>(vell_calloc(int32_t(sizeof(vmusic)))); }

// When the object is current, its player stops under the lock before the module is destroyed.
void vell_destroy_music(vmusic* m) {
  if (!m) return;
  if (m == vell_current_music) {
    sound_op_lock lock;
    stop_module_player();
  }
  if (m->module) vell_destroy_xm(m->module);
  vell_free(m);
}

namespace {

// The old module is destroyed in every case. Returns 0 when the new module loaded and 1 when it is
// null.
int replace_module(vmusic* m, xm_module* module) {
  if (m == vell_current_music) {
    sound_op_lock lock;
    stop_module_player();
  }
  if (m->module) vell_destroy_xm(m->module);
  m->module = module;
  return module ? 0 : 1;
}

}  // namespace

int vmusic_load(vmusic* m, const char* name) {
  if (!m) return 1;
  return replace_module(m, name ? vell_load_xm(name) : nullptr);
}

int vmusic_load_from_file(vmusic* m, vell_file* f) {
  if (!m || !f) return 1;
  return replace_module(m, vell_load_xm_from_file(f));
}

// The player is reset for the module with playing cleared. The start order is clamped to 0 through
// song_length-1, and the fade rises from the current volume to full.
void vmusic_play(vmusic* m, int fade_ms, int order, int loop) {
  if (!m || !m->module) return;
  {
    // The player's record is the audio thread's while it plays: it is set up with the player stopped.
    sound_op_lock lock;
    stop_module_player();
    vell_mix_xm_init(m->module, &ps0, 22050);
  }
  fade1 = 0x10000;
  ps0.order_pos = std::clamp(order, 0, std::max(m->module->song_length - 1, 0));
  fade0 = fade_vol;
  fade_start_t = int32_t(vell_get_time());
  fade_len = fade_ms;
  vell_update_music_fading();
  // The audio thread reads these: they change under the lock.
  sound_op_lock lock;
  ps0.loop_song = loop;
  vell_current_music = m;
  ps0.playing = 1;
}

// A null argument stops whatever module plays; a non-null object that is not current is ignored.
void disable_music(vmusic* m) {
  if (m && m != vell_current_music) return;
  sound_op_lock lock;
  stop_module_player();
}

vmusic* vell_get_current_music() { return vell_current_music; }

// song_state[1] holds the pattern last started; song_state[0] counts patterns played since then.
int vell_get_mirl6_song_pattern() { return int(vell_state.song_state[1].load(std::memory_order_relaxed)); }

int vell_get_mirl6_song_patterns_played() {
  return int(vell_state.song_state[0].load(std::memory_order_relaxed));
}
