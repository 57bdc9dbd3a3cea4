// The cart menu, typed keys, the search text and its wheel, scroll easing, folder actions and the
// poll's choice of list.
#include <unistd.h>

#include "tests/browse/browse_fixture.h"
#include "tests/console/machine.h"
#include "vell/input/keys.h"

namespace fs = std::filesystem;

namespace {

// Collects the current menu's texts so that a whole menu is compared as one vector.
std::vector<std::string> menu_texts() {
  std::vector<std::string> out;
  for (int i = 0; i < cart_menu_items; i++) out.push_back(cart_menu_item[i].text);
  return out;
}

// Appends with flag 0, so carts keep the order of the calls. The file field is left as
// add_browse_item gives it.
browse_item* add_cart(browse_list_record* list, const char* lid, const char* title, const char* author = "") {
  browse_item* e = add_browse_item(list, 0);
  e->kind = BROWSE_CART;
  vell_copy_text(e->lid, BROWSE_TEXT, lid);
  vell_copy_text(e->title, BROWSE_TEXT, title);
  vell_copy_text(e->author, BROWSE_TEXT, author);
  return e;
}

}  // namespace

TEST_F(Browse, CartMenus) {
  empty_list(2);
  add_cart(&browse_list[2], "", "local");
  add_cart(&browse_list[2], "abc-3", "bbs", "maker");
  browse_list[2].selection = 0;
  // A cart with no lid gets a menu of four items. A cart with a lid and an author gets eight, with
  // the author item at index 3, prefixed by '@'.
  generate_cart_menu(1);
  EXPECT_EQ(menu_texts(), (std::vector<std::string>{"run cart", "options", "favourite", "[back]"}));
  browse_list[2].selection = 1;
  generate_cart_menu(1);
  ASSERT_EQ(cart_menu_items, 8);
  EXPECT_STREQ(cart_menu_item[3].text, "carts by @maker");
  // "options" opens the system menu; back returns to menu 1 at its first item.
  process_cart_menu_action(5);
  EXPECT_EQ(menu_texts(), (std::vector<std::string>{"volume", "fullscreen", "shutdown mirl-6", "back"}));
  // Set to a nonzero index so that the check below shows "back" resets it to 0.
  cart_menu_index = 2;
  process_cart_menu_action(6);
  EXPECT_EQ(cart_menu, 1);
  EXPECT_EQ(cart_menu_index, 0);
  // A pop from menu 1 goes to menu 0, and a pop from 0 stays at 0.
  cart_menu_pop();
  EXPECT_EQ(cart_menu, 0);
  cart_menu_pop();
  EXPECT_EQ(cart_menu, 0);
  // Menu 9 is built with no items, and a pop from it leaves cart_menu at 9.
  generate_cart_menu(9);
  EXPECT_EQ(cart_menu_items, 0);
  cart_menu_pop();
  EXPECT_EQ(cart_menu, 9);

  // Sound off and back on, to the volume setting (256 when that is 0).
  const int32_t saved_volume = app.volume, saved_sound = vconfig.sound_volume;
  for (int32_t setting : {0, 100}) {
    app.volume = setting;
    vconfig.sound_volume = 200;
    // The first action 32 mutes, whatever the level was. The second restores app.volume, or 256
    // when that is 0: for example 100 comes back as 100, and 0 comes back as 256.
    process_cart_menu_action(32);
    EXPECT_EQ(vconfig.sound_volume, 0);
    process_cart_menu_action(32);
    EXPECT_EQ(vconfig.sound_volume, setting ? setting : 256);
  }
  app.volume = saved_volume;
  vconfig.sound_volume = saved_sound;
  // Nothing is asserted here. The loop only runs these numbers, including the largest uint32,
  // through process_cart_menu_action.
  for (uint32_t a : {0u, 2u, 7u, 17u, 22u, 35u, 0xffffffffu}) process_cart_menu_action(a);  // nothing
}

