// The sound clipboard: notes through the note grid, whole sound effects and music patterns through
// a clipboard cart (its first two sprite-flag words count them) and, as bbs code, the system
// clipboard. Every change to a cart's sound data happens under the audio lock.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "console/capture/bbs_code.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "console/tools/dbmp.h"
#include "vell/gfx/bitmap.h"
#include "vell/sound/audio.h"
#include "console/machine/notice.h"
#include "vell/platform/host.h"

namespace {

// How long each sound clipboard notice stays on screen, in milliseconds.
constexpr int32_t kNoticeMs = 2000;
// A note grid field holding this value leaves that field of the pasted note unchanged in
// do_paste_sfx.
constexpr uint8_t kKeep = 255;

// The note clipboard: one row per note and one field per note attribute (pitch within the octave,
// octave, waveform, volume, effect, custom flag). It starts all kKeep, so pasting before any copy
// changes nothing.
std::array<std::array<uint8_t, NOTE_GRID_FIELDS>, SFX_NOTE_COUNT> note_grid = [] {
  std::array<std::array<uint8_t, NOTE_GRID_FIELDS>, SFX_NOTE_COUNT> g{};
  for (auto& row : g) row.fill(kKeep);
  return g;
}();
// The last whole sound effect do_copy_sfx took, handed out by copied_sfx.
sfx_record one_sfx{};
// Kept in a static buffer so tools_last_notice can still return the most recent text after notice
// returns.
char last_notice[256];

void notice(const char* text) {
  std::snprintf(last_notice, sizeof last_notice, "%s", text);
  show_message(last_notice, kNoticeMs);
}

// The format always receives two ints. Callers whose format has one %d pass 0 as b.
void notice_2(const char* format, int32_t a, int32_t b) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b);
  notice(text);
}

int32_t clamp_sfx(int32_t n) { return std::clamp(n, 0, CART_SFX_COUNT - 1); }

// The clipboard's counts as stored in its flag words, kept to what a cart can hold.
int32_t clip_count(const cart_record* clip, int32_t word) {
  // A stored count of 1000 comes out as CART_SFX_COUNT, so loops over the clip never run past its
  // sfx array.
  return int32_t(std::min<uint32_t>(clip->sprite_flags[word], CART_SFX_COUNT));
}

void clear_sfx(sfx_record& sfx, int32_t n) {
  sfx = sfx_record{};
  // The first sfx gets speed 1 and every other sfx gets 16, so a slot cleared by a move looks like
  // a fresh one.
  sfx.speed = n == 0 ? 1 : 16;  // as a new cart has them
}

// Compares every byte of the records, so two sfx count as equal only if they match in all fields.
bool sfx_equal(const sfx_record& a, const sfx_record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A slot counts as unused when no note has volume 1 or more, even if its notes hold pitches or
// effects.
bool sfx_unused(const sfx_record& sfx) {
  for (const sfx_note& note : sfx.notes)
    if (note.volume >= 1) return false;
  return true;
}

// A channel word that plays a sound effect: 0-63 (64 and above are silent).
bool plays(uint32_t channel) { return channel < uint32_t(CART_SFX_COUNT); }

}  // namespace

const uint8_t* note_grid_row(int32_t row) {
  // Returns null for a row outside 0..SFX_NOTE_COUNT-1.
  return row >= 0 && row < SFX_NOTE_COUNT ? note_grid[size_t(row)].data() : nullptr;
}

const sfx_record* copied_sfx() { return &one_sfx; }

const char* tools_last_notice() { return last_notice; }

// Returns the lowest slot whose record is byte-equal to sfx, or -1 when there is none or either
// pointer is null.
int find_sfx_index(const sfx_record* sfx, const cart_record* cart) {
  if (!sfx || !cart) return -1;
  for (int32_t i = 0; i < CART_SFX_COUNT; i++)
    if (sfx_equal(cart->sound.sfx[i], *sfx)) return i;
  return -1;
}

int find_unused_sfx_index(const cart_record* cart) {
  if (!cart) return -1;
  for (int32_t i = 0; i < CART_SFX_COUNT; i++)
    if (sfx_unused(cart->sound.sfx[i])) return i;
  return -1;
}

