// Labels: from PNG carts by size, from the label cache, into it, and label palettes.
#include "tests/browse/browse_fixture.h"

using mirl6_test::write_file;

TEST(BrowseLabels, PaletteAndRemapOfExtendedColours) {
  const struct {
    std::vector<std::pair<int, int>> colours;  // colour, pixel count
    std::vector<std::pair<int, int>> palette;  // slot, expected palette value (others: own index)
    std::vector<std::pair<int, int>> remap;    // extended i, expected slot
  } cases[] = {
      {{{3, 100}, {5, 50}}, {}, {}},
      {{{140, 10}}, {{12, 140}}, {{12, 12}}},
      {{{3, 100}, {131, 20}}, {{2, 131}}, {{3, 2}}},
      // 128 finds colour 0 in use (taken from the start): the least used free slot, lowest first.
      {{{0, 10}, {2, 5}, {3, 1}, {128, 7}}, {{4, 128}}, {{0, 4}}},
  };
  for (const auto& c : cases) {
    browse_item e{};
    e.label = vell_create_bitmap(128, 128, 8);
    std::memset(e.label->pixels, 8, 128 * 128);  // the background: colour 8
    int at = 0;
    for (auto [colour, n] : c.colours)
      for (int i = 0; i < n; i++) e.label->pixels[at++] = uint8_t(colour);
    extract_label_palette(&e);
    for (int s = 0; s < 16; s++) {
      int want = s;
      for (auto [slot, v] : c.palette)
        if (slot == s) want = v;
      EXPECT_EQ(e.palette[s], want) << "slot " << s;
    }
    uint8_t remap[16] = {};
    for (auto [i, slot] : c.remap) remap[i] = uint8_t(slot);
    EXPECT_EQ(0, std::memcmp(e.remap, remap, 16));
    // A second call changes nothing.
    uint8_t before[16];
    std::memcpy(before, e.palette, 16);
    e.label->pixels[0] = 141;
    extract_label_palette(&e);
    EXPECT_EQ(0, std::memcmp(before, e.palette, 16));
    vell_destroy_bitmap(e.label);
  }
}

TEST_F(Browse, LabelsFromPngCartsAndTheCache) {
  const std::string cart = (home.path / "c.qv.png").string();
  write_file(cart, bt::png_bytes(160, 205, 0xff000000u));
  vell_bitmap* label = create_label_from_file(cart.c_str());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->width, 128);
  EXPECT_EQ(label->depth, 8);
  vell_destroy_bitmap(label);
  const std::string bad = (home.path / "d.qv.png").string();
  write_file(bad, bt::png_bytes(161, 205));
  EXPECT_EQ(create_label_from_file(bad.c_str()), nullptr);
  write_file(bad, "junk");
  EXPECT_EQ(create_label_from_file(bad.c_str()), nullptr);
  EXPECT_EQ(create_label_from_file(""), nullptr);
  EXPECT_EQ(create_label_from_file(nullptr), nullptr);

  // Stored once under bbs/labels, never overwritten, and read back by id.
  browse_item e{};
  vell_copy_text(e.lid, BROWSE_TEXT, "lbl-2");
  e.label = vell_create_bitmap(128, 128, 8);
  save_bbs_cart_label(&e);
  const auto path = appdata() / "bbs" / "labels" / "lbl-2.png";
  ASSERT_TRUE(std::filesystem::exists(path));
  write_file(path, bt::png_bytes(128, 128, 0xffffffffu));
  const std::string kept = mirl6_test::read_file(path);
  save_bbs_cart_label(&e);
  EXPECT_EQ(mirl6_test::read_file(path), kept);
  vell_bitmap* from_cache = create_label_from_cart_lid("lbl-2");
  ASSERT_NE(from_cache, nullptr);
  vell_destroy_bitmap(from_cache);
  EXPECT_EQ(create_label_from_cart_lid("../labels/lbl-2"), nullptr);
  // A hostile id writes nothing.
  vell_copy_text(e.lid, BROWSE_TEXT, "../../escape");
  save_bbs_cart_label(&e);
  EXPECT_FALSE(std::filesystem::exists(appdata() / "escape.png"));
  EXPECT_FALSE(std::filesystem::exists(home.path / "escape.png"));
  vell_destroy_bitmap(e.label);
}
