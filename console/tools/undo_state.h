// Undo snapshots of pictures (sprite sheet, map, other bitmaps) and of a cart's sound, as growable
// memory buffers for the byte-patch undo stack, with the editor state that belongs to them.
#pragma once

#include <cstdint>

struct cart_record;
struct vell_bitmap;
struct vell_file;
struct vell_undo_stack;

// The snapshot sizes before the editor words: 64 sound records and the music section.
constexpr int32_t UNDO_SFX_BYTES = 64 * 680;
constexpr int32_t UNDO_MUSIC_BYTES = 1296;

// A new buffer (the caller owns it; vell_push_undo_state takes it over), or null.
vell_file* create_undo_bmp_state(vell_bitmap* bmp, int tag);
// Restores what the stack's last patch changed (everything when it has none) and the editor part;
// returns the stored tag, or 0 when state is null or does not fit bmp (then nothing changes).
int restore_undo_bmp_state(vell_file* state, vell_bitmap* bmp, vell_undo_stack* stack);
vell_file* create_undo_sfx64_state(cart_record* cart);
// 1 when restored; 0 for a null or short state (nothing changes).
int restore_undo_sfx64_state(vell_file* state, cart_record* cart);

// A bitmap record: int32 width (0: none, nothing follows), int32 height, width x height bytes.
void write_bitmap(vell_bitmap* bmp, vell_file* out);
// A new 8-bit bitmap from the record at the file's position, or null (also for a bad record).
vell_bitmap* read_bitmap(vell_file* in);