TEST_F(Browse, SearchFromACartIsEscapedIntoTheRequest) {
  empty_list(2);
  add_cart(&browse_list[2], "abc-3", "bbs", "a&b");
  browse_list[2].selection = 0;
  generate_cart_menu(1);
  // Action 20 builds its search from the lid's part before '-' ("abc-3" gives "abc"), not from the
  // author "a&b". It switches to list 7 and closes the menu. The ':' is escaped as %3A in the
  // request.
  process_cart_menu_action(20);
  EXPECT_EQ(list_index, 7);
  EXPECT_STREQ(browse_list[7].search_text, "similar:abc");
  EXPECT_STREQ(browse_list[7].request, "cat=7&search=similar%3Aabc&max=32");
  EXPECT_STREQ(browse_list[7].title, "similar:abc");
  EXPECT_EQ(cart_menu, 0);
}

TEST_F(Browse, TypedKeysMoveTheSelection) {
  empty_list(2);
  for (int i = 0; i < 3; i++) add_cart(&browse_list[2], "", ("c" + std::to_string(i)).c_str());
  const struct {
    int32_t scancode;
    int32_t from, to;
  } cases[] = {{78, 0, 2}, {75, 2, 0}, {77, 0, 2}, {74, 2, 0}};
  // With no typed character (-1), scancodes 78 and 77 take the selection from the first cart to
  // the last, and 75 and 74 take it back.
  for (const auto& c : cases) {
    browse_list[2].selection = c.from;
    vellkey[c.scancode] = 3;
    browse_keypress(-1);
    // Cleared so that the key does not stay held for the next case or test.
    vellkey[c.scancode] = 0;
    EXPECT_EQ(browse_list[2].selection, c.to) << c.scancode;
  }
}

TEST_F(Browse, EscapeAndTheExitMenu) {
  init_lists();
  app.start_in_browser = 1;
  // With start_in_browser set, 27 opens the exit menu instead of leaving the browser, and a second
  // 27 closes it.
  browse_keypress(27);
  EXPECT_EQ(browse_exit_menu, 1);
  empty_list(2);
  add_cart(&browse_list[2], "", "x");
  browse_keypress('f');  // ignored while the exit menu is open
  EXPECT_EQ(browse_list[1].count, 0);
  browse_keypress(27);
  EXPECT_EQ(browse_exit_menu, 0);
  // 'f' adds the selected cart, again removes it; on the favourites list Backspace removes.
  browse_list[2].items[0].file[0] = 'g';
  browse_keypress('f');
  EXPECT_EQ(browse_list[1].count, 1);
  browse_keypress('f');
  EXPECT_EQ(browse_list[1].count, 0);
  // This re-adds the cart. On the favourites list, 'f' then leaves the count at 1, so only
  // Backspace removes an entry there.
  browse_keypress('f');
  list_index = 1;
  browse_list[1].selection = 0;
  browse_keypress('f');
  EXPECT_EQ(browse_list[1].count, 1);
  browse_keypress(8);
  EXPECT_EQ(browse_list[1].count, 0);
  app.start_in_browser = 0;

  // Leaving without the browser boot: sub-mode 0 (and the runtime state reset on the machine).
  mt::start_machine();
  // Sub-mode 2 is set first so that the change back to 0 is visible.
  set_console_submode(2);
  browse_keypress(27);
  EXPECT_EQ(get_console_submode(), 0);
  mt::stop_machine();
}

