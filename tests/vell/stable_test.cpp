// String tables: the config form's line rules, lookups of missing keys and indexes, the block form.
#include <string>

#include "test_support.h"
#include "vell/files/string_table.h"
#include "vell/files/disk.h"
#include "vell/core/vell.h"

namespace {

// Writes the text to a file in its own temporary folder, loads it in the config form or the block
// form, and destroys the table when the helper goes.
struct table {
  vt::temp_dir dir;
  vell_stable* t = nullptr;
  table(const std::string& text, bool config = true) {
    std::string path = dir.str("t.txt");
    vt::write_file(path, text);
    t = config ? vell_load_stable_config(path.c_str()) : vell_load_stable(path.c_str());
  }
  ~table() { vell_destroy_stable(t); }
  // vell_sts gives a single space, not an error, for any missing key or index.
  std::string at(const char* key, int32_t i) const { return vell_sts(t, key, i); }
};

TEST(StringTable, ConfigFormLines) {
  table tb("title My Game\n"
           "tags:: a b  c\n"
           "name:value\n"
           "width=128\n"
           "empty::\n"
           "spaced :: a b\n"
           "  //comment word\n"
           "/skipped line\n"
           "\n"
           "bare\n"
           "author  :  Someone Else  \r\n"
           "@#$ key_2 after the junk\n");
  ASSERT_NE(tb.t, nullptr);
  struct row {
    const char* key;
    int32_t i;
    const char* want;
  };
  // A key ends at a space, ':' or '::' but not at '='; '::' right after the key splits the value
  // into words and ignores runs of spaces; lines starting with '/' after spaces are skipped; a
  // trailing carriage return is dropped, though trailing spaces stay; junk before a key is passed
  // over; keys are case-sensitive.
  const row rows[] = {
      {"title", 0, "My Game"},   {"title", 1, " "},     {"tags", 0, "a"},          {"tags", 1, "b"},
      {"tags", 2, "c"},          {"tags", 3, " "},      {"name", 0, "value"},      {"width", 0, "=128"},
      {"empty", 0, " "},         {"spaced", 0, "a b"},  {"comment", 0, " "},       {"skipped", 0, " "},
      {"bare", 0, " "},          {"author", 0, "Someone Else  "},                  {"key_2", 0, "after the junk"},
      {"Title", 0, " "},         {"title", -1, " "},    {"missing", 0, " "},
  };
  for (const row& r : rows) EXPECT_EQ(tb.at(r.key, r.i), r.want) << r.key << " " << r.i;
  // A key with no value counts zero entries, the same as a missing key.
  EXPECT_EQ(vdict_entries(tb.t, "tags"), 3);
  EXPECT_EQ(vdict_entries(tb.t, "empty"), 0);
  EXPECT_EQ(vdict_entries(tb.t, "missing"), 0);
  EXPECT_EQ(vell_sts(nullptr, "title", 0), vell_no_stable_string);
}

// The first a wins the lookup, so the 3 on the later line can never be reached.
TEST(StringTable, RepeatedKeysExtendOnlyWhenAdjacent) {
  table split("a 1\nb 2\na 3\n");
  EXPECT_EQ(split.at("a", 0), "1");
  EXPECT_EQ(split.at("a", 1), " ") << "the second a is a new key, and the first one wins";
  table joined("a 1\na 2\n");
  EXPECT_EQ(joined.at("a", 1), "2");
}

TEST(StringTable, BlockForm) {
  // Quoted strings follow a key; the unclosed quote still yields blue, the quoted text after it is
  // not added, and names is read without an opening brace.
  table tb("/ comment\n"
           "colours {\n"
           "  \"red\" \"green\"\n"
           "  \"blue\n"
           "  \"ignored\" }\n"
           "names\n"
           "\"x y\"\n"
           "}\n",
           false);
  ASSERT_NE(tb.t, nullptr);
  EXPECT_EQ(tb.at("colours", 0), "red");
  EXPECT_EQ(tb.at("colours", 1), "green");
  EXPECT_EQ(tb.at("colours", 2), "blue");
  EXPECT_EQ(tb.at("colours", 3), " ");
  EXPECT_EQ(tb.at("names", 0), "x y");
  // An empty memory file gives an empty table, not null.
  vell_file* empty = vell_fopen_memory(nullptr, 0);
  vell_stable* none = vell_load_stable_from_file(empty);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->key_count, 0);
  vell_destroy_stable(none);
  vell_fclose(empty);
}

TEST(StringTable, MissingFilesAndTheObjectCount) {
  int32_t before = vell_items_created;
  {
    table tb("a 1\nb:: x y z\n");
    // Each loaded table counts as one live object until it is destroyed.
    EXPECT_EQ(vell_items_created, before + 1);
  }
  EXPECT_EQ(vell_items_created, before);
  // Files that cannot be opened give null.
  EXPECT_EQ(vell_load_stable_config("/nonexistent/file.txt"), nullptr);
  EXPECT_EQ(vell_load_stable_config("AUX.txt"), nullptr);
}

TEST(StringTable, LongLinesAndManyKeys) {
  // Lines longer than the reader's 1022 characters are read in pieces; nothing overruns.
  std::string text = "long " + std::string(3000, 'x') + "\n";
  for (int i = 0; i < 2000; i++) text += "k" + std::to_string(i) + ":: " + std::to_string(i) + " " + std::to_string(-i) + "\n";
  table tb(text);
  ASSERT_NE(tb.t, nullptr);
  // The first 1022 characters hold the key, its space and 1017 x's.
  EXPECT_EQ(tb.at("long", 0).size(), 1022u - 5u);
  EXPECT_EQ(tb.at("k1999", 1), "-1999");
  // Each of the 2000 '::' lines yields two words, and the second word of the last key is its
  // negative number.
  EXPECT_EQ(vdict_entries(tb.t, "k5"), 2);
}

}  // namespace
