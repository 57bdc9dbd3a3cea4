// Host services outside the window: the desktop folder, folder searches, file and folder tests,
// opening links and folders with the desktop's handler (a stand-in handler on PATH), dates.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/platform/host.h"
#include "vell/core/vell.h"

namespace fs = std::filesystem;

namespace {

mode_t current_umask() {
  const mode_t m = umask(0);
  umask(m);
  return m;
}

TEST(HostFolders, DesktopFolder) {
  vt::temp_dir dir;
  const std::string home_dir = dir.str("home");
  fs::create_directory(home_dir);
  vt::scoped_env home("HOME", home_dir.c_str());
  char saved[VELL_PATH_MAX];
  vell_copy_text(saved, sizeof saved, vconfig.desktop_path);
  char out[VELL_PATH_MAX];

  // The setting wins, and its folder is made on the way.
  std::string desk = dir.str("my desk");
  vell_copy_text(vconfig.desktop_path, VELL_PATH_MAX, desk.c_str());
  vell_prefix_with_desktop_path("shot.png", out);
  EXPECT_EQ(std::string(out), desk + "/shot.png");
  EXPECT_TRUE(fs::is_directory(desk));
  vell_copy_text(vconfig.desktop_path, VELL_PATH_MAX, (desk + "/").c_str());
  vell_prefix_with_desktop_path("shot.png", out);
  EXPECT_EQ(std::string(out), desk + "/shot.png");

  // Unset (empty or starting with a space): the home folder's Desktop, made as the set one is
  // (mode 0755), so the first capture on a fresh account has somewhere to go.
  for (const char* unset : {"", " /x"}) {
    vell_copy_text(vconfig.desktop_path, VELL_PATH_MAX, unset);
    vell_prefix_with_desktop_path("shot.png", out);
    EXPECT_EQ(std::string(out), home_dir + "/Desktop/shot.png");
    struct stat st {};
    ASSERT_EQ(stat((home_dir + "/Desktop").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u & ~current_umask());
  }
  {
    vt::scoped_env no_home("HOME", "");
    vell_prefix_with_desktop_path("shot.png", out);
    EXPECT_STREQ(out, "shot.png");
  }
  vell_copy_text(vconfig.desktop_path, VELL_PATH_MAX, saved);
}

std::set<std::string> search(const std::string& folder, const char* pattern, uint32_t mask) {
  std::set<std::string> found;
  vell_find_data data;
  for (int r = vell_find_first(folder.c_str(), pattern, &data, mask); r == 0; r = vell_find_next(&data))
    found.insert(data.name);
  EXPECT_EQ(data.handle, nullptr) << "the listing stays open after its end";
  vell_find_close(&data);
  vell_find_close(&data);  // harmless on a closed search
  return found;
}

TEST(HostFolders, FolderSearch) {
  vt::temp_dir dir;
  vt::write_file(dir.str("game.qv"), "12345");
  vt::write_file(dir.str("LOUD.QV"), "");
  vt::write_file(dir.str("readme.txt"), "");
  vt::write_file(dir.str("qv"), "");  // shorter than the suffix
  fs::create_directory(dir.str("sub"));
  fs::create_directory(dir.str("carts.qv"));
  fs::create_symlink(dir.str("sub"), dir.str("link"));
  constexpr uint32_t folders = 0x4000, all = 0xffffffffu, not_folders = ~0x4000u;

  struct search_case {
    const char* pattern;
    uint32_t mask;
    std::set<std::string> names;
  };
  const search_case cases[] = {
      {"*.QV", not_folders, {"game.qv", "LOUD.QV"}},
      {"*.qv", folders, {"carts.qv"}},
      {"*.qv", all, {"game.qv", "LOUD.QV", "carts.qv"}},
      {"x", folders, {".", "..", "sub", "carts.qv", "link"}},  // not "*": every name
      {"*", all, {".", "..", "sub", "carts.qv", "link", "game.qv", "LOUD.QV", "readme.txt", "qv"}},
      {"*", not_folders, {"game.qv", "LOUD.QV", "readme.txt", "qv"}},
      {"*nothing", all, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " mask " << std::hex << c.mask);
    EXPECT_EQ(search(dir.str(), c.pattern, c.mask), c.names);
  }

  // What one entry reports.
  vell_find_data data;
  ASSERT_EQ(vell_find_first(dir.str().c_str(), "*game.qv", &data, all), 0);
  EXPECT_STREQ(data.name, "game.qv");
  EXPECT_EQ(data.size, 5u);
  EXPECT_EQ(data.mode & S_IFMT, uint32_t(S_IFREG));
  struct stat st {};
  stat(dir.str("game.qv").c_str(), &st);
  EXPECT_EQ(data.time, int64_t(st.st_mtime));
  vell_find_close(&data);

  // A folder that cannot be opened: nothing found, nothing to close.
  EXPECT_EQ(vell_find_first(dir.str("none").c_str(), "*", &data, all), 1);
  EXPECT_EQ(data.handle, nullptr);
  EXPECT_EQ(vell_find_next(&data), 1);
  // A pattern longer than any name matches nothing; a folder path of any length is not cut.
  EXPECT_EQ(vell_find_first(dir.str().c_str(), ("*" + std::string(300, 'a')).c_str(), &data, all), 1);
  std::string deep = dir.str();
  while (deep.size() < 700) deep += "/" + std::string(60, 'd');
  fs::create_directories(deep);
  vt::write_file(deep + "/deep.qv", "x");
  EXPECT_EQ(search(deep, "*.qv", all), std::set<std::string>{"deep.qv"});
}

TEST(HostFolders, FileAndFolderTests) {
  vt::temp_dir dir;
  vt::write_file(dir.str("here.txt"), "x");
  fs::create_directory(dir.str("sub"));
  EXPECT_EQ(vell_file_exists(dir.str("here.txt").c_str()), 1);
  EXPECT_EQ(vell_file_exists(dir.str("missing.txt").c_str()), 0);
  EXPECT_EQ(vell_directory_exists(dir.str("sub").c_str()), 1);
  EXPECT_EQ(vell_directory_exists(dir.str().c_str()), 1);
  EXPECT_EQ(vell_directory_exists(dir.str("here.txt").c_str()), 0);
  EXPECT_EQ(vell_directory_exists(dir.str("missing").c_str()), 0);

  // A file of the virtual disk counts wherever it is asked for.
  vell_file* f = vell_fopen_vdisk("carts/host_test_mounted.qv", "w");
  ASSERT_NE(f, nullptr);
  vell_fwrite_bytes("cart", 4, f);
  EXPECT_EQ(vell_file_exists(dir.str("host_test_mounted.qv").c_str()), 1);
  EXPECT_EQ(vell_file_exists(dir.str("host_test_mounted.QV").c_str()), 0);
}

// ---------------------------------------------------------------------------------------------
// Launching: a stand-in xdg-open first on PATH writes each argument it gets on a line of its own.

struct fake_handler {
  vt::temp_dir dir;
  std::string record;
  vt::scoped_env path_env;
  vt::scoped_env record_env;
  explicit fake_handler(bool installed = true)
      : record(dir.str("args.txt")),
        path_env("PATH", (dir.str("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()),
        record_env("MIRL6_LAUNCH_RECORD", record.c_str()) {
    fs::create_directory(dir.str("bin"));
    if (!installed) return;
    std::string script = dir.str("bin/xdg-open");
    vt::write_file(script,
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$MIRL6_LAUNCH_RECORD.tmp\"\n"
                   "mv \"$MIRL6_LAUNCH_RECORD.tmp\" \"$MIRL6_LAUNCH_RECORD\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  // The arguments of the handler's run, once it has run (empty when it never did).
  std::vector<std::string> arguments() {
    for (int i = 0; i < 1000 && !fs::exists(record); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> out;
    std::string text = vt::read_file(record);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(text.substr(start, nl - start));
    fs::remove(record);
    return out;
  }
};

TEST(Launch, TargetIsOneArgumentOfTheHandler) {
  fake_handler handler;
  std::string marker = handler.dir.str("pwned");
  // An empty argument: only check that no character a shell would act on survives.
  struct launch_case {
    std::string target, argument, logged;
  };
  const std::string odd_path = handler.dir.str("my carts/$(touch " + marker + ")`touch " + marker + "`\";x");
  const std::vector<launch_case> cases = {
      {"https://example.com/Cart Page?Q=\xE9&x=1", "https://example.com/Cart%20Page?Q=%e9&x=1",
       "launch: [xdg-open \"https://example.com/Cart%20Page?Q=%e9&x=1\"] result: 0\n"},
      {"http://h/\"; touch " + marker + "; \"", "", ""},
      {odd_path, odd_path, ""},
      {"-h", "./-h", "launch: [xdg-open \"-h\"] result: 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    vt::log_capture log;
    vell_launch_html(c.target.c_str());
    std::vector<std::string> args = handler.arguments();
    ASSERT_EQ(args.size(), 1u);
    if (!c.argument.empty()) {
      EXPECT_EQ(args[0], c.argument);
    } else {
      EXPECT_EQ(args[0].find_first_of(" \";`$"), std::string::npos) << args[0];
    }
    std::string text = log.text();
    if (!c.logged.empty()) {
      EXPECT_EQ(text.substr(std::min(text.size(), text.find("launch: "))), c.logged);
    }
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST(Launch, TooLongIsRefusedNotCut) {
  fake_handler handler;
  // "xdg-open \"" and the escaped address must fit 1020 bytes.
  struct long_case {
    std::string target;
    bool launched;
  };
  const std::vector<long_case> cases = {
      {"http://x/" + std::string(1001, 'a'), true},    // 1010 bytes
      {"http://x/" + std::string(1002, 'a'), false},   // 1011
      {"http://x/" + std::string(337, ' '), false},    // short, but each space takes three bytes
      {"/" + std::string(1009, 'f'), true},            // a path goes unescaped
      {"/" + std::string(1010, 'f'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.size());
    vt::log_capture log;
    vell_launch_html(c.target.c_str());
    std::string text = log.text();
    if (c.launched) {
      std::vector<std::string> args = handler.arguments();
      ASSERT_EQ(args.size(), 1u);
      EXPECT_EQ(args[0], c.target);
      EXPECT_NE(text.find("result: 0\n"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("launch: refused, the target is too long\n"), std::string::npos) << text;
      EXPECT_EQ(text.find("launch: ["), std::string::npos) << text;
    }
  }

  char out[1024];
  EXPECT_EQ(vell_create_osx_launch_html_string("https://a/B c", out, sizeof out), 0);
  EXPECT_STREQ(out, "xdg-open \"https://a/B%20c\"");
  EXPECT_EQ(vell_create_osx_launch_html_string("https://a/B c", out, 24), 1);  // needs 23 + 4
  EXPECT_STREQ(out, "");
}

TEST(Launch, MissingHandlerIsLogged) {
  fake_handler handler(false);
  vt::scoped_env only_empty("PATH", handler.dir.str("bin").c_str());
  vt::log_capture log;
  vell_launch_html("https://example.com/");
  std::string text = log.text();
  EXPECT_NE(text.find("launch: [xdg-open \"https://example.com/\"] "), std::string::npos) << text;
  EXPECT_EQ(text.find("result: 0"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------
// Dates.

// Sets TZ for a test; the zone is read again when it is put back.
struct scoped_tz {
  struct retz {
    ~retz() { tzset(); }
  } reread;
  vt::scoped_env env;
  explicit scoped_tz(const char* tz) : env("TZ", tz) { tzset(); }
};

TEST(Dates, CurrentDateAndTime) {
  scoped_tz tz("XST-5");  // a fixed zone five hours east of UTC
  for (int local : {0, 1}) {
    SCOPED_TRACE(local);
    vell_datetime d;
    d.reserved[0] = 0x55;
    d.reserved[1] = 0x66;
    time_t before = std::time(nullptr);
    vell_get_datetime(&d, local);
    time_t after = std::time(nullptr);
    EXPECT_EQ(d.reserved[0], 0x55);
    EXPECT_EQ(d.reserved[1], 0x66);
    bool matched = false;
    for (time_t t = before; t <= after; t++) {
      struct tm e {};
      local ? localtime_r(&t, &e) : gmtime_r(&t, &e);
      matched |= d.year == e.tm_year + 1900 && d.month == e.tm_mon + 1 && d.day == e.tm_mday && d.hour == e.tm_hour &&
                 d.minute == e.tm_min && d.second == e.tm_sec;
    }
    EXPECT_TRUE(matched) << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":" << d.minute;
  }

  int32_t y = 0, m = 0, day = 0;
  int32_t packed = vell_get_date(&y, &m, &day);
  EXPECT_EQ(packed, y * 10000 + m * 100 + day);
  EXPECT_GE(y, 2024);
  EXPECT_EQ(vell_get_date(nullptr, nullptr, nullptr) / 10000, y);

  char text[32];
  vell_print_date(0, text);
  EXPECT_STREQ(text, "1970-01-01 05:00:00");
  vell_print_date(int64_t(1700000000), text);
  EXPECT_STREQ(text, "2023-11-15 03:13:20");
}

}  // namespace
