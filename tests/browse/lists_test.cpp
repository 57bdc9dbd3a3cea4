// Browser lists: the id rule, entry cleaning, insertion, matching, sort orders, the folder reader.
#include "tests/browse/browse_fixture.h"

namespace fs = std::filesystem;
using mirl6_test::write_file;

// The table sets the id rule's edges: two to nine digits pass, but ten digits and single
// characters fail. Letters of either case, digits, '_' and '-' pass. Each of '/', '|', a newline,
// a space, '.' and '%' makes an id fail, so an id can never carry a path step or an encoded one.
TEST(BrowseLids, OneRuleForEveryId) {
  const struct {
    const char* lid;
    int ok;
  } cases[] = {
      {"ab", 1},          {"abc-3", 1},       {"23456", 1},          {"123456789", 1}, {"1234567890", 0},
      {"a", 0},           {"9", 0},           {"", 0},               {"../x", 0},      {"a/b", 0},
      {"a|b", 0},         {"a\nb", 0},        {"a b", 0},            {"x.qv", 0},      {"Ab_C-9", 1},
      {"%2e%2e", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bbs_lid_ok(c.lid), c.ok) << c.lid;
  // Non-numeric ids pass at 63 characters and fail at 64, and a null pointer gives 0 like any
  // other bad id.
  EXPECT_EQ(bbs_lid_ok(std::string(63, 'a').c_str()), 1);
  EXPECT_EQ(bbs_lid_ok(std::string(64, 'a').c_str()), 0);
  EXPECT_EQ(bbs_lid_ok(nullptr), 0);
}

TEST(BrowseLists, CleaningOfEntries) {
  browse_item e{};
  vell_copy_text(e.title, BROWSE_TEXT, "Hello|World  ");
  vell_copy_text(e.author, BROWSE_TEXT, "Some One!");
  vell_copy_text(e.mid, BROWSE_TEXT, "0");
  vell_copy_text(e.lid, BROWSE_TEXT, "abc-3  ");
  vell_copy_text(e.file, BROWSE_TEXT, "x|y.qv");
  // The title is lowercased and its '|' becomes '_', the author's space and '!' both become '_', a
  // mid of "0" is emptied, and trailing spaces are cut from the lid.
  sanitise_browse_item(&e);
  EXPECT_STREQ(e.title, "hello_world");
  EXPECT_STREQ(e.author, "some_one_");
  EXPECT_STREQ(e.mid, "");
  EXPECT_STREQ(e.lid, "abc-3");
  EXPECT_STREQ(e.file, "") << "a file name with a field separator is no file";

  const struct {
    const char* in;
    const char* out;
  } titles[] = {{"A\x1b" "b\x01" "c\x80", "a b c "}, {"  x  ", "  x"}, {"", ""}};
  // Control bytes and bytes at or above 0x80 become spaces and letters are lowercased. Real
  // trailing spaces are trimmed but leading ones stay, and the space that replaces the final 0x80
  // survives the trim.
  for (const auto& t : titles) {
    char s[BROWSE_TEXT];
    vell_copy_text(s, sizeof s, t.in);
    sanitise_title_string(s);
    EXPECT_STREQ(s, t.out) << t.in;
  }
  char author[BROWSE_TEXT];
  vell_copy_text(author, sizeof author, "A Very Long Author Name Here");
  sanitise_author_string(author);
  // The author is lowercased, its spaces become '_', and it is cut to 16 characters:
  // "a_very_long_auth" is exactly 16.
  EXPECT_STREQ(author, "a_very_long_auth");
}

TEST_F(Browse, InsertGoesBeforeTheFirstCartAndLookupsStayInside) {
  browse_list_record* list = &browse_list[2];
  // Flag 0 appends, so the update entry sits at 0 and the carts c0..c2 follow it. Flag 1 then
  // inserts before the first cart, which pushes c0..c2 to indexes 2..4.
  browse_item* head = add_browse_item(list, 0);
  head->kind = BROWSE_UPDATE;
  for (int i = 0; i < 3; i++) {
    browse_item* e = add_browse_item(list, 0);
    e->kind = BROWSE_CART;
    std::snprintf(e->lid, BROWSE_TEXT, "c%d", i);
  }
  browse_item* added = add_browse_item(list, 1);
  vell_copy_text(added->lid, BROWSE_TEXT, "new");
  ASSERT_EQ(list->count, 5);
  EXPECT_EQ(list->items[0].kind, BROWSE_UPDATE);
  EXPECT_STREQ(list->items[1].lid, "new");
  EXPECT_STREQ(list->items[2].lid, "c0");

  // c1 moved from index 2 to 3 with the insert. An empty lid and an empty file match nothing, even
  // though entries with empty fields exist.
  EXPECT_EQ(find_item_index(list, "c1", nullptr), 3);
  EXPECT_EQ(find_item_index(list, "", ""), -1);
  // Index -1 gives the shared dummy entry instead of reading outside the array. Index count gives
  // an entry of kind 0.
  EXPECT_EQ(get_browse_item(list, -1), &dummy_browse_item);
  EXPECT_EQ(get_browse_item(list, list->count)->kind, 0);
  // An entry without lid and mid matches by file.
  browse_item* local = add_browse_item(list, 0);
  vell_copy_text(local->file, BROWSE_TEXT, "games/a.qv");
  // The local entry lands at index 5. A lid that matches nothing still falls back to the file.
  EXPECT_EQ(find_item_index(list, "", "games/a.qv"), 5);
  EXPECT_EQ(find_item_index(list, "zz", "games/a.qv"), 5);
}

TEST(BrowseLists, SortOrders) {
  browse_item a{}, b{};
  // '[' entries first, then folders, then titles; equal titles: the later position first.
  const struct {
    const char* ta;
    int ka;
    const char* tb;
    int kb;
    int ia, ib;
    // Kind 2 sorts before kind 1 whatever the titles are. Different titles order by title whatever
    // their positions, and only equal titles fall back to position.
    int expect;  // sign of compare_alphabetical(a, b)
  } cases[] = {
      {"[cache]", 2, "aaa", 2, 0, 1, -1}, {"zzz", 2, "aaa", 1, 0, 1, -1}, {"abc", 1, "abd", 1, 5, 0, -1},
      {"same", 1, "same", 1, 3, 1, -1},   {"same", 1, "same", 1, 1, 3, 1},
  };
  for (const auto& c : cases) {
    vell_copy_text(a.title, BROWSE_TEXT, c.ta);
    vell_copy_text(b.title, BROWSE_TEXT, c.tb);
    a.kind = c.ka;
    b.kind = c.kb;
    const int r = compare_alphabetical(&a, c.ia, &b, c.ib);
    // compare_alphabetical may return any magnitude, so only its sign is checked.
    EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.expect) << c.ta << " / " << c.tb;
  }
  // Times compare in 64 bits: a time past 2038 is newer, not older.
  vell_copy_text(a.title, BROWSE_TEXT, "x");
  vell_copy_text(b.title, BROWSE_TEXT, "x");
  a.kind = b.kind = 1;
  // 2^32 + 5 cut to 32 bits would be 5 and would sort as older than 1000. A negative result puts
  // the larger time first.
  a.time = (int64_t(1) << 32) + 5;
  b.time = 1000;
  EXPECT_LT(compare_ts(&a, 0, &b, 1), 0);
}

