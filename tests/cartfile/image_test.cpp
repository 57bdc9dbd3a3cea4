// The cart image, PNG cart and ROM file, and the cart hash.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/compress.h"
#include "console/carts/loader.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "tests/cartfile/cart_fixture.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/mem.h"
#include "vell/core/sha1.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/vdisk.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

namespace {

using cartfile::cart_ptr;
using mirl6_test::read_file;
using mirl6_test::write_file;

// Packs the cart into a buffer of CART_IMAGE_BYTES with save_mirl6_cart_32k. The buffer comes back
// even when the save reports failure, so callers that pass no result pointer are comparing
// whatever the save wrote.
std::vector<uint8_t> image_of(cart_record* c, int* result = nullptr) {
  std::vector<uint8_t> image(CART_IMAGE_BYTES);
  const int r = save_mirl6_cart_32k(c, image.data());
  if (result) *result = r;
  return image;
}

// Code that does not compress: each byte fresh to the move-to-front table's front.
std::string incompressible(size_t n, uint32_t seed) {
  std::string s;
  uint32_t x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += char(33 + (x >> 16) % 94);
  }
  return s;
}

// Fixture cases name their files through the fixture's path().
struct CartImage : cartfile::appdata_fixture {};

TEST_F(CartImage, ImageRebuildsByteForByte) {
  cart_ptr full(cartfile::full_cart());
  int r = -1;
  const auto image = image_of(full.get(), &r);
  ASSERT_EQ(r, 0);
  cart_ptr back;
  // The default-constructed cart_ptr already holds a cart, and the image is loaded into that cart
  // in place.
  load_mirl6_cart_32k(back.get(), image.data());
  EXPECT_STREQ(back->code, full->code);
  // Saving the loaded cart again gives the same image, so the round trip holds in both directions.
  EXPECT_EQ(image_of(back.get()), image);
  // Each address below CART_MEMORY_BYTES peeks as the image byte at that offset, so the image
  // starts with cart memory laid out as it is.
  for (int32_t a = 0; a < CART_MEMORY_BYTES; a++) ASSERT_EQ(mirl6_peek(nullptr, back.get(), a), image[size_t(a)]) << a;

  cart_ptr fresh;
  const auto empty = image_of(fresh.get());
  // A fresh cart leaves everything past cart memory zero, and its code reads back empty.
  EXPECT_TRUE(std::all_of(empty.begin() + CART_MEMORY_BYTES, empty.end(), [](uint8_t b) { return b == 0; }));
  cart_ptr empty_back;
  load_mirl6_cart_32k(empty_back.get(), empty.data());
  EXPECT_STREQ(empty_back->code, "");
}

