// Capture file names: the base-name rule, numbered names and their gaps, time-stamped and cart-set
// names, the file output folder, and files or links that are never taken over.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tests/capture/capture_fixture.h"
#include "vell/platform/host.h"

namespace fs = std::filesystem;
using namespace capture_test;

namespace {

// Sets a fixed local time, so time-stamped names are known in advance: 2024-03-07 09:15:02 becomes
// "_20240307_091502" in the names below.
void march_7_2024(vell_datetime* t) {
  t->year = 2024;
  t->month = 3;
  t->day = 7;
  t->hour = 9;
  t->minute = 15;
  t->second = 2;
}

struct names_test : capture_fixture {
  // Several tests swap in their own time source, so it is put back to the host clock here to keep
  // it from reaching the next test.
  void TearDown() override {
    capture_datetime_source = [](vell_datetime* t) { vell_get_datetime(t, 1); };
    capture_fixture::TearDown();
  }
  // Keeps only the last path part, so a check can ignore which folder the name was placed in.
  std::string name_only(const char* path) { return fs::path(path).filename().string(); }
};

}  // namespace

// Every byte other than a letter, digit, blank, dash or underscore becomes one blank: "../../x"
// gives six blanks then x, and the two-byte "\xc3\xa9" gives two. An empty title falls back to
// "MIRL-6", and format signs such as %n come through as plain text.
TEST_F(names_test, base_name_keeps_letters_digits_blank_dash_underscore) {
  const struct {
    const char* title;
    const char* base;
  } cases[] = {
      {"Moon Base: 2!", "Moon Base  2 "},
      {"", "MIRL-6"},
      {"../../x", "      x"},
      {"a%sb%n", "a sb n"},
      {"tab\there\x7f\xc3\xa9", "tab here   "},
      {"ok-_ 9", "ok-_ 9"},
  };
  for (const auto& c : cases) {
    set_title(c.title);
    EXPECT_STREQ(get_output_file_name_base(), c.base) << c.title;
  }
}

// Each call creates the file it names, so the same name is never handed out twice. Removing _1
// opens a gap, and the next call fills that gap before going on to _3. Numbers are counted per
// extension, so the first gif is _0 again.
TEST_F(names_test, numbered_names_take_the_lowest_free_number_and_reserve_it) {
  const std::string first = get_output_filename("png", 0);
  EXPECT_EQ(first, desk.str("Moon Base_0.png"));
  EXPECT_TRUE(fs::exists(first));  // reserved: a later writer cannot take it over
  EXPECT_EQ(name_only(get_output_filename("png", 0)), "Moon Base_1.png");
  EXPECT_EQ(name_only(get_output_filename("png", 0)), "Moon Base_2.png");
  fs::remove(desk.str("Moon Base_1.png"));
  EXPECT_EQ(name_only(get_output_filename("png", 0)), "Moon Base_1.png");
  EXPECT_EQ(name_only(get_output_filename("gif", 0)), "Moon Base_0.gif");
}

// Any existing entry counts as taken, even a folder or a link to nothing, and naming must never
// create the link's target.
TEST_F(names_test, a_folder_or_a_dangling_link_on_a_numbered_name_is_skipped) {
  fs::create_directory(desk.str("Moon Base_0.png"));
  fs::create_symlink(home.str("nowhere"), desk.str("Moon Base_1.png"));
  EXPECT_EQ(name_only(get_output_filename("png", 0)), "Moon Base_2.png");
  EXPECT_FALSE(fs::exists(home.str("nowhere")));
}

// Unlike numbered names, a time-stamped name is not reserved, so two calls in the same second give
// the same name.
TEST_F(names_test, time_stamped_names_use_the_local_date_and_repeat_within_a_second) {
  app.capture_timestamps = 1;
  capture_datetime_source = march_7_2024;
  EXPECT_EQ(std::string(get_output_filename("png", 0)), desk.str("Moon Base_20240307_091502.png"));
  EXPECT_EQ(std::string(get_output_filename("png", 0)), desk.str("Moon Base_20240307_091502.png"));
  EXPECT_FALSE(fs::exists(desk.str("Moon Base_20240307_091502.png")));  // made by the writer only
}