// Reuses an identical slot if one exists, or else fills the first unused one. Only the write takes
// the audio lock. Returns -1 when the cart has neither.
int create_sfx_index(const sfx_record* sfx, cart_record* cart) {
  const int found = find_sfx_index(sfx, cart);
  if (found >= 0) return found;
  const int slot = find_unused_sfx_index(cart);
  if (slot < 0) return -1;
  vell_audio_lock lock;
  cart->sound.sfx[slot] = *sfx;
  return slot;
}

void do_copy_sfx(sfx_record* sfx, vell_bitmap* selection) {
  if (!sfx) return;
  // The system clipboard is emptied first, so a note copy leaves no stale bbs code there.
  vell_set_clipboard_text("");
  int32_t first = -1, notes = 0;
  // Built in a copy, so a selection with no marked notes keeps the previous note clipboard intact.
  auto grid = note_grid;
  for (auto& row : grid) row.fill(kKeep);
  if (selection && selection->pixels && selection->depth == 8) {
    const int32_t rows = std::min(selection->height, SFX_NOTE_COUNT);
    const int32_t fields = std::min(selection->width, NOTE_GRID_FIELDS);
    for (int32_t n = 0; n < rows; n++) {
      bool any = false;
      // A note row is copied when any of its field pixels in the selection is non-zero.
      for (int32_t f = 0; f < fields; f++) any = any || selection->rows[n][f];
      if (!any) continue;
      if (first < 0) first = n;
      notes++;
      const sfx_note& note = sfx->notes[n];
      // The pitch is split into note and octave. For example, pitch 27 is stored as 3 and 2.
      const uint8_t value[NOTE_GRID_FIELDS] = {uint8_t(note.pitch % 12), uint8_t(note.pitch / 12),
                                              uint8_t(note.waveform), uint8_t(note.volume),
                                              uint8_t(note.effect), uint8_t(note.custom ? 1 : 0)};
      for (int32_t f = 0; f < fields; f++)
        if (selection->rows[n][f]) grid[size_t(n - first)][size_t(f)] = value[f];
    }
  }
  if (notes > 0) {
    note_grid = grid;
    pstate.editor.clipboard_kind = 1;
    notice_2("copied %d notes", notes, 0);
    return;
  }
  // With nothing selected, the whole sfx is copied: kind 2 and, through a temporary one-sfx cart,
  // bbs code.
  one_sfx = *sfx;
  pstate.editor.clipboard_kind = 2;
  cart_record* area = vell_create_mirl6_cart();
  if (area) {
    area->sound.sfx[0] = one_sfx;
    area->sprite_flags[0] = 1;
    convert_sfxes_to_bbs_code(area, 1, nullptr, 0, 0);
    vell_destroy_mirl6_cart(area);
  }
  notice("copied 1 sfx");
}

void do_copy_sfxes(cart_record* cart, cart_record* clip, int32_t first, int32_t last, int32_t move) {
  if (!cart || !clip || cart == clip) return;
  first = clamp_sfx(first);
  last = clamp_sfx(last);
  // A reversed range is accepted. For example, first 10 and last 7 copy sfx 7..10, so n = 4.
  if (last < first) std::swap(first, last);
  const int32_t n = last - first + 1;
  {
    vell_audio_lock lock;
    for (int32_t i = 0; i < n; i++) clip->sound.sfx[i] = cart->sound.sfx[first + i];
    clip->sprite_flags[0] = uint32_t(n);
    clip->sprite_flags[1] = 0;
  }
  convert_sfxes_to_bbs_code(clip, n, nullptr, 0, 0);
  pstate.editor.clipboard_kind = 2;
  // A move only marks the range here. The cart is changed later by do_paste_sfxes, which reads
  // move_pending.
  if (move) {
    pstate.editor.move_first = first;
    pstate.editor.move_last = last;
    pstate.editor.move_pending = 1;
    notice_2("marked %d sfx to move", n, 0);
  } else if (n == 1) {
    notice_2("copied sfx %d", first, 0);
  } else {
    notice_2("copied sfxes %d..%d", first, last);
  }
}