TEST_F(Browse, SearchTextAndLetterWheel) {
  init_lists();
  list_index = 7;
  browse_list_record* list = &browse_list[7];
  // Text entry 2 sends typed characters into search_text.
  list->text_entry = 2;
  for (char c : std::string("abcdefghijklmnopqrstuvwxyz")) browse_keypress(c);
  EXPECT_EQ(std::string(list->search_text), "abcdefghijklmnopqrstuv") << "22 characters at most";
  // Backspace drops the last character.
  browse_keypress(8);
  EXPECT_EQ(std::string(list->search_text), "abcdefghijklmnopqrstu");
  std::strcpy(list->search_text, "ab");
  list->search_cursor = 2;
  // Moving right past the end pads the text with a space. Moving left only moves the cursor and
  // keeps that space.
  move_search_cursor(1);
  EXPECT_STREQ(list->search_text, "ab ");
  EXPECT_EQ(list->search_cursor, 3);
  move_search_cursor(-1);
  EXPECT_EQ(list->search_cursor, 2);

  const struct {
    const char* text;
    int cursor, step;
    const char* out;
  } wheel[] = {{"", 0, -1, "a"}, {"", 0, 1, ":"}, {"z", 0, -1, "0"}, {" ", 0, 1, ":"}, {":", 0, -1, " "}, {"!", 0, -1, " "}};
  // An empty slot counts as a space. A step of -1 takes it to 'a' and takes 'z' to '0', while +1
  // takes it to ':'. A step of -1 takes ':' back to a space, and it also takes the off-wheel '!'
  // to a space.
  for (const auto& w : wheel) {
    std::strcpy(list->search_text, w.text);
    list->search_cursor = w.cursor;
    spin_letter_wheel(w.step);
    EXPECT_STREQ(list->search_text, w.out) << w.text << " " << w.step;
  }
  // Enter searches with the text escaped into one query value.
  std::strcpy(list->search_text, "x&cat=1");
  list->search_cursor = 7;
  // '&' and '=' are escaped as %26 and %3D, so the text stays one search value. Enter also ends
  // text entry.
  browse_keypress(13);
  EXPECT_STREQ(list->request, "cat=7&search=x%26cat%3D1&max=32");
  EXPECT_EQ(list->text_entry, 0);
  list->text_entry = 2;
  // Escape also ends text entry, without a search.
  browse_keypress(27);
  EXPECT_EQ(list->text_entry, 0);
}

TEST(BrowseScroll, EasingMovesTowardTheSelection) {
  browse_list_record list{};
  list.count = 40;
  list.selection = 10;
  int64_t last = -1;
  for (int i = 0; i < 200; i++) {
    // The scroll is fixed point at 65536 per unit. Starting from 0, it never moves backward, and
    // for selection 10 it settles at 3702784 (56.5 units).
    update_list_y(&list);
    EXPECT_GE(list.scroll, last);
    last = list.scroll;
  }
  EXPECT_EQ(list.scroll, 8 * 7 * 65536 + 32768);
}

TEST_F(Browse, FolderActionsStayInsideTheRoot) {
  fs::create_directories(root() / "games");
  fs::create_directories(home.path / "rootx");
  fs::create_directories(home.path / "outside");
  mirl6_test::write_file(root() / "games" / "g.qv", std::string(100, 'x'));
  fs::create_directory_symlink(home.path / "outside", root() / "link");
  init_lists();
  list_index = 0;
  browse_list_record* list = &browse_list[0];
  // Replaces the list with one folder entry titled as given, activates it, and returns the
  // resulting current_dir. An empty string means the move stayed at the root.
  const auto enter = [&](const char* title) {
    clear_browse_list(list);
    browse_item* e = add_browse_item(list, 0);
    e->kind = BROWSE_FOLDER;
    vell_copy_text(e->title, BROWSE_TEXT, title);
    list->selection = 0;
    action_current_browse_item();
    return std::string(pstate.current_dir);
  };
  EXPECT_EQ(enter(".."), "");
  EXPECT_EQ(enter("../rootx"), "") << "a sibling sharing the root's name is outside";
  EXPECT_EQ(enter("link"), "") << "a link out of the root";
  EXPECT_EQ(enter("../../../.."), "");
  // Entering "games" lists "[refresh]", ".." and g.qv, which gives three entries.
  EXPECT_EQ(enter("games"), "games/");
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(enter(".."), "");
  EXPECT_EQ(enter("[cache]"), "[cache]/");
  EXPECT_EQ(enter(".."), "");
}

