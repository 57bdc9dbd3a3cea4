// Undo snapshots of the sprite sheet, the map, other pictures and the sound section.
#include <cstring>

#include "console/machine/cart.h"
#include "console/tools/undo_state.h"
#include "tests/devtools/devtools_fixture.h"
#include "vell/core/mem.h"
#include "vell/files/undo.h"
#include "vell/files/disk.h"

namespace {

// Tests the undo snapshots. create_undo_bmp_state stores a bitmap, the state that goes with its
// kind (sprite flags, selection mask and editor words for the sheet; editor bitmaps and map words
// for the map) and a tag. restore_undo_bmp_state gives that tag back, or 0 for a null, short or
// other-kind buffer. Given an undo stack, a restore writes back only the bytes the step changed;
// given none, it writes back the whole snapshot. The helper below sets each pixel to (x + 3y +
// seed) & 15, so each restored pixel can be checked against that formula.
void paint(vell_bitmap* b, uint8_t seed) {
  for (int y = 0; y < b->height; y++)
    for (int x = 0; x < b->width; x++) b->rows[y][x] = uint8_t((x + y * 3 + seed) & 15);
}

}  // namespace

TEST_F(Devtools, SheetSnapshotSize) {
  vell_file* s = create_undo_bmp_state(cart()->sprite_sheet, 0);
  ASSERT_NE(s, nullptr);
  // The sheet's 16384 pixels, the sections that only the sheet carries, and the 12-byte tail:
  // 16384+4+1024+16384+32+12 = 33840.
  EXPECT_EQ(s->size, 16384 + 4 + 1024 + 16384 + 32 + 12);
  EXPECT_EQ(s->size, 33840);
  vell_destroy_buffer(s);
  vell_bitmap* other = vell_create_bitmap(10, 3, 8);
  s = create_undo_bmp_state(other, 0);
  EXPECT_EQ(s->size, 30 + 12);  // pixels and the common tail only
  vell_destroy_buffer(s);
  vell_destroy_bitmap(other);
}

TEST_F(Devtools, UndoRestoresSheetFlagsMaskAndTag) {
  vell_bitmap* sheet = cart()->sprite_sheet;
  vell_bitmap* mask = pstate.editor.gfx_dbmp[1]->selection;
  vell_undo_stack* stack = cart()->undo_stacks[0];
  ASSERT_NE(stack, nullptr);
  paint(sheet, 1);
  cart()->sprite_flags[9] = 0x81;
  mask->rows[2][3] = 1;
  pstate.editor.sprite[5] = 77;
  pstate.editor.shared[1] = 66;
  vell_push_undo_state(create_undo_bmp_state(sheet, 42), stack, -4);
  // The edit: the top ten rows.
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 128; x++) sheet->rows[y][x] = 4;
  cart()->sprite_flags[9] = 0;
  vell_clear_bitmap(mask);
  pstate.editor.sprite[5] = 0;
  pstate.editor.shared[1] = 0;
  vell_push_undo_state(create_undo_bmp_state(sheet, 43), stack, -4);
  sheet->rows[100][100] = 15;  // drawn after the push: not part of the last step

  // The undo goes back past the last push (tag 43) to the snapshot pushed first, so the restore
  // must report tag 42.
  vell_file* back = vell_undo(stack);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(restore_undo_bmp_state(back, sheet, stack), 42);
  // Worked values for seed 1: (0,0) gives 1; (127,9) gives 127+27+1 = 155, and 155 & 15 = 11;
  // (7,5) gives 23, and 23 & 15 = 7.
  EXPECT_EQ(sheet->rows[0][0], 1);
  EXPECT_EQ(sheet->rows[9][127], (127 + 27 + 1) & 15);
  EXPECT_EQ(sheet->rows[5][7], (7 + 15 + 1) & 15);
  EXPECT_EQ(sheet->rows[100][100], 15);  // outside the changed bytes: untouched
  EXPECT_EQ(cart()->sprite_flags[9], 0x81u);
  EXPECT_EQ(mask->rows[2][3], 1);
  EXPECT_EQ(pstate.editor.sprite[5], 77);
  EXPECT_EQ(pstate.editor.shared[1], 66);
  // A null snapshot is refused with tag 0.
  EXPECT_EQ(restore_undo_bmp_state(nullptr, sheet, stack), 0);
}

TEST_F(Devtools, ShortOrForeignSnapshotChangesNothing) {
  vell_bitmap* sheet = cart()->sprite_sheet;
  paint(sheet, 2);
  vell_file* s = create_undo_bmp_state(sheet, 5);
  paint(sheet, 3);
  // After paint with seed 3, this pixel is (1+3+3) & 15 = 7. Each failed restore below must leave
  // it at that value.
  const uint8_t keep = sheet->rows[1][1];
  // The sizes run from one byte short of the full 33840 down to empty. The loop puts the full size
  // back after each one, so the last restore sees the whole snapshot.
  for (int32_t cut : {33839, 33000, 16383, 100, 0}) {
    const int32_t full = s->size;
    s->size = cut;
    EXPECT_EQ(restore_undo_bmp_state(s, sheet, nullptr), 0) << cut;
    EXPECT_EQ(sheet->rows[1][1], keep) << cut;
    s->size = full;
  }
  // A map snapshot offered to the sheet: the kind word does not match.
  vell_file* m = create_undo_bmp_state(cart()->map, 0);
  EXPECT_EQ(restore_undo_bmp_state(m, sheet, nullptr), 0);
  EXPECT_EQ(sheet->rows[1][1], keep);
  // Whole: with no stack every pixel comes back.
  EXPECT_EQ(restore_undo_bmp_state(s, sheet, nullptr), 5);
  // The snapshot was taken after paint with seed 2, so the pixel returns to (1+3+2) & 15 = 6.
  EXPECT_EQ(sheet->rows[1][1], (1 + 3 + 2) & 15);
  vell_destroy_buffer(s);
  vell_destroy_buffer(m);
}

