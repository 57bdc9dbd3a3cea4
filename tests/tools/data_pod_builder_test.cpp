// The data.pod builder: the same assets give the same file, and a missing or malformed asset
// stops it with a message and leaves no data.pod (not even an old one).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

using mirl6_test::read_file;

const fs::path builder = fs::path(MIRL6_BINARY_DIR) / "tools" / "mirl6_data_pod";

// Replaces the first occurrence of from in the file.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = read_file(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  mirl6_test::write_file(file, text);
}

// A private copy of assets/ and a place for the builder's output and messages.
struct workspace {
  mirl6_test::temp_dir tmp{"mirl6_datapod"};
  const fs::path dir = tmp.path;
  workspace() { fs::copy(fs::path(MIRL6_SOURCE_DIR) / "assets", dir / "assets", fs::copy_options::recursive); }
  fs::path out() const { return dir / "data.pod"; }
  // The builder's exit status; its messages go to `log`.
  int build() const {
    return mirl6_test::run_program({builder.string(), (dir / "assets").string(), out().string()}, {}, dir / "log",
                                   true);
  }
  std::string log() const { return read_file(dir / "log"); }
};

TEST(DataPodBuilder, SameAssetsSameFile) {
  workspace w;
  ASSERT_EQ(w.build(), 0) << w.log();
  EXPECT_EQ(read_file(w.out()), read_file(fs::path(MIRL6_BINARY_DIR) / "data.pod"));
  EXPECT_FALSE(fs::exists(w.out().string() + ".part"));
}

TEST(DataPodBuilder, BadAssetsLeaveNoFile) {
  struct row {
    const char* what;
    void (*damage)(const fs::path& assets);
    const char* message;  // part of what the builder reports
  };
  const row rows[] = {
      {"missing font", [](const fs::path& a) { fs::remove(a / "font.txt"); }, "font.txt:0: missing"},
      {"missing folder", [](const fs::path& a) { fs::remove_all(a); }, "asset folder is missing"},
      {"malformed palette",
       [](const fs::path& a) {
         std::ofstream(a / "palette.txt", std::ios::app) << "300 zzzzzz nonsense\n";
       },
       "palette.txt:"},
      {"missing picture", [](const fs::path& a) { fs::remove(a / "pictures" / "menu.txt"); }, "is missing"},
      // The system cart goes through the console's text-cart reader and writer.
      {"future cart", [](const fs::path& a) { replace_in(a / "system.qv", "version 43", "version 44"); },
       "system.qv:2: the cart's version is newer"},
      {"not a cart", [](const fs::path& a) { replace_in(a / "system.qv", "mirl-6 cartridge", "a cartridge"); },
       "system.qv:1: not a text cart"},
      {"old cart", [](const fs::path& a) { replace_in(a / "system.qv", "version 43", "version 42"); },
       "system.qv:2: the version line"},
      {"silent boot sound", [](const fs::path& a) { replace_in(a / "system.qv", "__sfx__\n", "__sfx__\n00010000" + std::string(160, '0') + "\n"); },
       "(the boot sound) has no audible note"},
      {"not the writer's form", [](const fs::path& a) { replace_in(a / "system.qv", "__lua__", "__lua__\r"); },
       "system.qv:3: the text-cart writer gives this line back"},
  };
  for (const row& r : rows) {
    workspace w;
    std::ofstream(w.out()) << "stale";
    r.damage(w.dir / "assets");
    EXPECT_EQ(w.build(), 1) << r.what;
    EXPECT_FALSE(fs::exists(w.out())) << r.what;
    EXPECT_FALSE(fs::exists(w.out().string() + ".part")) << r.what;
    EXPECT_NE(w.log().find(r.message), std::string::npos) << r.what << ": " << w.log();
  }
}

}  // namespace