TEST_F(CartImage, CompressedSizeLimit) {
  // Find code whose compressed form is exactly the region, and one byte more.
  cart_ptr c;
  std::vector<uint8_t> work(70000);
  // Code that fills the code region exactly and does not compress is the largest code that still
  // saves.
  std::string code = incompressible(CART_CODE_REGION, 9);
  std::memcpy(c->code, code.data(), code.size());
  EXPECT_EQ(compress_mini(code.data(), work.data(), int32_t(code.size())), CART_CODE_REGION);
  int r = -1;
  image_of(c.get(), &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(save_mirl6_cart_png(c.get(), path("fits.qv.png").c_str()), 0);
  EXPECT_EQ(save_mirl6_cart_rom(c.get(), path("fits.qv.rom").c_str()), 0);
  // One more character makes the compressed code one byte too long. The 32k save returns 1, the
  // PNG save returns 2 and the ROM save returns 1, and no PNG file is left behind.
  code += "x";
  std::memcpy(c->code, code.data(), code.size());
  image_of(c.get(), &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(last_save_mirl6_cart_32k_ex_comp_len, CART_CODE_REGION + 1);
  EXPECT_EQ(save_mirl6_cart_png(c.get(), path("over.qv.png").c_str()), 2);
  EXPECT_EQ(save_mirl6_cart_rom(c.get(), path("over.qv.rom").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(path("over.qv.png")));
  // 65536 characters compress well but their 16-bit length reads back as none: refused.
  std::memset(c->code, 'a', 65536);
  // Terminating at index 65536 relies on the code buffer holding at least 65537 bytes.
  c->code[65536] = 0;
  image_of(c.get(), &r);
  EXPECT_EQ(r, 1);
}

TEST_F(CartImage, PngCartRoundTrips) {
  cart_ptr full(cartfile::full_cart());
  ASSERT_EQ(save_mirl6_cart_png(full.get(), path("full.qv.png").c_str()), 0);
  cart_ptr back(load_mirl6_cart_png(path("full.qv.png").c_str()));
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(png_cart_status, 0);
  EXPECT_EQ(back->version, 43);
  EXPECT_EQ(image_of(back.get()), image_of(full.get()));
  ASSERT_NE(back->label, nullptr);
  EXPECT_EQ(0, std::memcmp(back->label->pixels, full->label->pixels, 128 * 128));
  // The picture carries the trailer: version, program version, platform letter, digest.
  unsigned char* rgba = nullptr;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, path("full.qv.png").c_str()), 0u);
  // The picture has 160×205 = 32800 pixels, and each pixel carries one payload byte.
  ASSERT_EQ(w, 160u);
  ASSERT_EQ(h, 205u);
  std::vector<uint8_t> payload(PNG_CART_PAYLOAD);
  gather_png_cart_payload(rgba, payload.data());
  std::free(rgba);
  // The trailer starts at 32768. It holds the version, three bytes of program version, then the
  // platform letter.
  EXPECT_EQ(payload[32768], 43);
  EXPECT_EQ(payload[32769], 0);
  EXPECT_EQ(payload[32770], 2);
  EXPECT_EQ(payload[32771], 7);
  EXPECT_EQ(payload[32772], 'l');
  uint8_t digest[20];
  SHA1Context ctx;
  SHA1Reset(&ctx);
  // The digest covers only the first 32768 bytes, so editing the trailer (such as its version)
  // leaves the digest matching.
  SHA1Input(&ctx, payload.data(), 32768);
  SHA1Result(&ctx, digest);
  EXPECT_EQ(0, std::memcmp(digest, payload.data() + 32774, 20));
}

// Rewrites the picture of a PNG cart with a changed payload.
void rewrite_png(const std::string& file, const std::function<void(std::vector<uint8_t>& payload)>& change,
                 unsigned width = 160, unsigned height = 205) {
  unsigned char* rgba = nullptr;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, file.c_str()), 0u);
  std::vector<uint8_t> payload(PNG_CART_PAYLOAD);
  gather_png_cart_payload(rgba, payload.data());
  change(payload);
  // Pixels past the payload stay 0xff.
  std::vector<uint8_t> out(size_t(width) * height * 4, 0xff);
  // Stopping at the smaller count lets a smaller picture, such as 160×204, hold only part of the
  // payload.
  for (size_t i = 0; i < PNG_CART_PAYLOAD && i < size_t(width) * height; i++) {
    uint8_t* p = out.data() + 4 * i;
    const uint8_t b = payload[i];
    // Each byte is split into four two-bit pieces, placed under six set bits in blue, green, red
    // and then alpha. For 0xB4, the pieces 00, 01, 11 and 10 give blue 0xfc, green 0xfd, red 0xff
    // and alpha 0xfe.
    p[2] = uint8_t(0xfc | (b & 3));
    p[1] = uint8_t(0xfc | ((b >> 2) & 3));
    p[0] = uint8_t(0xfc | ((b >> 4) & 3));
    p[3] = uint8_t(0xfc | ((b >> 6) & 3));
  }
  std::free(rgba);
  ASSERT_EQ(lodepng_encode32_file(file.c_str(), out.data(), width, height), 0u);
}

