// Code tabs (split and join), tab lines of the compiled chunk, the flattener and the include
// loader's names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/runtime/flatten.h"
#include "console/carts/loader.h"
#include "console/machine/cart.h"
#include "vell/core/mem.h"
#include "vell/files/undo.h"
#include "vell/text/vtext.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "lua/lhost.h"

namespace {

// Joins the tabs back into the loaded cart's code and returns that code, so each check sees the
// text as the cart will hold it after a merge.
std::string merged() {
  merge_code_from_tabs();
  return loaded_cart()->code;
}

TEST_F(App, SplitAndMergeAreInverseUpToTrailingEmptyTabs) {
  load_code("a");
  EXPECT_EQ(tab(0), "a");
  EXPECT_EQ(count_visible_tabs(), 1);
  EXPECT_EQ(merged(), "a");

  // An empty middle tab survives the round trip because a later tab is used.
  load_code("a\n-->8\n\n-->8\nc");
  EXPECT_EQ(tab(0), "a");
  EXPECT_EQ(tab(1), "");
  EXPECT_EQ(tab(2), "c");
  EXPECT_EQ(merged(), "a\n-->8\n\n-->8\nc");

  load_code("a\n-->8\n");
  EXPECT_EQ(tab(1), "");
  EXPECT_EQ(merged(), "a") << "a final separator is lost";

  std::string code;
  // Builds seventeen sections "0" to "16" joined by separators, one more than the tabs can hold.
  for (int i = 0; i < 17; i++) code += (i ? "\n-->8\n" : "") + std::to_string(i);
  load_code(code);
  EXPECT_EQ(tab(14), "14");
  // The last tab, index 15, takes the rest of the code with its separator, so the join still gives
  // back the exact text.
  EXPECT_EQ(tab(15), "15\n-->8\n16");
  EXPECT_EQ(merged(), code);

  // The current tab counts as used: tab 0 alone with tab 3 current joins three separators.
  load_code("x");
  runner.current_code_tab_index = 3;
  EXPECT_EQ(merged(), "x\n-->8\n\n-->8\n\n-->8\n");
  runner.current_code_tab_index = 0;
}

TEST_F(App, JoinLongerThanTheCodeBufferIsRefusedNotCut) {
  // With tab 1 edited to 2000 characters the join would be 65000 + 6 + 2000 = 67006 characters;
  // the merge leaves the cart's code as it was instead of cutting it.
  load_code(std::string(65000, 'a') + "\n-->8\nb");
  vtext_set_text(runner.code_tabs[1], std::string(2000, 'b').c_str());  // as if edited
  const std::string before = loaded_cart()->code;
  EXPECT_EQ(merged(), before);
  char small[16];
  // Sixteen bytes cannot hold even tab 0, so the join reports -1 and leaves an empty string rather
  // than a part.
  EXPECT_EQ(join_code_tabs(small, sizeof small), -1);
  EXPECT_STREQ(small, "");
}

TEST_F(App, FindTabLineMapsChunkLinesToTabs) {
  load_code("l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n-->8\nt1");
  const struct {
    int32_t chunk_line, line, tab;
  } cases[] = {
      {3, 1, 0}, {5, 3, 0}, {12, 10, 0}, {13, 11, 0} /* the separator line */, {14, 1, 1}, {1, -1, 0}, {2, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts at -7 so each check proves find_tab_line wrote the tab.
    int32_t tab = -7;
    EXPECT_EQ(find_tab_line(c.chunk_line, &tab), c.line) << c.chunk_line;
    EXPECT_EQ(tab, c.tab) << c.chunk_line;
  }
  int32_t tab = -7;
  EXPECT_EQ(find_tab_line(100000, &tab), 0) << "past every tab";
  EXPECT_EQ(tab, 0);
  EXPECT_EQ(find_tab_line(18, &tab), 1) << "empty tabs count two lines each (line and separator)";
  EXPECT_EQ(tab, 3);
}

TEST_F(App, FlattenCopiesTextAndRefusesIncludeLines) {
  std::vector<char> out(FLATTEN_BUFFER_SIZE);
  const std::string plain = "a=1\n--[[ x\n#include y\n]] b='s'\n";
  EXPECT_EQ(mirl6_flatten_includes(plain.c_str(), out.data()), 0);
  EXPECT_EQ(std::string(out.data()), plain) << "an include line inside a long comment is text";
  EXPECT_EQ(mirl6_flatten_includes("#include\nx", out.data()), 0) << "no blank after the word: not an include";
  testing::internal::CaptureStdout();
  // An indented include outside a comment stops the flatten with 1 and a printed message.
  EXPECT_EQ(mirl6_flatten_includes("a=1\n  #include foo.lua\nb=2", out.data()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not #include\n");
  EXPECT_EQ(std::string(out.data()), "a=1\n") << "what came before stays";
  // Seventy thousand newlines are copied only up to 65536 characters, and the call still returns
  // 0.
  const std::string many(70000, '\n');
  EXPECT_EQ(mirl6_flatten_includes(many.c_str(), out.data()), 0);
  EXPECT_EQ(std::strlen(out.data()), 65536u);
}

TEST_F(App, IncludeLoaderKeepsNamesInsideTheCartFolder) {
  mirl6_test::temp_dir dir("mirl6_inc");
  std::filesystem::create_directory(dir.path / "sub");
  // The link "out" points to /tmp, so a name through it leaves the cart folder and must be
  // refused.
  std::filesystem::create_directory_symlink("/tmp", dir.path / "out");
  const std::string folder = dir.path.string() + "/";
  const struct {
    const char* line;
    int ok;
    int32_t tab;
  } cases[] = {
      {"#include lib.lua", 0, -1},       {"#include sub/lib.lua:2", 0, 2}, {"#include ../lib.lua", 1, -1},
      {"#include sub/../../x.lua", 1, -1}, {"#include /etc/passwd", 1, -1},  {"#include out/x.lua", 1, -1},
      {"#include a\\..\\b", 1, -1},        {"#include ", 1, -1},             {"#include x.lua:zz", 1, -1},
  };
  for (const auto& c : cases) {
    char path[1024], name[256];
    // Starts at 99 so a name without a ":n" suffix is seen to set the tab to -1.
    int32_t tab = 99;
    EXPECT_EQ(get_include_filename(c.line, folder.c_str(), path, sizeof path, &tab, name), c.ok) << c.line;
    if (c.ok == 0) {
      EXPECT_EQ(tab, c.tab) << c.line;
      // Every accepted path begins with the cart folder itself.
      EXPECT_EQ(std::string(path).rfind(folder, 0), 0u) << c.line;
    } else {
      // A refused name leaves the path empty rather than half built.
      EXPECT_STREQ(path, "") << c.line;
    }
  }
}

TEST_F(App, PreprocessorRewritesThePrintShorthand) {
  std::vector<char> out(FLATTEN_BUFFER_SIZE);
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"?1\n", " print(1)\n"},
      {"x=2 ?x,3\ny=1", "x=2  print(x,3)\ny=1"},
      {"?'a?b'", " print('a?b')"},  // a '?' inside a string is text
      {"--?\n", "--?\n"},
      {"a=1\n", "a=1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mirl6_preprocess(c.in, out.data()), 0) << c.in;
    EXPECT_EQ(std::string(out.data()), c.out) << c.in;
  }
  // The none variant copies the text with the shorthand left as it is.
  EXPECT_EQ(mirl6_preprocess_none("?1\n", out.data()), 0);
  EXPECT_EQ(std::string(out.data()), "?1\n");
}

TEST_F(App, IncludedTextFromCartTabsAndPlainFiles) {
  mirl6_test::temp_dir dir("mirl6_inc_text");
  // Maps a null result to "<null>" and frees each returned buffer with vell_free, so every call is
  // checked and released in one step.
  const auto text_of = [](char* p) {
    std::string s = p ? p : "<null>";
    vell_free(p);
    return s;
  };
  // A plain file: carriage returns dropped, a UTF-16 unit above a byte written as _x and its
  // bytes in file order, as a plain script cart reads it.
  mirl6_test::write_file(dir.path / "plain.txt", "a=1\r\nb=2");
  // The carriage return is dropped and a final newline added.
  EXPECT_EQ(text_of(load_included_text((dir.path / "plain.txt").c_str(), -1)), "a=1\nb=2\n");
  mirl6_test::write_file(dir.path / "wide.txt", std::string("\xFF\xFE" "a\0" "\x34\x12", 6));
  // After the FF FE mark, "a\0" gives 'a' and the unit 0x1234 is written as "_x3412".
  EXPECT_EQ(text_of(load_included_text((dir.path / "wide.txt").c_str(), -1)), "a_x3412\n");
  EXPECT_EQ(text_of(load_included_text((dir.path / "none.txt").c_str(), -1)), "<null>");
  // A cart: one tab, or all of them one after the other; a missing tab is reported.
  mirl6_test::write_file(dir.path / "lib.qv",
                         "mirl-6 cartridge // https://mirl-6.example\nversion 1\n__lua__\nt0=0\n-->8\nt1=1\n");
  // One tab comes back without a final newline; the whole cart gives each tab followed by a
  // newline.
  EXPECT_EQ(text_of(load_included_text((dir.path / "lib.qv").c_str(), 1)), "t1=1");
  EXPECT_EQ(text_of(load_included_text((dir.path / "lib.qv").c_str(), -1)), "t0=0\nt1=1\n");
  testing::internal::CaptureStdout();
  // Tab 5 does not exist, so the loader returns null and prints the tab number.
  EXPECT_EQ(text_of(load_included_text((dir.path / "lib.qv").c_str(), 5)), "<null>");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("could not find tab 5"), std::string::npos);
}

}  // namespace

namespace {

// Preparing a newly loaded cart starts each tab's history afresh, drops selections and, with no
// cart running, clears the parameter string.
TEST_F(App, PreparingALoadedCartClearsTabHistoryAndParameters) {
  load_code("old");
  vell_vtext* t = runner.code_tabs[0];
  // Backups before and after the edit give the tab's history real steps to lose.
  vell_backup_vtext(t);
  vtext_insert_text(t, " edit", 3);
  vell_backup_vtext(t);
  t->select_start = 0;
  t->select_end = 2;
  std::snprintf(runner.parameter_string, sizeof runner.parameter_string, "left over");
  cart_record* fresh = vell_create_mirl6_cart();
  // The fresh cart gets its own code, so tab 0 can be seen to change from "old" to "new".
  std::snprintf(fresh->code, 64, "new");
  prepare_loaded_cart(fresh, "new.qv");
  EXPECT_EQ(tab(0), "new");
  // Undo returns null, so the edit made to the old cart's tab is gone.
  EXPECT_EQ(vell_undo(runner.code_tabs[0]->undo), nullptr) << "no step back into the previous cart";
  EXPECT_EQ(runner.code_tabs[0]->select_start, runner.code_tabs[0]->select_end);
  EXPECT_STREQ(runner.parameter_string, "");
}

}  // namespace
