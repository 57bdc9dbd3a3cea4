// The code text field on screen: key sequences through the GUI's key path with scripted keys and a
// fake clock (text, cursor, selection and undo depth), the search bar, mouse placement, selection and
// wheel through the real GUI pass, the clipboard through the platform table, and the drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pump_fixture.h"
#include "tests/support/clipboard.h"
#include "vell/core/mem.h"
#include "vell/files/undo.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/gui.h"
#include "vell/text/vtext.h"
#include "vell/platform/host.h"

namespace {

constexpr int32_t LCTRL = 224, LSHIFT = 225, LALT = 226;

// One key step: modifiers, the scancode tapped (0: none) and the code the key message carries.
struct key_step {
  std::vector<int32_t> mods;
  int32_t scancode = 0;
  int32_t code = -1;
};

key_step parse(const std::string& name) {
  key_step k;
  std::string rest = name;
  for (;;) {
    const size_t plus = rest.find('+');
    if (plus == std::string::npos || plus == 0) break;
    const std::string mod = rest.substr(0, plus);
    k.mods.push_back(mod == "ctrl" ? LCTRL : mod == "shift" ? LSHIFT : LALT);
    rest = rest.substr(plus + 1);
  }
  static const struct {
    const char* name;
    int32_t scancode, code;
  } named[] = {{"Home", 74, -1}, {"PgUp", 75, -1}, {"Del", 76, -1},  {"End", 77, -1},   {"PgDn", 78, -1},
               {"Right", 79, -1}, {"Left", 80, -1}, {"Down", 81, -1}, {"Up", 82, -1},    {"Enter", 40, 13},
               {"Esc", 41, 27},  {"BS", 42, 8},    {"Tab", 43, 9}};
  for (const auto& n : named)
    if (rest == n.name) {
      k.scancode = n.scancode;
      k.code = n.code;
      return k;
    }
  const int32_t c = static_cast<unsigned char>(rest[0]);
  k.code = c;
  if (c >= 'a' && c <= 'z') k.scancode = 4 + (c - 'a');
  else if (c >= 'A' && c <= 'Z') k.scancode = 4 + (c - 'A');
  else if (c >= '1' && c <= '9') k.scancode = 30 + (c - '1');
  return k;
}

// Patches on the undo list (each followed by its length).
int32_t undo_depth(const vell_undo_stack* u) {
  int32_t n = 0;
  for (int32_t at = u->undo_list->size; at >= 4; n++) {
    int32_t len;
    std::memcpy(&len, u->undo_list->data + at - 4, 4);
    at -= 4 + len;
  }
  return n;
}

struct VTextHandlerTest : vt::GuiPumpTest {
  vell_vtext* f = nullptr;
  int32_t slot = -1;
  std::optional<mirl6_test::test_clipboard> clip;