TEST_F(CartImage, PngCartStatusTable) {
  cart_ptr c(cartfile::full_cart());
  const std::string good = path("good.qv.png");
  ASSERT_EQ(save_mirl6_cart_png(c.get(), good.c_str()), 0);
  struct row {
    const char* what;
    std::function<void(const std::string&)> make;
    int32_t status;
    bool loads;
  };
  // The rows show the status values: 0 loaded, 1 not a PNG, 2 missing, 3 newer version, 4 digest
  // mismatch, 5 wrong picture size.
  const row rows[] = {
      {"as saved", [](const std::string&) {}, 0, true},
      {"missing", [](const std::string& f) { std::filesystem::remove(f); }, 2, false},
      {"not a png", [](const std::string& f) { write_file(f, "hello"); }, 1, false},
      {"160x204", [](const std::string& f) { rewrite_png(f, [](auto&) {}, 160, 204); }, 5, false},
      {"one bit flipped", [](const std::string& f) { rewrite_png(f, [](auto& p) { p[100] ^= 4; }); }, 4, false},
      {"flipped, digest zeroed",
       [](const std::string& f) {
         rewrite_png(f, [](auto& p) {
           p[100] ^= 4;
           std::fill(p.begin() + 32774, p.begin() + 32794, 0);
         });
       },
       0, true},
      {"version 44", [](const std::string& f) { rewrite_png(f, [](auto& p) { p[32768] = 44; }); }, 3, false},
  };
  for (const row& r : rows) {
    const std::string f = path("case.qv.png");
    // Each case starts from a fresh copy of the good file, so no change carries over to the next
    // case.
    std::filesystem::copy_file(good, f, std::filesystem::copy_options::overwrite_existing);
    r.make(f);
    cart_ptr got(load_mirl6_cart_png(f.c_str()));
    EXPECT_EQ(png_cart_status, r.status) << r.what;
    EXPECT_EQ(got.get() != nullptr, r.loads) << r.what;
  }
  // A newer version loads when future carts are accepted.
  const std::string f = path("future.qv.png");
  std::filesystem::copy_file(good, f);
  rewrite_png(f, [](auto& p) { p[32768] = 44; });
  // With accept_future set, the version-44 cart loads and keeps its version.
  vconfig.accept_future = 1;
  cart_ptr future(load_mirl6_cart_png(f.c_str()));
  ASSERT_NE(future.get(), nullptr);
  EXPECT_EQ(future->version, 44);
}

