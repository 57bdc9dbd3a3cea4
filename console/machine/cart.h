// The cart record: one cartridge in decoded, editable form (code, sprite sheet, map, flags, sound
// effects, music patterns, label, metadata, editor histories), its create/destroy pair and the
// loaded-cart slot.
#pragma once

#include <cstdint>

#include "vell/sound/records.h"  // cart_record, sfx_record, sfx_note, music_pattern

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