TEST_F(Browse, PollTakesPagesByTheirOwnNameOnly) {
  init_lists();
  bt::page p;
  p.full();
  const auto folder = appdata() / "bbs";
  fs::create_directories(folder);
  const struct {
    const char* file;
    int list;  // -1: no list
    int count;
  } cases[] = {{"temp_new.pip.png", 2, 34}, {"temp_new__.pip.png", 2, 66}, {"temp_jamx.pip.png", -1, 0},
               {"temp_lucky.pip.png", 6, 34}};
  // Each page is marked done and the clock moved forward, then the poll must consume it and go
  // idle. The file name alone decides the list: both "temp_new" names fill list 2, with different
  // counts, "temp_jamx" fills none, and "temp_lucky" fills list 6.
  for (const auto& c : cases) {
    const std::string path = (folder / c.file).string();
    ASSERT_TRUE(p.save(path));
    vell_copy_text(bbs_download.local_file, sizeof bbs_download.local_file, path.c_str());
    bbs_download.list_file[0] = 0;
    bbs_download.start_time = int32_t(bt::fake_now);
    bbs_download.status.store(DOWNLOAD_DONE);
    bt::fake_now += 600;
    update_browse_download();
    EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_IDLE);
    if (c.list >= 0) {
      EXPECT_EQ(browse_list[c.list].count, c.count) << c.file;
    }
  }
  EXPECT_EQ(browse_list[5].count, 1) << "jam untouched";
}

// A downloaded cart the poll can not load is reported by the PNG reader's own reason.
TEST_F(Browse, PollNamesWhyADownloadedCartDoesNotLoad) {
  init_lists();
  // Whether the slot held a cart is remembered so that a cart can be put back at the end.
  const bool had_loaded_cart = pitem[LOADED_CART_SLOT] != nullptr;
  const auto folder = appdata() / "bbs" / "carts";
  fs::create_directories(folder);
  const std::string good = mirl6_test::read_file(MIRL6_SOURCE_DIR "/tests/carts/picture.qv.png");
  // The same cart with one bit of its image flipped: the digest no longer matches.
  std::string corrupt;
  {
    const std::string path = (home.path / "corrupt.png").string();
    mirl6_test::write_file(path, good);
    vell_bitmap* b = vell_load_png(path.c_str());
    ASSERT_NE(b, nullptr);
    // Flips the lowest bit of the first pixel only.
    b->pixels[0] ^= 1;
    ASSERT_EQ(vell_save_png(path.c_str(), b), 0u);
    vell_destroy_bitmap(b);
    corrupt = mirl6_test::read_file(path);
  }
  const struct {
    const char* what;
    std::string bytes;
    const char* message;  // "": loaded
  } cases[] = {
      {"a cart", good, ""},
      {"not a picture", "plain text", "could not connect to bbs"},
      {"wrong size", bt::png_bytes(160, 204), "wrong size for a mirl-6 cart"},
      {"newer version", mirl6_test::read_file(MIRL6_SOURCE_DIR "/tests/carts/future.qv.png"),
       "future version. please update!"},
      {"corrupted", corrupt, "cartridge data is corrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (folder / "abc-3.qv.png").string();
    mirl6_test::write_file(path, c.bytes);
    // The working file and the message are cleared so that each case is judged by this poll alone.
    // Every case reuses the same path, overwriting the file.
    pstate.working_file[0] = 0;
    bbs_clear_last_message();
    vell_copy_text(bbs_download.local_file, sizeof bbs_download.local_file, path.c_str());
    bbs_download.start_time = int32_t(bt::fake_now);
    bbs_download.status.store(DOWNLOAD_DONE);
    bt::fake_now += 600;
    update_browse_download();
    EXPECT_EQ(bbs_download.status.load(), DOWNLOAD_IDLE);
    EXPECT_STREQ(bbs_last_message(), c.message);
    // Only a successful load sets the working file to the downloaded path; each failure leaves it
    // empty.
    EXPECT_EQ(std::string(pstate.working_file), c.message[0] ? "" : path);
  }
  // The cart the poll made the loaded cart is the test's to release.
  vell_destroy_mirl6_cart(pitem[LOADED_CART_SLOT]);
  // A fresh cart replaces the released one, not the original object.
  pitem[LOADED_CART_SLOT] = had_loaded_cart ? vell_create_mirl6_cart() : nullptr;
}
