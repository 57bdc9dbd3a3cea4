// List pages: cells to entries, head and "[load more]" entries, following pages, sizes, hostile text.
#include "tests/browse/browse_fixture.h"

namespace {

std::vector<std::string> titles(const browse_list_record* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count; i++) out.push_back(list->items[i].title);
  return out;
}

int run(browse_list_record* list, const bt::page& p, int more) {
  return populate_browse_list_from_page_pixels(list, p.pixels.data(), 1024, 544, more, 1);
}

}  // namespace

TEST_F(Browse, FullPageGivesHeadThirtyTwoCartsAndLoadMore) {
  browse_list[2].name = "new";
  bt::page p;
  p.full();
  ASSERT_EQ(run(&browse_list[2], p, 0), 0);
  const auto t = titles(&browse_list[2]);
  ASSERT_EQ(t.size(), 34u);
  EXPECT_EQ(t.front(), "[update]");
  EXPECT_EQ(t.back(), "[load more]");
  EXPECT_EQ(browse_list[2].items[33].kind, BROWSE_LOAD_MORE);
  // A cell without a lid row takes its numeric id; the post id fills the mid.
  EXPECT_STREQ(browse_list[2].items[1].lid, "100");
  EXPECT_STREQ(browse_list[2].items[1].mid, "101");
  EXPECT_EQ(browse_list[2].items[1].catsub, 7);
  ASSERT_NE(browse_list[2].items[1].label, nullptr);
  EXPECT_EQ(browse_list[2].items[1].label->depth, 8);

  // A following page appends and moves "[load more]" to the end, or drops it for a short page.
  bt::page second;
  second.cart(0, 500, "later");
  ASSERT_EQ(run(&browse_list[2], second, 1), 0);
  const auto t2 = titles(&browse_list[2]);
  ASSERT_EQ(t2.size(), 34u);
  EXPECT_EQ(t2.back(), "later");
}

TEST_F(Browse, PageHeadsAndEmptyCells) {
  browse_list[7].name = "search";
  bt::page p;
  p.full();
  p.text(0, 0, "0 5 5");  // an empty cell, even as the first: no "[load more]"
  p.text(0, 1, "has a title");
  ASSERT_EQ(run(&browse_list[7], p, 0), 0);
  const auto t = titles(&browse_list[7]);
  ASSERT_EQ(t.size(), 32u);
  EXPECT_EQ(t.front(), "[search]");
  EXPECT_EQ(browse_list[7].items[0].kind, BROWSE_SEARCH);
  EXPECT_NE(t.back(), "[load more]");

  // The favourites list gets no head entry and is appended to.
  browse_list[1].name = "fav";
  bt::page one;
  one.cart(0, 7, "only");
  ASSERT_EQ(run(&browse_list[1], one, 0), 0);
  ASSERT_EQ(run(&browse_list[1], one, 0), 0);
  EXPECT_EQ(titles(&browse_list[1]), (std::vector<std::string>{"only", "only"}));
}

TEST_F(Browse, HostileCellTextGivesNoIdAndNoCacheEntry) {
  browse_list[2].name = "new";
  bt::page p;
  const char* hostile[] = {"../../etc/x", "a/b", "a|b", "a\nb", "1234567890123", ".", "%2e%2e%2fx"};
  int cell = 0;
  for (const char* lid : hostile) {
    p.cart(cell, 10 + cell, "t", lid);
    cell++;
  }
  // A number row of garbage and huge values reads 0 (an empty cell), never overflows.
  p.text(cell, 0, "99999999999999999999 -5 x");
  p.text(cell + 1, 0, "12 99999999999999999 9999999999999");
  p.text(cell + 1, 3, "okid");
  std::string row(128, 'A');  // no terminator in the row: 127 characters kept
  p.text(cell + 2, 0, "3 4 5");
  p.text(cell + 2, 1, row);
  ASSERT_EQ(run(&browse_list[2], p, 0), 0);
  browse_list_record* list = &browse_list[2];
  for (int i = 1; i <= int(std::size(hostile)); i++) EXPECT_STREQ(list->items[i].lid, "") << hostile[i - 1];
  const browse_item& big = list->items[std::size(hostile) + 1];
  EXPECT_STREQ(big.lid, "okid");
  EXPECT_EQ(big.catsub, 0);
  EXPECT_EQ(std::strlen(list->items[std::size(hostile) + 2].title), 127u);
  // Nothing named after a hostile id was made under the app-data folder.
  for (const auto& f : bt::files_below(appdata())) EXPECT_EQ(f.find(".."), std::string::npos) << f;
  EXPECT_FALSE(std::filesystem::exists(home.path / "etc"));
}

TEST_F(Browse, PageFilesBySize) {
  browse_list[3].name = "top";
  const std::string page_path = (appdata() / "top.pip.png").string();
  // Missing at start-up: the list keeps its head entry alone.
  EXPECT_EQ(populate_browse_list_from_png_file(&browse_list[3], page_path.c_str(), 0), 1);
  EXPECT_EQ(titles(&browse_list[3]), (std::vector<std::string>{"[update]"}));

  bt::page p;
  p.full();
  ASSERT_TRUE(p.save(page_path));
  EXPECT_EQ(populate_browse_list_from_png_file(&browse_list[3], page_path.c_str(), 0), 0);
  EXPECT_EQ(browse_list[3].count, 34);

  // A missing first page keeps a non-empty list as it was.
  EXPECT_EQ(populate_browse_list_from_png_file(&browse_list[3], "/nonexistent.png", 0), 1);
  EXPECT_EQ(browse_list[3].count, 34);

  // The wrong size (read from the header, never decoded): 2, the head entry alone.
  mirl6_test::write_file(page_path, bt::png_bytes(1024, 545));
  EXPECT_EQ(populate_browse_list_from_png_file(&browse_list[3], page_path.c_str(), 0), 2);
  EXPECT_EQ(titles(&browse_list[3]), (std::vector<std::string>{"[update]"}));
  // A huge declared size and a corrupt file are no pages either.
  mirl6_test::write_file(page_path, bt::png_bytes(1024, 544).substr(0, 60));
  EXPECT_EQ(populate_browse_list_from_png_file(&browse_list[3], page_path.c_str(), 0), 1);
  mirl6_test::write_file(page_path, "not a png at all");
  EXPECT_EQ(populate_browse_list_from_png_file(&browse_list[3], page_path.c_str(), 0), 1);
}

TEST_F(Browse, UncachedCartsOfAPageAreQueued) {
  browse_list[2].name = "new";
  bt::page p;
  p.full(20000);
  ASSERT_EQ(run(&browse_list[2], p, 0), 0);
  EXPECT_EQ(prefetch_queue_pos, 32);
  EXPECT_STREQ(prefetch_queue[0], "20000");
  ASSERT_EQ(run(&browse_list[2], p, 0), 0);
  EXPECT_EQ(prefetch_queue_pos, 64) << "duplicates are queued again";
  // Queueing past 256 wraps onto the first slot.
  for (int i = 0; i < 192; i++) prefetch_bbs_cart(("q" + std::to_string(i)).c_str());
  EXPECT_EQ(prefetch_queue_pos, 0);
  prefetch_bbs_cart("wrapped");
  EXPECT_STREQ(prefetch_queue[0], "wrapped");
}