TEST_F(Browse, FolderReaderListsCartsAndFoldersInOrder) {
  const std::string cart(100, 'x');
  write_file(root() / "zeta.qv", cart);
  write_file(root() / "alpha.qv.png", cart);
  write_file(root() / "tiny.qv", "short");       // 64 bytes or less: not listed
  write_file(root() / "notes.txt", cart);        // no ".qv": not listed
  write_file(root() / ".hidden.qv", cart);
  fs::create_directories(root() / "games");
  write_file(root() / "games" / "g.qv", cart);

  browse_list_record* list = &browse_list[0];
  // Only files over 64 bytes ending in ".qv" or ".qv.png" are listed, and dot files are skipped.
  // Titles drop the extension, carts sort by title, and the root list starts with "[cache]" and
  // sets head_flag.
  populate_browse_list_from_directory(list, "");
  std::vector<std::string> titles;
  for (int i = 0; i < list->count; i++) titles.push_back(list->items[i].title);
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles.front(), "[cache]");
  EXPECT_EQ(list->head_flag, 1);
  std::vector<std::string> carts;
  for (int i = 0; i < list->count; i++)
    if (list->items[i].kind == BROWSE_CART) carts.push_back(list->items[i].title);
  EXPECT_EQ(carts, (std::vector<std::string>{"alpha", "zeta"}));
  for (int i = 0; i < list->count; i++) {
    if (std::string(list->items[i].title) == "alpha") {
      EXPECT_EQ(list->items[i].icon, ICON_PNG_CART);
    }
    if (std::string(list->items[i].title) == "zeta") {
      EXPECT_EQ(list->items[i].icon, ICON_LOCAL_CART);
    }
  }

  clear_browse_list(list);
  // A subfolder gets "[refresh]" and ".." instead of "[cache]", with head_flag 0. Its cart's file
  // keeps the folder prefix, relative to the root.
  populate_browse_list_from_directory(list, "games/");
  ASSERT_EQ(list->count, 3);
  EXPECT_STREQ(list->items[0].title, "[refresh]");
  EXPECT_STREQ(list->items[1].title, "..");
  EXPECT_STREQ(list->items[2].file, "games/g.qv");
  EXPECT_EQ(list->head_flag, 0);

  // A folder that cannot be opened gives the head entries only.
  clear_browse_list(list);
  populate_browse_list_from_directory(list, "missing/");
  EXPECT_EQ(list->count, 2);
}

TEST_F(Browse, CacheViewIsNewestFirstWithLidsFromNames) {
  fs::create_directories(appdata() / "bbs" / "carts");
  const std::string cart(100, 'x');
  const struct {
    const char* name;
    int age;
  } files[] = {{"old-1.qv.png", 300}, {"new-2.qv.png", 10}, {"mid-3.qv.png", 100}, {"bad.name.qv.png", 5}};
  const auto now = fs::file_time_type::clock::now();
  for (const auto& f : files) {
    write_file(appdata() / "bbs" / "carts" / f.name, cart);
    fs::last_write_time(appdata() / "bbs" / "carts" / f.name, now - std::chrono::seconds(f.age));
  }
  browse_list_record* list = &browse_list[0];
  // The view orders by modification time, newest first. The 5-second-old "bad.name" file therefore
  // comes first, but with an empty lid, because its '.' fails the id rule. The other lids are the
  // file names without ".qv.png".
  populate_browse_list_from_directory(list, "[cache]/");
  std::vector<std::string> lids;
  for (int i = 0; i < list->count; i++)
    if (list->items[i].kind == BROWSE_CART) lids.push_back(list->items[i].lid);
  // The hostile name gets no lid.
  EXPECT_EQ(lids, (std::vector<std::string>{"", "new-2", "mid-3", "old-1"}));
}
