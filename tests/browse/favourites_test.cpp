// favourites.txt: the writer's lines read back, duplicates, the toggles, limits, hostile files,
// a file that cannot be written.
#include "tests/browse/browse_fixture.h"

using mirl6_test::read_file;
using mirl6_test::write_file;

namespace {

// List 1 holds the favourites.
browse_list_record* fav() { return &browse_list[1]; }

// Appends a cart entry to the favourites list in memory only. Nothing is saved until
// save_browse_favourites.
void add_fav(const char* lid, const char* mid, int catsub, const char* author, const char* file, const char* title) {
  browse_item* e = add_browse_item(fav(), 0);
  e->kind = BROWSE_CART;
  vell_copy_text(e->lid, BROWSE_TEXT, lid);
  vell_copy_text(e->mid, BROWSE_TEXT, mid);
  e->catsub = catsub;
  vell_copy_text(e->author, BROWSE_TEXT, author);
  vell_copy_text(e->file, BROWSE_TEXT, file);
  vell_copy_text(e->title, BROWSE_TEXT, title);
}

}  // namespace

TEST_F(Browse, FavouritesRoundTripAndDuplicates) {
  // The file path is 6 + 110 + 3 = 119 characters.
  const std::string long_file = "games/" + std::string(110, 'f') + ".qv";
  add_fav("abc-3", "", 0, "someone", "x", "my cart");
  add_fav("23456", "777", 515, "author_name_16ch", "", std::string(127, 't').c_str());
  add_fav("", "", 0, "", long_file.c_str(), "local one");
  save_browse_favourites();
  const std::string first = read_file(fav_path());
  // Each field is padded with spaces to its column width, and the title is last.
  EXPECT_EQ(first.substr(0, first.find('\n') + 1),
            "|abc-3                |                     |0      |someone          |x                    |my cart\n");

  browse_shutdown();
  reload_favourites();
  ASSERT_EQ(fav()->count, 3);
  EXPECT_STREQ(fav()->items[0].lid, "abc-3");
  EXPECT_STREQ(fav()->items[0].mid, "");
  EXPECT_STREQ(fav()->items[0].title, "my cart");
  EXPECT_EQ(fav()->items[1].catsub, 515);
  EXPECT_EQ(std::strlen(fav()->items[1].title), 127u) << "the longest line the writer writes reads whole";
  EXPECT_STREQ(fav()->items[2].file, long_file.c_str());
  // An entry with no id but with a file reads back as a local cart.
  EXPECT_EQ(fav()->items[2].icon, ICON_LOCAL_CART);
  save_browse_favourites();
  // Saving what was read gives the same bytes as the first save.
  EXPECT_EQ(read_file(fav_path()), first);

  // The same lid twice, the same local file twice: the first line wins.
  write_file(fav_path(), "|dup |1 |0 |a |f |first\n|dup |2 |0 |b |g |second\n|  |  |0 | |same.qv |one\n"
                         "|  |  |0 | |same.qv |two\n|  |  |0 | |  |nothing\nnot a favourite\n");
  browse_shutdown();
  reload_favourites();
  ASSERT_EQ(fav()->count, 2);
  EXPECT_STREQ(fav()->items[0].title, "first");
  EXPECT_STREQ(fav()->items[1].title, "one");
}

TEST_F(Browse, FavouritesReaderLimitsAndHostileLines) {
  std::string text;
  // 2049 lines are written but only 2048 are read, so id2048 is absent.
  for (int i = 0; i < 2049; i++) text += "|id" + std::to_string(i) + " | |0 | | |t\n";
  write_file(fav_path(), text);
  reload_favourites();
  EXPECT_EQ(fav()->count, 2048);
  EXPECT_EQ(find_item_index(fav(), "id2048", nullptr), -1);

  browse_shutdown();
  const std::string huge(5000, 'z');
  write_file(fav_path(), "|" + huge + "|x\n" +                    // too long: skipped whole, never split
                             "|../../x | |0 | |f1.qv |t\n" +     // no id that breaks the rule
                             "|ok-1 |0 |99999999999999 |A B |../up.qv |T\r\n" +  // big number reads 0
                             "|ok-2\n" +                          // missing fields are empty
                             "|" + std::string(3, '\0') + "|\n");
  // Three lines survive: the "../../x" line with its id emptied, ok-1 with its big number read as
  // 0, its author lowered with '_' for the blank, and its title without the '\r', and ok-2.
  // Neither the oversized line nor the line of zero bytes is counted.
  reload_favourites();
  ASSERT_EQ(fav()->count, 3);
  EXPECT_STREQ(fav()->items[0].lid, "");
  EXPECT_STREQ(fav()->items[0].file, "f1.qv");
  EXPECT_STREQ(fav()->items[1].lid, "ok-1");
  EXPECT_EQ(fav()->items[1].catsub, 0);
  EXPECT_STREQ(fav()->items[1].author, "a_b");
  EXPECT_STREQ(fav()->items[1].title, "t");
  EXPECT_STREQ(fav()->items[2].lid, "ok-2");
  // Whatever was read, every line written back is one favourite of six fields.
  save_browse_favourites();
  const std::string out = read_file(fav_path());
  size_t lines = 0;
  for (size_t p = 0; (p = out.find('\n', p)) != std::string::npos; p++) lines++;
  // Three favourites of six fields each give 3 lines and 18 pipes.
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(std::count(out.begin(), out.end(), '|'), 18);
}

