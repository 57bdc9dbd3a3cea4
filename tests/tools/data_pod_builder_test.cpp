// The data.pod builder: the same assets give the same file, and a missing or malformed asset
// stops it with a message and leaves no data.pod (not even an old one). The carts of
// assets/carts/ follow as items 3 onwards, head.qv first; one that does not fit stops the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A text cart with this code.
void write_cart(const fs::path& file, const std::string& code) {
  mirl6_test::write_file(file, "mirl-6 cartridge // test\nversion 43\n__lua__\n" + code + "\n");
}

// Lines of letters no compressor can shrink much, in comments (which cost no tokens).
std::string noise(int lines) {
  uint32_t s = 12345;
  std::string code;
  for (int l = 0; l < lines; l++) {
    code += "--";
    for (int i = 0; i < 100; i++) {
      s = s * 1103515245u + 12345u;
      code += char('!' + (s >> 16) % 90);
    }
    code += "\n";
  }
  return code + "printh(1)";
}

TEST(DataPodBuilder, CartsFollowTheHeadCartInNameOrder) {
  workspace w;
  write_cart(w.dir / "assets" / "carts" / "b.qv", "printh('b')");
  write_cart(w.dir / "assets" / "carts" / "a.qv", "printh('a')");
  ASSERT_EQ(w.build(), 0) << w.log();
  const std::string log = w.log();
  const size_t head = log.find("item 3 head.qv:"), a = log.find("item 4 a.qv:"), b = log.find("item 5 b.qv:");
  EXPECT_NE(head, std::string::npos) << log;
  EXPECT_NE(a, std::string::npos) << log;
  EXPECT_NE(b, std::string::npos) << log;
}

// A cart that does not fit a cart image, or breaks a run's limits, stops the build with the file
// and line, and no data.pod is left (not even an old one).
TEST(DataPodBuilder, CartThatDoesNotFitStopsTheBuild) {
  std::string tokens;
  for (int i = 0; i < 2800; i++) tokens += "x=1\n";  // 3 tokens a line: the 8193rd is on code line 2731
  struct row {
    const char* what;
    std::string file, text;
    std::vector<std::string> messages;
  };
  const std::vector<row> rows = {
      {"too many tokens", "big.qv", tokens,
       {"big.qv:2734: the code has 8400 tokens, over the limit of 8192"}},
      // Every cart is checked before the build stops: both are reported.
      {"code that does not compress into the image, and a future version", "big.qv", noise(300),
       {"big.qv:4: the code compresses to ", "over the 15616 a cart image holds",
        "new.qv:2: the cart's version is newer than 43"}},
      {"not a cart", "junk.qv", "", {"junk.qv:1: not a text cart"}},
  };
  for (const row& r : rows) {
    workspace w;
    std::ofstream(w.out()) << "stale";
    const fs::path carts = w.dir / "assets" / "carts";
    if (r.file == "junk.qv") mirl6_test::write_file(carts / r.file, "hello\n");
    else write_cart(carts / r.file, r.text);
    if (r.file == "big.qv" && r.text != tokens)
      mirl6_test::write_file(carts / "new.qv", "mirl-6 cartridge // test\nversion 44\n__lua__\nprinth(1)\n");
    EXPECT_EQ(w.build(), 1) << r.what;
    EXPECT_FALSE(fs::exists(w.out())) << r.what;
    EXPECT_FALSE(fs::exists(w.out().string() + ".part")) << r.what;
    for (const auto& m : r.messages) EXPECT_NE(w.log().find(m), std::string::npos) << r.what << ": " << w.log();
  }
}

TEST(DataPodBuilder, WithoutCartsTheFileEndsAtItemTwo) {
  workspace w;
  fs::remove_all(w.dir / "assets" / "carts");
  ASSERT_EQ(w.build(), 0) << w.log();
  EXPECT_NE(w.log().find("256 glyphs, 0 carts"), std::string::npos) << w.log();
}

TEST(DataPodBuilder, OtherCartsWithoutAHeadCartStopTheBuild) {
  workspace w;
  const fs::path carts = w.dir / "assets" / "carts";
  fs::rename(carts / "head.qv", carts / "game.qv");
  EXPECT_EQ(w.build(), 1);
  EXPECT_FALSE(fs::exists(w.out()));
  EXPECT_NE(w.log().find("without head.qv"), std::string::npos) << w.log();
}

}  // namespace
