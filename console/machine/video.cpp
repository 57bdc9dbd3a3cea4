// Video memory modes and displays: upper banks switched between raw bytes and bitmaps, the draw
// target and sprite source chosen by 0x5f55/0x5f54, the display count, and the conversions between
// 8-bit console images and 32-bit host images.
#include "console/machine/video.h"

#include <algorithm>
#include <cstring>

#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "vell/gfx/blit.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/clock.h"
#include "console/machine/app_state.h"
#include "lua/lhost.h"

namespace {

// Size of one upper bank: 128 rows of 64 bytes, two pixels a byte.
constexpr uint32_t kBankBytes = 0x2000;

// Only an 8-bit bitmap 128 wide and at least 128 high can hold a bank; unpack_bank relies on its
// callers checking this.
bool bank_bitmap_usable(const vell_bitmap* b) { return b && b->depth == 8 && b->width == 128 && b->height >= 128; }

// Raw bytes -> one pixel per nibble, low nibble left.
void unpack_bank(int32_t bank) {
  vell_bitmap* b = pstate.bank_bitmap[bank];
  // Bank n's bytes start at 0x8000 + n * 0x2000, 64 bytes per row.
  const uint8_t* src = pstate.memory + 0x8000 + kBankBytes * uint32_t(bank);
  for (int32_t y = 0; y < 128; y++) mem_bytes_to_pairs(b->rows[y], src + 64 * y, 64);
}

void pack_bank(int32_t bank) {
  const vell_bitmap* b = pstate.bank_bitmap[bank];
  // An unusable bitmap leaves the bytes as they were.
  if (!bank_bitmap_usable(b)) return;
  uint8_t* dst = pstate.memory + 0x8000 + kBankBytes * uint32_t(bank);
  for (int32_t y = 0; y < 128; y++) mem_pairs_to_bytes(dst + 64 * y, b->rows[y], 64);
}

// The map, when it starts in upper memory, holds every bank from its own onwards in byte form.
bool bank_held_by_map(int32_t bank) {
  // 0x5f56 holds the high byte of the map address. Example: 0xa0 puts the map at 0xa000, so banks
  // 1-3 are held and bank 0, ending at 0x9fff, is not.
  const uint32_t m = uint32_t(pstate.memory[0x5f56]) * 256;
  return m >= 0x8000 && m <= 0x8000 + uint32_t(bank) * kBankBytes + (kBankBytes - 1);
}

void switched() {
  update_mem_section_formats();
  spend_cpu(512);  // 1024 cycles
}

// Maps the high byte of a bank's address to its index; other codes give -1.
int32_t bank_of_code(int32_t code) {
  switch (code) {
    case 0x80: return 0;
    case 0xa0: return 1;
    case 0xc0: return 2;
    case 0xe0: return 3;
    default: return -1;
  }
}

inline uint32_t sq(int32_t v) { return uint32_t(v * v); }

}  // namespace

// Returns the bank's mode after the call, 0 meaning raw bytes. Turning a bitmap on copies the
// bytes in, turning it off packs them out, and a change between two non-zero modes copies nothing;
// a bank under the map is forced back to bytes. Each real change charges CPU and reformats the
// memory sections.
int set_high_vidmem_mode(int32_t bank, int32_t on) {
  if (bank < 0 || bank > 3) return 0;
  uint32_t& state = pstate.bank_is_bitmap[bank];
  if (bank_held_by_map(bank)) {
    if (state) {
      pack_bank(bank);
      state = 0;
      switched();
    }
    return 0;
  }
  if (!state) {
    if (on == 0 || !bank_bitmap_usable(pstate.bank_bitmap[bank])) return 0;
    unpack_bank(bank);
    state = uint32_t(on);
    switched();
    return on;
  }
  if (on != 0) {
    if (state != uint32_t(on)) {
      state = uint32_t(on);
      switched();
    }
    return on;
  }
  pack_bank(bank);
  state = 0;
  switched();
  return 0;
}

