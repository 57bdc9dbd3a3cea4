// File names and folders: splitting, reserved names, cleaning, resolving, trimming, the smaller
// name functions, and the app-data, program and working folders.
#include <unistd.h>

#include <cstring>
#include <string>

#include "test_support.h"
#include "vell/core/strings.h"
#include "vell/platform/host.h"
#include "vell/core/vell.h"

namespace {

// Saves the working folder, falling back to "/" if getcwd fails, then moves into the given folder.
// The destructor moves back. Failures are reported but do not stop the test.
struct scoped_cwd {
  std::string old;
  explicit scoped_cwd(const std::string& to) {
    char buf[VELL_PATH_MAX];
    old = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(to.c_str()), 0);
  }
  ~scoped_cwd() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

TEST(Paths, Split) {
  struct row {
    const char* path;
    int double_extension;
    const char *folder, *name, *extension;
  };
  // double_extension moves one more dot segment into the extension, so "a.b.c.d" splits into "a.b"
  // and ".c.d". Dots in the folder are ignored. A name that starts with a dot is all extension. A
  // backslash is not a separator here.
  const row rows[] = {
      {"carts/demo.qv", 0, "carts/", "demo", ".qv"},
      {"readme", 0, "", "readme", ""},
      {"a/b/", 0, "a/b/", "", ""},
      {".hidden", 0, "", "", ".hidden"},
      {"dir/game.qv.png", 0, "dir/", "game.qv", ".png"},
      {"dir/game.qv.png", 1, "dir/", "game", ".qv.png"},
      {"dir.old/game.png", 1, "dir.old/", "game", ".png"},
      {"dir.old/game", 1, "dir.old/", "game", ""},
      {"/abs", 0, "/", "abs", ""},
      {"a.b.c.d", 1, "", "a.b", ".c.d"},
      {"x\\y.txt", 0, "", "x\\y", ".txt"},
      {"", 1, "", "", ""},
      {"/", 0, "/", "", ""},
  };
  for (const row& r : rows) {
    char folder[VELL_PATH_MAX], name[VELL_PATH_MAX], ext[VELL_PATH_MAX];
    vell_split_filename_ex(r.path, folder, name, ext, r.double_extension);
    EXPECT_STREQ(folder, r.folder) << r.path;
    EXPECT_STREQ(name, r.name) << r.path;
    EXPECT_STREQ(ext, r.extension) << r.path;
  }
  // Null outputs are skipped; only the name is written here.
  char name[VELL_PATH_MAX] = "old";
  vell_split_filename("only/name.x", nullptr, name, nullptr);
  EXPECT_STREQ(name, "name");
}

TEST(Paths, OverLongPathsSplitEmptyAndLog) {
  vt::log_capture log;
  std::string longp(1024, 'a');
  char folder[VELL_PATH_MAX] = "x", name[VELL_PATH_MAX] = "x";
  // The full path is over 1024 bytes, so all outputs come back empty and a line is logged. The
  // name part is never inspected.
  vell_split_filename((longp + "/CON").c_str(), folder, name, nullptr);
  EXPECT_STREQ(folder, "");
  EXPECT_STREQ(name, "");
  EXPECT_NE(log.text().find("vell_split_filename_ex: file_name too long\n"), std::string::npos);
  // An over-long path counts as legal, whatever its last component holds.
  EXPECT_EQ(vell_is_legal_filename((longp + "/CON").c_str()), 1);
  EXPECT_EQ(vell_is_legal_filename(std::string(1023, 'b').c_str()), 1);
}

TEST(Paths, ReservedNames) {
  struct row {
    const char* path;
    int legal;
  };
  // The rule covers CON, PRN, AUX, NUL, COM0-9 and LPT0-9 in any case, matched against the last
  // component up to its first dot. A reserved word used as a folder ("con/x"), given a suffix
  // ("con_1") or used as an extension ("x.con") stays legal.
  const row rows[] = {
      {"Com1", 0},   {"nul.txt", 0},         {"dir/LPT9.qv.png", 0}, {"CON", 0},     {"con.qv.png", 0},
      {"aux.", 0},   {"a/b/prn", 0},         {"COM0", 0},            {"lpt0.x", 0},  {"COM10", 1},
      {"console", 1}, {"con_1", 1},          {"lpt", 1},             {"", 1},        {"dir/", 1},
      {"con/x", 1},  {"x.con", 1},           {"CON.d/file", 1},
  };
  for (const row& r : rows) EXPECT_EQ(vell_is_legal_filename(r.path), r.legal) << r.path;
}

TEST(Paths, FixPathString) {
  struct row {
    const char* in;
    const char* out;
  };
  // Several rules show here. Outer blanks are trimmed. Tabs and newlines are removed. Backslashes
  // become slashes and runs of slashes collapse to one. A trailing slash is added unless the
  // result is empty or already ends in one. Bytes above 127 pass through.
  const row rows[] = {
      {"  My Carts\\\\games ", "My Carts/games/"},
      {"", ""},
      {"   ", ""},
      {"/", "/"},
      {"a//b", "a/b/"},
      {"\tx\ny", "xy/"},
      {"/home/jos\xC3\xA9/Desktop", "/home/jos\xC3\xA9/Desktop/"},
  };
  for (const row& r : rows) {
    char out[VELL_PATH_MAX];
    EXPECT_EQ(vell_fix_path_string(r.in, out), out);
    EXPECT_STREQ(out, r.out) << r.in;
  }
  // With no output buffer given, the function returns a buffer of its own.
  char* shared = vell_fix_path_string("a", nullptr);
  EXPECT_STREQ(shared, "a/");

  std::string huge(5000, 'z');
  char out[VELL_PATH_MAX + 16];
  // The sentinel bytes past VELL_PATH_MAX show that a 5000-character input is cut to fit and
  // writes nothing beyond the buffer.
  std::memset(out, 0x55, sizeof out);
  vell_fix_path_string(huge.c_str(), out);
  EXPECT_LT(std::strlen(out), size_t(VELL_PATH_MAX));
  EXPECT_EQ(static_cast<unsigned char>(out[VELL_PATH_MAX]), 0x55) << "stays inside 1024 bytes";
}

TEST(Paths, Resolve) {
  vt::temp_dir dir;
  vt::scoped_env home("HOME", "/home/u");
  // The path is made canonical so the expected prefix matches the working folder as the process
  // reports it.
  std::string cwd = std::filesystem::canonical(dir.path).string();
  scoped_cwd in(cwd);
  struct row {
    std::string in, out;
  };
  // Several rules show here. "." is dropped and ".." removes the previous component, stopping at
  // the root. A "~" component anywhere restarts the path at HOME. Relative input gets the working
  // folder in front. Backslashes become slashes. A trailing slash survives only when the input had
  // one or ended in ".".
  const row rows[] = {
      {"/home/u/./carts/../x.qv", "/home/u/x.qv"},
      {"/..", "/"},
      {"/a/..", "/"},
      {"/a/b/.", "/a/b/"},
      {"//a///b", "/a/b"},
      {"~/carts/", "/home/u/carts/"},
      {"/x/~/y", "/home/u/y"},
      {"a\\b", cwd + "/a/b"},
      {"../up", std::filesystem::path(cwd).parent_path().string() + "/up"},
      {"C:\\games\\x", "C:/games/x"},
  };
  for (const row& r : rows) {
    char out[VELL_PATH_MAX];
    vell_resolve_filename(r.in.c_str(), out);
    EXPECT_EQ(std::string(out), r.out) << r.in;
  }
  char out[VELL_PATH_MAX];
  // The function returns 4 for "/a/b" while writing "/a/b/" with a trailing slash.
  EXPECT_EQ(vell_unroll_filename("/a/b", out), 4);
  EXPECT_STREQ(out, "/a/b/");

  // With HOME unset, a "~" component is dropped rather than expanded.
  vt::scoped_env no_home("HOME", nullptr);
  vell_resolve_filename("/a/~/b", out);
  EXPECT_STREQ(out, "/a/b") << "~ without HOME is skipped";

  // The path is 1 + 600 + 1 + 600 = 1202 characters. It is cut to 1023 characters plus the
  // terminator, and the sentinel just past the buffer is untouched.
  std::string deep = "/" + std::string(600, 'd') + "/" + std::string(600, 'e');
  char bounded[VELL_PATH_MAX + 16];
  std::memset(bounded, 0x55, sizeof bounded);
  vell_resolve_filename(deep.c_str(), bounded);
  EXPECT_EQ(std::strlen(bounded), size_t(VELL_PATH_MAX - 1));
  EXPECT_EQ(static_cast<unsigned char>(bounded[VELL_PATH_MAX]), 0x55);
}

TEST(Paths, TrimAndSmallerNameFunctions) {
  // Spaces, tabs, CR and LF are stripped from both ends, while inner blanks stay.
  EXPECT_STREQ(vell_trim("  \t\r\nword \r\n"), "word");
  EXPECT_STREQ(vell_trim("    "), "");
  EXPECT_STREQ(vell_trim("in side"), "in side");
  EXPECT_STREQ(vell_trim("\xC3\xA9 "), "\xC3\xA9") << "bytes above 127 are text";

  struct row {
    const char* in;
    const char* out;
  };
  const row without_filename[] = {
      {"a/b/c.txt", "a/b/"}, {"a/b/", "a/"}, {"abc", "a"}, {"x", "x"}, {"", ""}, {"c:x", "c:"}, {"/x", "/"},
  };
  // The last component is removed even when it ends in a slash. A colon also ends the folder part,
  // so "c:x" gives "c:".
  for (const row& r : without_filename) EXPECT_STREQ(vell_get_path_without_filename(r.in), r.out) << r.in;
  EXPECT_EQ(vell_get_path_without_filename(nullptr), nullptr);

  // Both '/' and '\\' end the folder part here, unlike in the splitter.
  const row without_path[] = {{"a/b/c.txt", "c.txt"}, {"a\\b", "b"}, {"name", "name"}, {"dir/", ""}, {"", ""}};
  for (const row& r : without_path) EXPECT_STREQ(vell_get_filename_without_path(r.in), r.out) << r.in;

  char ext[VELL_PATH_MAX];
  // The extension is everything after the last dot, even one inside a folder name.
  EXPECT_STREQ(vell_get_filename_extension("a.b/c", ext), "b/c");
  EXPECT_STREQ(vell_get_filename_extension("x.qv.png", ext), "png");
  // With no dot, the function returns null and still writes an empty extension.
  EXPECT_EQ(vell_get_filename_extension("noext", ext), nullptr);
  EXPECT_STREQ(ext, "");

  char text[] = "a\\b\\c";
  vell_fix_backslashes(text);
  EXPECT_STREQ(text, "a/b/c");
}

// With HOME set and no configured home, the path is HOME/.quillmoss/<app title>/name, and that
// folder is created. A configured home replaces that folder and is created too.
TEST(Paths, AppDataFolder) {
  vt::temp_dir dir;
  vconfig.home[0] = 0;
  vell_copy_text(vell_state.app_title, sizeof vell_state.app_title, "mirl-6");
  char out[VELL_PATH_MAX];
  {
    vt::scoped_env home("HOME", dir.str().c_str());
    vell_prefix_with_appdata_path("log.txt", out);
    EXPECT_EQ(std::string(out), dir.str(".quillmoss/mirl-6/log.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / ".quillmoss" / "mirl-6"));

    vell_copy_text(vconfig.home, sizeof vconfig.home, dir.str("x").c_str());
    vell_prefix_with_appdata_path("log.txt", out);
    EXPECT_EQ(std::string(out), dir.str("x/log.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "x"));
    // A blank first byte counts as unset, so the path falls back to the HOME-based folder.
    vconfig.home[0] = ' ';  // a blank first byte counts as unset
    vell_prefix_with_appdata_path("log.txt", out);
    EXPECT_EQ(std::string(out), dir.str(".quillmoss/mirl-6/log.txt"));
    vconfig.home[0] = 0;
  }
  {
    vt::scoped_env home("HOME", nullptr);
    vell_prefix_with_appdata_path("log.txt", out);
    // With HOME unset or empty, the name comes back unchanged.
    EXPECT_STREQ(out, "log.txt");
  }
  {
    vt::scoped_env home("HOME", "");
    vell_prefix_with_appdata_path("log.txt", out);
    EXPECT_STREQ(out, "log.txt");
  }
}

TEST(Paths, ProgramAndCurrentFolders) {
  char out[VELL_PATH_MAX];
  vell_prefix_with_program_path("data.pod", out);
  // The expected folder comes from the /proc/self/exe link, which names the running executable on
  // Linux.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(std::string(out), exe.parent_path().string() + "/data.pod");

  vt::temp_dir dir;
  std::string cwd = std::filesystem::canonical(dir.path).string();
  // The working folder is moved to a temporary folder, so the current-path prefix is known
  // exactly.
  scoped_cwd in(cwd);
  vell_prefix_with_current_path("f", out);
  EXPECT_EQ(std::string(out), cwd + "/f");
}

}  // namespace