TEST_F(Devtools, MapSnapshotKeepsTheEditorBitmaps) {
  editor_words& ed = pstate.editor;
  ed.map_bitmaps[1] = vell_create_bitmap(4, 2, 8);
  ed.map_bitmaps[1]->rows[1][3] = 9;
  ed.map[5] = 12;
  ed.map_record[0] = 3;
  cart()->map->rows[10][10] = 7;
  vell_file* s = create_undo_bmp_state(cart()->map, 1);
  // The map's 128*64 = 8192 cells, the map-only sections and the common 12-byte tail.
  EXPECT_EQ(s->size, 128 * 64 + 4 + 4 + (8 + 8) + 8 + 24 + 12);
  vell_destroy_bitmap(ed.map_bitmaps[1]);
  ed.map_bitmaps[1] = nullptr;
  ed.map_bitmaps[0] = vell_create_bitmap(2, 2, 8);
  ed.map[5] = 0;
  cart()->map->rows[10][10] = 0;
  EXPECT_EQ(restore_undo_bmp_state(s, cart()->map, nullptr), 1);
  EXPECT_EQ(cart()->map->rows[10][10], 7);
  // The snapshot held no bitmap in slot 0, so the restore replaces the one made after the snapshot
  // with nullptr. Slot 1 gets back the bitmap that was destroyed.
  EXPECT_EQ(ed.map_bitmaps[0], nullptr);
  ASSERT_NE(ed.map_bitmaps[1], nullptr);
  EXPECT_EQ(ed.map_bitmaps[1]->rows[1][3], 9);
  EXPECT_EQ(ed.map[5], 12);
  EXPECT_EQ(ed.map_record[0], 3);
  vell_destroy_buffer(s);
}

TEST_F(Devtools, BitmapRecords) {
  vell_file* f = vell_create_buffer(64);
  // A null bitmap still writes a record, and read_bitmap turns that record back into nullptr, so
  // the first read returns nullptr.
  write_bitmap(nullptr, f);
  vell_bitmap* b = vell_create_bitmap(3, 2, 8);
  b->rows[1][2] = 4;
  write_bitmap(b, f);
  f->position = 0;
  EXPECT_EQ(read_bitmap(f), nullptr);
  vell_bitmap* r = read_bitmap(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 3);
  EXPECT_EQ(r->rows[1][2], 4);
  vell_destroy_bitmap(r);
  // Bad records: negative, huge, or longer than the buffer.
  const int32_t bad[][2] = {{-1, 2}, {3, 0}, {3, -5}, {100000, 100000}, {3, 3}};
  for (const auto& wh : bad) {
    vell_clear_buffer(f);
    vell_fwrite_int32(wh[0], f);
    vell_fwrite_int32(wh[1], f);
    vell_fwrite_int32(0, f);
    f->position = 0;
    EXPECT_EQ(read_bitmap(f), nullptr) << wh[0] << "x" << wh[1];
  }
  vell_destroy_bitmap(b);
  vell_destroy_buffer(f);
}

TEST_F(Devtools, SoundSnapshotRoundTrip) {
  cart()->sound.sfx[7] = dt::make_sfx(7);
  cart()->sound.music_channels[3][2] = 7;
  cart()->sound.music_flags[63] = 4;
  pstate.editor.current_sfx = 7;
  pstate.editor.pattern_words[1] = 3;
  vell_file* s = create_undo_sfx64_state(cart());
  ASSERT_NE(s, nullptr);
  // The sound snapshot is the effects, the music and thirteen 4-byte words of editor and pattern
  // state.
  EXPECT_EQ(s->size, UNDO_SFX_BYTES + UNDO_MUSIC_BYTES + 13 * 4);
  cart()->sound.sfx[7] = dt::make_sfx(8);
  cart()->sound.music_channels[3][2] = 0x43;
  cart()->sound.music_flags[63] = 0;
  pstate.editor.current_sfx = 0;
  pstate.editor.pattern_words[1] = 0;
  EXPECT_EQ(restore_undo_sfx64_state(s, cart()), 1);
  const sfx_record want = dt::make_sfx(7);
  EXPECT_EQ(std::memcmp(&cart()->sound.sfx[7], &want, sizeof want), 0);
  EXPECT_EQ(cart()->sound.music_channels[3][2], 7u);
  EXPECT_EQ(cart()->sound.music_flags[63], 4u);
  EXPECT_EQ(pstate.editor.current_sfx, 7);
  EXPECT_EQ(pstate.editor.pattern_words[1], 3);
  EXPECT_EQ(restore_undo_sfx64_state(nullptr, cart()), 0);
  // One byte short of the full size: the restore must return 0 and write nothing, so
  // music_flags[63] stays 0.
  s->size -= 1;
  cart()->sound.music_flags[63] = 0;
  EXPECT_EQ(restore_undo_sfx64_state(s, cart()), 0);
  EXPECT_EQ(cart()->sound.music_flags[63], 0u);
  vell_destroy_buffer(s);
}
