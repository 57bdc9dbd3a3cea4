// The head cart (assets/carts/head.qv) and the example carts (examples/), played in the test
// process through the loader and the runner: a scripted playthrough checked by the cart's printh
// trace (with the parameter "trace"; silent without it) and the screen, the high score kept
// across runs by cart data, and every example running without an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/text_cart.h"
#include "console/machine/mem.h"
#include "tests/support/cart_player.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using mirl6_test::B_LEFT;
using mirl6_test::B_O;
using mirl6_test::B_RIGHT;
using mirl6_test::cart_player;

const std::string head_cart = MIRL6_SOURCE_DIR "/assets/carts/head.qv";

// The scripted player: start at frame 30 (which also seeds the game), then sweep the orchard,
// right, still, left, still, 70 frames each, until the second level has begun; then stand still,
// which the aimed cinders of level 2 punish.
uint32_t script(int32_t f) {
  if (f == 30 || f == 31) return B_O;
  if (f > 40 && f < 760) {
    const int32_t phase = (f - 40) / 70 % 4;
    return phase == 0 ? B_RIGHT : phase == 2 ? B_LEFT : 0;
  }
  return 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The trace's line that begins with prefix, or "".
std::string line_with(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return l;
  return "";
}

// Plays the head cart with the script for `limit` frames; its trace comes with the parameter
// "trace".
struct playthrough {
  std::vector<std::string> trace;
  int32_t frames = 0;
  uint32_t title_hash = 0, play_hash = 0;
  int32_t title_lit = 0;
  bool ran = false;
  playthrough(const std::string& cdata, int32_t limit, const std::string& param = "trace") {
    testing::internal::CaptureStdout();
    {
      cart_player p(head_cart, cdata, param);
      for (int32_t f = 0; f < limit && p.running(); f++) {
        p.frame(script(f));
        if (f == 20) title_hash = cart_player::screen_hash(), title_lit = cart_player::lit_screen_bytes();
        if (f == 400) play_hash = cart_player::screen_hash();
      }
      frames = p.frames;
      ran = p.running();
    }
    trace = lines_of(testing::internal::GetCapturedStdout());
  }
};

TEST(HeadCart, ScriptedPlaythroughReachesLevelTwoAndGameOverAtKnownFrames) {
  mirl6_test::temp_dir cdata("mirl6_head_cdata");
  playthrough run(cdata.path.string() + "/", 1300);
  const std::string all = [&] {
    std::string s;
    for (const auto& l : run.trace) s += l + "\n";
    return s;
  }();
  ASSERT_TRUE(run.ran) << "the cart stopped after " << run.frames << " frames:\n" << all;
  EXPECT_EQ(line_with(run.trace, "title"), "title best 0") << all;
  EXPECT_EQ(line_with(run.trace, "start"), "start frame 31 seed 31") << all;
  EXPECT_EQ(line_with(run.trace, "level 2"), "level 2 frame 751 score 60") << all;
  const std::string over = line_with(run.trace, "game over");
  EXPECT_EQ(over.substr(0, over.find(" cpu")), "game over score 90 level 2 frame 1231") << all;
  // The title and the first level draw pictures, different ones.
  EXPECT_GT(run.title_lit, 1000);
  EXPECT_NE(run.title_hash, run.play_hash);
  // The cart's own CPU measure stayed under the frame budget through the game.
  const double cpu = std::stod(over.substr(over.find(" cpu ") + 5));
  EXPECT_LT(cpu, 0.8) << over;
}

// A player's terminal hears nothing from the head cart: without the parameter the same game,
// to its game over, prints no line and draws the same play (seeded by the start press; the
// title's sparks are not).
TEST(HeadCart, PlaysSilentlyWithoutTheTraceParameter) {
  mirl6_test::temp_dir traced_data("mirl6_head_cdata"), quiet_data("mirl6_head_cdata");
  playthrough traced(traced_data.path.string() + "/", 1300);
  playthrough quiet(quiet_data.path.string() + "/", 1300, "");
  ASSERT_TRUE(quiet.ran);
  EXPECT_TRUE(quiet.trace.empty()) << quiet.trace.front();
  EXPECT_NE(line_with(traced.trace, "game over"), "");
  EXPECT_EQ(quiet.play_hash, traced.play_hash);
}

TEST(HeadCart, HighScoreSurvivesARestart) {
  mirl6_test::temp_dir cdata("mirl6_head_cdata");
  const std::string folder = cdata.path.string() + "/";
  std::string score;
  {
    playthrough first(folder, 1300);
    const std::string over = line_with(first.trace, "game over score ");
    ASSERT_FALSE(over.empty());
    score = over.substr(16, over.find(' ', 16) - 16);
    ASSERT_NE(score, "0");
  }
  // The data file holds the score in its first word.
  const std::string file = mirl6_test::read_file(cdata.path / "mirl6_ember_orchard.qvd.txt");
  ASSERT_EQ(file.size(), 520u);
  EXPECT_EQ(std::stoul(file.substr(0, 8), nullptr, 16), std::stoul(score) << 16) << file.substr(0, 8);
  // The next run's title shows it.
  playthrough second(folder, 40);
  EXPECT_EQ(line_with(second.trace, "title"), "title best " + score);
}

// The build's data.pod carries the head cart as item 3: a 32 KiB image that the boot's reader turns
// back into the cart of assets/carts/head.qv (code, sprites, map and sound).
TEST(HeadCart, DataPodItemThreeIsTheHeadCartImage) {
  vell_pod* pod = vell_load_pod(MIRL6_BINARY_DIR "/data.pod");
  ASSERT_NE(pod, nullptr);
  auto* item = static_cast<vell_file*>(vpod_get_item(pod, 3, VPOD_FILE));
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->name, "head.qv");
  ASSERT_EQ(item->size, 32768);
  cart_record* from_image = vell_create_mirl6_cart();
  load_mirl6_cart_32k(from_image, item->data);
  cart_record* from_text = vell_load_mirl6_cart(head_cart.c_str());
  ASSERT_NE(from_text, nullptr);
  EXPECT_STREQ(from_image->code, from_text->code);
  for (int32_t a = 0; a < 0x4300; a++)
    ASSERT_EQ(mirl6_peek(nullptr, from_image, a), mirl6_peek(nullptr, from_text, a)) << "address " << a;
  vell_destroy_mirl6_cart(from_image);
  vell_destroy_mirl6_cart(from_text);
  vell_destroy_pod(pod);
}