// Picks the sprite source from 0x5f54 (0x60 the current display, a bank code its bitmap, otherwise
// the sheet) and the draw target from 0x5f55 (0x00 the sheet, a bank code its bitmap, otherwise
// the display). A bank that cannot become a bitmap falls back to the default; asking for one may
// unpack it.
int set_draw_display(int32_t display) {
  display = std::clamp(display, 0, 3);
  console_state& s = pstate;
  s.display_index = display;
  cart_record* cart = s.live_cart;
  vell_bitmap* sheet = cart ? cart->sprite_sheet : nullptr;
  vell_bitmap* screen = s.display_bitmap[display];

  vell_bitmap* source = sheet;
  const int32_t source_code = s.memory[0x5f54];
  if (source_code == 0x60) {
    source = screen;
  } else if (int32_t bank = bank_of_code(source_code); bank >= 0 && set_high_vidmem_mode(bank, 1)) {
    source = s.bank_bitmap[bank];
  }
  if (cart) cart->sprite_source = source;

  vell_bitmap* target = screen;
  const int32_t target_code = s.memory[0x5f55];
  if (target_code == 0x00) {
    target = sheet;
  } else if (int32_t bank = bank_of_code(target_code); bank >= 0 && set_high_vidmem_mode(bank, 1)) {
    target = s.bank_bitmap[bank];
  }
  s.draw_target = target;

  if (sheet) vell_reset_clip(sheet);
  if (!target) return 0;
  vell_reset_clip(target);
  const draw_state& d = s.draw_state;
  // Returns the clip call's result, or 0 with no target.
  return vell_set_clip(target, d.clip_x0, d.clip_y0, d.clip_x1, d.clip_y1);
}

// Same code mapping as set_draw_display, giving fallback for unknown codes, unswitchable banks
// and, for code 0x00, a missing cart.
vell_bitmap* select_video_memory(int32_t code, vell_bitmap* fallback) {
  if (code == 0x00) return pstate.live_cart ? pstate.live_cart->sprite_sheet : fallback;
  if (code == 0x60) return pstate.display_bitmap[std::clamp(pstate.display_index, 0, 3)];
  const int32_t bank = bank_of_code(code);
  if (bank >= 0 && set_high_vidmem_mode(bank, 1)) return pstate.bank_bitmap[bank];
  return fallback;
}

int get_number_of_displays() {
  if (mirl6_single_display_forced()) return 1;
  if (!vell_back_page) return 1;
  // Whole 128x128 tiles in the back page, clamped to 1-4. Example: 256x256 gives 4, 384x128 gives
  // 3.
  const int32_t n = (vell_back_page->width / 128) * (vell_back_page->height / 128);
  return std::clamp(n, 1, 4);
}

// Equal-sized images only: a blit for equal depths, otherwise a palette is needed and only 8-to-32
// and 32-to-8 are converted.
void mirl6_convert_bitmap(const vell_bitmap* source, vell_bitmap* destination, const vell_rgb_palette* palette) {
  if (!source || !destination || source->width != destination->width || source->height != destination->height)
    return;
  if (source->depth == destination->depth) {
    vell_blit(source, destination, 0, 0, 0, 0, source->width, source->height);
    return;
  }
  if (!palette) return;
  if (source->depth == 8 && destination->depth == 32) {
    for (int32_t y = 0; y < source->height; y++) {
      const uint8_t* in = vell_row8(source, y);
      uint32_t* out = vell_row32(destination, y);
      for (int32_t x = 0; x < source->width; x++) {
        const uint8_t v = in[x];
        const vell_rgb& e = palette->entry[v];
        // Index 0 becomes fully transparent, every other index opaque.
        out[x] = (v ? 0xff000000u : 0u) | uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
      }
    }
  } else if (source->depth == 32 && destination->depth == 8) {
    // Channels lose their low two bits, so runs of near-equal colours hit the one-entry cache.
    uint32_t last_masked = 0;
    uint8_t last_index = 0;
    for (int32_t y = 0; y < source->height; y++) {
      const uint32_t* in = vell_row32(source, y);
      uint8_t* out = vell_row8(destination, y);
      for (int32_t x = 0; x < source->width; x++) {
        const uint32_t masked = in[x] & 0xfcfcfcfcu;
        if (masked != last_masked) {
          const int32_t r = int32_t((masked >> 16) & 0xff), g = int32_t((masked >> 8) & 0xff), b = int32_t(masked & 0xff);
          uint32_t best = UINT32_MAX;
          // Searches entries 0-15 and 128-143 only; the strict comparison keeps the lower entry on
          // a tie.
          for (int32_t k = 0; k < 32; k++) {
            const int32_t c = k < 16 ? k : 128 + (k - 16);
            const vell_rgb& e = palette->entry[c];
            const uint32_t dist = sq(r - e.r) + sq(g - e.g) + sq(b - e.b);
            if (dist < best) {
              best = dist;
              last_index = uint8_t(c);
            }
          }
          last_masked = masked;
        }
        out[x] = last_index;
      }
    }
  }
}

