// Screenshots through LodePNG and the label capture.
#include <lodepng.h>
#include <unistd.h>

#include "console/machine/cart.h"
#include "console/app/app.h"
#include "console/capture/screenshot.h"
#include "tests/capture/capture_fixture.h"

namespace fs = std::filesystem;
using namespace capture_test;

namespace {

// Decodes a PNG file into 8-bit RGBA through LodePNG. The pixels are copied only when decoding
// succeeds, and the buffer LodePNG hands back is freed in either case.
struct decoded_png {
  unsigned w = 0, h = 0;
  std::vector<uint8_t> rgba;
  unsigned error = 1;
  explicit decoded_png(const std::string& path) {
    unsigned char* out = nullptr;
    error = lodepng_decode32_file(&out, &w, &h, path.c_str());
    if (!error) rgba.assign(out, out + size_t(w) * h * 4);
    std::free(out);
  }
};

struct screenshot_test : capture_fixture {
  vell_bitmap* screen = nullptr;
  void SetUp() override {
    capture_fixture::SetUp();
    screen = vell_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) screen->rows[y][x] = uint8_t(((x / 8 + y / 8) % 17) == 16 ? 128 + x % 16 : (x / 8 + y / 8) % 17);
  }
  void TearDown() override {
    vell_destroy_bitmap(screen);
    capture_fixture::TearDown();
  }
};

}  // namespace

// At scale 2, each output pixel (x, y) must equal screen pixel (x/2, y/2). Colour 0 is written
// with palette entry 16's colour, and every pixel has alpha 255.
TEST_F(screenshot_test, png_equals_the_screen_scaled_with_colour_0_opaque_as_entry_16) {
  ASSERT_EQ(save_png_screenshot(screen, 2, 0), 0);
  EXPECT_EQ(files_below(desk.path), std::set<std::string>{"Moon Base_0.png"});
  decoded_png png(desk.str("Moon Base_0.png"));
  ASSERT_EQ(png.error, 0u);
  ASSERT_EQ(png.w, 256u);
  ASSERT_EQ(png.h, 256u);
  int mismatches = 0;
  for (unsigned y = 0; y < png.h; y++)
    for (unsigned x = 0; x < png.w; x++) {
      const uint8_t c = screen->rows[y / 2][x / 2];
      const vell_rgb want = colour_of(c == 0 ? 16 : c);
      const uint8_t* p = &png.rgba[(size_t(y) * png.w + x) * 4];
      if (p[0] != want.r || p[1] != want.g || p[2] != want.b || p[3] != 255) mismatches++;
    }
  EXPECT_EQ(mismatches, 0);
}

// A positive argument wins and is capped at 32, so 100 gives a width of 4*32=128. Otherwise the
// setting is used, with 0 or below giving 1 and 1000 capped at 32. In {1, 9, 4}, the argument 1
// overrides the setting. n follows the numbered file that each save takes.
TEST_F(screenshot_test, scale_comes_from_the_argument_or_the_setting_limited_to_1_32) {
  vell_bitmap* small = vell_create_bitmap(4, 2, 8);
  const struct {
    int32_t arg, setting;
    unsigned width;
  } cases[] = {{0, 0, 4}, {0, -5, 4}, {-3, 2, 8}, {100, 3, 128}, {1, 9, 4}, {0, 1000, 128}};
  int n = 0;
  for (const auto& c : cases) {
    app.screenshot_scale = c.setting;
    ASSERT_EQ(save_png_screenshot(small, c.arg, 0), 0);
    decoded_png png(desk.str("Moon Base_" + std::to_string(n++) + ".png"));
    EXPECT_EQ(png.w, c.width) << c.arg << " " << c.setting;
    EXPECT_EQ(png.h, c.width / 2);
  }
  vell_destroy_bitmap(small);
}

TEST_F(screenshot_test, a_failed_write_reports_failure_and_leaves_no_file) {
  mirl6_test::write_file(home.path / "blocker", "a file where the folder should be");
  std::snprintf(vconfig.desktop_path, sizeof vconfig.desktop_path, "%s/blocker/desk/", home.str().c_str());
  EXPECT_EQ(save_png_screenshot(screen, 1, 0), 1);
  EXPECT_TRUE(files_below(desk.path).empty());
  // This second case is skipped for root, since root can write into a read-only folder.
  if (geteuid() != 0) {  // a read-only folder stops everyone but root
    std::snprintf(vconfig.desktop_path, sizeof vconfig.desktop_path, "%s/", desk.str().c_str());
    fs::permissions(desk.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(save_png_screenshot(screen, 1, 0), 1);
    // Write permission is given back before the check, so the fixture can still remove the folder
    // afterwards.
    fs::permissions(desk.path, fs::perms::owner_all);
    EXPECT_TRUE(files_below(desk.path).empty());
  }
}

TEST_F(screenshot_test, links_out_of_the_desktop_are_left_as_they_are) {
  const fs::path outside = home.path / "victim.txt";
  mirl6_test::write_file(outside, "keep me");
  // A link that already sits on _0 counts as taken, so the screenshot goes to _1 and the link's
  // target is not touched.
  fs::create_symlink(outside, desk.path / "Moon Base_0.png");
  ASSERT_EQ(save_png_screenshot(screen, 1, 0), 0);
  EXPECT_TRUE(fs::exists(desk.path / "Moon Base_1.png"));
  // A time-stamped name replaces the link itself, never what it points to.
  app.capture_timestamps = 1;
  // Gives the same fixed time as march_7_2024, so the stamped name lands exactly on the second
  // link.
  capture_datetime_source = [](vell_datetime* t) { *t = {{0, 0}, 2024, 3, 7, 9, 15, 2}; };
  fs::create_symlink(outside, desk.path / "Moon Base_20240307_091502.png");
  ASSERT_EQ(save_png_screenshot(screen, 1, 0), 0);
  capture_datetime_source = [](vell_datetime* t) { vell_get_datetime(t, 1); };
  EXPECT_FALSE(fs::is_symlink(desk.path / "Moon Base_20240307_091502.png"));
  EXPECT_EQ(mirl6_test::read_file(outside), "keep me");
  // The _0 link, the _1 file and the stamped file make three entries.
  EXPECT_EQ(files_below(desk.path).size(), 3u);  // no temporary file left behind
}

TEST_F(screenshot_test, label_copies_the_screen_and_replaces_the_old_label) {
  // Passing nullptr for the cart still sets the label of the loaded cart, as the next line checks.
  set_cart_label(nullptr, screen);
  vell_bitmap* first = loaded_cart()->label;
  ASSERT_NE(first, nullptr);
  screen->rows[5][7] = 9;
  // The pixel changed just before this call must show up in the label, so the label is a new copy
  // of the current screen.
  set_cart_label(loaded_cart(), screen);
  const vell_bitmap* label = loaded_cart()->label;
  ASSERT_EQ(label->width, 128);
  for (int y = 0; y < 128; y++)
    ASSERT_EQ(0, std::memcmp(label->rows[y], screen->rows[y], 128)) << y;
}
