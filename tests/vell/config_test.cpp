// config.txt: the first-start text, reading keys with their clamps and quirks, live versus snapshot
// values at exit, a file edited during the run, the application's section, and the scancode map.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "app_hooks.h"
#include "test_support.h"
#include "vell/files/disk.h"
#include "vell/core/vell.h"
#include "vell/lifetime/config.h"
#include "vell/lifetime/lifetime.h"

namespace {

// A library run under a temporary HOME.
struct Config : ::testing::Test {
  // gtest builds a new fixture for each test, so each test gets its own temporary folder to act as
  // HOME.
  vt::temp_dir home;
  // Declared after home on purpose. Members are built in declaration order, so home already exists
  // when its path is read here, and HOME points at it before SetUp runs any library code.
  vt::scoped_env env{"HOME", home.str().c_str()};
  // Tests below set vt::app hooks and change the global vconfig and vconfig0, so vt::reset_app
  // runs both before and after each test.
  void SetUp() override { vt::reset_app(); }
  void TearDown() override { vt::reset_app(); }
  // The per-user folder under HOME where a run keeps config.txt and log.txt; write_config creates
  // the same folder.
  std::string appdata(const char* name) const { return home.str(std::string(".quillmoss/mirl-6/") + name); }
  std::string config() const { return vt::read_file(appdata("config.txt")); }
  void write_config(const std::string& text) {
    // Before the first run the folder does not exist yet, so it is made before a config.txt is
    // written for the run to find.
    std::filesystem::create_directories(home.path / ".quillmoss" / "mirl-6");
    vt::write_file(appdata("config.txt"), text);
  }
};

// The text a first start writes; tests compare against it as it is, or with the session count
// changed.
std::string golden_first_start() { return vt::read_file(MIRL6_SOURCE_DIR "/tests/fixtures/config_first_start.txt"); }

TEST_F(Config, FirstStartWritesTheDefaultText) {
  // A first start finds no config.txt, must exit with 0 and must leave exactly the fixture text.
  EXPECT_EQ(vt::run_main({"-headless"}), 0);
  EXPECT_EQ(config(), golden_first_start());
}

TEST_F(Config, SecondStartCountsTheSessionAndKeepsTheText) {
  vt::run_main({});
  // Resetting between runs makes the second run start like a new process that finds the file the
  // first one left.
  vt::reset_app();
  vt::run_main({});
  std::string expected = golden_first_start();
  // "sessions 1 " is 11 characters, so the replace swaps exactly that key and value; the trailing
  // space keeps it from matching a longer number such as 12.
  expected.replace(expected.find("sessions 1 "), 11, "sessions 2 ");
  EXPECT_EQ(config(), expected);
}

// Reads one config text through the line reader, from the defaults.
void read_text(const std::string& text) {
  // Defaults come first, so a key absent from the text keeps its default and no row of a table
  // sees what an earlier row read.
  vell_config_default();
  // vell_fopen_memory takes a mutable pointer, so the reader gets a local copy rather than the
  // caller's const text.
  std::string copy = text;
  vell_file* f = vell_fopen_memory(copy.data(), int32_t(copy.size()));
  vell_config_read_lines(f);
  vell_fclose(f);
}

// Every key the writer saves holds a value of its own, and the live record differs from the
// snapshot in every word: a key written from the wrong record or the wrong field shows in the
// text, which is compared with tests/fixtures/config_library_section.txt. Read back, the text
// gives the words it was written from.
TEST_F(Config, WriterTakesEachKeyFromItsRecord) {
  // The section's text is compared with a fixture, so the global title is set to a known value
  // here and emptied again at the end.
  std::snprintf(vell_state.app_title, sizeof vell_state.app_title, "tester");
  // fill starts from defaults, copies them into c, then numbers the 20 listed words from base
  // upward. With base 100 the snapshot gets 100 to 119 and base ends at 120, so its desktop_path
  // is "/desk/120/" and it maps scancode 121 to 122. With base 200 the live record gets 200 to
  // 219, "/desk/220/" and 221 to 222. Both records map 511 to 1.
  auto fill = [](vell_config& c, int32_t base) {
    vell_config_default();
    c = vconfig;
    int32_t* words[] = {&c.window_size[0], &c.window_size[1], &c.screen_size[0], &c.screen_size[1], &c.show_fps,
                        &c.windowed, &c.window_position[0], &c.window_position[1], &c.frameless,
                        &c.fullscreen_method, &c.blit_method, &c.foreground_sleep_ms, &c.background_sleep_ms,
                        &c.sessions, &c.rmb_key, &c.read_controllers_in_background, &c.sound_volume,
                        &c.music_volume, &c.mix_buffer_size, &c.use_wget};
    for (int32_t* w : words) *w = base++;
    std::snprintf(c.desktop_path, sizeof c.desktop_path, "/desk/%d/", int(base));
    c.map_scancodes[base % 500 + 1] = base % 500 + 2;
    c.map_scancodes[511] = 1;
  };
  // Each fill resets vconfig through vell_config_default, so the live record is filled into a
  // local and copied into vconfig only after both calls.
  fill(vconfig0, 100);
  vell_config live;
  fill(live, 200);
  vconfig = live;
  vt::temp_dir dir;
  const std::string path = dir.str("section.txt");
  // The writer takes a stdio FILE, so the section goes to a plain file in its own temporary folder
  // and is then read back as text.
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  vell_config_write_library_section(f);
  std::fclose(f);
  const std::string text = vt::read_file(path);
  EXPECT_EQ(text, vt::read_file(MIRL6_SOURCE_DIR "/tests/fixtures/config_library_section.txt"));

  // read_text resets vconfig to defaults before reading, so each value checked below can only have
  // come from the written text.
  read_text(text);
  const vell_config& c = vconfig;
  const vell_config& S = vconfig0;
  // The checks split the keys by record. window_size, screen_size, show_fps, blit_method, rmb_key,
  // desktop_path and use_wget come back with the snapshot's words. windowed, window_position,
  // fullscreen_method, sessions, read_controllers_in_background, music_volume and the scancode map
  // come back with the live ones.
  EXPECT_EQ(c.window_size[1], S.window_size[1]);
  EXPECT_EQ(c.screen_size[0], S.screen_size[0]);
  EXPECT_EQ(c.show_fps, S.show_fps);
  EXPECT_EQ(c.windowed, live.windowed);
  EXPECT_EQ(c.window_position[1], live.window_position[1]);
  EXPECT_EQ(c.fullscreen_method, live.fullscreen_method);
  EXPECT_EQ(c.blit_method, S.blit_method);
  EXPECT_EQ(c.sessions, live.sessions);
  EXPECT_EQ(c.rmb_key, S.rmb_key);
  EXPECT_STREQ(c.desktop_path, S.desktop_path);
  EXPECT_EQ(c.read_controllers_in_background, live.read_controllers_in_background);
  EXPECT_EQ(c.music_volume, live.music_volume);
  EXPECT_EQ(c.use_wget, S.use_wget);
  // Each of the 512 entries must equal the live record's, including 221 to 222 and 511 to 1.
  for (int a = 0; a < 512; a++) EXPECT_EQ(c.map_scancodes[a], live.map_scancodes[a]) << a;
  // The title and both records go back to defaults, so the numbered values do not reach later
  // tests through the globals.
  vell_state.app_title[0] = 0;
  vell_config_default();
  vconfig0 = vconfig;
}

TEST_F(Config, ReadingKeys) {
  // A reference to the global record: each row's check reads vconfig after read_text has filled
  // it.
  const vell_config& c = vconfig;
  // Lines the reader does not take as keys are handed to this hook. Collecting them lets each row
  // state exactly which lines reach the application.
  vell_set_load_config_func([](const char* line) {
    vt::app.config_lines.emplace_back(line);
    return 0;
  });
  using lines = std::vector<std::string>;
  struct row {
    std::string text;
    std::function<bool()> holds;
    lines to_app;
  };
  // 300 characters, more than one read takes. The row expects pieces of 254 and 46 (254 + 46 =
  // 300), with the rest of the line arriving as a second line.
  std::string long_line(300, 'x');
  // The 254 'y' characters fill one read, so "windowed 1" starts the next read and is taken as a
  // key.
  std::string long_then_key = std::string(254, 'y') + "windowed 1";
  // Each row is read from defaults. Out-of-range numbers are clamped: sound_volume 999 and an
  // overflowing number give 256, a hugely negative music_volume gives 0, foreground_sleep_ms -5
  // gives 0 and background_sleep_ms 500 gives 200. mix_buffer_size outside its range falls back to
  // 1024, so 8192 is kept but 8193 is not. windowed needs no space before its value but sessions
  // does, a line with leading spaces is not a key, and the later of two lines for a key wins.
  const row rows[] = {
      {"windowed1", [&] { return c.windowed == 1; }, {}},
      {"sessions5", [&] { return c.sessions == 0; }, {}},
      {"sessions 5", [&] { return c.sessions == 5; }, {}},
      {"sessions", [&] { return c.sessions == 0; }, {}},
      {"rmb_key 226", [&] { return c.rmb_key == 226; }, {}},
      {"sound_volume 999", [&] { return c.sound_volume == 256; }, {}},
      {"sound_volume 99999999999999999999", [&] { return c.sound_volume == 256; }, {}},
      {"music_volume -99999999999999999999", [&] { return c.music_volume == 0; }, {}},
      {"foreground_sleep_ms -5", [&] { return c.foreground_sleep_ms == 0; }, {}},
      {"background_sleep_ms 500", [&] { return c.background_sleep_ms == 200; }, {}},
      {"mix_buffer_size 100", [&] { return c.mix_buffer_size == 1024; }, {}},
      {"mix_buffer_size 8192", [&] { return c.mix_buffer_size == 8192; }, {}},
      {"mix_buffer_size 8193", [&] { return c.mix_buffer_size == 1024; }, {}},
      {"sound_volume abc", [&] { return c.sound_volume == 256; }, {}},
      {"video_mode 640 480", [&] { return c.window_size[1] == 480 && c.screen_size[0] == 640 && c.screen_size[1] == 480; }, {}},
      {"window_size 800", [&] { return c.window_size[0] == 800 && c.window_size[1] == 0; }, {}},
      {"window_size 800x600", [&] { return c.window_size[0] == 800 && c.window_size[1] == 0; }, {}},
      {"blit_method 1", [&] { return c.blit_method == 1 && c.software_blit == 1; }, {}},
      {"blit_method 1\nblit_method 2", [&] { return c.blit_method == 2 && c.software_blit == 0; }, {}},
      {"desktop_path   My Shots\\\\2024  ", [&] { return std::string(c.desktop_path) == "My Shots/2024/"; }, {}},
      {"desktop_path", [&] { return c.desktop_path[0] == 0; }, {}},
      {"map_scancodes 42=41,229=79",
       [&] { return c.map_scancodes[42] == 41 && c.map_scancodes[229] == 79 && c.unmap_scancodes[41] == 42 && c.unmap_scancodes[79] == 229; },
       {}},
      {"map_scancodes 42=0", [&] { return c.map_scancodes[42] == 0 && c.unmap_scancodes[0] == 0; }, {}},
      {"map_scancodes ,42=41", [&] { return c.map_scancodes[42] == 0; }, {}},
      {"map_scancodes 600=1,1=600,3=-1,5=5,7=x,8=9",
       [&] { return c.map_scancodes[5] == 5 && c.map_scancodes[1] == 0 && c.map_scancodes[3] == 0 && c.map_scancodes[7] == 0 && c.map_scancodes[8] == 9; },
       {}},
      {"map_scancodes 1=2\nmap_scancodes 3=2", [&] { return c.map_scancodes[1] == 2 && c.map_scancodes[3] == 2 && c.unmap_scancodes[2] == 3; }, {}},
      {"  windowed 1", [&] { return c.windowed == 0; }, {"  windowed 1"}},
      {"// a comment\n\nversion 0.1\nwindowed 1", [&] { return c.windowed == 1; }, {"// a comment", "", "version 0.1"}},
      {"windowed 1\r\nshow_fps 1\rframeless 1", [&] { return c.windowed == 1 && c.show_fps == 1 && c.frameless == 1; }, {}},
      {"\x01\x02\xff\xfe garbage\x80\nwindowed 1", [&] { return c.windowed == 1; }, {"\x01\x02\xff\xfe garbage\x80"}},
      // A line that begins with byte 255 is one line of text: the key after that byte is not read.
      {"\xffwindowed 1\nshow_fps 1", [&] { return c.windowed == 0 && c.show_fps == 1; }, {"\xffwindowed 1"}},
      {std::string("sound_volume 5") + '\0' + "junk\nmusic_volume 6", [&] { return c.sound_volume == 5 && c.music_volume == 6; }, {}},
      {long_line + "\nsound_volume 7", [&] { return c.sound_volume == 7; }, {std::string(254, 'x'), std::string(46, 'x')}},
      {long_then_key, [&] { return c.windowed == 1; }, {std::string(254, 'y')}},
  };
  for (const row& r : rows) {
    // The hook stays set for the whole table and appends to one list, so the list is emptied for
    // each row.
    vt::app.config_lines.clear();
    read_text(r.text);
    std::string shown = r.text.size() > 60 ? r.text.substr(0, 60) + "..." : r.text;
    EXPECT_TRUE(r.holds()) << shown;
    EXPECT_EQ(vt::app.config_lines, r.to_app) << shown;
  }
}

TEST_F(Config, TheSessionCountStopsAtItsLargestValue) {
  // The largest int32_t. A run adds one session, so the count must stay at 2147483647 both during
  // the run and in the saved text.
  write_config("sessions 2147483647\n");
  vt::app.update = [] {
    EXPECT_EQ(vconfig.sessions, INT32_MAX);
    vell_quit = 1;
  };
  vt::run_main({});
  EXPECT_NE(config().find("\nsessions 2147483647 //"), std::string::npos);
}

TEST_F(Config, ReadingLogsNumberedSettingLines) {
  // Each log line is stamped [000000] here, so the expected log text can be written out in full.
  vt::fake_clock clock;
  write_config("// head\n\nwindowed 1\nwindow_position 10 20\n");
  vt::run_main({});
  std::string log = vt::read_file(appdata("log.txt"));
  // Only the key lines get a two-digit number and the comment line is not listed. window_position
  // logs its new value after its own line.
  EXPECT_NE(log.find("[000000]   Found config.txt\n"
                     "[000000]   \n"
                     "[000000]     01 windowed 1\n"
                     "[000000]     02 window_position 10 20\n"
                     "[000000]     new window position: 10, 20\n"
                     "[000000]   \n"),
            std::string::npos)
      << log;
}

TEST_F(Config, LiveAndSnapshotKeys) {
  write_config(
      "window_size 100 100\nsound_volume 100\nwindowed 0\nsessions 4\nforeground_sleep_ms 5\nshow_fps 0\n"
      "music_volume 100\n");
  vt::app.update = [] {
    vconfig.show_fps = 1;        // snapshot key: not saved
    vconfig.music_volume = 17;   // live key: saved
    vconfig.window_position[0] = 33;
    vell_quit = 1;
  };
  // The file's window_size 100 100 and foreground_sleep_ms 5 are saved despite -width 800 and
  // -foreground_sleep_ms 9. -sound 50 and -windowed 1 replace the file's 100 and 0. The hook's
  // change to show_fps is dropped, while its changes to music_volume and window_position[0] are
  // kept. sessions goes from 4 to 5.
  vt::run_main({"-width", "800", "-sound", "50", "-windowed", "1", "-foreground_sleep_ms", "9"});
  std::string saved = config();
  for (const char* line : {"window_size 100 100 //", "sound_volume 50 //", "windowed 1 //", "sessions 5 //",
                           "foreground_sleep_ms 5 //", "show_fps 0 //", "music_volume 17 //",
                           "window_position 33 -1 //"})
    EXPECT_NE(saved.find(std::string("\n") + line), std::string::npos) << line << "\n" << saved;
}

TEST_F(Config, OptionsReachTheSnapshotOnlyForKeysTheFileLacks) {
  // The file holds only sessions, so -width, -height and -show_fps have no key to yield to. They
  // reach the saved text as window_size 800 600 and show_fps 1.
  write_config("sessions 1\n");
  vt::run_main({"-width", "800", "-height", "600", "-show_fps", "1"});
  std::string saved = config();
  EXPECT_NE(saved.find("\nwindow_size 800 600 //"), std::string::npos);
  EXPECT_NE(saved.find("\nshow_fps 1 //"), std::string::npos);
}

TEST_F(Config, AFileEditedDuringTheRunIsLeftAlone) {
  write_config("windowed 0\n");
  // The hook rewrites config.txt while the program runs. At exit the hand-written text must
  // survive unchanged, with no session count added.
  vt::app.update = [this] {
    write_config("windowed 0\n// edited by hand while running\n");
    vell_quit = 1;
  };
  vt::run_main({});
  EXPECT_EQ(config(), "windowed 0\n// edited by hand while running\n");
}

TEST_F(Config, AFileDeletedDuringTheRunIsWrittenAgain) {
  write_config("windowed 0\n");
  vt::app.update = [this] {
    // With config.txt removed mid-run, the exit save writes a new file. Only its first 20
    // characters are compared with the first-start text.
    std::filesystem::remove(appdata("config.txt"));
    vell_quit = 1;
  };
  vt::run_main({});
  EXPECT_EQ(config().substr(0, 20), golden_first_start().substr(0, 20));
}

TEST_F(Config, AFolderNamedConfigTxtIsPassedOver) {
  // A folder occupies the config.txt path. The run must still exit with 0, start with a session
  // count of 1, leave the folder in place and pass no lines to the application.
  std::filesystem::create_directories(home.path / ".quillmoss" / "mirl-6" / "config.txt");
  vt::app.update = [] {
    EXPECT_EQ(vconfig.sessions, 1);
    vell_quit = 1;
  };
  EXPECT_EQ(vt::run_main({}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(appdata("config.txt")));
  EXPECT_EQ(vt::app.config_lines, std::vector<std::string>{});
}

// A save that cannot be completed (here the file-size limit stops it, as a full disk would) must
// leave the file it replaces whole.
TEST_F(Config, AFailedSaveKeepsTheOldFile) {
  // Over 400 bytes, more than the 200-byte file-size limit set below, so a whole new copy cannot
  // be written.
  const std::string mine = "// my settings\nwindowed 1\nmap_scancodes 42=41\n" + std::string(400, '/') + "\n";
  write_config(mine);
  rlimit saved_limit{};
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process, which is the POSIX default for that signal.
  auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
  // The limit is lowered inside the update hook, after start-up has read the file, so only what is
  // written later, the save at exit among it, runs into it.
  vt::app.update = [] {
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 200;
    setrlimit(RLIMIT_FSIZE, &small);
    vell_quit = 1;
  };
  vt::run_main({});
  // The old limit and signal handler are restored before the checks, so later writes in this
  // process are not cut at 200 bytes.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, saved_signal);
  EXPECT_EQ(config(), mine);
  // Besides keeping config.txt as it was, the folder must hold only config.txt and log.txt:
  // nothing else the save started may be left behind.
  for (const auto& entry : std::filesystem::directory_iterator(home.path / ".quillmoss" / "mirl-6"))
    EXPECT_TRUE(entry.path().filename() == "config.txt" || entry.path().filename() == "log.txt") << entry.path();
}

TEST_F(Config, SavingKeepsTheFilesModeAndWritesThroughALink) {
  write_config("windowed 1\n");
  const std::filesystem::path file = appdata("config.txt");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  vt::run_main({});
  // Masking with perms::all compares only the permission bits, which must still be owner read and
  // write.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(config().find("\nsessions 1 //"), std::string::npos);

  // A config.txt that links elsewhere stays a link; the file it names gets the settings.
  const std::filesystem::path real = home.path / "kept" / "config.txt";
  std::filesystem::create_directories(real.parent_path());
  // The file moves to a folder of its own, and config.txt becomes a link to it.
  std::filesystem::rename(file, real);
  std::filesystem::create_symlink(real, file);
  vt::reset_app();
  vt::run_main({});
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  // The second run continues the count from 1 to 2 in the linked-to file, so the save wrote
  // through the link instead of replacing it.
  EXPECT_NE(vt::read_file(real.string()).find("\nsessions 2 //"), std::string::npos);
}

TEST_F(Config, TheApplicationsSectionFollowsTheTitleLine) {
  vt::app.config_section = "version 0.1\n\nvolume 3\n";
  vt::run_main({});
  std::string saved = config();
  EXPECT_EQ(saved, golden_first_start() + "version 0.1\n\nvolume 3\n");
  vt::reset_app();
  vt::run_main({});
  // On the second run the reader hands the section's lines, and the title line that heads the
  // section, to the application hook.
  const auto& got = vt::app.config_lines;
  EXPECT_NE(std::find(got.begin(), got.end(), "volume 3"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "// :: mirl-6 "), got.end());
}

TEST_F(Config, LongScancodeMapsReadBackWhole) {
  vt::app.update = [] {
    // Every scancode a maps to 512 - a, except 0, which maps to 1 just as 511 does, so the map has
    // an entry for every scancode.
    for (int a = 0; a < 512; a++) vconfig.map_scancodes[a] = a == 0 ? 1 : 512 - a;
    vell_quit = 1;
  };
  vt::run_main({});
  std::string saved = config();
  size_t pos = 0;
  // Walks the saved text line by line. No line may reach 255 characters, since the reader cuts
  // longer lines into pieces of 254.
  while (pos < saved.size()) {
    size_t end = saved.find('\n', pos);
    if (end == std::string::npos) end = saved.size();
    EXPECT_LT(end - pos, 255u) << "every line fits the reader";
    pos = end + 1;
  }

  vt::reset_app();
  // The second run must read back every map entry and every reverse entry from the file the first
  // run saved.
  vt::app.update = [] {
    for (int a = 0; a < 512; a++) EXPECT_EQ(vconfig.map_scancodes[a], a == 0 ? 1 : 512 - a) << a;
    // Scancodes 0 and 511 both become 1: the higher one is the reverse entry.
    for (int b = 1; b < 512; b++) EXPECT_EQ(vconfig.unmap_scancodes[b], 512 - b) << b;
    vell_quit = 1;
  };
  vt::run_main({});
  // Only the session count differs between the two saves, 1 then 2.
  saved.replace(saved.find("sessions 1 "), 11, "sessions 2 ");
  EXPECT_EQ(config(), saved) << "and are written back the same";
}

TEST_F(Config, HomeOptionMovesLogAndConfig) {
  vt::temp_dir other;
  std::string folder = other.str("data");
  // -home names the folder where the run keeps log.txt and config.txt, and nothing is written to
  // the usual folder under HOME.
  vt::run_main({"-home", folder});
  EXPECT_TRUE(std::filesystem::exists(folder + "/log.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/config.txt"));
  EXPECT_FALSE(std::filesystem::exists(appdata("config.txt")));
}

TEST_F(Config, AnOverLongHomeOptionIsIgnored) {
  // "/tmp/" plus 1100 characters, 1105 in all. The option is ignored and config.txt goes to the
  // usual folder under HOME.
  vt::run_main({"-home", "/tmp/" + std::string(1100, 'h')});
  EXPECT_TRUE(std::filesystem::exists(appdata("config.txt")));
}

TEST_F(Config, RestartReadsTheFileAgain) {
  write_config("sound_volume 100\n");
  vt::app.update = [] {
    // static keeps the count across calls: the first call restarts and the second quits.
    static int runs = 0;
    if (runs++ == 0) vell_restart();
    else vell_quit = 1;
  };
  vt::run_main({});
  std::string saved = config();
  // The restart reads the file again and counts as a start, so sound_volume stays 100 and sessions
  // reaches 2 within one run.
  EXPECT_NE(saved.find("\nsound_volume 100 //"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nsessions 2 //"), std::string::npos) << saved;
}

}  // namespace
