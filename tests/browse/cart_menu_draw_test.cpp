// The cart menu's drawing with the built data.pod's pointer and font: menus 1, 4 and 5 drawn over a
// filled screen compared with golden hashes (tests/fixtures/cart_menu_draw.txt), the clip between
// the menu's rows, the sound and full-screen texts, and the clip put back.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "console/gfx/gfx.h"
#include "tests/browse/browse_fixture.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/window/window.h"

namespace {

// Every pixel that still holds this index after a draw counts as untouched. The clip checks and
// the row comparisons therefore see only pixels that differ from it.
constexpr uint8_t background = 1;

// Hashes all 128x128 palette indices in row order with the FNV-1a constants, xor then multiply.
// One changed pixel anywhere gives a different value, which is compared with the fixture's hex.
uint32_t screen_hash(const vell_bitmap* b) {
  uint32_t h = 2166136261u;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) h = (h ^ b->rows[y][x]) * 16777619u;
  return h;
}

// Reads "name hex" pairs from the fixture and skips blank lines and lines starting with '#'. A
// line with fewer than two words adds nothing, and a repeated name keeps its last hash. A missing
// file gives an empty map, so each case reports its own hash as a failure.
std::map<std::string, uint32_t> golden() {
  std::map<std::string, uint32_t> out;
  std::ifstream in(MIRL6_SOURCE_DIR "/tests/fixtures/cart_menu_draw.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, hex;
    if (words >> name >> hex) out[name] = uint32_t(std::stoul(hex, nullptr, 16));
  }
  return out;
}

// The screen as a PNG in the data file's colours, for a person to look at (MIRL6_SAVE_MENU_PNG=folder).
void save_for_viewing(const vell_bitmap* b, const std::string& name) {
  const char* folder = std::getenv("MIRL6_SAVE_MENU_PNG");
  if (!folder) return;
  // Takes palette item 1 from the resource pod. Without it, each index is shown as red at index
  // times 16 (index 3 gives red 48), so the colours still tell apart.
  auto* pal = static_cast<vell_rgb_palette*>(vpod_get_item(pstate.resource_pod, 1, VPOD_PALETTE));
  vell_bitmap* out = vell_create_bitmap(128, 128, 32);
  auto* px = reinterpret_cast<uint32_t*>(out->pixels);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      const vell_rgb c = pal ? pal->entry[b->rows[y][x]] : vell_rgb{uint8_t(b->rows[y][x] * 16), 0, 0};
      // Packs opaque alpha in the top byte, then blue, green, and red in the lowest byte.
      px[y * 128 + x] = 0xff000000u | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
    }
  vell_save_png((std::string(folder) + "/" + name + ".png").c_str(), out);
  vell_destroy_bitmap(out);
}

class CartMenuDraw : public Browse {
 protected:
  vell_pod* data = nullptr;
  vell_bitmap* screen = nullptr;
  int32_t saved_sound = 0, saved_mode = 0;