// Unlike mirl6_convert_bitmap, writes the screen slot 0-15 whose shown colour is nearest rather
// than a palette entry, and converts only 32-bit to 8-bit, using unmasked colours.
void mirl6_convert_bitmap_to_screen_pal(const vell_bitmap* source, vell_bitmap* destination,
                                        const vell_rgb_palette* palette) {
  if (!source || !destination || source->width != destination->width || source->height != destination->height)
    return;
  if (source->depth == destination->depth) {
    vell_blit(source, destination, 0, 0, 0, 0, source->width, source->height);
    return;
  }
  if (source->depth != 32 || destination->depth != 8 || !palette) return;
  vell_rgb shown[16];
  // The & 0x8f keeps each screen palette value within entries 0-15 or 128-143.
  for (int32_t i = 0; i < 16; i++) shown[i] = palette->entry[pstate.draw_state.screen_palette[i] & 0x8f];
  for (int32_t y = 0; y < source->height; y++) {
    const uint32_t* in = vell_row32(source, y);
    for (int32_t x = 0; x < source->width; x++) {
      const int32_t r = int32_t((in[x] >> 16) & 0xff), g = int32_t((in[x] >> 8) & 0xff), b = int32_t(in[x] & 0xff);
      uint32_t best = UINT32_MAX;
      uint32_t slot = 0;
      for (uint32_t i = 0; i < 16; i++) {
        const uint32_t dist = sq(r - shown[i].r) + sq(g - shown[i].g) + sq(b - shown[i].b);
        if (dist < best) {
          best = dist;
          slot = i;
        }
      }
      vell_putpixel(destination, x, y, slot);
    }
  }
}

uint32_t extpal_glitch_end = 0;

// Sets the end 150 time units ahead only when none is pending; while it is non-zero, later calls
// return the same end.
uint32_t activate_extpal_glitch() {
  if (extpal_glitch_end == 0) extpal_glitch_end = vell_get_time() + 150;
  return extpal_glitch_end;
}

void draw_extpal_glitch(vell_bitmap* b) {
  if (!b || b->depth != 8 || b->width < 128 || b->height < 128) return;
  // The seeds change once every 4000 time units, so the pattern holds still in between.
  const uint32_t e = vell_get_time() / 4000 + 101;
  uint32_t a = e * 101101u, step = 2u * 101u * e, start = e * 111514403u;
  const uint32_t startstep = e * 222806u;
  // Only even rows change: rows with y % 4 == 2 rotate left one pixel; the others rotate the same
  // way, but pixels landing in the first two columns of each 8 are moved by 128 unless the running
  // value is a multiple of 19, and such a result with low nibble 0 becomes 1.
  for (int32_t y = 0; y < 128; y += 2) {
    uint8_t* row = b->rows[y];
    const uint8_t c = row[0];
    if (y % 4 == 2) {
      std::memmove(row, row + 1, 127);
      row[127] = c;
    } else {
      uint32_t v = start;
      for (int32_t x = 0; x < 127; x++) {
        uint8_t q = row[x + 1];
        if (v % 19 != 0 && (x % 8 == 0 || x % 8 == 1)) {
          q = uint8_t(q - 128);
          if ((q & 15) == 0) q = 1;
        }
        row[x] = q;
        v += a;
      }
      row[127] = c;
    }
    a += step;
    start += startstep;
  }
}

// Resets the sheet's clip and reapplies the clip registers to the draw target, as at the end of
// set_draw_display.
void update_gfx_clipping() {
  if (pstate.live_cart && pstate.live_cart->sprite_sheet) vell_reset_clip(pstate.live_cart->sprite_sheet);
  vell_bitmap* target = pstate.draw_target;
  if (!target) return;
  vell_reset_clip(target);
  const draw_state& ds = pstate.draw_state;
  vell_set_clip(target, ds.clip_x0, ds.clip_y0, ds.clip_x1, ds.clip_y1);
}