TEST_F(CartImage, RomFiles) {
  cart_ptr full(cartfile::full_cart());
  const auto image = image_of(full.get());
  ASSERT_EQ(save_mirl6_cart_rom(full.get(), path("full.qv.rom").c_str()), 0);
  // A full ROM file is exactly the 32k image.
  EXPECT_EQ(read_file(path("full.qv.rom")), std::string(image.begin(), image.end()));
  ASSERT_EQ(save_mirl6_cart_rom_ex(full.get(), path("code.qv.rom").c_str(), 1), 0);
  const std::string code_only = read_file(path("code.qv.rom"));
  // A code-only ROM holds just the compressed code, so its size is the last compressed length.
  EXPECT_EQ(int32_t(code_only.size()), last_save_mirl6_cart_32k_ex_comp_len);
  struct row {
    const char* what;
    std::string bytes;
  };
  std::string long_file(40000, '\x11');
  std::string mid(20000, '\0');
  for (size_t i = 0; i < mid.size(); i++) mid[i] = char(i * 7);
  const row rows[] = {{"full", std::string(image.begin(), image.end())}, {"code only", code_only},
                      {"100 bytes", std::string(100, 'q')}, {"20000 bytes", mid}, {"40000 bytes", long_file}};
  for (const row& r : rows) {
    write_file(path("case.rom"), r.bytes);
    cart_ptr c(load_mirl6_cart_rom(path("case.rom").c_str()));
    ASSERT_NE(c.get(), nullptr) << r.what;
    EXPECT_EQ(c->version, 43);
    // The expected image is built the way the loader reads the file. A file no longer than the
    // code region is taken as code, placed after zeroed memory. A longer file is taken as an
    // image, cut or zero-padded to 32768. So 100 bytes become CART_MEMORY_BYTES zeros followed by
    // the 100 bytes, and 40000 bytes are cut to their first 32768.
    std::string padded = r.bytes.substr(0, 32768);
    if (padded.size() <= size_t(CART_CODE_REGION)) padded = std::string(CART_MEMORY_BYTES, '\0') + padded;
    padded.resize(32768, '\0');
    std::vector<uint8_t> expect(padded.begin(), padded.end());
    cart_ptr from_image;
    load_mirl6_cart_32k(from_image.get(), expect.data());
    EXPECT_STREQ(c->code, from_image->code) << r.what;
    for (int32_t a = 0; a < CART_MEMORY_BYTES; a++)
      ASSERT_EQ(mirl6_peek(nullptr, c.get(), a), mirl6_peek(nullptr, from_image.get(), a)) << r.what << " " << a;
  }
  // Loading from bytes in memory treats 100 plain bytes as code, as the file loader does.
  cart_ptr hundred(load_mirl6_cart_rom_bytes(reinterpret_cast<const uint8_t*>(std::string(100, 'q').data()), 100));
  EXPECT_EQ(std::string(hundred->code), std::string(100, 'q'));
  EXPECT_EQ(load_mirl6_cart_rom(path("nothing.rom").c_str()), nullptr);
}

TEST_F(CartImage, HashFollowsMemoryAndCodeOnly) {
  char a[41], b[41];
  // A null cart hashes to forty '0' characters.
  hash_cart(nullptr, a);
  EXPECT_EQ(std::string(a), std::string(40, '0'));
  cart_ptr one(cartfile::full_cart()), two(cartfile::full_cart());
  // Dropping the label and clearing the change mask leave the hash unchanged. A change to the code
  // or to an effect's speed does change it.
  vell_destroy_bitmap(two->label);
  two->label = nullptr;
  two->change_mask[0] = 0;
  hash_cart(one.get(), a);
  hash_cart(two.get(), b);
  EXPECT_STREQ(a, b);
  two->code[0] = '!';
  hash_cart(two.get(), b);
  EXPECT_STRNE(a, b);
  std::strcpy(two->code, one->code);
  two->sound.sfx[3].speed++;
  hash_cart(two.get(), b);
  EXPECT_STRNE(a, b);
}

TEST_F(CartImage, OtherReaders) {
  std::string hex;
  // Each memory byte is written as two lowercase hex digits of (a*13)&255. At 0x3005 this gives
  // 159809 & 255 = 65.
  for (int32_t a = 0; a < CART_MEMORY_BYTES; a++) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", (a * 13) & 255);
    hex += pair;
  }
  write_file(path("c.hex"), hex);
  cart_ptr h(load_mirl6_cart_hex(path("c.hex").c_str()));
  ASSERT_NE(h.get(), nullptr);
  EXPECT_EQ(mirl6_peek(nullptr, h.get(), 0x3005), (0x3005 * 13) & 255);
  cart_ptr full(cartfile::full_cart());
  const auto image = image_of(full.get());
  // The script form lists the decimal byte values, with a trailing comma before the closing
  // bracket. It loads to the same image.
  std::string js = "var _cartdat=[";
  for (uint8_t b : image) js += std::to_string(b) + ",";
  write_file(path("c.js"), js + "];");
  cart_ptr j(load_mirl6_cart_js(path("c.js").c_str()));
  ASSERT_NE(j.get(), nullptr);
  EXPECT_EQ(image_of(j.get()), image);
  // Text without the array loads as null.
  write_file(path("d.js"), "nothing here");
  EXPECT_EQ(load_mirl6_cart_js(path("d.js").c_str()), nullptr);
}

}  // namespace
