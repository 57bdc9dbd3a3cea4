// One synthesiser tick of a channel: the note state, the oscillator with a 64-sample crossfade from
// the previous tick, the loop, the end of an effect, and on music channels the pattern advance.
#include <algorithm>

#include "vell/sound/mixer.h"
#include "vell/core/vell.h"

namespace {

constexpr int32_t RAMP = 64;
int16_t ramp_buf[RAMP];  // audio thread only

bool is_waveform_instrument(const sfx_record& s) { return (s.loop_start & 128) != 0; }

// A record's field times a speed, for records whose fields are out of their ranges.
int32_t saturate32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Length in ticks of one column's effect when it does not loop, or -1 when it loops.
int32_t plain_length(const sfx_record& e) {
  if (is_waveform_instrument(e) || e.loop_start < e.loop_end) return -1;
  const int32_t s = sfx_speed(&e);
  if (e.loop_end != 0) return s * 32;
  if (e.loop_start > 0) return s * std::min(e.loop_start, 255);
  return s * 32;
}

// The music stops on this channel (pattern_index is left to the caller).
void stop_music_channel(mixer_channel* ch) {
  ch->owner_cart = nullptr;
  ch->sfx = nullptr;
  ch->sound = nullptr;
  ch->is_music = 0;
  ch->ticks_played = 0;
  ch->loop_enabled = 0;
}

bool pattern_all_off(const cart_sound* cart, int32_t n) {
  for (int32_t c = 0; c < 4; c++)
    if (int32_t(cart->music_channels[n][c]) <= 63) return false;
  return true;
}

void advance_pattern(mixer_channel* ch) {
  cart_sound* cart = ch->owner_cart;
  const int32_t n = ch->pattern_index;
  if (uint32_t(n) > 63) return;
  advanced_pattern = 1;
  const uint32_t flags = cart->music_flags[n];
  if (flags & 4) {
    ch->pattern_index = -1;
    vell_state.song_state[1] = -1;
    stop_music_channel(ch);
    return;
  }
  int32_t next;
  if (flags & 2) {
    if (n == 0 || (flags & 1)) {
      next = n;
    } else {
      next = 0;
      for (int32_t m = n - 1; m >= 1; m--)
        if (cart->music_flags[m] & 1) {
          next = m;
          break;
        }
    }
  } else {
    next = n + 1;
  }
  ch->pattern_index = next;
  vell_state.song_state[1] = next;
  // A pattern of no length would hold the music on it for 2^32 ticks: it ends the music instead.
  if (next > 63 || pattern_all_off(cart, next) || get_pattern_ticks_length(cart, cart->music_channels[next]) == 0) {
    stop_music_channel(ch);
    return;
  }
  const int32_t w = int32_t(cart->music_channels[next][ch->slot & 3]);
  ch->sfx = w <= 63 ? &cart->sfx[std::max(w, 0)] : nullptr;
  ch->tick_pos = 0;
  ch->ticks_played = 0;
  ch->ticks_left = uint32_t(get_pattern_ticks_length(cart, cart->music_channels[next]));
}

}  // namespace

int32_t get_pattern_ticks_length(const cart_sound* cart, const uint32_t* words) {
  if (!cart || !words) return 0;
  for (int32_t c = 0; c < 4; c++) {
    if (words[c] > 63) continue;
    const int32_t len = plain_length(cart->sfx[words[c]]);
    if (len >= 0) return len;
  }
  int32_t longest = 0;
  for (int32_t c = 0; c < 4; c++) {
    if (words[c] > 63) continue;
    const sfx_record& e = cart->sfx[words[c]];
    if (!is_waveform_instrument(e)) longest = std::max(longest, sfx_speed(&e) * 32);
  }
  return longest;
}

void mix_sfx_tick(mixer_channel* ch, int16_t* out) {
  std::fill(out, out + TICK_SAMPLES, int16_t(0));
  const int32_t p = ch->tick_pos;
  const sfx_record* sfx = ch->sfx;
  int32_t i1 = 0;
  if (sfx) {
    const int32_t s = sfx_speed(sfx);
    osc_state previous = ch->osc;
    i1 = int32_t((int64_t(p) + 1) / s);
    if (p % s == 0) {
      ch->prev_volume = ch->osc.note_volume;
      ch->prev_pitch = ch->osc.note_pitch;
      ch->prev_wave = ch->osc.note_wave;
    }
    calculate_osc_state(ch, &ch->osc);
    mix_osc_tick_new(&ch->osc, out, TICK_SAMPLES, ch);
    std::fill(ramp_buf, ramp_buf + RAMP, int16_t(0));
    mix_osc_tick_new(&previous, ramp_buf, RAMP, ch);
    for (int32_t i = 0; i < RAMP; i++) out[i] = int16_t((out[i] * i + ramp_buf[i] * (RAMP - i)) / RAMP);
    ch->tick_pos = int32_t(uint32_t(p) + 1);
    ch->inst_ticks = int32_t(uint32_t(ch->inst_ticks) + 1);
    ch->ticks_played++;
    ch->ticks_left--;
    if (ch->loop_enabled && !(sfx->loop_start & 128) && sfx->loop_start < sfx->loop_end &&
        int64_t(sfx->loop_end) * s <= int64_t(p) + 1)
      ch->tick_pos = saturate32(int64_t(sfx->loop_start) * s);
  } else {
    if (ch->osc.step != 0 && ch->osc.amp != 0) {
      mix_osc_tick_new(&ch->osc, out, RAMP, ch);
      for (int32_t i = 0; i < RAMP; i++) out[i] = int16_t(out[i] * (RAMP - i) / RAMP);
    }
    ch->tick_pos = int32_t(uint32_t(p) + 1);
    ch->osc.amp = 0;
    ch->inst_ticks = 1;
    ch->ticks_played++;
    ch->ticks_left--;
  }

  if (sfx && !ch->is_music) {
    if (ch->ticks_left == 0) {
      ch->sfx = nullptr;
    } else {
      int32_t end;
      bool decided = false;
      if (sfx->loop_start & 128) {
        end = 0;
      } else if (sfx->loop_start < sfx->loop_end) {
        // A loop still honoured never ends here; a released one plays on to the last note.
        end = 32;
        decided = ch->loop_enabled != 0;
      } else {
        end = (sfx->loop_end != 0 || sfx->loop_start < 1) ? 32 : sfx->loop_start;
      }
      if (!decided) {
        bool goes_on = false;
        if (end > i1) {
          const int32_t s = sfx_speed(sfx);
          if (i1 >= 0 && i1 <= 30 && sfx->notes[i1].effect == 1) goes_on = true;
          if (ch->reverb_level != 0 && int64_t(ch->tick_pos) < int64_t(s + 4) * 32) goes_on = true;
          for (int32_t k = std::max(i1, 0); k < 32 && !goes_on; k++)
            if (sfx->notes[k].volume > 0) goes_on = true;
        }
        if (!goes_on) ch->sfx = nullptr;
      }
    }
  }

  if (ch->owner_cart && ch->is_music && ch->ticks_left == 0) advance_pattern(ch);
}
