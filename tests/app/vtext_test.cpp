// The code text field: creation, capacity, line lookups, cursor geometry, insertion and removal,
// scroll bounds, undo, word steps and comments.
#include <gtest/gtest.h>

#include <string>

#include "vell/files/undo.h"
#include "vell/text/vtext.h"

namespace {

// Gives every field a 4-pixel character, 6-pixel line and 4-column tab, the numbers the geometry
// checks below work from, and frees the field when the test ends.
struct field {
  vell_vtext* f;
  explicit field(int32_t capacity, const char* text = "") : f(vell_create_vtext(nullptr, capacity)) {
    f->char_width = 4;
    f->line_height = 6;
    f->tab_width = 4;
    vtext_set_text(f, text);
  }
  ~field() { vell_destroy_vtext(f); }
};

TEST(VText, CreatedEmptyWithNothingToUndo) {
  field t(16);
  ASSERT_NE(t.f, nullptr);
  EXPECT_STREQ(t.f->text, "");
  EXPECT_EQ(vell_undo(t.f->undo), nullptr);
}

TEST(VText, InsertionRespectsCapacityAndDropsCarriageReturns) {
  field t(8, "ab");
  t.f->cursor = 2;
  // Three characters land after the dropped '\r', so the cursor moves from 2 to 5.
  vtext_insert_text_ex(t.f, "c\r\nd", 2, 1);
  EXPECT_STREQ(t.f->text, "abc\nd");
  EXPECT_EQ(t.f->cursor, 5);
  // Five characters plus four would be nine, over the capacity of 8, so the whole insert is
  // refused rather than cut.
  vtext_insert_text_ex(t.f, "wxyz", 0, 1);
  EXPECT_STREQ(t.f->text, "abc\nd") << "past the capacity nothing changes";
  // Positions 9 and -1 lie outside the 5-character text and are ignored.
  vtext_insert_text_ex(t.f, "x", 9, 1);
  vtext_insert_text_ex(t.f, "x", -1, 1);
  EXPECT_STREQ(t.f->text, "abc\nd");
  for (int i = 0; i < 10; i++) vtext_insert_character(t.f, 'z');
  EXPECT_EQ(std::string(t.f->text).size(), 8u);
  // A length past the end removes only up to the end.
  vtext_remove_text(t.f, 1, 100);
  EXPECT_STREQ(t.f->text, "a");
}

TEST(VText, LineLookupsAndCursorGeometry) {
  field t(100, "ab\n\tc\x80z\n");
  EXPECT_EQ(vtext_get_line_number_for_pos(t.f->text, 0), 0);
  EXPECT_EQ(vtext_get_line_number_for_pos(t.f->text, 3), 1);
  EXPECT_EQ(vtext_get_line_number_for_pos(t.f->text, 1000), 2);
  EXPECT_EQ(vtext_get_pos_for_line_number(t.f->text, 1), 3);
  // The text is 8 characters long, so any later line maps to position 8.
  EXPECT_EQ(vtext_get_pos_for_line_number(t.f->text, 9), 8) << "past the last line: the text's length";
  t.f->cursor = 6;  // after tab, c and the wide glyph
  int32_t x, y;
  vell_get_vtextfield_cursor_pos(t.f, &x, &y);
  // Tab 4, c 4 and the glyph at 0x80 two widths, 8, give 16 pixels.
  EXPECT_EQ(x, 4 + 4 + 8);
  EXPECT_EQ(y, 6);
  t.f->cursor = 500;
  vell_get_vtextfield_cursor_pos(t.f, &x, &y);
  // A cursor past the text gives the origin.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(vell_get_vtextfield_pos_for_cursor(t.f, 9, 7), 5);
  EXPECT_EQ(vell_get_vtextfield_pos_for_cursor(t.f, 9, 0), 0);
}

TEST(VText, ScrollNeverNegative) {
  field t(100, "x");
  last_vtext_width = last_vtext_height = 128;  // the view, without a GUI element
  t.f->scroll_x = 40;
  t.f->scroll_y = 40;
  t.f->cursor = 0;
  vtext_bound_scrolling_to_cursor(t.f, 0);
  EXPECT_EQ(t.f->scroll_x, 0);
  EXPECT_EQ(t.f->scroll_y, 0);
}

TEST(VText, DoubleClickSelectsARunOfOneClass) {
  field t(100, "foo.bar  x");
  // Position 5 lies in "bar" (4 to 7); position 7 starts the run of two blanks (7 to 9).
  vtext_select_from_double_click(t.f, 5);
  EXPECT_EQ(t.f->select_start, 4);
  EXPECT_EQ(t.f->select_end, 7);
  vtext_select_from_double_click(t.f, 7);
  EXPECT_EQ(t.f->select_start, 7);
  EXPECT_EQ(t.f->select_end, 9);
}

TEST(VText, BlockCommentsToggleOverLines) {
  field t(100, "--a\nb\n");
  t.f->select_start = 0;
  t.f->select_end = 5;
  // Line b lacks the prefix, so both lines gain "--"; once every line has it, one "--" comes off
  // each.
  toggle_block_comment(t.f);
  EXPECT_STREQ(t.f->text, "----a\n--b\n");
  t.f->select_start = 0;
  t.f->select_end = 9;
  toggle_block_comment(t.f);
  EXPECT_STREQ(t.f->text, "--a\nb\n");
}

TEST(VText, MoveLineAndUndo) {
  field t(100, "one\ntwo");
  t.f->cursor = 5;
  vtext_move_line(t.f, -1);
  EXPECT_STREQ(t.f->text, "two\none");
  // The cursor keeps its column 1 inside "two" as the line moves up.
  EXPECT_EQ(t.f->cursor, 1);
  vell_backup_vtext(t.f);
  vell_file* state = vell_undo(t.f->undo);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(restore_undo_vtext_state(state, t.f), 1);
  EXPECT_STREQ(t.f->text, "one\ntwo");
  // A null state restores nothing and reports 0.
  EXPECT_EQ(restore_undo_vtext_state(nullptr, t.f), 0);
}

}  // namespace
