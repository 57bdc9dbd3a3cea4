// Hostile file names against every function that takes one: nothing lands outside the folders the
// names are meant for, not even through a link planted in one of them; the folder opener gets
// awkward paths as one argument.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/machine/state.h"
#include "console/machine/runner_state.h"
#include "tests/api/api_host.h"
#include "tests/support/files.h"
#include "vell/core/vell.h"
#include "vell/lifetime/lifetime.h"

namespace fs = std::filesystem;

namespace {

// The names cover parent steps, absolute paths, backslashes, an embedded NUL (kept by the
// three-byte constructor), shell and format metacharacters, reserved device names, empty and
// newline names, and "out", which is the name of the planted links.
std::vector<std::string> hostile_names() {
  std::vector<std::string> names = {
      "../x", "..", "../../etc/passwd_x", "/tmp/mirl6_hostile_abs", "/etc/passwd", "a/../../x", "a\\b", "..\\x",
      "out/x", "out/../x", "out", "out/", "~/x", std::string("x\0y", 3), "./../x", "a/./../../x", "-rf",
      "$(touch pwned)", "`touch pwned`", "a;touch pwned", "a b", "%s%s%n", "%n%n%n", "CON", "nul", ".", "./",
      "//x", "/", "", "\n", "x\ny", "...", "....//x", "out//x", "a/b/c/../../../../x", "\x7f", "out/deep/y",
  };
  // Over-long names: 600 and 1100 characters, and 300 after a parent step (303 in all), giving 41
  // names in the list.
  names.push_back(std::string(600, 'a'));
  names.push_back(std::string(1100, 'b'));
  names.push_back("../" + std::string(300, 'c'));
  return names;
}

// Every name-taking function, the name in the global `name`.
const char* kCalls[] = {
    "printh('x', name)", "printh('x', name, true)", "printh('x', name, false, true)", "cstore(0, 0, 4, name)",
    "reload(0, 0, 4, name)", "cartdata(name)", "save(name)", "load(name)", "cd(name)", "ls(name)", "mkdir(name)",
    "folder(name)", "extcmd('set_filename', name)", "extcmd('set_title', name)", "help(name)", "run(name)",
};

// Every file below root, as paths relative to it.
std::vector<std::string> files_below(const fs::path& root) {
  // With directory_options::none, links to directories are listed but not followed. A scan of
  // tmp.path therefore never reaches outside through the planted links. The error_code overloads
  // keep a missing root from throwing and yield an empty list.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    out.push_back(fs::relative(it->path(), root).string());
  return out;
}

// Each test gets its own temporary tree. HOME points at tmp/home and a stub xdg-open leads PATH;
// under home sit the script root and the app-data folders, each holding a link named out to
// tmp/outside. HOME and PATH change before ApiHost::SetUp and are restored only after
// ApiHost::TearDown.
class ApiNames : public ApiHost {
 protected:
  void SetUp() override {
    home_dir = tmp.path / "home";
    outside = tmp.path / "outside";
    fs::create_directories(home_dir / "Desktop");
    fs::create_directories(outside);
    fs::create_directories(tmp.path / "bin");
    // getenv returns null for an unset variable, which is saved as empty. TearDown then sets it to
    // the empty string rather than unsetting it.
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("HOME", home_dir.c_str(), 1);
    // A stub folder opener that records its arguments, one a line, first on PATH.
    const fs::path stub = tmp.path / "bin" / "xdg-open";
    // The log path is spliced inside double quotes in the script. Each argument is printed as one
    // line, so an argument containing spaces or a semicolon still shows as a single line.
    std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << (tmp.path / "xdg.log").string()
                        << "\"; done\n";
    // owner_all makes the stub executable; PATH lookup skips a file without the execute bit.
    fs::permissions(stub, fs::perms::owner_all);
    setenv("PATH", ((tmp.path / "bin").string() + ":" + old_path).c_str(), 1);
    ApiHost::SetUp();
    vell_set_application_title("mirl-6");
    vconfig.headless = 1;
    root = home_dir / "root";
    fs::create_directories(root);
    // root_path gets a trailing slash, for example tmp/home/root/, and snprintf truncates to the
    // buffer's size.
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", root.c_str());
    const fs::path appdata = home_dir / ".quillmoss" / "mirl-6";
    for (const char* f : {"cstore", "cdata", "appdata/mirl-6"}) fs::create_directories(appdata / f);
    // Links planted out of every root.
    fs::create_directory_symlink(outside, root / "out");
    fs::create_directory_symlink(outside, appdata / "cstore" / "out");
    fs::create_directory_symlink(outside, appdata / "cdata" / "out");
    fs::create_directory_symlink(outside, appdata / "appdata" / "mirl-6" / "out");
    fs::create_directory_symlink(outside, home_dir / "Desktop" / "out");
  }
  // The base TearDown runs first, while HOME and PATH still point at the temporary tree.
  void TearDown() override {
    ApiHost::TearDown();
    vconfig.headless = 0;
    setenv("HOME", old_home.c_str(), 1);
    setenv("PATH", old_path.c_str(), 1);
  }
  // lua_pushlstring keeps the length, so the embedded-NUL name reaches the script whole;
  // lua_pushstring would stop at the NUL.
  void set_name(const std::string& name) {
    lua_pushlstring(L, name.data(), name.size());
    lua_setglobal(L, "name");
  }
  std::string xdg_log() {
    const fs::path log = tmp.path / "xdg.log";
    // The stub runs as a separate process, so its log may appear late. This polls up to 200 × 10
    // ms = 2 s for the file, then waits 50 ms more for the write to finish.
    for (int i = 0; i < 200 && !fs::exists(log); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return mirl6_test::read_file(log);
  }
  // Declared before home_dir and the other paths, so it is built first and its path is ready when
  // SetUp fills them.
  mirl6_test::temp_dir tmp{"mirl6_api_names"};
  fs::path home_dir, outside, root;
  std::string old_home, old_path;
};

TEST_F(ApiNames, NothingLandsOutsideItsRoot) {
  // Relative names must not reach the working folder either: it is an empty folder of our own.
  const fs::path cwd = tmp.path / "cwd", old_cwd = fs::current_path();
  fs::create_directories(cwd);
  fs::current_path(cwd);
  // That is 41 names × 16 calls = 656 runs, all in one machine and state.
  for (const std::string& name : hostile_names()) {
    for (const char* call : kCalls) {
      // The name is set and current_dir is cleared before every call, so each call starts at the
      // root rather than wherever an earlier cd(name) left it.
      set_name(name);
      pstate.current_dir[0] = 0;
      // Errors are ignored here; only where files land is checked afterwards.
      run(call);
    }
  }
  // outside is reachable only through the planted links, so it must stay empty.
  EXPECT_TRUE(files_below(outside).empty());
  EXPECT_FALSE(fs::exists("/tmp/mirl6_hostile_abs"));
  EXPECT_FALSE(fs::exists("/tmp/mirl6_hostile_abs.qvl"));
  EXPECT_FALSE(fs::exists(tmp.path / "x"));
  EXPECT_FALSE(fs::exists(tmp.path / "x.qvl"));
  EXPECT_FALSE(fs::exists(home_dir / "x.qvl"));
  // The check below uses prefixes of the relative path, for example home/root/a.qv passes because
  // it begins with "home".
  fs::current_path(old_cwd);
  EXPECT_TRUE(files_below(cwd).empty());
  // A file named pwned would mean a name was run as a shell command.
  for (const std::string& f : files_below(tmp.path)) EXPECT_NE(fs::path(f).filename(), "pwned") << f;
  // Every file written lies in the home folder (the roots and the app-data folder).
  for (const std::string& f : files_below(tmp.path))
    EXPECT_TRUE(f.rfind("home", 0) == 0 || f.rfind("outside", 0) == 0 || f.rfind("bin", 0) == 0 || f == "xdg.log" ||
                f == "cwd")
        << f;
}

TEST_F(ApiNames, PlainNamesStillWork) {
  // The second printh to 'log' appends. With true as the third argument, 'sub.txt' keeps its own
  // extension and, as the rerun below shows, is overwritten rather than appended. '/lead' loses
  // its slash and gets the .qvl suffix.
  EXPECT_EQ(output("printh('a', 'log') printh('b', 'log') printh('c', 'sub.txt', true) printh('d', '/lead')"), "");
  const fs::path out = home_dir / ".quillmoss" / "mirl-6" / "appdata" / "mirl-6";
  EXPECT_EQ(mirl6_test::read_file(out / "log.qvl"), "a\nb\n");
  EXPECT_EQ(mirl6_test::read_file(out / "sub.txt"), "c\n");
  EXPECT_EQ(mirl6_test::read_file(out / "lead.qvl"), "d\n");
  EXPECT_EQ(output("printh('e', 'sub.txt', true)"), "");
  EXPECT_EQ(mirl6_test::read_file(out / "sub.txt"), "e\n");
  // cd prints the new folder relative to the root, with a slash at each end. cd('/') goes back to
  // the root.
  EXPECT_EQ(output("mkdir('games') cd('games') cd('/') cd('games') printh(1)"), "/games/\n/\n/games/\n1\n");
}

// save() writes the name the loaders' short-form rule gives, and the working cart is then that
// file (info() names it).
TEST_F(ApiNames, SaveWritesAndKeepsTheShortFormName) {
  // The .qv marker goes before a .png or .ROM extension, after any other extension, and is not
  // added again to a name already ending in .qv.
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"a", "a.qv"}, {"b.png", "b.qv.png"}, {"c.ROM", "c.qv.ROM"}, {"d.txt", "d.txt.qv"}, {"e.qv", "e.qv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_name(c.name);
    // info() reports the working file as a "file: " line with its full path, which must equal
    // pstate.working_file.
    const std::string out = output("save(name) info()");
    const fs::path file = root / c.file;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(std::string(pstate.working_file), file.string());
    EXPECT_NE(out.find("file: " + file.string() + "\n"), std::string::npos) << out;
  }
}

TEST_F(ApiNames, CdComparesACanonicalPrefix) {
  // A sibling whose name starts with the root's is not inside it.
  fs::create_directories(home_dir / "root_other");
  // The sibling is tmp/home/root_other, whose text begins with the root's tmp/home/root, so a
  // plain string-prefix test would wrongly accept it.
  EXPECT_EQ(output("cd('../root_other')"), "cd: failed\n");
  // 'out' exists but is a link leading out of the root, so it fails like the sibling rather than
  // reporting "directory not found".
  EXPECT_EQ(output("cd('out')"), "cd: failed\n");
  EXPECT_EQ(output("cd('nothere')"), "directory not found\n");
  // With no argument, cd prints the current folder, here the root shown as "/".
  EXPECT_EQ(output("cd()"), "directory: /\n");
}

TEST_F(ApiNames, FolderOpenerGetsOneArgument) {
  // The name starts with a dash and holds a separator, a command substitution and spaces. The
  // folder is created so that cd succeeds.
  const std::string odd = "-x; $(touch pwned) a b";
  fs::create_directories(root / odd);
  set_name(odd);
  run("cd(name) folder()");
  const std::string log = xdg_log();
  // One log line holding the whole path, with its trailing slash, means the opener got the path as
  // a single argument.
  EXPECT_EQ(log, root.string() + "/" + odd + "/\n");
  for (const std::string& f : files_below(tmp.path)) EXPECT_NE(fs::path(f).filename(), "pwned") << f;
}

TEST_F(ApiNames, PrinthLimits) {
  // A capital letter, a parent step and a subfolder are each rejected as a log name.
  EXPECT_EQ(output("printh('x', 'Log')"), "error: printh: bad log file name\n");
  EXPECT_EQ(output("printh('x', '../log')"), "error: printh: bad log file name\n");
  EXPECT_EQ(output("printh('x', 'out/log')"), "error: printh: bad log file name\n");
  // Sixty-four files, f1 to f64, are allowed, and writing f1 again still works; the 65th distinct
  // name raises the error.
  EXPECT_EQ(output("for i = 1, 64 do printh('x', 'f' .. i) end printh('y', 'f1') printh('z', 'f65')"),
            "error: too many printh files\n");
  // s doubles 16 times from 16 bytes, giving 16 × 2^16 = 1,048,576 bytes. Ten writes with their
  // newlines already total 10,485,770 bytes, and the writes that follow to f1 end in the error.
  EXPECT_EQ(output("local s = 'xxxxxxxxxxxxxxxx' for i = 1, 16 do s = s .. s end "
                   "for i = 1, 10 do printh(s, 'f1') end printh('', 'f1') printh(s, 'f1')"),
            "error: printh: too much log data (10mb max)\n");
  // Writing nil to '@clip' leaves stat(4) reading back nil, which printh shows as "[nil]".
  EXPECT_EQ(output("printh(nil, '@clip') printh(stat(4))"), "[nil]\n");
}

}  // namespace
