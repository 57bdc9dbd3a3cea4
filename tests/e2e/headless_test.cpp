// The real program, run headless (-x with a cart that ends at once) under a temporary HOME: the log
// of a start and a stop, the config.txt of a first start, a second start, the -home option and a
// damaged config.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "vell/core/vell.h"

namespace {

namespace fs = std::filesystem;
using mirl6_test::read_file;
using mirl6_test::temp_home;

// Runs build/mirl6 with HOME set; returns the exit status (-1 when it did not exit normally).
int run_mirl6(const temp_home& home, std::vector<std::string> args) {
  args.insert(args.begin(), MIRL6_BINARY_DIR "/mirl6");
  return mirl6_test::run_program(std::move(args), mirl6_test::dummy_sdl_env(home.path));
}

// A cart whose program ends at once, in the home folder; its path.
std::string empty_cart(const temp_home& home) {
  const fs::path cart = home.path / "empty.lua";
  mirl6_test::write_file(cart, "");
  return cart.string();
}

// The text with every occurrence of from replaced by to.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct log_line {
  unsigned stamp;
  int depth;
  std::string text;
};

std::vector<log_line> parse_log(const std::string& text) {
  std::vector<log_line> lines;
  std::regex form(R"(\[(\d{6,})\] ((?:  )*)(.*))");
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, form)) << "not a stamped log line: " << line;
    if (!m.empty()) lines.push_back({unsigned(std::stoul(m[1])), int(m[2].length() / 2), m[3]});
  }
  return lines;
}

// The expected lines appear in this order at these depths; other lines may come between them.
void expect_in_order(const std::vector<log_line>& log, const std::vector<std::pair<int, std::string>>& want) {
  size_t at = 0;
  for (const log_line& l : log)
    if (at < want.size() && l.depth == want[at].first && l.text == want[at].second) at++;
  EXPECT_EQ(at, want.size()) << "missing from the log: depth " << (at < want.size() ? want[at].first : 0) << " \""
                             << (at < want.size() ? want[at].second : "") << "\"";
  for (size_t i = 1; i < log.size(); i++) EXPECT_LE(log[i - 1].stamp, log[i].stamp) << "stamps go forward";
}

const std::vector<std::pair<int, std::string>> start_lines = {
    {0, "vell_init"},       {1, "platform: Linux"}, {1, "vell_system_init"}, {1, "vell_reset_timer"},
    {1, "vell_gui_init"},   {1, "vell_keys_init"},  {1, "vell_text_init"},   {1, "vell_video_init"},
    {1, "vell_mouse_init"}, {1, "vell_joystick_init"}, {0, "ok"},
};
const std::vector<std::pair<int, std::string>> stop_lines = {
    {0, "vell_exit"},        {1, "vmusic_stop"},       {1, "vell_main_exit"},        {1, "vell_config_save"},
    {1, "vell_sound_exit"},  {1, "vell_video_exit"},   {1, "vell_joystick_exit"},    {1, "vell_system_exit"},
    {1, "vell_items_created: 0"}, {0, "ok"},
};

std::vector<std::pair<int, std::string>> operator+(std::vector<std::pair<int, std::string>> a,
                                                   const std::vector<std::pair<int, std::string>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Headless, FirstStartLogsStartAndStopAndWritesTheDefaultConfig) {
  temp_home home("mirl6_e2e");
  ASSERT_EQ(run_mirl6(home, {"-x", empty_cart(home)}), 0);
  std::vector<log_line> log = parse_log(read_file(home.appdata("log.txt")));
  expect_in_order(log, start_lines + stop_lines);
  EXPECT_EQ(log.front().text, "vell_init");
  EXPECT_EQ(log.back().text, "ok");
  // The application's section names folders under the home folder: compared as "$HOME".
  EXPECT_EQ(replace_all(read_file(home.appdata("config.txt")), home.path.string(), "$HOME"),
            read_file(MIRL6_SOURCE_DIR "/tests/fixtures/config_first_start_mirl6.txt"));
}

TEST(Headless, SecondStartReadsTheConfigItWrote) {
  temp_home home("mirl6_e2e");
  ASSERT_EQ(run_mirl6(home, {"-x", empty_cart(home)}), 0);
  ASSERT_EQ(run_mirl6(home, {"-x", empty_cart(home)}), 0);
  std::vector<log_line> log = parse_log(read_file(home.appdata("log.txt")));
  expect_in_order(log, {{0, "vell_init"},
                        {1, "platform: Linux"},
                        {1, "Found config.txt"},
                        {1, ""},
                        {2, "01 window_size 0 0 // window width, height"},
                        {2, "11 sessions 1 // number of times program has been run"},
                        {1, ""},
                        {1, "vell_system_init"},
                        {0, "ok"}});
  std::string config = read_file(home.appdata("config.txt"));
  EXPECT_NE(config.find("\nsessions 2 // number of times program has been run\n"), std::string::npos);
}