  // Opens a pod stored as a file item inside another pod. The file's position is reset to 0 before
  // parsing, so the nested pod is read from its start. The result is null when the item is missing
  // or is not a file.
  static vell_pod* nested(vell_pod* pod, int32_t item) {
    auto* f = static_cast<vell_file*>(vpod_get_item(pod, item, VPOD_FILE));
    if (!f) return nullptr;
    f->position = 0;
    return vell_load_pod_file("", f);
  }
  // The sound volume and screen mode are saved before any case changes them, and TearDown puts
  // them back. Item 1 becomes the resource pod and item 2 the font pod, and both must load for any
  // test to run. An 8-bit 128x128 bitmap is both display 0 and the draw target.
  void SetUp() override {
    Browse::SetUp();
    saved_sound = vell_config_load_word(vconfig.sound_volume);
    saved_mode = vell_screen_mode;
    data = vell_load_pod(MIRL6_BINARY_DIR "/data.pod");
    ASSERT_NE(data, nullptr) << "build/data.pod not built";
    pstate.resource_pod = nested(data, 1);
    pstate.font_pod = nested(data, 2);
    ASSERT_NE(pstate.resource_pod, nullptr);
    ASSERT_NE(pstate.font_pod, nullptr);
    screen = vell_create_bitmap(128, 128, 8);
    pstate.display_bitmap[0] = pstate.draw_target = screen;
  }
  // The screen is detached before it is destroyed. The menu values are zeroed and
  // generate_cart_menu(0) is called, so the next test starts with no menu built.
  void TearDown() override {
    pstate.display_bitmap[0] = pstate.draw_target = nullptr;
    vell_destroy_bitmap(screen);
    vell_destroy_pod(pstate.resource_pod);
    vell_destroy_pod(pstate.font_pod);
    vell_destroy_pod(data);
    pstate.resource_pod = pstate.font_pod = nullptr;
    vell_config_store_word(vconfig.sound_volume, saved_sound);
    vell_screen_mode = saved_mode;
    cart_menu_tt = cart_menu_y0 = cart_menu_y1 = 0;
    generate_cart_menu(0);
    Browse::TearDown();
  }
  void fill() {
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) screen->rows[y][x] = background;
  }
  // A BBS cart selected in list 2, so that menu 1 has all eight items.
  void select_bbs_cart() {
    browse_list_record* list = empty_list(2);
    browse_item* e = add_browse_item(list, 0);
    e->kind = BROWSE_CART;
    vell_copy_text(e->lid, BROWSE_TEXT, "owl_tree-2");
    vell_copy_text(e->title, BROWSE_TEXT, "owl tree");
    vell_copy_text(e->author, BROWSE_TEXT, "wren");
    // Selection 0 points at the one entry just added.
    list->selection = 0;
  }
};

struct menu_case {
  const char* name;
  // menu is the menu number and index the highlighted item. The menu's top and bottom rows are y0
  // and y1, and sound is the volume word stored. windowed maps 1 to screen mode 0 and 0 to mode 1.
  int32_t menu, index, y0, y1, sound, windowed;
};

TEST_F(CartMenuDraw, MenusMatchTheirGoldenPicturesInsideTheClip) {
  select_bbs_cart();
  // Menu 1 is drawn unscrolled and with item 6 selected, menu 4 once, and menu 5 with sound on in
  // a window and with sound off full screen.
  const menu_case cases[] = {
      {"menu1_top", 1, 0, 10, 60, 256, 1},
      {"menu1_scrolled", 1, 6, 30, 90, 256, 1},
      {"menu4", 4, 3, 40, 80, 256, 1},
      {"menu5_sound_on_windowed", 5, 1, 20, 60, 256, 1},
      {"menu5_sound_off_fullscreen", 5, 0, 20, 60, 0, 0},
  };
  const auto expected = golden();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    generate_cart_menu(c.menu);
    cart_menu_index = c.index;
    // The menu clock is set to a nonzero value, because a clock of 0 draws nothing.
    cart_menu_tt = 5;
    cart_menu_y0 = c.y0;
    cart_menu_y1 = c.y1;
    vell_config_store_word(vconfig.sound_volume, c.sound);
    vell_screen_mode = c.windowed ? 0 : 1;
    fill();
    draw_cart_menu();
    save_for_viewing(screen, c.name);

    // Nothing outside the rows between the menu's top and bottom rows.
    int32_t drawn = 0;
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) {
        if (screen->rows[y][x] == background) continue;
        // The bounds are strict: with y0 10 and y1 60, only rows 11 to 59 may change.
        EXPECT_TRUE(y > c.y0 && y < c.y1) << x << "," << y;
        drawn++;
      }
    // Without at least one drawn pixel, the clip check above would pass on an empty screen.
    EXPECT_GT(drawn, 0);
    // The full clip is back, in the registers and on the screen bitmap.
    const draw_state& ds = pstate.draw_state;
    EXPECT_EQ(ds.clip_x0, 0);
    EXPECT_EQ(ds.clip_y0, 0);
    EXPECT_EQ(ds.clip_x1, 128);
    EXPECT_EQ(ds.clip_y1, 128);
    // Plotting at both corners shows that the bitmap accepts the whole screen again. The corners
    // are then set back to the background so the hash sees only the menu.
    vell_putpixel(screen, 0, 0, 9);
    vell_putpixel(screen, 127, 127, 9);
    EXPECT_EQ(screen->rows[0][0], 9);
    EXPECT_EQ(screen->rows[127][127], 9);
    screen->rows[0][0] = screen->rows[127][127] = background;

    const uint32_t h = screen_hash(screen);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", h);
    // A case with no entry fails but prints its hash, then goes on to the remaining cases.
    if (!expected.count(c.name)) {
      ADD_FAILURE() << "no golden hash; this picture's is " << hex;
      continue;
    }
    EXPECT_EQ(expected.at(c.name), h) << "picture hash " << hex;
  }
}

