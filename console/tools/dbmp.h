// The editors' picture backups (dbmp: selection mask, work bitmap, one-step backups) and the
// sound clipboard: notes, sound effects and music patterns copied, pasted and moved.
#pragma once

#include <cstdint>

struct vell_bitmap;
struct cart_record;
struct sfx_record;

struct dbmp {
  vell_bitmap* selection;         // non-zero = selected
  vell_bitmap* work;
  vell_bitmap* backup;            // the picture before the last edit
  vell_bitmap* selection_backup;
  uint32_t flag_backup[256];      // the sprite editor's dbmp only: sprite flags before the edit
};

dbmp* create_dbmp(int32_t w, int32_t h);  // null when memory runs out
void destroy_dbmp(dbmp* d);               // null allowed
// The bounding box of the selection mask's non-zero pixels and 1; with none (or a null dbmp), the
// area the current editor offers and 0: (0, 0, 127, 31) for the map.
int get_selected_area(dbmp* selection, int32_t rect[4]);

// Whole or nothing: a null dbmp or a picture of another size changes nothing.
void backup_bmp(vell_bitmap* picture, dbmp* d);
// Swaps picture and backup (the newest copy stays in the backup), then clears the selection.
void restore_bmp(vell_bitmap* picture, dbmp* d);
// Copies / swaps the sound effects and music section (channels and flags) of two records.
void backup_audio(cart_record* cart, cart_record* backup);
void restore_audio(cart_record* cart, cart_record* backup);
void backup_sfx();
// Rebuilds the notes of sfx from the dbmp's backup read as a restore grid, then clears the backup.
void restore_sfx(sfx_record* sfx, dbmp* d);

void do_copy_sfx(sfx_record* sfx, vell_bitmap* selection);
void do_copy_sfxes(cart_record* cart, cart_record* clip, int32_t first, int32_t last, int32_t move);
void do_copy_patterns(cart_record* cart, cart_record* clip, int32_t first, int32_t last, int32_t cut);
void do_paste_sfxes(cart_record* clip, cart_record* cart, int32_t at);
void do_paste_patterns(cart_record* clip, cart_record* cart, int32_t at);
void do_paste_sfx(sfx_record* sfx, int32_t at);

int find_sfx_index(const sfx_record* sfx, const cart_record* cart);   // equal byte for byte, else -1
int find_unused_sfx_index(const cart_record* cart);                   // no note of volume >= 1, else -1
int create_sfx_index(const sfx_record* sfx, cart_record* cart);       // equal, else copied in, else -1
int selection_active(const vell_bitmap* bitmap);

// The note grid of the last note copy: [row][field], 255 = nothing copied. Fields: note, octave,
// waveform, volume, effect, custom flag.
constexpr int32_t NOTE_GRID_FIELDS = 6;
const uint8_t* note_grid_row(int32_t row);
// The one whole sound effect of the last copy without a selection.
const sfx_record* copied_sfx();
// The last notice the tools showed in the message bar (the editors' status line reads it back).
const char* tools_last_notice();
