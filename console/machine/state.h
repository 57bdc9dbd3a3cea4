// The console state record `pstate`: the running machine's bitmaps, registers (as the typed fields of
// `draw_state`), button tables, cart data, raw 64 KiB memory and memory accounting, plus the few
// application words the machine reads. One static instance, zeroed at start.
#pragma once

#include <atomic>
#include <cstdint>

struct vell_bitmap;
struct vell_pod;
struct cart_record;
struct dbmp;

constexpr int32_t CONSOLE_PATH_MAX = 1024;  // working file, last reload file: up to 1023 characters

// The registers of 0x5f00-0x5f7f that are held as typed fields (the rest live in raw memory).
struct draw_state {
  int32_t draw_palette[16];       // 0x5f00+i: colour in bits 0-3, transparent in bit 4
  int32_t screen_palette[16];     // 0x5f10+i
  int32_t secondary_palette[16];  // 0x5f60+i: two colours, low nibble for pattern bit 0
  int32_t clip_x0, clip_y0, clip_x1, clip_y1;  // 0x5f20-0x5f23, high edges exclusive
  int32_t pen_colour;             // 0x5f25
  int32_t cursor_x, cursor_y;     // 0x5f26, 0x5f27
  int32_t print_home_x;           // 0x5f24
  int32_t line_height;            // print line height (6 outside printing); no register
  int32_t camera_x, camera_y;     // signed 16-bit: 0x5f28/0x5f29, 0x5f2a/0x5f2b
  int32_t screen_mode;            // 0x5f2c
  int32_t bitplane_byte;          // 0x5f5e
  int32_t bitplane_write_mask;    // its low nibble
  int32_t bitplane_read_mask;     // its high nibble
  uint32_t fill_pattern;          // bits 0-15 pattern; 0x10000 transparent, 0x20000 sprites,
                                  // 0x40000 secondary palette; bytes 0-2 are 0x5f31-0x5f33
  int32_t line_end_x, line_end_y; // signed 16-bit: 0x5f3c/0x5f3d, 0x5f3e/0x5f3f
  int32_t line_end_invalid;       // 0x5f35: non-zero when there is no line end point
  int32_t input_activity;         // stat(37) bits; no register
  int32_t colour_arg_mode;        // written by 0x5f34 (reads of 0x5f34 give the raw byte)
  int32_t inverted_fill;          // from a colour argument; no register
  int32_t tline_precision;        // fraction bits of tline coordinates, 0 meaning 13; no register
};

// The editors' words that their undo snapshots and clipboard keep. The player has no editor
// screens, so they stay zero apart from the dbmp records start-up creates.
struct editor_words {
  int32_t sprite[8];             // the sprite editor's state words
  int32_t map[6];                // the map editor's state words
  int32_t map_record[2];         // two words of the map editor's record
  vell_bitmap* map_bitmaps[2];   // the map editor's two bitmaps (owned here; may be null)
  int32_t shared[2];             // state the picture editors share
  int32_t current_sfx;
  int32_t sound[3];              // sound editor words
  int32_t sound_more[4];
  int32_t pattern_words[2];      // [1] is the current pattern
  int32_t view;                  // the current view (0 in the player)
  int32_t view_words[2];
  int32_t clipboard_kind;        // 1 notes, 2 sound effects, 3 patterns
  int32_t move_first, move_last; // the range marked for a move
  int32_t move_pending;
  dbmp* gfx_dbmp[2];             // 128x128: [0] the map editor's, [1] the sprite editor's
  dbmp* sfx_dbmp[64];            // 8x32: one per sound effect
};

struct console_state {
  vell_bitmap* draw_target;        // what drawing and 0x6000-0x7fff address (register 0x5f55)
  vell_bitmap* bank_bitmap[4];     // upper banks 0-3 while held as bitmaps
  vell_bitmap* display_bitmap[4];
  uint32_t cart_data[64];          // 0x5e00 + 4k + j is byte j (little-endian) of word k
  ::draw_state draw_state;
  int32_t heap_charge;             // bytes charged to the running script state
  int64_t heap_bytes;              // bytes the script state really holds (the hard limit's count)