// A name set by the cart is cleaned by the same rule, with control bytes becoming blanks, and it
// always stays in the desktop folder. A name of blanks only counts as unset and falls back to a
// numbered name.
TEST_F(names_test, cart_set_names_are_cleaned_and_blank_ones_are_unset) {
  const struct {
    const char* set;
    const char* file;
  } cases[] = {
      {"level3", "level3.wav"},
      {"../../x", "      x.wav"},
      {"%n%s", " n s.wav"},
      {"a\x01\x1f" "b", "a  b.wav"},
      {"   ", "Moon Base_0.wav"},
  };
  for (const auto& c : cases) {
    std::snprintf(pstate.capture_file_name, sizeof pstate.capture_file_name, "%s", c.set);
    EXPECT_EQ(name_only(get_output_filename("wav", 0)), c.file) << c.set;
    EXPECT_EQ(fs::path(get_output_filename("wav", 0)).parent_path(), fs::path(desk.str()));
  }
}

TEST_F(names_test, long_titles_and_cart_names_are_cut_to_63_characters) {
  const std::string seventy(70, 'T');
  set_title(seventy.c_str());
  // From the 70-character title, 54 letters are kept so that "_9999.png" still fits in 63: 54 +
  // "_0" + ".png" gives 60.
  EXPECT_EQ(name_only(get_output_filename("png", 0)).size(), 63u - 4u + 1u);  // room kept for _9999
  EXPECT_LE(name_only(get_output_filename("png", 0)).size(), 63u);
  app.capture_timestamps = 1;
  capture_datetime_source = march_7_2024;
  // A time stamp is 16 characters, so the base is cut to 43 and the whole name fills the 63.
  EXPECT_EQ(name_only(get_output_filename("png", 0)).size(), 63u);
  std::snprintf(pstate.capture_file_name, sizeof pstate.capture_file_name, "%s", seventy.c_str());
  // A cart-set name has no suffix, so 59 letters plus ".png" make up the 63.
  EXPECT_EQ(name_only(get_output_filename("png", 0)), std::string(59, 'T') + ".png");
}

// With the folder flag set to 1, the file goes to appdata/<title>/. The folder keeps the title
// unchanged unless it could climb out, such as ".." or "../../x". In that case the cleaned base,
// where each dot becomes a blank, is used.
TEST_F(names_test, output_folder_is_named_by_the_title_unless_it_would_leave_the_folder) {
  const struct {
    const char* title;
    const char* folder;
    const char* file;
  } cases[] = {
      {"Moon Base: 2!", "Moon Base: 2!", "Moon Base  2 _0.gif"},
      {"", "MIRL-6", "MIRL-6_0.gif"},
      {"..", "  ", "  _0.gif"},
      {"../../x", "      x", "      x_0.gif"},
  };
  for (const auto& c : cases) {
    set_title(c.title);
    const std::string path = get_output_filename("gif", 1);
    EXPECT_EQ(path, home.str(std::string("appdata/") + c.folder + "/" + c.file)) << c.title;
  }
  // Nothing lands outside the home folder.
  EXPECT_TRUE(files_below(desk.path).empty());
}

TEST_F(names_test, the_number_search_stops_and_gives_no_name_when_the_folder_is_missing) {
  // A regular file where a parent folder should be means the desktop folder can never exist, so
  // the number search has to end without a name that can be used.
  mirl6_test::write_file(home.path / "blocker", "a file where the folder should be");
  std::snprintf(vconfig.desktop_path, sizeof vconfig.desktop_path, "%s/blocker/desk/", home.str().c_str());
  const std::string path = get_output_filename("png", 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(files_below(desk.path).empty());
}

TEST_F(names_test, written_capture_files_get_the_usual_mode_less_the_umask) {
  const mode_t old = ::umask(022);
  const std::string path = desk.str("mode.wav");
  // The umask is put back right after the write, before any ASSERT can return early and leave it
  // changed for other tests.
  const bool ok = capture_write_file(path.c_str(), "abc", 3);
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // With umask 022, the usual 0666 becomes 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(files_below(desk.path), std::set<std::string>{"mode.wav"});
}