TEST_F(Browse, InGameToggleTwiceLeavesTheFileAsItWas) {
  const std::string before = "|keep-1               |                     |0      |x                |                     |kept\n";
  write_file(fav_path(), before);
  init_lists();
  running_item = browse_item{};
  running_item.kind = BROWSE_CART;
  vell_copy_text(running_item.lid, BROWSE_TEXT, "run-5");
  vell_copy_text(running_item.title, BROWSE_TEXT, "running cart");
  vell_copy_text(running_item.author, BROWSE_TEXT, "maker");

  EXPECT_EQ(is_favourite("run-5", nullptr), 0);
  // Adds the running cart using running_item's title. The second toggle removes it, and the file
  // must match its first bytes exactly.
  browse_toggle_favourite_ingame("run-5", "bbs/carts/run-5.qv.png");
  EXPECT_EQ(is_favourite("run-5", nullptr), 1);
  const std::string added = read_file(fav_path());
  EXPECT_NE(added.find("|run-5"), std::string::npos);
  EXPECT_NE(added.find("running cart"), std::string::npos);
  browse_toggle_favourite_ingame("run-5", "bbs/carts/run-5.qv.png");
  EXPECT_EQ(read_file(fav_path()), before);

  // A local cart is a favourite by its file; a stale running entry does not replace it.
  browse_toggle_favourite_ingame("", "games/mine.qv");
  EXPECT_EQ(is_favourite("", "games/mine.qv"), 1);
  // The new local favourite is at index 0, titled from its file name without folder or ".qv".
  EXPECT_STREQ(fav()->items[0].title, "mine");
  // Nothing that would break a line is ever stored.
  for (const char* bad : {"a|b", "a\nb", "a\rb"}) {
    // A '|' or a line break in the id or the file is refused and stores nothing.
    EXPECT_EQ(browse_toggle_favourite_0(bad, nullptr), nullptr);
    EXPECT_EQ(browse_toggle_favourite_0("", bad), nullptr);
  }
  // Only keep-1 and the local cart remain.
  EXPECT_EQ(fav()->count, 2);
}

TEST_F(Browse, FavouritesStopAt2048AndAnUnwritableFileKeepsItsText) {
  for (int i = 0; i < MAX_FAVOURITES; i++) add_fav(("f" + std::to_string(i)).c_str(), "", 0, "", "", "t");
  // At MAX_FAVOURITES the list takes no more entries.
  EXPECT_EQ(browse_toggle_favourite_0("one-more", nullptr), nullptr);
  EXPECT_EQ(fav()->count, MAX_FAVOURITES);
  browse_shutdown();

  write_file(fav_path(), "|old | |0 | | |kept\n");
  const std::string before = read_file(fav_path());
  add_fav("new-1", "", 0, "", "", "t");
  // The folder refuses new files: the save fails and the old text stays, with no stray file.
  chmod(appdata().c_str(), 0555);
  save_browse_favourites();
  chmod(appdata().c_str(), 0755);
  if (geteuid() != 0) {
    EXPECT_EQ(read_file(fav_path()), before);
    EXPECT_EQ(bt::files_below(appdata()), (std::vector<std::string>{"favourites.txt"}));
  }
}

TEST_F(Browse, BrowserToggleCopiesTheEntryAndItsLabel) {
  browse_list_record* list = empty_list(2);
  browse_item* e = add_browse_item(list, 0);
  e->kind = BROWSE_CART;
  vell_copy_text(e->lid, BROWSE_TEXT, "lab-1");
  vell_copy_text(e->title, BROWSE_TEXT, "labelled");
  e->label = vell_create_bitmap(128, 128, 8);
  // Fills the label with index 140, which the copied label and palette must show.
  std::memset(e->label->pixels, 140, 128 * 128);
  list->selection = 0;
  browse_toggle_favourite();
  ASSERT_EQ(fav()->count, 1);
  ASSERT_NE(fav()->items[0].label, nullptr);
  EXPECT_EQ(fav()->items[0].label->pixels[5], 140);
  EXPECT_EQ(fav()->items[0].palette[12], 140);
  EXPECT_EQ(list->items[0].favourite, 1);
  // Toggling also writes the label under bbs/labels, named by the id.
  EXPECT_TRUE(std::filesystem::exists(appdata() / "bbs" / "labels" / "lab-1.png"));
  browse_toggle_favourite();
  EXPECT_EQ(fav()->count, 0);
  EXPECT_EQ(list->items[0].favourite, 0);
  // A selection outside the list changes nothing.
  list->selection = 9;
  browse_toggle_favourite();
  EXPECT_EQ(fav()->count, 0);
}