  void SetUp() override {
    GuiPumpTest::SetUp();
    double_clicked = VTEXT_CLICK_NONE;
    last_vtext_drag_scroll_t = 0;
    last_insert_char_cat = 0;
    make_field(0x10002);
  }
  void TearDown() override {
    vell_destroy_vtext(f);
    clip.reset();
    GuiPumpTest::TearDown();
  }
  void make_field(int32_t capacity) {
    vell_destroy_vtext(f);
    vell_gui_clear();
    lmb = 0;
    f = vell_create_vtext(nullptr, capacity);
    f->char_width = 4;
    f->line_height = 6;
    f->tab_width = 4;
    f->cursor_colour = 7;
    slot = vell_gui_add_vtext_field(vell_back_page, 0, 0, 128, 128, f);
  }
  // A clipboard for the test (over the pump's platform), holding the text when one is given.
  void clipboard(const char* text) {
    if (!clip) clip.emplace();
    if (text) vell_set_clipboard_text(text);
  }
  // A fresh history whose base state is this text.
  void load(const char* text, int32_t cursor, int32_t sel_start = -1, int32_t sel_end = -1) {
    vtext_set_text(f, text);
    f->cursor = cursor;
    f->select_start = sel_start < 0 ? cursor : sel_start;
    f->select_end = sel_end < 0 ? cursor : sel_end;
    f->backup_line = vtext_get_line_number_for_pos(f->text, cursor);
    f->preferred_x = get_line_x(f);
    f->search_open = 0;
    f->search_text[0] = 0;
    last_insert_char_cat = 0;
    vell_clear_undo_stack(f->undo);
    vell_backup_vtext(f);
  }
  void key(const std::string& name) {
    const key_step k = parse(name);
    for (int32_t m : k.mods) vell_script_key_down(m);
    frame();
    if (k.scancode) vell_script_tap(k.scancode);
    frame();
    drain();
    vell_gui_key_event(k.code);
    for (int32_t m : k.mods) vell_script_key_up(m);
    frame();
    frame();
    drain();
  }
  void keys(const std::vector<std::string>& names) {
    for (const std::string& n : names) key(n);
  }
  // One host frame of the GUI pass.
  void pass(uint32_t ms = 20) {
    frame(ms);
    vell_process_gui();
  }
};

// The editing table: text and cursor (and selection) in, keys, then text, cursor, selection and
// the number of undo steps recorded.
TEST_F(VTextHandlerTest, KeySequences) {
  struct row {
    const char* text;
    int32_t cursor, sel_start, sel_end;
    std::vector<std::string> keys;
    const char* want;
    int32_t want_cursor, want_start, want_end, want_depth;
  } rows[] = {
      // A word typed letter by letter is one step, recorded when the next word starts or on undo.
      {"", 0, -1, -1, {"f", "o", "o"}, "foo", 3, 3, 3, 0},
      {"", 0, -1, -1, {"f", "o", "o", " ", "b", "a", "r"}, "foo bar", 7, 7, 7, 2},
      {"", 0, -1, -1, {"f", "o", "o", "ctrl+z"}, "", 0, 0, 0, 0},
      {"", 0, -1, -1, {"f", "o", "o", " ", "b", "a", "r", "ctrl+z"}, "foo ", 4, 4, 4, 2},
      {"", 0, -1, -1, {"f", "o", "o", "ctrl+z", "ctrl+shift+z"}, "foo", 3, 3, 3, 1},
      {"", 0, -1, -1, {"f", "o", "o", "ctrl+z", "ctrl+y"}, "foo", 3, 3, 3, 1},
      {"ab", 2, -1, -1, {"Enter", "c"}, "ab\nc", 4, 4, 4, 1},
      // Line starts and ends.
      {"ab\ncd", 3, -1, -1, {"ctrl+e"}, "ab\ncd", 5, 5, 5, 0},
      {"ab\ncd", 5, -1, -1, {"ctrl+w"}, "ab\ncd", 3, 3, 3, 0},
      {"ab\ncd\n", 1, -1, -1, {"ctrl+e"}, "ab\ncd\n", 2, 2, 2, 0},
      {"ab\ncd", 4, -1, -1, {"Home"}, "ab\ncd", 3, 3, 3, 0},
      {"ab\ncd", 0, -1, -1, {"End"}, "ab\ncd", 2, 2, 2, 0},
      {"ab\ncd", 4, -1, -1, {"ctrl+Home"}, "ab\ncd", 0, 0, 0, 0},
      {"ab\ncd", 1, -1, -1, {"ctrl+End"}, "ab\ncd", 5, 5, 5, 0},
      {"ab\ncd", 1, -1, -1, {"shift+End"}, "ab\ncd", 2, 1, 2, 0},
      // Blocks: shift+Enter after an opener closes it at the opening line's indentation.
      {"  if x then", 11, -1, -1, {"shift+Enter"}, "  if x then\n  \t\n  end", 15, 15, 15, 0},
      {"\tfunction f()", 13, -1, -1, {"shift+Enter"}, "\tfunction f()\n\t\t\n\tend", 16, 16, 16, 0},
      {"repeat", 6, -1, -1, {"shift+Enter"}, "repeat\n\t\nuntil ", 8, 8, 8, 0},
      {"  x = 1", 7, -1, -1, {"shift+Enter"}, "  x = 1\n  ", 10, 10, 10, 0},
      {"  x = 1", 7, -1, -1, {"Enter"}, "  x = 1\n  ", 10, 10, 10, 0},
      // Tab over a selection indents each line and grows the selection; shift+Tab takes it back.
      {"a\nb\nc\nd", 5, 0, 5, {"Tab"}, "\ta\n\tb\n\tc\nd", 1, 1, 8, 0},
      {"a\nb\nc\nd", 5, 0, 5, {"Tab", "shift+Tab"}, "a\nb\nc\nd", 0, 0, 5, 1},
      {"ab", 1, -1, -1, {"Tab"}, "a\tb", 2, 2, 2, 0},
      // Deletion.
      {"abc", 0, -1, -1, {"BS"}, "abc", 0, 0, 0, 0},
      {"abc", 2, -1, -1, {"BS"}, "ac", 1, 1, 1, 0},
      {"abc", 3, -1, -1, {"BS"}, "ab", 2, 2, 2, 0},
      {"abc", 1, -1, -1, {"Del"}, "ac", 1, 1, 1, 0},
      {"abc", 3, -1, -1, {"Del"}, "abc", 3, 3, 3, 0},
      {"a\nb", 2, -1, -1, {"BS"}, "ab", 1, 1, 1, 0},
      {"abcd", 3, 1, 3, {"BS"}, "ad", 1, 1, 1, 0},
      {"abcd", 1, 3, 1, {"Del"}, "ad", 1, 1, 1, 0},
      // Word steps with control; plain steps; selection by shift.
      {"foo.bar", 0, -1, -1, {"ctrl+Right"}, "foo.bar", 3, 3, 3, 0},
      {"foo.bar", 0, -1, -1, {"ctrl+Right", "ctrl+Right"}, "foo.bar", 4, 4, 4, 0},
      {"foo.bar", 0, -1, -1, {"ctrl+Right", "ctrl+Right", "ctrl+Right"}, "foo.bar", 7, 7, 7, 0},
      {"foo.bar", 7, -1, -1, {"ctrl+Left"}, "foo.bar", 4, 4, 4, 0},
      {"foo.bar", 7, -1, -1, {"ctrl+Left", "ctrl+Left", "ctrl+Left"}, "foo.bar", 0, 0, 0, 0},
      {"  foo", 0, -1, -1, {"ctrl+Right"}, "  foo", 5, 5, 5, 0},
      {"abcd", 1, -1, -1, {"shift+Right", "shift+Right"}, "abcd", 3, 1, 3, 0},
      {"abcd", 3, 1, 3, {"Left"}, "abcd", 2, 2, 2, 0},
      {"abcd", 0, -1, -1, {"Left"}, "abcd", 0, 0, 0, 0},
      {"abcd", 4, -1, -1, {"Right"}, "abcd", 4, 4, 4, 0},
      // Lines up and down keep the pixel column.
      {"abcdef\nab\nabcdef", 5, -1, -1, {"Down"}, "abcdef\nab\nabcdef", 9, 9, 9, 0},
      {"abcdef\nab\nabcdef", 5, -1, -1, {"Down", "Down"}, "abcdef\nab\nabcdef", 15, 15, 15, 0},
      {"abcdef\nab\nabcdef", 15, -1, -1, {"Up", "Up"}, "abcdef\nab\nabcdef", 5, 5, 5, 0},
      {"abc", 2, -1, -1, {"Up"}, "abc", 0, 0, 0, 0},
      {"abc\nde", 1, -1, -1, {"Down", "Down"}, "abc\nde", 6, 6, 6, 0},
      {"a\nb\nc", 0, -1, -1, {"shift+Down", "shift+Down"}, "a\nb\nc", 4, 0, 4, 0},
      {"a\nb\nc", 4, -1, -1, {"ctrl+Up"}, "a\nb\nc", 0, 0, 0, 0},
      {"a\nb\nc", 0, -1, -1, {"ctrl+Down"}, "a\nb\nc", 5, 5, 5, 0},
      // Function definitions with alt.
      {"x=1\nfunction a()\nend\nfunction b()\nend", 0, -1, -1, {"alt+Down"},
       "x=1\nfunction a()\nend\nfunction b()\nend", 4, 4, 4, 0},
      {"x=1\nfunction a()\nend\nfunction b()\nend", 0, -1, -1, {"alt+Down", "alt+Down", "alt+Down"},
       "x=1\nfunction a()\nend\nfunction b()\nend", 21, 21, 21, 0},
      {"x=1\nfunction a()\nend\nfunction\tb()\nend", 30, -1, -1, {"alt+Up", "alt+Up"},
       "x=1\nfunction a()\nend\nfunction\tb()\nend", 4, 4, 4, 0},
      // Commands.
      {"hello", 2, -1, -1, {"ctrl+a", "x"}, "x", 1, 1, 1, 1},
      {"ab\ncd", 4, -1, -1, {"ctrl+d"}, "ab\ncd\ncd", 7, 7, 7, 0},
      {"ab\n\ncd", 3, -1, -1, {"ctrl+d"}, "ab\n\ncd", 3, 3, 3, 0},
      {"one\ntwo", 5, -1, -1, {"ctrl+1"}, "two\none", 1, 1, 1, 0},
      {"one\ntwo", 1, -1, -1, {"ctrl+2"}, "two\none", 5, 5, 5, 0},
      {"one\ntwo", 1, -1, -1, {"ctrl+1"}, "one\ntwo", 1, 1, 1, 0},
      {"a\nb", 3, 0, 3, {"ctrl+b"}, "--a\n--b", 7, 0, 7, 0},
      {"a\nb", 3, 0, 3, {"ctrl+b", "ctrl+b"}, "a\nb", 3, 0, 3, 1},
      {"ab", 1, -1, -1, {"ctrl+k"}, "ab", 1, 1, 1, 0},  // no command: nothing, and nothing typed
  };
  for (const row& r : rows) {
    const std::string name = std::string("\"") + r.text + "\" then " + [&] {
      std::string s;
      for (const std::string& k : r.keys) s += k + " ";
      return s;
    }();
    load(r.text, r.cursor, r.sel_start, r.sel_end);
    keys(r.keys);
    EXPECT_STREQ(f->text, r.want) << name;
    EXPECT_EQ(f->cursor, r.want_cursor) << name;
    EXPECT_EQ(f->select_start, r.want_start) << name;
    EXPECT_EQ(f->select_end, r.want_end) << name;
    EXPECT_EQ(undo_depth(f->undo), r.want_depth) << name;
  }
}

TEST_F(VTextHandlerTest, UndoOfAWordRestoresTextAndCursorOfBefore) {
  load("x = ", 4);
  keys({"h", "e", "l", "l", "o"});
  EXPECT_STREQ(f->text, "x = hello");
  key("ctrl+z");
  EXPECT_STREQ(f->text, "x = ");
  EXPECT_EQ(f->cursor, 4);
  key("ctrl+z");
  EXPECT_STREQ(f->text, "x = ") << "nothing older";
  key("ctrl+y");
  EXPECT_STREQ(f->text, "x = hello");
  EXPECT_EQ(f->cursor, 9);
}

TEST_F(VTextHandlerTest, CapacityLimitsTypingPastingAndIndenting) {
  make_field(4);
  load("abcd", 4);
  keys({"x", "Enter", "Tab"});
  EXPECT_STREQ(f->text, "abcd");
  EXPECT_EQ(f->cursor, 4);

  clipboard("xyz");
  load("ab", 2);
  key("ctrl+v");
  EXPECT_STREQ(f->text, "ab") << "a paste that does not fit changes nothing";

  // Tab over three lines with room for one tab: the selection grows by that one only.
  make_field(6);
  load("a\nb\nc", 5, 0, 5);
  key("Tab");
  EXPECT_STREQ(f->text, "a\nb\n\tc");
  EXPECT_EQ(f->select_start, 0);
  EXPECT_EQ(f->select_end, 6);
  EXPECT_EQ(f->cursor, 0);
  make_field(5);
  load("a\nb\nc", 5, 0, 5);
  key("Tab");
  EXPECT_STREQ(f->text, "a\nb\nc");
  EXPECT_EQ(f->select_end, 5);
}

TEST_F(VTextHandlerTest, ShiftTabLeavesASelectionStartAtItsLineStart) {
  load("\ta\n\tb\nc", 5, 0, 5);
  key("shift+Tab");
  EXPECT_STREQ(f->text, "a\nb\nc");
  EXPECT_EQ(f->select_start, 0);
  EXPECT_EQ(f->select_end, 3);
  load("x\n\ta\n\tb", 7, 2, 7);
  key("shift+Tab");
  EXPECT_STREQ(f->text, "x\na\nb");
  EXPECT_EQ(f->select_start, 2) << "stays on its own line";
  EXPECT_EQ(f->select_end, 5);
}

TEST_F(VTextHandlerTest, CopyCutAndPasteGoThroughTheClipboardAsUtf8) {
  clipboard(nullptr);
  load("abc", 2, 0, 2);
  keys({"ctrl+c", "End", "ctrl+v"});
  EXPECT_STREQ(f->text, "abcab");
  EXPECT_EQ(f->cursor, 5);
  load("abc", 3, 1, 3);
  key("ctrl+x");
  EXPECT_STREQ(f->text, "a");
  EXPECT_EQ(f->cursor, 1);
  key("ctrl+v");
  EXPECT_STREQ(f->text, "abc");
  key("ctrl+z");
  EXPECT_STREQ(f->text, "a") << "the paste is one step";

  // Glyph codes leave as UTF-8 and come back as the same codes; line ends lose their returns.
  load("\x80\x81z", 3, 0, 3);
  key("ctrl+c");
  char* utf8 = vell_get_clipboard_text();
  EXPECT_GT(std::strlen(utf8), 3u);
  vell_free(utf8);
  load("", 0);
  key("ctrl+v");
  EXPECT_STREQ(f->text, "\x80\x81z");
  vell_set_clipboard_text("a\r\nb");
  load("", 0);
  key("ctrl+v");
  EXPECT_STREQ(f->text, "a\nb");

  // The operations themselves.
  load("hello", 5, 1, 3);
  vtextfield_copy(f, 0);
  utf8 = vell_get_clipboard_text();
  EXPECT_STREQ(utf8, "el");
  vell_free(utf8);
  vtextfield_copy(f, 1);  // the pre-emptive clipboard takes nothing
  load("", 0);
  vtextfield_paste(f);
  EXPECT_STREQ(f->text, "el");
}

TEST_F(VTextHandlerTest, SearchBarEditsOnlyItsTextAndEnterSearches) {
  load("cat dog cat", 0);
  keys({"ctrl+f", "c", "x", "BS", "a", "t"});
  EXPECT_EQ(f->search_open, 1);
  EXPECT_STREQ(f->search_text, "cat");
  EXPECT_STREQ(f->text, "cat dog cat");
  keys({"Left", "Left", "Del"});
  EXPECT_STREQ(f->search_text, "ct");
  EXPECT_EQ(f->search_cursor, 1);
  keys({"a", "Left", "Left", "Left", "BS", "Del", "Esc"});
  EXPECT_STREQ(f->search_text, "cat") << "nothing before the first character";
  EXPECT_EQ(f->search_open, 1) << "escape leaves the bar open";
  key("Enter");
  EXPECT_EQ(f->search_open, 0);
  EXPECT_EQ(f->cursor, 8);
  EXPECT_EQ(f->select_start, 8);
  EXPECT_EQ(f->select_end, 11);
  key("ctrl+g");
  EXPECT_EQ(f->cursor, 0) << "past the last match the search wraps";
  EXPECT_EQ(f->select_end, 3);
  EXPECT_STREQ(f->text, "cat dog cat");

  load("a\nb\nc", 0);
  keys({"ctrl+l", "3", "Enter"});
  EXPECT_EQ(f->cursor, 4);
  keys({"ctrl+i", "9", "Enter"});
  EXPECT_EQ(f->cursor, 5) << "past the last line: the text's end";

  // A double click empties the bar's text: its insertion point goes back to the start.
  load("cat dog", 0);
  keys({"ctrl+f", "d", "o"});
  vell_gui_message_ex(slot, VELL_GUI_DOUBLE_CLICK, 1, 1, 1);
  EXPECT_EQ(f->search_text[0], 0);
  EXPECT_EQ(f->search_cursor, 0);
  vell_gui_key_event('g');
  EXPECT_STREQ(f->search_text, "g");

  clipboard(std::string(300, 'q').c_str());
  load("x", 0);
  keys({"ctrl+f", "ctrl+v"});
  EXPECT_EQ(std::strlen(f->search_text), 255u);
  EXPECT_EQ(f->search_cursor, 255);
}

TEST_F(VTextHandlerTest, SearchBarTextNeverPasses255Characters) {
  load("x", 0);
  key("ctrl+f");
  for (int i = 0; i < 260; i++) vell_gui_key_event('k');
  EXPECT_EQ(std::strlen(f->search_text), 255u);
  for (int i = 0; i < 10; i++) key("Left");
  vell_gui_key_event('m');
  EXPECT_EQ(std::strlen(f->search_text), 255u) << "not even in the middle";
  EXPECT_EQ(std::string(f->search_text).find('m'), std::string::npos);
  key("BS");
  vell_gui_key_event('m');
  EXPECT_EQ(std::strlen(f->search_text), 255u);
  EXPECT_EQ(std::string(f->search_text).find('m'), 244u);
}

TEST_F(VTextHandlerTest, PageKeysMoveByTheElementHeight) {
  load("0\n1\n2\n3\n4\n5", 10);
  vell_get_gui_element(slot)->h = 12;  // two lines
  key("PgUp");
  EXPECT_EQ(f->cursor, 6);
  key("PgDn");
  EXPECT_EQ(f->cursor, 10);
  vell_get_gui_element(slot)->h = 5;  // lower than a line
  key("PgUp");
  EXPECT_EQ(f->cursor, 10);
  EXPECT_EQ(f->select_start, 10);
}

TEST_F(VTextHandlerTest, TheViewFollowsTheCursor) {
  std::string lines;
  for (int i = 0; i < 40; i++) lines += "line\n";
  load(lines.c_str(), 0);
  key("ctrl+Down");
  EXPECT_EQ(f->scroll_y, 40 * 6 - (128 - 6));
  key("ctrl+Up");
  EXPECT_EQ(f->scroll_y, 0);
  load(std::string(60, 'w').c_str(), 0);
  key("End");
  EXPECT_EQ(f->scroll_x, 60 * 4 + 4 - 128);
}

TEST_F(VTextHandlerTest, MousePlacesSelectsAndScrolls) {
  load("abc\ndef\nfoo.bar\n", 0);
  auto at = [](int32_t x, int32_t y) { vell_script_mouse_move(x, y); };
  auto button = [](bool down) { vell_script_mouse_button(1, down); };
  // Press and release: the cursor goes under the mouse.
  at(9, 8);
  pass();
  button(true);
  pass();
  button(false);
  pass();
  EXPECT_EQ(f->cursor, 6);
  EXPECT_EQ(f->select_start, 6);
  EXPECT_EQ(f->select_end, 6);

  // A second press at once is a double click: the word under the mouse.
  at(21, 14);  // line 2, "foo.bar" column 5
  pass(1000);
  button(true);
  pass();
  button(false);
  pass();
  button(true);
  pass(100);
  EXPECT_EQ(f->select_start, 12);
  EXPECT_EQ(f->select_end, 15);
  EXPECT_EQ(double_clicked, VTEXT_CLICK_DOUBLE);
  pass(100);  // dragging after a double click keeps the word
  EXPECT_EQ(f->select_start, 12);
  EXPECT_EQ(f->select_end, 15);
  button(false);
  pass(100);
  // A third press: the whole line, newline included.
  button(true);
  pass(100);
  EXPECT_EQ(f->select_start, 8);
  EXPECT_EQ(f->select_end, 16);
  EXPECT_EQ(double_clicked, VTEXT_CLICK_TRIPLE);
  button(false);
  pass(100);
  EXPECT_EQ(double_clicked, VTEXT_CLICK_NONE);

  // Drag: the selection start stays where the press was.
  at(1, 2);
  pass(1000);
  button(true);
  pass();
  at(9, 8);
  pass(100);
  EXPECT_EQ(f->select_start, 0);
  EXPECT_EQ(f->select_end, 6);
  EXPECT_EQ(f->cursor, 6);
  button(false);
  pass();

  // Shift+press extends from the cursor.
  at(1, 2);
  pass(1000);
  button(true);
  pass();
  button(false);
  pass();
  vell_script_key_down(LSHIFT);
  at(13, 2);
  pass(1000);
  button(true);
  pass();
  EXPECT_EQ(f->select_start, 0);
  EXPECT_EQ(f->select_end, 3);
  button(false);
  vell_script_key_up(LSHIFT);
  pass();

  // The wheel scrolls two steps of a line height per notch, never above the top.
  vell_script_wheel(0, -2);
  pass();
  EXPECT_EQ(f->scroll_y, 24);
  vell_script_wheel(0, 5);
  pass();
  EXPECT_EQ(f->scroll_y, 0);
  vell_script_key_down(LCTRL);
  vell_script_wheel(0, -1);
  pass();
  EXPECT_EQ(f->scroll_x, 12);
  vell_script_key_up(LCTRL);
  pass();
}

// A font of two 2x3 glyphs: a and b (and a blank). Other codes have no item.
vell_pod* small_font() {
  vell_pod* font = vell_create_pod(128);
  const char* a = "##"
                  "#."
                  "##";
  const char* b = "#."
                  ".#"
                  "#.";
  for (int32_t c = 0; c < 128; c++) {
    vell_bitmap* g = vell_create_bitmap(2, 3, 8);
    const char* art = c == 'a' ? a : c == 'b' ? b : nullptr;
    for (int32_t i = 0; art && i < 6; i++)
      if (art[i] == '#') vell_putpixel(g, i % 2, i / 2, 1);
    vpod_add_item(font, VPOD_BITMAP, g);
  }
  for (int32_t c = 0; c < 128; c++)
    if (c != 'a' && c != 'b' && c != ' ') vpod_delete_item(font, c);
  return font;
}

std::string art_of(const vell_bitmap* bm) {
  std::string out;
  for (int32_t y = 0; y < bm->height; y++) {
    for (int32_t x = 0; x < bm->width; x++) {
      const uint32_t p = vell_getpixel(bm, x, y);
      out += p == 0 ? '.' : p == 0x40 ? 'o' : p == 0xFF ? '#' : p == 7 ? 'c' : '?';
    }
    out += '\n';
  }
  return out;
}

TEST_F(VTextHandlerTest, DrawingSkipsGlyphlessCodesAndBlinksTheCursor) {
  vell_pod* font = small_font();
  f->font = font;
  f->char_width = 3;
  f->line_height = 5;
  load("ab\nzb\x80" "a", 3);
  vell_bitmap* bm = vell_create_bitmap(8, 12, 8);
  vt::fake_clock::now = 256;  // the cursor's bright half
  draw_vtext(bm, 1, 1, 6, 10, f);
  EXPECT_EQ(art_of(bm),
            "........\n"
            ".##o#oo.\n"
            ".#ooo#o.\n"
            ".##o#oo.\n"
            ".oooooo.\n"
            ".oooooo.\n"
            ".#oo##o.\n"
            ".c#c#oo.\n"
            ".#cc##o.\n"
            ".cccooo.\n"
            ".cccooo.\n"
            "........\n");
  vt::fake_clock::now = 512;  // dark half: no cursor
  vell_clear_bitmap(bm);
  draw_vtext(bm, 1, 1, 6, 10, f);
  EXPECT_EQ(art_of(bm).substr(9 * 7, 9), ".o#o#oo.\n");
  vell_gui_set_keyboard_focus(nullptr);  // no focus: no cursor either
  vt::fake_clock::now = 256;
  vell_clear_bitmap(bm);
  draw_vtext(bm, 1, 1, 6, 10, f);
  EXPECT_EQ(art_of(bm).substr(9 * 7, 9), ".o#o#oo.\n");

  // Through the draw message: clipped to the element's rectangle, and scrolled.
  vell_gui_clear();
  slot = vell_gui_add_vtext_field(bm, 1, 1, 6, 4, f);
  f->scroll_x = 3;
  vell_clear_bitmap(bm);
  vell_gui_broadcast(VELL_GUI_DRAW, 0);
  EXPECT_EQ(art_of(bm),
            "........\n"
            ".#ooooo.\n"
            ".o#oooo.\n"
            ".#ooooo.\n"
            ".oooooo.\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
  EXPECT_EQ(bm->clip_x0, 0) << "the clip is reset afterwards";
  EXPECT_EQ(bm->clip_y1, 12);
  vell_destroy_bitmap(bm);
  f->font = nullptr;
  vell_destroy_pod(font);
}

}  // namespace

namespace {

TEST_F(VTextHandlerTest, BookmarkStepsAndClicksInAScrolledView) {
  load("function a()\nend\nlocal function b()\nend", 0);
  vtext_search_for_bookmark(f, 1);
  EXPECT_EQ(f->cursor, 23);
  EXPECT_EQ(f->select_start, 23);
  vtext_search_for_bookmark(f, 1);
  EXPECT_EQ(f->cursor, 23) << "no later definition: it stays";
  vtext_search_for_bookmark(f, -1);
  EXPECT_EQ(f->cursor, 0);

  // The mouse offset counts the scroll: with the view two lines down, row 0 is line 2.
  load("ab\ncd\nef\ngh", 0);
  f->scroll_y = 12;
  vell_gui_message_ex(slot, VELL_GUI_PRESS, 5, 1, 1);
  EXPECT_EQ(f->cursor, 7);
  EXPECT_EQ(f->select_start, 7);
  EXPECT_EQ(vell_gui_get_keyboard_focus(), f->element);
}

}  // namespace

namespace {

TEST_F(VTextHandlerTest, DuplicatingALineWithACarriageReturnKeepsTheCursorInTheText) {
  load("a\rb", 3);
  key("ctrl+d");
  EXPECT_STREQ(f->text, "ab\na\rb");
  EXPECT_EQ(f->cursor, 6);
  EXPECT_EQ(f->select_start, 6);
}

}  // namespace

namespace {

TEST_F(VTextHandlerTest, WheelScrollStaysFarFromOverflow) {
  load("x", 0);
  for (int i = 0; i < 2000; i++) vell_gui_message_ex(slot, VELL_GUI_WHEEL, 0, INT32_MIN, 0);
  EXPECT_EQ(f->scroll_y, 1 << 30);
  vell_gui_message_ex(slot, VELL_GUI_WHEEL, 0, INT32_MAX, 0);
  EXPECT_EQ(f->scroll_y, (1 << 30) - 6 * 65536 * 2) << "a notch counts at most 65536";
  vell_gui_message_ex(slot, VELL_GUI_WHEEL, 0, 3, 0);
  EXPECT_EQ(f->scroll_y, (1 << 30) - 6 * 65536 * 2 - 36);
}

}  // namespace