TEST(Headless, HomeOptionPutsTheFilesThere) {
  temp_home home("mirl6_e2e");
  fs::path data = home.path / "elsewhere";
  ASSERT_EQ(run_mirl6(home, {"-home", data.string(), "-x", empty_cart(home)}), 0);
  EXPECT_TRUE(fs::exists(data / "log.txt"));
  EXPECT_TRUE(fs::exists(data / "config.txt"));
  EXPECT_FALSE(fs::exists(home.path / ".quillmoss"));
}

TEST(Headless, ADamagedConfigLoadsWithClampsAndIsRewrittenClean) {
  temp_home home("mirl6_e2e");
  fs::create_directories(home.appdata(""));
  std::string junk = "sound_volume 99999999999999999999999\nforeground_sleep_ms -7\nmix_buffer_size 3\n";
  junk += std::string(5000, 'z') + "\n";
  for (int i = 0; i < 3000; i++) junk += char((i * 131 + 7) % 256);
  junk += "\nmap_scancodes 1=2,,,9999=1,x\nwindowed 1\n";
  std::ofstream(home.appdata("config.txt"), std::ios::binary) << junk;
  ASSERT_EQ(run_mirl6(home, {"-x", empty_cart(home)}), 0);
  std::string config = read_file(home.appdata("config.txt"));
  for (const char* line : {"\nsound_volume 256 //", "\nforeground_sleep_ms 0 //", "\nmix_buffer_size 1024\n",
                           "\nmap_scancodes 1=2,\n", "\nwindowed 1 //"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
  expect_in_order(parse_log(read_file(home.appdata("log.txt"))), start_lines + stop_lines);
}

// The pictures in a folder (none when it does not exist).
int pictures_in(const fs::path& folder) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) n += e.path().extension() == ".png";
  return n;
}

// Options apply over config.txt for one run; only a key the file does not hold yet (every key on
// the first run, before there is a config.txt) is written with the option's value. -desktop on a
// first run, then another -desktop, then none: each run's screenshot shows where its captures went.
TEST(Headless, ADesktopOptionLastsOneRunOnceConfigTxtHoldsTheKey) {
  temp_home home("mirl6_e2e");
  const fs::path cart = home.path / "shot.lua";
  mirl6_test::write_file(cart, "cls(8) extcmd('screen')\n");
  const fs::path first = home.path / "first", second = home.path / "second";
  struct run {
    std::vector<std::string> options;
    fs::path shots_in;  // the folder this run's screenshot goes to
    std::string config_line;
  };
  for (const run& r : {run{{"-desktop", first.string()}, first, "\ndesktop_path " + first.string() + "\n"},
                       run{{"-desktop", second.string()}, second, "\ndesktop_path " + first.string() + "/\n"},
                       run{{}, first, "\ndesktop_path " + first.string() + "/\n"}}) {
    const int before = pictures_in(r.shots_in);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-x", cart.string()});
    ASSERT_EQ(run_mirl6(home, args), 0);
    EXPECT_EQ(pictures_in(r.shots_in), before + 1) << r.shots_in;
    EXPECT_NE(read_file(home.appdata("config.txt")).find(r.config_line), std::string::npos)
        << r.config_line << read_file(home.appdata("config.txt"));
  }
  EXPECT_EQ(pictures_in(second), 1);
  EXPECT_EQ(pictures_in(first), 2);
}

// A hand-made text cart with a sound effect two characters too long: the cart loads and runs with
// the effect read as the format gives, and log.txt names the line.
TEST(Headless, AMalformedTextCartLineIsLoggedAndTheCartStillRuns) {
  temp_home home("mirl6_e2e");
  const fs::path cart = home.path / "long_sfx.qv";
  mirl6_test::write_file(cart, "mirl-6 cartridge // hand-made\nversion 43\n__lua__\nprinth(peek(0x3241))\n__sfx__\n"
                               "00100000" + std::string(160, '0') + "00\n");
  const fs::path out = home.path / "out.txt";
  ASSERT_EQ(mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6", "-x", cart.string()}, mirl6_test::dummy_sdl_env(home.path),
                                    out),
            0);
  EXPECT_NE(read_file(out).find("\n16\n"), std::string::npos) << read_file(out);  // speed 0x10
  std::vector<log_line> log = parse_log(read_file(home.appdata("log.txt")));
  const std::string note = "long_sfx.qv line 6: __sfx__ line of length 170 (168 expected)";
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const log_line& l) {
    return l.text.rfind("** text cart ", 0) == 0 && l.text.find(note) != std::string::npos;
  })) << note;
  expect_in_order(log, start_lines + stop_lines);
}

}  // namespace
