// The data.pod builder: the same assets give the same file, and a missing or malformed asset
// stops it with a message and leaves no data.pod (not even an old one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path builder = fs::path(MIRL6_BINARY_DIR) / "tools" / "mirl6_data_pod";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct workspace {
  fs::path dir;
  workspace() {
    dir = fs::temp_directory_path() / ("mirl6-datapod-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(MIRL6_SOURCE_DIR) / "assets", dir / "assets", fs::copy_options::recursive);
  }
  ~workspace() { fs::remove_all(dir); }
  fs::path out() const { return dir / "data.pod"; }
  // The builder's exit status; its messages go to `log`.
  int build() const {
    std::string cmd = builder.string() + " " + (dir / "assets").string() + " " + out().string() + " >" +
                      (dir / "log").string() + " 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() const { return slurp(dir / "log"); }
};

TEST(DataPodBuilder, SameAssetsSameFile) {
  workspace w;
  ASSERT_EQ(w.build(), 0) << w.log();
  EXPECT_EQ(slurp(w.out()), slurp(fs::path(MIRL6_BINARY_DIR) / "data.pod"));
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
