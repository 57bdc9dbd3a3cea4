// The cart record: one cartridge in decoded, editable form (code, sprite sheet, map, flags, sound
// effects, music patterns, label, metadata, editor histories), its create/destroy pair and the
// loaded-cart slot.
#pragma once

#include <cstdint>

struct vell_bitmap;
struct vell_file;
struct vell_undo_stack;

constexpr int32_t CART_CODE_BUFFER = 65538;   // code text buffer; at most 65536 characters
constexpr int32_t CART_CHANGE_MASK_BYTES = 2144;  // one bit per byte of 0x0000-0x42ff
constexpr int32_t CART_SFX_COUNT = 64;
constexpr int32_t CART_PATTERN_COUNT = 64;
constexpr int32_t SFX_NOTE_COUNT = 32;

struct sfx_note {
  int32_t pitch;     // 0-63
  int32_t waveform;  // 0-7
  int32_t volume;    // 0-7
  int32_t effect;    // 0-7
  int32_t custom;    // 0 or 128: play sound effect `waveform` of the owning cart as the instrument
};

struct sfx_record {
  int32_t filters;      // bits 1-7 of the flag byte
  int32_t editor_mode;  // bit 0 of the flag byte
  int32_t speed;        // ticks per note (the mixer treats < 1 as 1)
  int32_t loop_start;
  int32_t loop_end;
  sfx_note notes[SFX_NOTE_COUNT];
  int32_t reserved[5];  // unused; keeps the record at the 680 bytes the editors' sound snapshots store
};
static_assert(sizeof(sfx_record) == 680);

// One music pattern as a value: the cart record keeps patterns in two parallel tables
// (`music_channels`, `music_flags`); these helpers read and write one pattern across both.
struct music_pattern {
  uint32_t channels[4];  // sound-effect index in bits 0-5, bit 6 set when the channel is silent
  uint32_t flags;        // bit 0 loop start, bit 1 loop back, bit 2 stop, bit 3 kept
};

struct cart_record {
  char* code;                   // CART_CODE_BUFFER bytes, NUL-terminated, console character set
  vell_bitmap* sprite_sheet;    // 128x128, depth 8, colours 0-15
  vell_bitmap* sprite_source;   // what 0x0000-0x1fff reads and writes; never owned by the record
  vell_bitmap* map;             // 128x64, depth 8; rows 32-63 share 0x1000-0x1fff with the sheet
  sfx_record sfx[CART_SFX_COUNT];
  uint32_t music_channels[CART_PATTERN_COUNT][4];
  uint32_t music_flags[CART_PATTERN_COUNT];
  uint32_t sprite_flags[256];   // low 8 bits used
  vell_bitmap* label;           // 128x128 depth 8 or null; values 0-15 and 128-143
  int32_t version;
  uint32_t migrated;
  vell_undo_stack* undo_stacks[4];  // [0] sprite-sheet states; the rest belong to the editors
  uint8_t change_mask[CART_CHANGE_MASK_BYTES];  // address a is bit (a & 7) of byte (a >> 3)
  int32_t meta_count;
  vell_file** meta_sections;    // meta_count growable buffers: header line, NUL, lines + "\n"
};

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
