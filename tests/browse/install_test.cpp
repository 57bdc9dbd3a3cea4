// The installers over a data.pod made by the test: the demo and preloaded sets written where they
// belong, missing or non-pod items writing nothing, favourites kept; browse_init over a hostile
// app-data folder.
#include "tests/browse/browse_fixture.h"
#include "tests/support/process.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"

using mirl6_test::read_file;
using mirl6_test::write_file;
namespace fs = std::filesystem;

namespace {

vell_file* file_item(const std::string& bytes) {
  vell_file* f = vell_create_buffer(int32_t(bytes.size()));
  if (!bytes.empty()) vell_fwrite(bytes.data(), 1, int32_t(bytes.size()), f);
  f->position = 0;
  return f;
}

std::string pod_bytes(vell_pod* pod) {
  vell_file* buf = vell_create_buffer(0);
  vell_save_pod_file("set", pod, buf);
  std::string bytes(reinterpret_cast<const char*>(buf->data), size_t(buf->size));
  vell_fclose(buf);
  return bytes;
}

// A tiny original cart of the set: its name in a comment, so each file differs.
std::string tiny_cart(const std::string& name) {
  return "mirl-6 cartridge // http://www.quillmoss.com\nversion 43\n__lua__\n-- " + name +
         "\nfunction _draw() cls(1) print(\"" + name + "\") end\n";
}

// A data pod whose item 3 and item 6 are given (empty strings: absent slots filled with blanks).
vell_pod* make_data_pod(const std::string& item3, const std::string& item6) {
  vell_pod* pod = vell_create_pod(8);
  for (int slot = 0; slot < 7; slot++) {
    const std::string bytes = slot == 3 ? item3 : slot == 6 ? item6 : std::string("x");
    vpod_add_item(pod, VPOD_FILE, file_item(bytes));
  }
  return pod;
}

std::string cart_set(int first, int count) {
  vell_pod* set = vell_create_pod(16);
  for (int k = 0; k < count; k++) vpod_add_item(set, VPOD_FILE, file_item(tiny_cart("cart" + std::to_string(first + k))));
  std::string bytes = pod_bytes(set);
  vell_destroy_pod(set);
  return bytes;
}

}  // namespace

class BrowseInstall : public Browse {
 protected:
  vell_pod* saved_pod = nullptr;
  void SetUp() override {
    Browse::SetUp();
    saved_pod = pstate.data_pod;
    pstate.data_pod = nullptr;
  }
  void TearDown() override {
    vell_destroy_pod(pstate.data_pod);
    pstate.data_pod = saved_pod;
    Browse::TearDown();
  }
};

TEST_F(BrowseInstall, DemoAndPreloadedSetsLandWhereTheyBelong) {
  pstate.data_pod = make_data_pod(cart_set(0, 12), cart_set(0, 8));
  fs::create_directories(root() / "demos");
  write_file(root() / "demos" / "hello.qv", "old");
  testing::internal::CaptureStdout();
  install_demo_carts();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("installing demo carts to /demos/"), std::string::npos);
  for (int k = 0; demo_fn[k]; k++) EXPECT_EQ(read_file(root() / "demos" / demo_fn[k]), tiny_cart("cart" + std::to_string(k)));

  const std::string fav = "|keep-1               |                     |0      |x                |                     |kept\n";
  write_file(fav_path(), fav);
  testing::internal::CaptureStdout();
  install_preloaded_bbs_carts();
  testing::internal::GetCapturedStdout();
  for (int k = 1; bbsc_lid[k]; k++) {
    const std::string n(bbsc_lid[k]);
    const auto cache = appdata() / "bbs" / std::to_string(std::stoi(n) / 10000) / (n + ".qv.png");
    EXPECT_EQ(read_file(cache), tiny_cart("cart" + std::to_string(k))) << n;
    EXPECT_EQ(read_file(root() / "games" / game_fn[k]), tiny_cart("cart" + std::to_string(k)));
  }
  EXPECT_EQ(read_file(fav_path()), fav) << "favourites read before they are saved";
  EXPECT_EQ(browse_list[1].count, 1);
}

