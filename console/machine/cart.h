// The cart record: one cartridge in decoded, editable form (code, sprite sheet, map, flags, sound
// effects, music patterns, label, metadata, editor histories), its create/destroy pair and the
// loaded-cart slot.
#pragma once

#include <cstdint>

#include "vell/sound/records.h"  // cart_sound, sfx_record, sfx_note, music_pattern

struct vell_bitmap;
struct vell_file;
struct vell_undo_stack;

constexpr int32_t CART_CODE_BUFFER = 65538;       // code text buffer; at most 65536 characters
constexpr int32_t CART_CHANGE_MASK_BYTES = 2144;  // one bit per byte of 0x0000-0x42ff

struct cart_record {
  char* code;                   // CART_CODE_BUFFER bytes, NUL-terminated, console character set
  vell_bitmap* sprite_sheet;    // 128x128, depth 8, colours 0-15
  vell_bitmap* sprite_source;   // what 0x0000-0x1fff reads and writes; never owned by the record
  vell_bitmap* map;             // 128x64, depth 8; rows 32-63 share 0x1000-0x1fff with the sheet
  cart_sound sound;             // effects and patterns, which the mixer plays straight from here
  uint32_t sprite_flags[256];   // low 8 bits used
  vell_bitmap* label;           // 128x128 depth 8 or null; values 0-15 and 128-143
  int32_t version;
  uint32_t migrated;
  vell_undo_stack* undo_stacks[4];  // [0] sprite-sheet states; the rest belong to the editors
  uint8_t change_mask[CART_CHANGE_MASK_BYTES];  // address a is bit (a & 7) of byte (a >> 3)
  int32_t meta_count;
  vell_file** meta_sections;    // meta_count growable buffers: header line, NUL, lines + "\n"
};

// The record's sound as the mixer knows it; null for no record.
inline cart_sound* cart_sound_of(cart_record* cart) { return cart ? &cart->sound : nullptr; }

// A new record in the new-cart state (empty code, blank sheet and map, speeds 1/16, silent patterns,
// every change-mask bit set); null when memory runs out.
cart_record* vell_create_mirl6_cart();
// Stops the record's sound, releases everything it owns and clears pstate.live_cart when it was the
// live record. Runs under the audio lock: the mixer may be reading the record. Null is ignored.
void vell_destroy_mirl6_cart(cart_record* cart);

music_pattern cart_get_pattern(const cart_record* cart, int32_t n);
void cart_set_pattern(cart_record* cart, int32_t n, const music_pattern& pattern);

// The item table whose slot 32 holds the loaded cart: the source of a run, of reload and of saves.
constexpr int32_t PITEM_SLOTS = 132;
constexpr int32_t LOADED_CART_SLOT = 32;
extern cart_record* pitem[PITEM_SLOTS];
inline cart_record* loaded_cart() { return pitem[LOADED_CART_SLOT]; }