void do_copy_patterns(cart_record* cart, cart_record* clip, int32_t first, int32_t last, int32_t cut) {
  if (!cart || !clip || cart == clip) return;
  first = std::clamp(first, 0, CART_PATTERN_COUNT - 1);
  last = std::clamp(last, 0, CART_PATTERN_COUNT - 1);
  if (last < first) std::swap(first, last);
  const int32_t m = last - first + 1;
  {
    vell_audio_lock lock;
    // All sfx go along with the patterns so that the channel numbers in the clip still name the
    // same sounds.
    std::memcpy(clip->sound.sfx, cart->sound.sfx, sizeof cart->sound.sfx);
    for (int32_t i = 0; i < m; i++) {
      std::memcpy(clip->sound.music_channels[i], cart->sound.music_channels[first + i], sizeof clip->sound.music_channels[i]);
      clip->sound.music_flags[i] = cart->sound.music_flags[first + i];
      if (cut) {
        // A cut pattern gets channel values 65..68, which are all 64 or above and so play nothing,
        // and its flags are cleared.
        for (uint32_t c = 0; c < 4; c++) cart->sound.music_channels[first + i][c] = 0x41 + c;
        cart->sound.music_flags[first + i] = 0;
      }
    }
    clip->sprite_flags[0] = CART_SFX_COUNT;
    clip->sprite_flags[1] = uint32_t(m);
  }
  convert_patterns_to_bbs_code(clip, m, nullptr, 0, 0);
  pstate.editor.clipboard_kind = 3;
  notice_2(cut ? "cut %d patterns" : "copied %d patterns", m, 0);
}

void do_paste_sfxes(cart_record* clip, cart_record* cart, int32_t at) {
  if (!clip || !cart || clip == cart || at < 0 || at >= CART_SFX_COUNT) return;
  // The paste is limited to the room left after at. For example, with 64 slots, at = 60 and a clip
  // of 8 pastes only 4.
  const int32_t n = std::min(clip_count(clip, 0), CART_SFX_COUNT - at);
  editor_words& ed = pstate.editor;
  const bool move = ed.move_pending != 0;
  const int32_t first = clamp_sfx(ed.move_first), last = clamp_sfx(std::max(ed.move_first, ed.move_last));
  {
    vell_audio_lock lock;
    // The source range is cleared before the paste, so where source and target overlap the pasted
    // sfx win.
    if (move)
      for (int32_t i = first; i <= last; i++) clear_sfx(cart->sound.sfx[i], i);
    for (int32_t i = 0; i < n; i++) cart->sound.sfx[at + i] = clip->sound.sfx[i];
    if (move) {
      const int32_t offset = at - first;
      // A reference is renumbered only if it pointed into the moved range and its new number is
      // still a valid slot.
      auto moved = [&](int32_t k) { return k >= first && k <= last && k + offset >= 0 && k + offset < CART_SFX_COUNT; };
      for (auto& pattern : cart->sound.music_channels)
        for (uint32_t& channel : pattern)
          if (plays(channel) && moved(int32_t(channel))) channel = uint32_t(int32_t(channel) + offset);
      for (sfx_record& sfx : cart->sound.sfx)
        for (sfx_note& note : sfx.notes)
          if (note.custom && moved(note.waveform) && note.waveform + offset < 8) note.waveform += offset;
    }
  }
  // Cleared after every paste, so a marked move applies at most once.
  ed.move_pending = 0;
  notice_2(move ? "moved %d sfx" : "pasted %d sfx", n, 0);
}