TEST_F(BrowseInstall, MissingOrBrokenSetsWriteNothing) {
  const std::string fav = "|keep-1 | |0 | | |kept as written\n";
  write_file(fav_path(), fav);
  const struct {
    const char* what;
    std::string item3, item6;
    bool have_pod;
  } cases[] = {
      {"no data pod", "", "", false},
      {"items are carts, not pods", tiny_cart("head"), tiny_cart("six"), true},
      {"empty items", "", "", true},
      {"truncated pods", cart_set(0, 12).substr(0, 40), cart_set(0, 8).substr(0, 40), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vell_destroy_pod(pstate.data_pod);
    pstate.data_pod = c.have_pod ? make_data_pod(c.item3, c.item6) : nullptr;
    const auto before = bt::files_below(home.path);
    testing::internal::CaptureStdout();
    install_demo_carts();
    install_preloaded_bbs_carts();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bt::files_below(home.path), before);
    EXPECT_EQ(read_file(fav_path()), fav);
  }
  // A short set installs what it has and stops at the first missing cart.
  vell_destroy_pod(pstate.data_pod);
  pstate.data_pod = make_data_pod(cart_set(0, 3), cart_set(0, 3));
  testing::internal::CaptureStdout();
  install_demo_carts();
  install_preloaded_bbs_carts();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(root() / "demos" / "automata.qv"));
  EXPECT_FALSE(fs::exists(root() / "demos" / "bounce.qv"));
  EXPECT_TRUE(fs::exists(root() / "games" / game_fn[2]));
  EXPECT_FALSE(fs::exists(root() / "games" / game_fn[3]));
}

TEST_F(Browse, InitOverAHostileAppDataFolder) {
  fs::create_directories(appdata() / "bbs");
  // Pages that are folders, junk, huge-declared or of the wrong size; favourites that are junk.
  fs::create_directories(appdata() / "bbs" / "new.pip.png");
  write_file(appdata() / "bbs" / "top.pip.png", "junk");
  write_file(appdata() / "bbs" / "wip.pip.png", bt::png_bytes(1024, 545));
  std::string png = bt::png_bytes(2, 2);
  png[16] = png[17] = png[18] = png[19] = char(0x7f);  // width 2^31-ish in the header
  write_file(appdata() / "bbs" / "jam.pip.png", png);
  std::string junk;
  for (int i = 0; i < 3000; i++) junk += std::string(i % 7 == 0 ? "|" : "") + std::string(size_t(i % 1200), char('!' + i % 90)) + (i % 3 ? "\n" : "\r");
  write_file(fav_path(), junk);
  browse_init();
  EXPECT_EQ(browse_lists, 8);
  for (int i = 2; i < 8; i++) EXPECT_LE(browse_list[i].count, 1) << i;
  EXPECT_LE(browse_list[1].count, MAX_FAVOURITES);
  browse_enter();
  EXPECT_GE(browse_list[0].count, 1);
}

// The real program: a headless cart calling install_games() over the shipped data.pod, which has
// no preloaded set, leaves a hand-written favourites.txt as it was and installs nothing.
TEST(BrowseProgram, InstallGamesWithoutASetChangesNothing) {
  mirl6_test::temp_home home;
  fs::create_directories(home.appdata(""));
  const std::string fav = "|weird  line   |x|\nnot a favourite line\n|a|b|c|d|e|f|g\n";
  write_file(home.appdata("favourites.txt"), fav);
  write_file(home.path / "c.lua", "install_games()\nprinth(\"done\")\n");
  const int status = mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6", "-x", (home.path / "c.lua").string()},
                                             mirl6_test::dummy_sdl_env(home.path), home.path / "out.txt", true);
  EXPECT_EQ(status, 0);
  EXPECT_NE(read_file(home.path / "out.txt").find("done"), std::string::npos);
  EXPECT_EQ(read_file(home.appdata("favourites.txt")), fav);
  EXPECT_TRUE(bt::files_below(home.appdata("bbs")).empty());
  EXPECT_FALSE(fs::exists(home.path / "games"));
}
