// Cart chains through the real player as a user starts it: no cart named, no -x, SDL's dummy
// drivers, a temporary HOME. Beside the program lies build/tests/chain/data.pod, made at build time
// by the pod builder from the shipped assets (items 0-2 as in the build's data.pod) with the carts
// of tests/carts/chain/ as items 3+: head.qv boots and walks the chain its parameter string (-p)
// picks, printing a line per frame, and ends the program itself with extcmd("shutdown").
//
// The hold before a loaded cart runs is counted in logical frames, exactly: a cart starts the
// player's video ring ("rec"), which takes one picture at the end of every logical frame at 30 fps,
// held frames too, and the next cart saves it as a GIF on its first frame. Its picture count is the
// recording cart's frames (printed, all at 30 fps) plus the hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// The images of a GIF file (image descriptors between its blocks); -1 when the file is not a
// well-formed GIF.
int gif_frame_count(const std::string& g) {
  size_t at = 13;
  if (g.size() < at || (g.compare(0, 6, "GIF89a") != 0 && g.compare(0, 6, "GIF87a") != 0)) return -1;
  const auto table = [&](uint8_t packed) { return (packed & 0x80) ? size_t(3) << ((packed & 7) + 1) : 0; };
  at += table(uint8_t(g[10]));
  // Data sub-blocks up to and with the empty one.
  const auto skip_blocks = [&]() {
    while (at < g.size()) {
      const size_t n = uint8_t(g[at++]);
      if (n == 0) return true;
      at += n;
    }
    return false;
  };
  int frames = 0;
  while (at < g.size()) {
    const uint8_t block = uint8_t(g[at++]);
    if (block == 0x3b) return frames;
    if (block == 0x21) {
      if (at >= g.size()) return -1;
      at++;  // the extension's label
      if (!skip_blocks()) return -1;
    } else if (block == 0x2c) {
      if (at + 10 > g.size()) return -1;
      at += 9 + table(uint8_t(g[at + 8]));
      at++;  // LZW minimum code size
      if (!skip_blocks()) return -1;
      frames++;
    } else {
      return -1;
    }
  }
  return -1;
}

// A file found by name anywhere under the folder; empty when there is none.
fs::path find_file(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename() == name) return it->path();
  return {};
}

// The player in a folder of its own under a temporary HOME: the program (a hard link to the built
// one, or a copy) beside a copy of the chain tests' data.pod.
struct chain_player {
  mirl6_test::temp_home home{"mirl6_chain"};
  fs::path folder = home.path / "player";

  chain_player() {
    fs::create_directories(folder);
    fs::copy_file(MIRL6_BINARY_DIR "/tests/chain/data.pod", folder / "data.pod");
    std::error_code ec;
    fs::create_hard_link(MIRL6_BINARY_DIR "/mirl6", folder / "mirl6", ec);
    if (ec) fs::copy_file(MIRL6_BINARY_DIR "/mirl6", folder / "mirl6");
  }

  // Runs the player with the head cart's parameter string; its exit status (-1 when it had to be
  // killed) and standard output.
  int run(const std::string& param, std::string& out) {
    const fs::path out_file = home.path / "out.txt";
    const int status = mirl6_test::run_program({(folder / "mirl6").string(), "-p", param},
                                               mirl6_test::dummy_sdl_env(home.path), out_file, false,
                                               std::chrono::seconds(60));
    out = mirl6_test::read_file(out_file);
    return status;
  }

  int gif_frames(const std::string& name) const {
    const fs::path p = find_file(home.path, name);
    return p.empty() ? -2 : gif_frame_count(mirl6_test::read_file(p));
  }
};

// load(name, label, param) from the head cart to another mounted cart: the loaded cart gets the
// parameter string and sees the breadcrumb (stat(100), and one more pause-menu item in stat(15));
// it runs after a hold of 30 frames; extcmd("go_back") returns to the head cart, which runs again
// with its own parameter string after a hold of 20 frames, the chain empty again.
TEST(Chain, LoadLeavesABreadcrumbThatGoBackFollows) {
  chain_player player;
  std::string out;
  EXPECT_EQ(player.run("trip", out), 0) << out;
  EXPECT_EQ(out, mirl6_test::read_file(MIRL6_SOURCE_DIR "/tests/carts/chain/trip.expected")) << out;
  // Recorded from the head cart's frame 2 to its load on frame 4: 3 frames, then the hold.
  EXPECT_EQ(player.gif_frames("there.gif"), 3 + 30);
  // Recorded on the other cart's frames 5 to 7 (go_back on 7), then the hold of a breadcrumb.
  EXPECT_EQ(player.gif_frames("back.gif"), 3 + 20);
}

// Names load() never takes from a running cart answer false and the cart goes on; a label of one
// character or of 17 leaves no breadcrumb; a parameter of 1024 characters is passed on whole and
// one of 1025 not at all; loading the running cart's own name runs it at once,
// without a hold; extcmd("breadcrumb") follows a breadcrumb like go_back, and go_back with an
// empty chain does nothing.
TEST(Chain, BadNamesShortAndLongLabelsAndTheCartsOwnName) {
  chain_player player;
  std::string out;
  EXPECT_EQ(player.run("names", out), 0) << out;
  EXPECT_EQ(out, mirl6_test::read_file(MIRL6_SOURCE_DIR "/tests/carts/chain/names.expected")) << out;
  // Recorded on the head cart's frames 4 and 5 (the load of itself on 5): no hold.
  EXPECT_EQ(player.gif_frames("same.gif"), 2);
}

// cstore() into the head cart's own patch twice in a run, and reload() from a mounted cart by its
// name without extension (no patch of it yet: the mounted cart itself is read). The next start of
// the player loads the head cart with both stores applied: every store of a run is in the one
// patch that the cart's hash names.
TEST(Chain, CstoreIntoTheOwnPatchAndReloadFromAMountedCart) {
  chain_player player;
  std::string out;
  EXPECT_EQ(player.run("store", out), 0) << out;
  EXPECT_EQ(out,
            "head visit 1 param=store crumb=[nil] menu=84\n"
            "head frame 1 fps 30\n"
            "head bytes 0 0\n"
            "reload other 2 51 68\n"
            "cstore 1 1\n")
      << out;
  EXPECT_EQ(player.run("store", out), 0) << out;
  EXPECT_EQ(out,
            "head visit 2 param=store crumb=[nil] menu=84\n"
            "head frame 1 fps 30\n"
            "head bytes 5 6\n"
            "reload other 2 51 68\n"
            "cstore 1 1\n")
      << out;
}

}  // namespace