// Each example runs for a while, with a button or two, without an error, and draws something.
TEST(Examples, EachRunsWithoutAnErrorAndDraws) {
  struct row {
    const char* file;
    const char* printh;  // the first line it prints, or ""
  };
  const row rows[] = {{"draw.lua", "draw example: started"}, {"sprites.qv", ""}, {"sound.qv", "sound example: music started"}};
  for (const row& r : rows) {
    const std::string path = std::string(MIRL6_SOURCE_DIR "/examples/") + r.file;
    testing::internal::CaptureStdout();
    int32_t lit = 0, frames = 0;
    bool ran;
    {
      cart_player p(path);
      for (int32_t f = 0; f < 240 && p.running(); f++) p.frame(f < 60 ? B_RIGHT : f < 120 ? B_O : f < 180 ? B_LEFT : 0);
      lit = cart_player::lit_screen_bytes();
      frames = p.frames;
      ran = p.running();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ran) << r.file << " stopped after " << frames << " frames:\n" << out;
    EXPECT_EQ(frames, 240) << r.file;
    EXPECT_GT(lit, 100) << r.file;
    EXPECT_NE(out.find(r.printh), std::string::npos) << r.file << ":\n" << out;
    // Within the limits of a cart, as the examples say.
    std::ifstream in(path);
    int32_t lines = 0;
    for (std::string l; std::getline(in, l);) lines++;
    EXPECT_LT(lines, 100) << r.file;
  }
}

}  // namespace