void do_paste_patterns(cart_record* clip, cart_record* cart, int32_t at) {
  if (!clip || !cart || clip == cart || at < 0 || at >= CART_PATTERN_COUNT) return;
  const int32_t m = clip_count(clip, 1);
  // The lock is held for the whole paste, including the early return when instruments do not fit.
  vell_audio_lock lock;
  // 1. The instruments (sfx 0-7) that custom notes of the played sound effects name.
  bool used[CART_SFX_COUNT] = {};
  bool instrument[8] = {};
  for (int32_t i = 0; i < m; i++)
    for (uint32_t channel : clip->sound.music_channels[i])
      if (plays(channel)) used[channel] = true;
  for (int32_t s = 0; s < CART_SFX_COUNT; s++)
    if (used[s])
      for (const sfx_note& note : clip->sound.sfx[s].notes)
        if (note.custom && note.waveform >= 0 && note.waveform < 8) instrument[note.waveform] = true;
  // 2. Each instrument to an equal one of the target's first 8, else to its first unused slot.
  int32_t inst_map[8];
  for (int32_t k = 0; k < 8; k++) {
    inst_map[k] = k;
    if (!instrument[k]) continue;
    int32_t slot = -1;
    for (int32_t i = 0; i < 8 && slot < 0; i++)
      if (sfx_equal(cart->sound.sfx[i], clip->sound.sfx[k])) slot = i;
    if (slot < 0) {
      slot = find_unused_sfx_index(cart);
      // A custom note can only name sfx 0-7, so an instrument copied to a slot above 7 could not
      // be reached. The paste stops before any pattern is written.
      if (slot < 0 || slot > 7) {
        notice("* insufficient space for insts *");
        return;
      }
      cart->sound.sfx[slot] = clip->sound.sfx[k];
    }
    inst_map[k] = slot;
  }
  // 3. The patterns, with the sound effects they play.
  int32_t pasted = 0, added = 0;
  int32_t placed[CART_SFX_COUNT];
  std::fill(std::begin(placed), std::end(placed), -1);
  // Patterns that would land beyond the cart's last pattern are dropped, and pasted counts only
  // those actually written.
  for (int32_t i = 0; i < m && at + i < CART_PATTERN_COUNT; i++) {
    uint32_t* target = cart->sound.music_channels[at + i];
    std::memcpy(target, clip->sound.music_channels[i], sizeof cart->sound.music_channels[0]);
    cart->sound.music_flags[at + i] = clip->sound.music_flags[i];
    pasted++;
    for (uint32_t c = 0; c < 4; c++) {
      const uint32_t s = target[c];
      // A channel keeps its number when it is silent or when both carts hold the same sfx in that
      // slot.
      if (!plays(s) || sfx_equal(clip->sound.sfx[s], cart->sound.sfx[s])) continue;
      // placed remembers where each clip sfx went, so one sfx used by several channels is added
      // only once.
      if (placed[s] < 0) {
        int32_t slot = find_sfx_index(&clip->sound.sfx[s], cart);
        if (slot < 0) {
          slot = find_unused_sfx_index(cart);
          if (slot >= 0) {
            cart->sound.sfx[slot] = clip->sound.sfx[s];
            for (sfx_note& note : cart->sound.sfx[slot].notes)
              if (note.custom && note.waveform >= 0 && note.waveform < 8) note.waveform = inst_map[note.waveform];
            added++;
          }
        }
        placed[s] = slot;
      }
      // With no room left, the channel becomes 128, which is 64 or above and so is silent.
      target[c] = placed[s] >= 0 ? uint32_t(placed[s]) : 128;
    }
  }
  notice_2("pasted %d patterns, added %d sfx", pasted, added);
}

void do_paste_sfx(sfx_record* sfx, int32_t at) {
  if (!sfx) return;
  int32_t changed = 0;
  if (at >= 0) {
    vell_audio_lock lock;
    // Grid row 0 lands on note at. A negative at changes nothing and reports 0 notes.
    for (int32_t n = at; n < SFX_NOTE_COUNT; n++) {
      const auto& row = note_grid[size_t(n - at)];
      sfx_note& note = sfx->notes[n];
      const sfx_note before = note;
      int32_t pitch_note = note.pitch % 12, octave = note.pitch / 12;
      if (row[0] != kKeep) pitch_note = row[0] % 12;
      if (row[1] != kKeep) octave = row[1];
      // The note and octave are recombined and masked. For example, pitch 27 with octave field 4
      // becomes 4*12+3 = 51.
      note.pitch = (octave * 12 + pitch_note) & 63;
      if (row[2] != kKeep) note.waveform = row[2] & 7;
      if (row[3] != kKeep) note.volume = row[3] & 7;
      if (row[4] != kKeep) note.effect = row[4] & 7;
      if (row[5] != kKeep) note.custom = row[5] ? 128 : 0;
      // Counts only notes whose bytes actually changed, so pasting identical values reports 0.
      if (std::memcmp(&before, &note, sizeof note) != 0) changed++;
    }
  }
  notice_2("pasted %d notes", changed, 0);
}
