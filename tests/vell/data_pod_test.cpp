// The data.pod the build writes, read with the program's own pod reader the way start-up reads it:
// item 0 the system cart, item 1 the resource pod, item 2 the font pod.
#include <cstring>
#include <string>

#include "test_support.h"
#include "vell/gfx/bitmap.h"
#include "vell/pods/pod.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"

namespace {

// Opens data.pod from the build folder and loads items 1 and 2 from it as pods of their own. The
// destructor frees the nested pods before the one that holds them.
struct data_file {
  vell_pod* data = nullptr;
  vell_pod* resources = nullptr;
  vell_pod* font = nullptr;
  data_file() {
    data = vell_load_pod(MIRL6_BINARY_DIR "/data.pod");
    if (!data) return;
    resources = nested(1);
    font = nested(2);
  }
  ~data_file() {
    vell_destroy_pod(font);
    vell_destroy_pod(resources);
    vell_destroy_pod(data);
  }
  // Takes the item as a file handle, or null if it is not one, and rewinds it so the nested pod is
  // read from its first byte.
  vell_pod* nested(int32_t item) {
    auto* f = static_cast<vell_file*>(vpod_get_item(data, item, VPOD_FILE));
    if (!f) return nullptr;
    f->position = 0;
    return vell_load_pod_file("", f);
  }
};

TEST(DataPod, HoldsTheSystemCartTheResourcesAndTheFont) {
  data_file d;
  ASSERT_NE(d.data, nullptr) << "build/data.pod is missing or unreadable";

  // Item 0 holds the cart as text; rfind at position 0 tests whether the text starts with the
  // header.
  auto* cart = static_cast<vell_file*>(vpod_get_item(d.data, 0, VPOD_FILE));
  ASSERT_NE(cart, nullptr);
  std::string text(reinterpret_cast<const char*>(cart->data), size_t(cart->size));
  EXPECT_EQ(text.rfind("mirl-6 cartridge", 0), 0u) << "a text cart's header line";
  EXPECT_NE(text.find("\nversion "), std::string::npos);
  EXPECT_NE(text.find("\n__sfx__"), std::string::npos) << "the boot chime";

  ASSERT_NE(d.resources, nullptr) << "item 1 is a pod";
  // The item's type is checked before it is read as a palette.
  ASSERT_EQ(d.resources->types[1], VPOD_PALETTE);
  auto* pal = static_cast<vell_rgb_palette*>(vpod_get_item(d.resources, 1, VPOD_PALETTE));
  ASSERT_NE(pal, nullptr);
  // 768 = 256 × 3, room for every entry up to 255.
  EXPECT_EQ(sizeof *pal, 768u);
  EXPECT_GE(vell_block_size(pal), 768) << "a whole palette object";
  const vell_rgb white = pal->entry[255];
  // The last entry's channels sum to 765 = 3 × 255.
  EXPECT_EQ(white.r + white.g + white.b, 3 * 255);

  auto* title = static_cast<vell_file*>(vpod_get_item(d.resources, 4, VPOD_FILE));
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(title->data), "mirl-6");

  // The pictures the program draws by number, at the sizes it relies on.
  struct picture {
    int32_t item, w, h, depth;
  };
  // Item number, width, height and depth of each picture.
  const picture pictures[] = {{2, 40, 10, 8},   {6, 128, 128, 32}, {145, 160, 205, 32}, {212, 12, 12, 8},
                              {223, 12, 12, 8}, {229, 12, 12, 8},  {244, 12, 12, 8},    {247, 7, 7, 8},
                              {248, 7, 7, 8},   {267, 7, 5, 8}};
  for (const picture& p : pictures) {
    auto* b = static_cast<vell_bitmap*>(vpod_get_item(d.resources, p.item, VPOD_BITMAP));
    ASSERT_NE(b, nullptr) << "resource item " << p.item;
    EXPECT_EQ(b->width, p.w) << p.item;
    EXPECT_EQ(b->height, p.h) << p.item;
    EXPECT_EQ(b->depth, p.depth) << p.item;
  }
  EXPECT_EQ(vpod_get_item(d.resources, 3, VPOD_BITMAP), nullptr) << "a gap holds no picture";

  ASSERT_NE(d.font, nullptr) << "item 2 is a pod";
  // One glyph for each byte value, 0 to 255.
  ASSERT_EQ(d.font->count, 256);
  for (int32_t g = 0; g < 256; g++) {
    auto* b = static_cast<vell_bitmap*>(vpod_get_item(d.font, g, VPOD_BITMAP));
    ASSERT_NE(b, nullptr) << "glyph " << g;
    EXPECT_EQ(b->depth, 8) << g;
    EXPECT_LE(b->width, 8) << g;
    EXPECT_LE(b->height, 8) << g;
  }
  // Glyph 0 carries the font header in its rows: tab width 16 in row 6.
  auto* header = static_cast<vell_bitmap*>(vpod_get_item(d.font, 0, VPOD_BITMAP));
  uint32_t tab = 0;
  // Pixel x of row 6 sets bit x, so a value of 16 means pixel 4 alone is lit.
  for (int32_t x = 0; x < 8; x++)
    if (vell_getpixel(header, x, 6)) tab |= 1u << x;
  EXPECT_EQ(tab, 16u);
  // 'A' is lit somewhere, the space nowhere.
  auto lit = [&](int32_t g) {
    auto* b = static_cast<vell_bitmap*>(vpod_get_item(d.font, g, VPOD_BITMAP));
    int n = 0;
    for (int32_t y = 0; y < b->height; y++)
      for (int32_t x = 0; x < b->width; x++) n += vell_getpixel(b, x, y) != 0;
    return n;
  };
  EXPECT_GT(lit('A'), 4);
  EXPECT_EQ(lit(' '), 0);
}

}  // namespace
