// Differential test: whole integer-valued programs (tests/lua/diff/) run by the engine with the
// standard libraries opened and the cycle budget on, and by Debian's lua5.2, print the same text.
// Run-time errors here carry no position and coroutine resume refusals carry the "corolib: " prefix,
// so the programs strip positions themselves and the prefix is dropped before comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/lua/script_helpers.h"

namespace {

const std::filesystem::path kDir = std::filesystem::path(MIRL6_SOURCE_DIR) / "tests/lua/diff";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string lua52_output(const std::filesystem::path& p) {
  std::string cmd = "cd '" + kDir.string() + "' && lua5.2 '" + p.filename().string() + "' 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return "(popen failed)";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

std::string ours(const std::string& source, const std::string& name, int32_t budget, bool gc_stress = false) {
  ScriptOptions opt = with_budget(budget, true);
  opt.gc_stress = gc_stress;
  Outcome o = run_script(source, opt, "@" + name);
  std::string out = o.out;
  if (o.status != LUA_OK) out += "error: " + o.error + "\n";
  for (size_t at; (at = out.find("corolib: ")) != std::string::npos;) out.erase(at, 9);
  return out;
}

}  // namespace

TEST(Differential, ProgramsMatchLua52) {
  if (system("lua5.2 -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "lua5.2 is not installed";
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(kDir))
    if (e.path().extension() == ".lua") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 30u);
  for (const auto& p : files) {
    const std::string name = p.filename().string();
    const std::string source = read_file(p);
    const std::string expect = lua52_output(p);
    EXPECT_EQ(ours(source, name, 0x44444), expect) << name;
    // The collector running all the time between and inside instructions changes nothing.
    EXPECT_EQ(ours(source, name, 0x44444, true), expect) << name << " collector stress";
    // Tiny budgets stop the program everywhere. Programs where native code calls script code
    // (which the budget cannot stop) and long ones say so with a "-- budget:" line.
    if (source.find("-- budget: ") == std::string::npos) {
      for (int32_t budget : {0, 97}) EXPECT_EQ(ours(source, name, budget), expect) << name << " budget " << budget;
    }
  }
}
