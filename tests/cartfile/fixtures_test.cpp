// The carts in tests/carts/ (used by the headless script tests) are what the writers make: each is
// rebuilt here and compared byte for byte. MIRL6_UPDATE_CART_FIXTURES=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/carts/text_cart.h"
#include "console/machine/cart.h"
#include "tests/cartfile/cart_fixture.h"
#include "vell/gfx/image.h"
#include "vell/gfx/bitmap.h"

namespace fs = std::filesystem;

namespace {

using cartfile::cart_ptr;

// A small runnable cart: it prints its format's name, and carries a sprite, a flag, a map cell,
// an effect and a pattern that scripts can peek.
cart_record* fixture_cart(const std::string& format) {
  cart_record* c = vell_create_mirl6_cart();
  const std::string code = "-- " + format + " fixture\n-- mirl-6 test cart\nprinth(\"" + format +
                           " cart\")\nprinth(peek(0x3000)..\" \"..mget(1,0)..\" \"..sget(0,0))\n";
  std::memcpy(c->code, code.data(), code.size());
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) c->sprite_sheet->rows[8 + y][8 + x] = uint8_t(1 + ((x + y) & 7));
  c->sprite_sheet->rows[0][0] = 7;
  c->sprite_flags[0] = 0x81;
  c->map->rows[0][1] = 1;
  c->sound.sfx[0].speed = 8;
  for (int k = 0; k < 4; k++) c->sound.sfx[0].notes[k] = {24 + 4 * k, 1, 5, 0, 0};
  c->sound.music_channels[0][0] = 0;
  c->version = 43;
  return c;
}

TEST(CartFixtures, AreWhatTheWritersMake) {
  const fs::path dir = fs::path(MIRL6_SOURCE_DIR) / "tests" / "carts";
  const bool update = std::getenv("MIRL6_UPDATE_CART_FIXTURES") != nullptr;
  mirl6_test::temp_dir tmp;
  struct row {
    const char* file;
    const char* format;
  } rows[] = {{"text.qv", "text"}, {"picture.qv.png", "png"}, {"image.qv.rom", "rom"}, {"code.qv.rom", "code rom"}};
  for (const auto& r : rows) {
    cart_ptr c(fixture_cart(r.format));
    const std::string out = tmp.str(r.file);
    const std::string name = r.file;
    int result;
    if (name.find(".png") != std::string::npos) result = save_mirl6_cart_png(c.get(), out.c_str());
    else if (name == "code.qv.rom") result = save_mirl6_cart_rom_ex(c.get(), out.c_str(), 1);
    else if (name.find(".rom") != std::string::npos) result = save_mirl6_cart_rom(c.get(), out.c_str());
    else result = vell_save_mirl6_cart(c.get(), out.c_str());
    ASSERT_EQ(result, 0) << r.file;
    if (update) fs::copy_file(out, dir / r.file, fs::copy_options::overwrite_existing);
    EXPECT_EQ(mirl6_test::read_file(out), mirl6_test::read_file(dir / r.file)) << r.file;
    cart_ptr back(load_mirl6_cart_any_format((dir / r.file).c_str()));
    ASSERT_NE(back.get(), nullptr) << r.file;
    EXPECT_STREQ(back->code, c->code) << r.file;
  }
  // A PNG cart of a newer format version (44 in the version byte, which the digest does not
  // cover): it loads only with accept_future.
  {
    cart_ptr c(fixture_cart("future png"));
    const std::string out = tmp.str("future.qv.png");
    ASSERT_EQ(save_mirl6_cart_png(c.get(), out.c_str()), 0);
    vell_bitmap* b = vell_load_png(out.c_str());
    ASSERT_NE(b, nullptr);
    uint8_t* p = b->pixels + 4 * size_t(CART_IMAGE_BYTES);  // blue, green, red, alpha: two bits each
    for (int k = 0; k < 4; k++) p[k] = uint8_t((p[k] & ~3) | ((44 >> (2 * k)) & 3));
    ASSERT_EQ(vell_save_png(out.c_str(), b), 0u);
    vell_destroy_bitmap(b);
    if (update) fs::copy_file(out, dir / "future.qv.png", fs::copy_options::overwrite_existing);
    EXPECT_EQ(mirl6_test::read_file(out), mirl6_test::read_file(dir / "future.qv.png"));
    const std::string fixture = (dir / "future.qv.png").string();
    EXPECT_EQ(load_mirl6_cart_any_format(fixture.c_str()), nullptr);
    EXPECT_EQ(png_cart_status, PNG_CART_FUTURE);
    vconfig.accept_future = 1;
    cart_ptr back(load_mirl6_cart_any_format(fixture.c_str()));
    vconfig.accept_future = 0;
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->version, 44);
    EXPECT_STREQ(back->code, c->code);
  }
  // A plain script in UTF-8, as an editor saves it.
  const std::string lua = "-- lua fixture\nprinth(\"lua cart \xE2\x96\x88\")\n";
  if (update) mirl6_test::write_file(dir / "script.lua", lua);
  EXPECT_EQ(mirl6_test::read_file(dir / "script.lua"), lua);
}

}  // namespace
