// Editor backups, the selection area and the sound clipboard.
#include <cstring>
#include <functional>
#include <string>

#include "console/machine/cart.h"
#include "console/capture/bbs_code.h"
#include "tests/devtools/devtools_fixture.h"
#include "tests/support/clipboard.h"
#include "vell/core/mem.h"
#include "vell/gfx/bitmap.h"
#include "console/tools/dbmp.h"
#include "vell/platform/host.h"

using dt::make_custom_sfx;
using dt::make_sfx;

namespace {

// Writes (x * 3 + y * 5 + seed) & 15 into each pixel, so every value stays in the 16-colour range
// and two seeds give two different pictures. For example, seed 2 puts 1 * 3 + 0 + 2 = 5 at (1, 0).
void fill(vell_bitmap* b, uint8_t seed) {
  for (int y = 0; y < b->height; y++)
    for (int x = 0; x < b->width; x++) b->rows[y][x] = uint8_t((x * 3 + y * 5 + seed) & 15);
}

// Compares only a's width times height bytes of packed pixels, so it is meant for two 8-bit
// bitmaps of the same size; b's own size is never looked at.
bool same_pixels(const vell_bitmap* a, const vell_bitmap* b) {
  return std::memcmp(a->pixels, b->pixels, size_t(a->width * a->height)) == 0;
}

// Compares whole records byte for byte, so the speed and every note field must match, not only the
// pitches.
bool same_sfx(const sfx_record& a, const sfx_record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// backup_bmp and restore_bmp exchange the picture with the backup rather than copy one way, so a
// second restore brings the edit back. The sprite editor's dbmp, index 1, also carries the sprite
// flags through both steps.
TEST_F(Devtools, TwoRestoresGiveBackTheEditWithFlags) {
  dbmp* d = pstate.editor.gfx_dbmp[1];  // the sprite editor's: flags travel with the picture
  vell_bitmap* sheet = cart()->sprite_sheet;
  fill(sheet, 1);
  cart()->sprite_flags[3] = 0x11;
  // Snapshot of the sheet before the edit, 128 * 128 one-byte pixels, so the first restore can be
  // checked against it.
  vell_bitmap* before = vell_create_bitmap(128, 128, 8);
  std::memcpy(before->pixels, sheet->pixels, 128 * 128);
  // From here on, d holds the seed-1 picture and flag 0x11.
  backup_bmp(sheet, d);
  fill(sheet, 9);  // the edit
  cart()->sprite_flags[3] = 0x22;
  vell_bitmap* edited = vell_create_bitmap(128, 128, 8);
  std::memcpy(edited->pixels, sheet->pixels, 128 * 128);
  // Marks a selected cell so the test can see that the restore drops the selection.
  d->selection->rows[4][4] = 1;

  // The first restore puts back the seed-1 picture and flag 0x11, and the seed-9 edit moves into
  // the backup.
  restore_bmp(sheet, d);
  EXPECT_TRUE(same_pixels(sheet, before));
  EXPECT_EQ(cart()->sprite_flags[3], 0x11u);
  EXPECT_FALSE(selection_active(d->selection));
  restore_bmp(sheet, d);  // the edit was kept in the backup
  EXPECT_TRUE(same_pixels(sheet, edited));
  EXPECT_EQ(cart()->sprite_flags[3], 0x22u);
  vell_destroy_bitmap(before);
  vell_destroy_bitmap(edited);
}

// A dbmp only takes pictures of its own size, and a null dbmp is ignored by both calls. The seed-2
// backup taken first must therefore survive every refused call.
TEST_F(Devtools, BackupAndRestoreAreWholeOrNothing) {
  // A dbmp sized for 8 x 32 pictures, the same shape the sound editors use.
  dbmp* d = create_dbmp(8, 32);
  vell_bitmap* pic = vell_create_bitmap(8, 32, 8);
  fill(pic, 2);
  backup_bmp(pic, d);
  vell_bitmap* wrong = vell_create_bitmap(16, 16, 8);
  fill(wrong, 5);
  vell_bitmap* copy = vell_create_bitmap(16, 16, 8);
  std::memcpy(copy->pixels, wrong->pixels, 256);
  backup_bmp(wrong, d);   // another size: the backup stays
  restore_bmp(wrong, d);  // and the picture too
  EXPECT_TRUE(same_pixels(wrong, copy));
  // Null dbmp: both calls must return without touching pic or d.
  backup_bmp(pic, nullptr);
  restore_bmp(pic, nullptr);
  fill(pic, 7);
  // The backup still holds the seed-2 picture from the first backup_bmp, so the 16 x 16 backup
  // attempt did not replace it.
  restore_bmp(pic, d);
  // Pixel (1, 0) of the seed-2 fill: 1 * 3 + 0 * 5 + 2 = 5, and 5 & 15 = 5.
  EXPECT_EQ(pic->rows[0][1], (3 + 2) & 15);
  // Only the sprite editor's dbmp carries flags.
  cart()->sprite_flags[0] = 5;
  // The map editor's dbmp, index 0, leaves flags out of the backup. Flag 6, set after the backup,
  // survives the restore.
  backup_bmp(cart()->sprite_sheet, pstate.editor.gfx_dbmp[0]);
  cart()->sprite_flags[0] = 6;
  restore_bmp(cart()->sprite_sheet, pstate.editor.gfx_dbmp[0]);
  EXPECT_EQ(cart()->sprite_flags[0], 6u);
  vell_destroy_bitmap(pic);
  vell_destroy_bitmap(wrong);
  vell_destroy_bitmap(copy);
  destroy_dbmp(d);
  // Destroying a null dbmp must be accepted.
  destroy_dbmp(nullptr);
}

// get_selected_area returns 1 only when some selection cell is set. It writes the bounds as x0,
// y0, x1, y1 into r, and falls back to a default rectangle otherwise.
TEST_F(Devtools, SelectedArea) {
  int32_t r[4] = {9, 9, 9, 9};
  EXPECT_EQ(get_selected_area(nullptr, r), 0);  // what the map's sprite move relies on
  // With no dbmp the area falls back to 0, 0 through 127, 31, and all four slots are overwritten,
  // not only the two checked later.
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 127);
  EXPECT_EQ(r[3], 31);

  // The map editor's dbmp with an empty selection gives the same fallback and a result of 0.
  dbmp* map_d = pstate.editor.gfx_dbmp[0];
  EXPECT_EQ(get_selected_area(map_d, r), 0);
  EXPECT_EQ(r[2], 127);
  EXPECT_EQ(r[3], 31);
  // Any non-zero cell counts as selected; 3 works as well as 1. The bounds are the minimum and
  // maximum over both cells: x from 12 to 90, y from 7 to 40.
  map_d->selection->rows[40][90] = 1;
  map_d->selection->rows[7][12] = 3;
  EXPECT_EQ(get_selected_area(map_d, r), 1);
  EXPECT_EQ(r[0], 12);
  EXPECT_EQ(r[1], 7);
  EXPECT_EQ(r[2], 90);
  EXPECT_EQ(r[3], 40);

  pstate.current_sprite = 35;  // column 3, row 2
  // With no selection, the sprite editor's area is the current sprite's 8 x 8 cell. Sprite 35 = 2
  // * 16 + 3 gives x 3 * 8 = 24 to 31 and y 2 * 8 = 16 to 23.
  EXPECT_EQ(get_selected_area(pstate.editor.gfx_dbmp[1], r), 0);
  EXPECT_EQ(r[0], 24);
  EXPECT_EQ(r[1], 16);
  EXPECT_EQ(r[2], 31);
  EXPECT_EQ(r[3], 23);
}

// backup_audio and restore_audio exchange only the sound part of two cart records. Restoring twice
// therefore returns to the edited state, as the picture backups do.
TEST_F(Devtools, AudioBackupSwaps) {
  cart_record* backup = vell_create_mirl6_cart();
  cart()->sound.sfx[4] = make_sfx(4);
  cart()->sound.music_channels[2][1] = 4;
  cart()->sound.music_flags[2] = 3;
  // The backup record now holds sfx 4 from seed 4 and music flags 3 for pattern 2.
  backup_audio(cart(), backup);
  EXPECT_NE(backup->code, cart()->code);  // the record's own parts are left alone
  cart()->sound.sfx[4] = make_sfx(5);
  cart()->sound.music_flags[2] = 0;
  // Exchange: the cart gets seed 4 and flags 3 back, and the backup now holds the seed-5 edit with
  // flags 0.
  restore_audio(cart(), backup);
  EXPECT_TRUE(same_sfx(cart()->sound.sfx[4], make_sfx(4)));
  EXPECT_EQ(cart()->sound.music_flags[2], 3u);
  // The second exchange returns the seed-5 edit, which shows the first restore kept it in the
  // backup.
  restore_audio(cart(), backup);
  EXPECT_TRUE(same_sfx(cart()->sound.sfx[4], make_sfx(5)));
  vell_destroy_mirl6_cart(backup);
}

// restore_sfx rebuilds the notes from the dbmp's backup grid, one row per note. Column 0 holds the
// octave, column 1 the note (mod 12), column 3 the volume and column 5 the custom flag. Columns 2
// and 4 are filled here but not checked.
TEST_F(Devtools, RestoreSfxReadsTheRestoreGrid) {
  dbmp* d = pstate.editor.sfx_dbmp[0];
  sfx_record s = make_sfx(1);
  // Each of the 32 rows differs by n, so each note's result can be traced to its row.
  for (int n = 0; n < 32; n++) {
    uint8_t* row = d->backup->rows[n];
    row[0] = uint8_t(n % 5);   // octave
    row[1] = uint8_t(n + 12);  // note, taken mod 12
    row[2] = 3;
    row[3] = 5;
    row[4] = 1;
    row[5] = n == 2;
  }
  restore_sfx(&s, d);
  // Row 7: octave 7 % 5 = 2 and note (7 + 12) mod 12 = 7, giving pitch 2 * 12 + 7 = 31.
  EXPECT_EQ(s.notes[7].pitch, 2 * 12 + 7);
  EXPECT_EQ(s.notes[7].volume, 5);
  // Only row 2 has column 5 set, and a set custom cell becomes 128 in the note.
  EXPECT_EQ(s.notes[2].custom, 128);
  EXPECT_EQ(s.notes[3].custom, 0);
  // After the restore the backup grid no longer reads as an active selection.
  EXPECT_FALSE(selection_active(d->backup));
}

// With a selection, do_copy_sfx copies only the selected fields of the selected notes into a note
// grid and reports the note count. With nothing selected, it copies the whole record instead.
TEST_F(Devtools, NotesCopyAndPaste) {
  sfx_record src = make_sfx(3);
  // One row per note (32) and one column per note field (8), the same layout as the editors' sound
  // dbmps.
  vell_bitmap* sel = vell_create_bitmap(8, 32, 8);
  // Notes 4 and 6: pitch (note and octave) and volume.
  for (int n : {4, 6})
    for (int f : {0, 1, 3}) sel->rows[n][f] = 1;
  // Only notes 4 and 6 have cells set, so the notice counts two notes.
  do_copy_sfx(&src, sel);
  EXPECT_STREQ(tools_last_notice(), "copied 2 notes");
  // The grid spans notes 4 to 6, one row each, so row 1 stands for the unselected note 5. Column 0
  // keeps the pitch within its octave.
  EXPECT_EQ(note_grid_row(0)[0], src.notes[4].pitch % 12);
  EXPECT_EQ(note_grid_row(1)[2], 255);  // note 5 was not selected
  EXPECT_EQ(note_grid_row(2)[3], src.notes[6].volume);

  sfx_record dst = make_sfx(9);
  const sfx_record old = dst;
  do_paste_sfx(&dst, 30);  // rows 0 and 1 land on 30 and 31; row 2 falls off the end
  EXPECT_EQ(dst.notes[30].pitch, src.notes[4].pitch);
  EXPECT_EQ(dst.notes[30].volume, src.notes[4].volume);
  // The waveform column was not selected, so the pasted note keeps its old waveform.
  EXPECT_EQ(dst.notes[30].waveform, old.notes[30].waveform);
  // Note 31 receives grid row 1, whose cells are all 255, so it stays byte for byte as it was.
  // That is why the notice below counts one note.
  EXPECT_TRUE(std::memcmp(&dst.notes[31], &old.notes[31], sizeof dst.notes[31]) == 0);
  EXPECT_STREQ(tools_last_notice(), "pasted 1 notes");
  // A start of 32 is past the last note, index 31, so nothing lands.
  do_paste_sfx(&dst, 32);
  EXPECT_STREQ(tools_last_notice(), "pasted 0 notes");

  // Nothing selected: the whole sound effect is copied.
  vell_clear_bitmap(sel);
  // The cleared selection makes this a whole-record copy into copied_sfx, reported as one sfx.
  do_copy_sfx(&src, sel);
  EXPECT_STREQ(tools_last_notice(), "copied 1 sfx");
  EXPECT_TRUE(same_sfx(*copied_sfx(), src));
  EXPECT_EQ(note_grid_row(0)[0], src.notes[4].pitch % 12);  // the note grid is kept
  vell_destroy_bitmap(sel);
}

// find_unused_sfx_index returns the first empty slot. find_sfx_index returns the slot holding an
// equal record, or -1. create_sfx_index reuses an equal record or else fills the first empty slot,
// and returns -1 when neither exists.
TEST_F(Devtools, SfxIndexes) {
  EXPECT_EQ(find_unused_sfx_index(cart()), 0);
  cart()->sound.sfx[0] = make_sfx(1);
  cart()->sound.sfx[1] = make_sfx(2);
  EXPECT_EQ(find_unused_sfx_index(cart()), 2);
  const sfx_record s = make_sfx(2);
  EXPECT_EQ(find_sfx_index(&s, cart()), 1);
  const sfx_record t = make_sfx(7);
  EXPECT_EQ(find_sfx_index(&t, cart()), -1);
  // The first call writes t into the first empty slot, 2. The second finds the equal record there
  // and does not take slot 3.
  EXPECT_EQ(create_sfx_index(&t, cart()), 2);
  EXPECT_EQ(create_sfx_index(&t, cart()), 2);
  for (auto& x : cart()->sound.sfx) x = make_sfx(11);
  const sfx_record u = make_sfx(12);
  // Every slot now holds seed 11 and none equals seed 12, so there is nowhere to put u.
  EXPECT_EQ(create_sfx_index(&u, cart()), -1);
}

// do_copy_sfxes copies a range into the clip cart and puts its count in clip->sprite_flags[0]; a
// last argument of 1 marks it as a move. When a move is pasted, the source range is cleared and
// pattern channels and instrument references inside the range are renumbered.
TEST_F(Devtools, SfxMoveRenumbersPatternsAndInstruments) {
  cart_record* clip = vell_create_mirl6_cart();
  for (int i = 2; i <= 4; i++) cart()->sound.sfx[i] = make_sfx(i);
  cart()->sound.sfx[20] = make_custom_sfx(20, 3);  // plays sfx 3 as its instrument
  cart()->sound.music_channels[0][0] = 2;
  cart()->sound.music_channels[0][1] = 4;
  cart()->sound.music_channels[0][2] = 20;
  cart()->sound.music_channels[1][0] = 9;

  // 4 and 2 name the range 2 to 4, three sound effects.
  do_copy_sfxes(cart(), clip, 4, 2, 1);  // either order
  EXPECT_STREQ(tools_last_notice(), "marked 3 sfx to move");
  EXPECT_EQ(clip->sprite_flags[0], 3u);
  // Moving 2 to 4 to slot 5 shifts each by 3: sfx 2 lands on 5, sfx 4 on 7.
  do_paste_sfxes(clip, cart(), 5);
  EXPECT_STREQ(tools_last_notice(), "moved 3 sfx");
  for (int i = 0; i < 3; i++) EXPECT_TRUE(same_sfx(cart()->sound.sfx[5 + i], make_sfx(2 + i))) << i;
  // Slots 0 and 1 were never filled, so the first empty slot is still 0, whatever happened to 2 to
  // 4.
  EXPECT_EQ(find_unused_sfx_index(cart()), 0);
  EXPECT_EQ(cart()->sound.sfx[2].notes[0].volume, 0);  // the source range is cleared
  // Channels move by the same offset: 2 becomes 5 and 4 becomes 7. Channel values 20 and 9 lie
  // outside 2 to 4 and stay.
  EXPECT_EQ(cart()->sound.music_channels[0][0], 5u);
  EXPECT_EQ(cart()->sound.music_channels[0][1], 7u);
  EXPECT_EQ(cart()->sound.music_channels[0][2], 20u);  // outside the range
  EXPECT_EQ(cart()->sound.music_channels[1][0], 9u);
  EXPECT_EQ(cart()->sound.sfx[20].notes[0].waveform, 6);  // instrument 3 moved to 6
  // Pasting the marked move also ends the editor's pending move.
  EXPECT_EQ(pstate.editor.move_pending, 0);

  // A plain copy and paste renumbers nothing; moving instruments past 7 leaves the notes alone.
  do_copy_sfxes(cart(), clip, 6, 6, 0);
  EXPECT_STREQ(tools_last_notice(), "copied sfx 6");
  do_paste_sfxes(clip, cart(), 40);
  EXPECT_STREQ(tools_last_notice(), "pasted 1 sfx");
  EXPECT_TRUE(same_sfx(cart()->sound.sfx[40], cart()->sound.sfx[6]));
  // Moving 5 to 7 to 62 is an offset of 57: 5 goes to 62 and 6 to 63, while 7 would need slot 64
  // and is left out.
  do_copy_sfxes(cart(), clip, 5, 7, 1);
  do_paste_sfxes(clip, cart(), 62);  // only two fit
  EXPECT_STREQ(tools_last_notice(), "moved 2 sfx");
  // Instrument 6 would move to 63, past 7, so sfx 20's notes keep waveform 6.
  EXPECT_EQ(cart()->sound.sfx[20].notes[0].waveform, 6);
  EXPECT_EQ(cart()->sound.music_channels[0][0], 62u);
  EXPECT_EQ(cart()->sound.music_channels[0][1], 7u);  // its sfx did not fit: not renumbered
  vell_destroy_mirl6_cart(clip);
}

// do_copy_patterns copies patterns 3 to 4 into the clip cart, starting at its pattern 0. A last
// argument of 1 cuts them, and the source patterns are reset afterwards.
TEST_F(Devtools, CopyAndCutPatterns) {
  cart_record* clip = vell_create_mirl6_cart();
  cart()->sound.music_channels[3][0] = 1;
  cart()->sound.music_flags[3] = 5;
  do_copy_patterns(cart(), clip, 3, 4, 1);
  EXPECT_STREQ(tools_last_notice(), "cut 2 patterns");
  EXPECT_EQ(clip->sound.music_channels[0][0], 1u);
  EXPECT_EQ(clip->sound.music_flags[0], 5u);
  // The clip records 64 in its first flag and the pattern count, 2, in its second; the paste tests
  // build clips the same way.
  EXPECT_EQ(clip->sprite_flags[0], 64u);
  EXPECT_EQ(clip->sprite_flags[1], 2u);
  // A cut pattern is left with the channel values 0x41 to 0x44 and no music flags.
  EXPECT_EQ(cart()->sound.music_channels[3][0], 0x41u);
  EXPECT_EQ(cart()->sound.music_channels[3][3], 0x44u);
  EXPECT_EQ(cart()->sound.music_flags[3], 0u);
  // A last argument of 0 is a plain copy, and the notice says so.
  do_copy_patterns(cart(), clip, 0, 0, 0);
  EXPECT_STREQ(tools_last_notice(), "copied 1 patterns");
  vell_destroy_mirl6_cart(clip);
}

// do_paste_patterns places clip pattern 0 at target pattern 7 and adds the sound effects its
// channels use. An instrument that a custom sfx plays must land in slots 0 to 7. Each case sets up
// the target differently and checks the notice, the two used channels and where the instrument
// went.
TEST_F(Devtools, PastePatternsRemapsInstruments) {
  const sfx_record inst = make_sfx(50);
  const sfx_record user = make_custom_sfx(10, 2);  // plays instrument 2
  const sfx_record plain = make_sfx(11);
  struct paste_case {
    const char* name;
    std::function<void(cart_record*)> setup;
    const char* notice;
    uint32_t ch0, ch1;  // the pasted channels
    int inst_slot;      // where the user sfx's notes point afterwards (-1: not checked)
  };
  const paste_case cases[] = {
      {"reuse an equal instrument", [&](cart_record* c) { c->sound.sfx[5] = inst; },
       "pasted 1 patterns, added 2 sfx", 0, 1, 5},
      {"instrument to a new slot",
       [&](cart_record* c) {
         // Slots 0 to 2 are taken, so the instrument takes 3, the first free slot below 8, and the
         // user and plain sfx follow at 4 and 5.
         for (int i = 0; i < 3; i++) c->sound.sfx[i] = make_sfx(30 + i);
       },
       "pasted 1 patterns, added 2 sfx", 4, 5, 3},
      {"no room for instruments",
       [&](cart_record* c) {
         // Slots 0 to 7 are all taken, so the instrument has nowhere to go. The paste is refused
         // with that notice, and channels 0 and 1 keep the target's values.
         for (int i = 0; i < 8; i++) c->sound.sfx[i] = make_sfx(30 + i);
       },
       "* insufficient space for insts *", 0x41, 0x42, -1},
      {"no room for the sfx: silent",
       [&](cart_record* c) {
         // Every slot is taken. The instrument is found equal at slot 1 and plain is found equal
         // at 11, but the user sfx has no slot, so its channel becomes 128 and nothing is added.
         for (int i = 0; i < 64; i++) c->sound.sfx[i] = make_sfx(30 + i);
         c->sound.sfx[1] = inst;
         c->sound.sfx[11] = plain;  // the same number and equal: kept
       },
       "pasted 1 patterns, added 0 sfx", 128, 11, -1},
  };
  // Each case gets fresh clip and target carts, so no case sees another's paste.
  for (const auto& pc : cases) {
    SCOPED_TRACE(pc.name);
    cart_record* clip = vell_create_mirl6_cart();
    cart_record* target = vell_create_mirl6_cart();
    clip->sound.sfx[2] = inst;
    clip->sound.sfx[10] = user;
    clip->sound.sfx[11] = plain;
    clip->sound.music_channels[0][0] = 10;
    clip->sound.music_channels[0][1] = 11;
    clip->sound.music_flags[0] = 1;
    clip->sprite_flags[0] = 64;
    clip->sprite_flags[1] = 1;
    // In the first case the target holds the instrument at 5, so it is reused. The user and plain
    // sfx then take the first empty slots, 0 and 1.
    pc.setup(target);
    // Pattern 7 is the destination in every case.
    do_paste_patterns(clip, target, 7);
    EXPECT_STREQ(tools_last_notice(), pc.notice);
    EXPECT_EQ(target->sound.music_channels[7][0], pc.ch0);
    EXPECT_EQ(target->sound.music_channels[7][1], pc.ch1);
    // Channel 2 of the clip pattern is unused, and it arrives as 0x43 in every case, refused paste
    // included.
    EXPECT_EQ(target->sound.music_channels[7][2], 0x43u);
    // When an instrument slot is expected, the pasted user sfx must play it as a custom
    // instrument, the slot must hold the instrument itself, and the pattern's music flags must
    // arrive.
    if (pc.inst_slot >= 0) {
      ASSERT_LT(pc.ch0, 64u);
      EXPECT_EQ(target->sound.sfx[pc.ch0].notes[0].waveform, pc.inst_slot);
      EXPECT_EQ(target->sound.sfx[pc.ch0].notes[0].custom, 128);
      EXPECT_TRUE(same_sfx(target->sound.sfx[pc.inst_slot], inst));
      EXPECT_EQ(target->sound.music_flags[7], 1u);
    }
    vell_destroy_mirl6_cart(clip);
    vell_destroy_mirl6_cart(target);
  }
}

// The counts stored in a clip are clamped to what fits from the destination. 0xffffffff sound
// effects pasted at 60 give 4 (slots 60 to 63), and 1000 patterns pasted at 0 give 64.
TEST_F(Devtools, ClipboardCountsAreBounded) {
  cart_record* clip = vell_create_mirl6_cart();
  clip->sprite_flags[0] = 0xffffffff;
  clip->sprite_flags[1] = 1000;
  do_paste_sfxes(clip, cart(), 60);
  EXPECT_STREQ(tools_last_notice(), "pasted 4 sfx");
  do_paste_patterns(clip, cart(), 0);
  EXPECT_STREQ(tools_last_notice(), "pasted 64 patterns, added 0 sfx");
  // Destinations -1 and 64 lie outside the 64 slots; these calls must return without harm, and no
  // notice is checked for them.
  do_paste_sfxes(clip, cart(), -1);
  do_paste_sfxes(clip, cart(), 64);
  do_paste_patterns(clip, cart(), 64);
  vell_destroy_mirl6_cart(clip);
}

// Copies of sound effects and patterns go on the system clipboard as the bbs-code writers' text, and
// that text pastes back as the same sounds.
TEST_F(Devtools, SoundCopiesPutTheirBbsCodeOnTheSystemClipboard) {
  // The test clipboard object is held for the whole test, while the lambda below reads what the
  // copies put on it.
  mirl6_test::test_clipboard system_clipboard;
  // Reads the clipboard text into a string, gives the host buffer back with vell_free, and yields
  // an empty string when there is no text.
  auto clipboard = [] {
    char* text = vell_get_clipboard_text();
    std::string s = text ? text : "";
    vell_free(text);
    return s;
  };
  cart_record* clip = vell_create_mirl6_cart();
  for (int i = 0; i < 8; i++) cart()->sound.sfx[i] = make_sfx(i + 1);
  cart()->sound.sfx[9] = make_custom_sfx(9, 3);
  cart()->sound.music_channels[0][0] = 9;
  // Buffer for the expected text, BBS_CLIP_BLOCK bytes of zeros, so the writer's output is
  // terminated wherever it stops.
  std::string want(BBS_CLIP_BLOCK, '\0');

  do_copy_sfxes(cart(), clip, 2, 4, 0);
  // The writer is run on the clip cart's three copied sound effects to get the text the copy
  // should have put on the clipboard.
  ASSERT_EQ(convert_sfxes_to_bbs_code(clip, 3, want.data(), int32_t(want.size()), 0), 0);
  const std::string sfx_text = clipboard();
  // c_str cuts the expected buffer at its first zero byte, so only the written text is compared.
  EXPECT_EQ(sfx_text, want.c_str());
  EXPECT_EQ(sfx_text.rfind("[sfx]0300", 0), 0u) << sfx_text.substr(0, 16);
  // Parsing the text back gives a new cart with the three sound effects from slot 0 onward.
  cart_record* pasted = convert_bbs_code_to_song(sfx_text.c_str());
  ASSERT_NE(pasted, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(same_sfx(pasted->sound.sfx[i], cart()->sound.sfx[2 + i])) << i;
  vell_destroy_mirl6_cart(pasted);

  do_copy_sfx(&cart()->sound.sfx[6], nullptr);  // nothing selected: the whole sound effect
  const std::string one = clipboard();
  // Starts with the header the test expects for a single sound effect.
  EXPECT_EQ(one.rfind("[sfx]0100", 0), 0u) << one.substr(0, 16);
  pasted = convert_bbs_code_to_song(one.c_str());
  ASSERT_NE(pasted, nullptr);
  EXPECT_TRUE(same_sfx(pasted->sound.sfx[0], cart()->sound.sfx[6]));
  vell_destroy_mirl6_cart(pasted);

  // Copying patterns 0 and 1 also takes sfx 9 and the instrument 3 it plays; pattern 1 is empty.
  do_copy_patterns(cart(), clip, 0, 1, 0);
  // The expected text is written from the clip's two patterns with the same writer the copy uses.
  ASSERT_EQ(convert_patterns_to_bbs_code(clip, 2, want.data(), int32_t(want.size()), 0), 0);
  const std::string pattern_text = clipboard();
  EXPECT_EQ(pattern_text, want.c_str());
  EXPECT_EQ(pattern_text.rfind("[sfx]0202", 0), 0u) << pattern_text.substr(0, 16);  // instrument 3, then sfx 9

  vell_destroy_mirl6_cart(clip);
}