TEST_F(CartMenuDraw, SoundAndFullScreenItemsShowTheirState) {
  generate_cart_menu(5);
  cart_menu_tt = 1;
  cart_menu_y0 = 0;
  cart_menu_y1 = 120;
  // Stores the volume and screen mode, redraws over a fresh fill, and returns the picture's hash.
  auto picture = [&](int32_t sound, int32_t full) {
    vell_config_store_word(vconfig.sound_volume, sound);
    vell_screen_mode = full;
    fill();
    draw_cart_menu();
    return screen_hash(screen);
  };
  // Which rows each state changes: the sound state only item 0's row, full screen only item 1's.
  auto rows_differ = [&](int32_t s1, int32_t f1, int32_t s2, int32_t f2) {
    picture(s1, f1);
    // Copies the first picture's pixels, then compares each row of the second picture with it.
    std::vector<uint8_t> a(screen->pixels, screen->pixels + 128 * 128);
    picture(s2, f2);
    std::vector<int> rows;
    for (int y = 0; y < 128; y++)
      if (std::memcmp(&a[size_t(y) * 128], screen->rows[y], 128) != 0) rows.push_back(y);
    return rows;
  };
  // Sound off changes only rows 4 to 9 (item 0). The next line checks that some row did change, so
  // the loop is not empty.
  for (int y : rows_differ(256, 0, 0, 0)) EXPECT_TRUE(y >= 4 && y < 10) << y;
  EXPECT_FALSE(rows_differ(256, 0, 0, 0).empty());
  for (int y : rows_differ(256, 0, 256, 1)) EXPECT_TRUE(y >= 12 && y < 18) << y;
  EXPECT_FALSE(rows_differ(256, 0, 256, 1).empty());
  // Volumes 100 and 256 give the same picture.
  EXPECT_TRUE(rows_differ(100, 0, 256, 0).empty()) << "any volume above 0 reads as on";
}

TEST_F(CartMenuDraw, NothingIsDrawnWithoutClockRowsOrItems) {
  struct {
    int32_t menu, tt, y1;
  } const cases[] = {{5, 0, 60}, {5, 3, 0}, {0, 3, 60}, {9, 3, 60}};
  for (const auto& c : cases) {
    generate_cart_menu(c.menu);
    cart_menu_tt = c.tt;
    cart_menu_y0 = 10;
    cart_menu_y1 = c.y1;
    fill();
    const int32_t saved_clip = pstate.draw_state.clip_x1;
    pstate.draw_state.clip_x1 = 64;  // left alone when nothing is drawn
    draw_cart_menu();
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) ASSERT_EQ(screen->rows[y][x], background) << c.menu << " " << c.tt << " " << c.y1;
    EXPECT_EQ(pstate.draw_state.clip_x1, 64);
    pstate.draw_state.clip_x1 = saved_clip;
  }
}

}  // namespace