  // Buttons: [p][b] is player p, button b.
  uint32_t button_state[8][8];
  uint32_t button_prev[8][8];
  uint32_t button_blocked[8][8];
  uint32_t button_edge[8][8];
  int32_t wheel_latch_x, wheel_latch_y, move_latch_x, move_latch_y;
  uint32_t button_force_mask[8];   // bit b forces button b down; 0xffffffff = no mask
  int32_t button_repeat[8][8];

  // 0x5f40-0x5f43. The mixer reads them on the audio thread: access through audio_register_load /
  // audio_register_store (the record stays a plain, zero-fillable struct).
  uint32_t audio_register[4];
  cart_record* live_cart;          // the cart whose sheet, map, flags, music and sfx are memory
  uint8_t memory[65536];           // raw memory: the last byte written to every address
  uint32_t bank_is_bitmap[4];
  int32_t compiling;               // set by the runner while it compiles (kind-0 blocks charge 0)
  int32_t code_charge;             // token count x 12, set by the runner after compiling
  int32_t cart_data_dirty;         // a write changed a cart-data word; the saver clears it
  int32_t out_of_memory;           // past the soft limit; read and cleared by the runner
  int32_t host_alloc_error;        // an allocation was refused; read and cleared by the runner
  int32_t display_index;           // current display 0-3

  // Application words the machine reads (the application owns and drives them).
  int32_t reset_glitch;            // > 0 while the reset glitch plays: writes to 0x4300-0x5eff drop
  int32_t loading_delay;           // frames the running cart is held after a reload from a file
  int32_t recent_load_count;       // lowered by one per update, set to 150 by a load
  char working_file[CONSOLE_PATH_MAX];
  char last_reload_file[CONSOLE_PATH_MAX];  // file of the last partial reload or cstore
  int32_t current_sprite;          // the sprite editor's current sprite (0-255)
  uint32_t music_channel_mask;     // bits 0-3: sound-effect channels the playing music reserves
  vell_pod* resource_pod;          // item 1 of data.pod
  vell_pod* font_pod;              // item 2 of data.pod: the console's glyphs

  // Cart files: the loaded cart's hashes, the last text-cart read, host folders and cart data.
  char loaded_cart_hash[41];       // cart hash when the loaded cart was read
  char saved_cart_hash[41];        // cart hash when it was last saved (names its cstore patch)
  int32_t cart_load_status;        // text cart reader: 1 newer version, 2 code too large
  char root_path[CONSOLE_PATH_MAX];    // host folder of the console's "/", ending in "/"
  char current_dir[CONSOLE_PATH_MAX];  // console directory under the root ("" or "games/")
  char cdata_path[CONSOLE_PATH_MAX];   // host folder of the cart-data files, ending in "/"
  char cart_data_id[65];           // current cartdata id, "" while none is chosen
  char cart_data_slots[4][65];     // ids chosen since the cart started
  cart_record* system_cart;        // item 0 of data.pod: the boot cart (its sfx 0 is the boot sound)
  vell_pod* data_pod;              // data.pod itself
  editor_words editor;
  // Words of the script API that the rooms above it read (pause menu, captures, cart data).
  char capture_file_name[64];      // at most 63 characters, no "."
  int32_t pause_menu_items;        // items of the pause menu as last built
  int32_t devkit_notice_shown;
  int32_t download_load_result;    // stat(107): the download job's load result, 0 after a load
  char* clipboard_text;            // printh's "@clip" text or the pasted text (vell_malloc), stat(4)
};

extern console_state pstate;

// The reset values of 0x5f00-0x5f7f.
extern const uint8_t initial_state[128];

inline uint32_t audio_register_load(const console_state& state, int32_t i) {
  auto& word = const_cast<uint32_t&>(state.audio_register[i & 3]);
  return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed);
}
inline void audio_register_store(console_state& state, int32_t i, uint32_t value) {
  std::atomic_ref<uint32_t>(state.audio_register[i & 3]).store(value, std::memory_order_relaxed);
}

// Zeroes the whole record (the start-up and reboot clear).
void clear_console_state(console_state* state);
// The program title: item 4 of the resource pod ("" when there is none).
const char* get_embedded_cart_title();
