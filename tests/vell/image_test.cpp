// Image files: PNG in and out (32-bit kept, 8-bit through the palette, grey and palette PNGs as
// RGBA, the size limits, damaged data, a failing save), TGA and BMP round trips, zlib streams and
// the 6-bit alphabet.
#include <lodepng.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/image.h"
#include "vell/files/deflate.h"
#include "vell/text/alphabet.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"

namespace {

// Copies the PNG bytes into a writable buffer of exactly their length, which stays alive until the
// memory file is closed, and returns whatever the loader made of them (null when it refused them).
vell_bitmap* load_png_bytes(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> exact(png);
  vell_file* f = vell_fopen_memory(exact.data(), int32_t(exact.size()));
  vell_bitmap* b = vell_load_png_from_file(f);
  vell_fclose(f);
  return b;
}

// Encodes raw pixels of the given LodePNG colour type and bit depth into PNG bytes in memory; an
// encoder error fails the test but still returns the vector built from whatever LodePNG left in
// out.
std::vector<uint8_t> encode(const std::vector<uint8_t>& raw, unsigned w, unsigned h, LodePNGColorType type,
                            unsigned bits) {
  unsigned char* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(lodepng_encode_memory(&out, &size, raw.data(), w, h, type, bits), 0u);
  std::vector<uint8_t> png(out, out + size);
  // LodePNG allocates its output with malloc, so it is released with free once copied into the
  // vector.
  std::free(out);
  return png;
}

// Leaves the palettes as it found them: restored when they existed, else destroyed again (a later
// run of the library counts on no palettes living before it).
struct palette_guard {
  // Member initialisers run before the constructor body, so this records whether palettes existed
  // before vell_gfx_init below creates them.
  bool existed = vell_palette != nullptr;
  vell_rgb_palette saved{};
  palette_guard() {
    vell_gfx_init();
    saved = *vell_palette;
  }
  // Restores the copied palette when one existed before; otherwise undoes the init so no palette
  // outlives the test.
  ~palette_guard() {
    if (existed)
      *vell_palette = saved;
    else
      vell_gfx_exit();
  }
};

// Colours with alpha 0x00, 0x01 and 0x80 check that every alpha value survives the save and load
// unchanged, not only opaque ones.
TEST(Png, ThirtyTwoBitRoundTripKeepsArgb) {
  vt::temp_dir dir;
  vell_bitmap* b = vell_create_bitmap(5, 3, 32);
  const uint32_t colours[] = {0xFF102030, 0x00FFFFFF, 0x80ABCDEF, 0x01000000, 0xFFFFFFFF};
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) vell_putpixel(b, x, y, colours[(x + y) % 5]);
  std::string path = dir.str("argb.png");
  EXPECT_EQ(vell_save_png(path.c_str(), b), 0u);
  vell_bitmap* back = vell_load_png(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->height, 3);
  EXPECT_EQ(back->depth, 32);
  // The (x + y) % 5 pattern puts each colour on a diagonal, so every colour lands in several rows
  // and columns.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) EXPECT_EQ(vell_getpixel(back, x, y), colours[(x + y) % 5]) << x << "," << y;
  // The file itself holds R, G, B, A.
  unsigned char* rgba = nullptr;
  unsigned w, h;
  // Pixel (0,0) holds colours[0], 0xFF102030 in A, R, G, B order; in the file's R, G, B, A bytes
  // it reads 0x10, 0x20, 0x30, 0xFF.
  ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, path.c_str()), 0u);
  EXPECT_EQ(rgba[0], 0x10);
  EXPECT_EQ(rgba[1], 0x20);
  EXPECT_EQ(rgba[2], 0x30);
  EXPECT_EQ(rgba[3], 0xFF);
  std::free(rgba);
  vell_destroy_bitmap(back);
  vell_destroy_bitmap(b);
}

TEST(Png, EightBitIsWrittenThroughThePalette) {
  vt::temp_dir dir;
  palette_guard guard;
  vell_rgb_palette pal{};
  // Entries 0 and 1 share one colour, so the first two checks below can differ only in alpha.
  pal.entry[0] = {1, 2, 3};
  pal.entry[1] = {1, 2, 3};
  pal.entry[7] = {255, 241, 232};
  vell_set_palette(&pal);
  vell_bitmap* b = vell_create_bitmap(3, 1, 8);
  vell_putpixel(b, 0, 0, 0);
  vell_putpixel(b, 1, 0, 1);
  vell_putpixel(b, 2, 0, 7);
  std::string path = dir.str("indexed.png");
  EXPECT_EQ(vell_save_png(path.c_str(), b), 0u);
  vell_bitmap* back = vell_load_png(path.c_str());
  ASSERT_NE(back, nullptr);
  // Entry 7 {255, 241, 232} comes back as 0xFFFFF1E8: FF, F1, E8 are those three values, behind an
  // opaque alpha.
  EXPECT_EQ(vell_getpixel(back, 0, 0), 0x00010203u) << "index 0: its colour, transparent";
  EXPECT_EQ(vell_getpixel(back, 1, 0), 0xFF010203u);
  EXPECT_EQ(vell_getpixel(back, 2, 0), 0xFFFFF1E8u) << "the palette's colour, not the index";
  vell_destroy_bitmap(back);
  vell_destroy_bitmap(b);
}

TEST(Png, GreyAndPalettePngsLoadAsRgba) {
  // Four grey levels 0, 128, 255 and 7 on a 2 x 2 image; each loads as that level in R, G and B
  // with alpha 0xFF, so 128 becomes 0xFF808080.
  std::vector<uint8_t> grey = encode({0, 128, 255, 7}, 2, 2, LCT_GREY, 8);
  vell_bitmap* g = load_png_bytes(grey);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->depth, 32);
  EXPECT_EQ(vell_getpixel(g, 0, 0), 0xFF000000u);
  EXPECT_EQ(vell_getpixel(g, 1, 0), 0xFF808080u);
  EXPECT_EQ(vell_getpixel(g, 0, 1), 0xFFFFFFFFu);
  vell_destroy_bitmap(g);

  // A two-entry palette PNG, made with LodePNG's state API.
  LodePNGState state;
  lodepng_state_init(&state);
  state.info_raw.colortype = LCT_PALETTE;
  state.info_raw.bitdepth = 8;
  state.info_png.color.colortype = LCT_PALETTE;
  state.info_png.color.bitdepth = 8;
  // With auto conversion off LodePNG writes the palette colour type as asked instead of choosing
  // its own, so the loader really meets a palette PNG.
  state.encoder.auto_convert = 0;
  // The same two entries go into both the raw and the PNG colour mode, since the encoder maps
  // indices through the raw palette and writes the PNG one.
  for (LodePNGColorMode* mode : {&state.info_raw, &state.info_png.color}) {
    lodepng_palette_add(mode, 0x11, 0x22, 0x33, 0xFF);
    lodepng_palette_add(mode, 0xAA, 0xBB, 0xCC, 0x40);
  }
  const unsigned char idx[3] = {1, 0, 1};
  unsigned char* out = nullptr;
  size_t size = 0;
  ASSERT_EQ(lodepng_encode(&out, &size, idx, 3, 1, &state), 0u);
  lodepng_state_cleanup(&state);
  vell_bitmap* p = load_png_bytes(std::vector<uint8_t>(out, out + size));
  std::free(out);
  ASSERT_NE(p, nullptr);
  // Index 1 gives entry 1 with its own alpha 0x40 in front of AA, BB, CC; index 0 gives the opaque
  // 0xFF112233.
  EXPECT_EQ(vell_getpixel(p, 0, 0), 0x40AABBCCu);
  EXPECT_EQ(vell_getpixel(p, 1, 0), 0xFF112233u);
  vell_destroy_bitmap(p);
}

// A greyscale 1-bit PNG of any size, made by hand: all-zero rows deflate to almost nothing, so a
// 16384 x 16384 picture is a few kilobytes.
std::vector<uint8_t> blank_png(uint32_t w, uint32_t h) {
  // Writes x as four bytes, most significant first, as PNG stores lengths, sizes and CRCs.
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  };
  // Appends one chunk: its data length, then the type and data, then a CRC computed over the type
  // and data together.
  auto chunk = [&](std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    be32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
  };
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // After width and height: bit depth 1, colour type 0 (grey), then default compression, filter
  // and no interlace.
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  // Past what any loader may take, only the header matters: the image data stays empty.
  size_t rows = uint64_t(w) * h > (1u << 28) ? 0 : size_t(h) * (1 + (w + 7) / 8);
  // Each row is a filter byte plus (w + 7) / 8 bytes of packed bits, so a 16384-wide row takes 1 +
  // 2048 = 2049 bytes; 16384 x 16384 is exactly 2^28 pixels, not above the cut, so its data is
  // still made.
  std::vector<uint8_t> raw(rows, 0);
  // compressBound gives zlib's worst-case size for the buffer; the resize below trims it to what
  // compress2 actually wrote.
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  EXPECT_EQ(compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9), Z_OK);
  packed.resize(packed_size);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

TEST(Png, SizeLimits) {
  struct row {
    uint32_t w, h;
    bool loads;
  };
  // 16384 is accepted in either dimension and one more is refused; 0x7FFFFFFF also checks a width
  // far past the limit.
  const row rows[] = {
      {16384, 1, true},  {1, 16384, true},  {16385, 1, false}, {1, 16385, false},
      {0x7FFFFFFF, 1, false},
  };
  for (const row& r : rows) {
    vell_bitmap* b = load_png_bytes(blank_png(r.w, r.h));
    EXPECT_EQ(b != nullptr, r.loads) << r.w << "x" << r.h;
    if (b) {
      EXPECT_EQ(uint32_t(b->width), r.w);
      // The bottom-right pixel of an all-zero grey image must read opaque black, showing the whole
      // image was decoded and not only its first row.
      EXPECT_EQ(vell_getpixel(b, int32_t(r.w) - 1, int32_t(r.h) - 1), 0xFF000000u);
    }
    vell_destroy_bitmap(b);
  }
  // 16384 x 16384 is within the limits, but its 1 GiB of pixels is more than one block may
  // hold: it is refused before anything is decoded, without a crash.
  vt::log_capture log;
  // The log capture must already be live here, since the refusal is checked by its message.
  vell_bitmap* huge = load_png_bytes(blank_png(16384, 16384));
  EXPECT_EQ(huge, nullptr);
  vell_destroy_bitmap(huge);
  EXPECT_NE(log.text().find("no memory for 16384x16384"), std::string::npos);
}

TEST(Png, BadInput) {
  std::vector<uint8_t> good = encode(std::vector<uint8_t>(4 * 4 * 4, 0x5A), 4, 4, LCT_RGBA, 8);
  std::vector<uint8_t> crc = good;
  // The 8-byte signature, 4-byte length and 4-byte type put IHDR's 13 data bytes at offsets 16 to
  // 28, so offset 30 falls in the CRC field at 29 to 32.
  crc[30] ^= 1;  // inside IHDR: its CRC no longer matches
  // Half a valid file: the signature and header are intact but the image data ends early.
  std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
  std::vector<uint8_t> junk(100, 0xAB);
  for (const auto* bytes : {&crc, &cut, &junk}) EXPECT_EQ(load_png_bytes(*bytes), nullptr);
  EXPECT_EQ(load_png_bytes({}), nullptr);
  // A null file, a path that cannot exist and a reserved device name must all give null rather
  // than a crash.
  EXPECT_EQ(vell_load_png_from_file(nullptr), nullptr);
  EXPECT_EQ(vell_load_png("/nonexistent/x.png"), nullptr);
  EXPECT_EQ(vell_load_png("PRN.png"), nullptr);

  // out and the sizes start as garbage so the test can see the decoder reset out to null on
  // failure.
  unsigned char* out = reinterpret_cast<unsigned char*>(1);
  unsigned w = 9, h = 9;
  EXPECT_EQ(LodePNG_decode32_vell_file(&out, &w, &h, nullptr), VELL_PNG_NO_FILE);
  EXPECT_EQ(out, nullptr);
  // A memory file decodes from offset 0 whatever its position.
  vell_file* f = vell_fopen_memory(good.data(), int32_t(good.size()));
  // The position is moved off zero to show the decoder ignores it and reads the whole buffer.
  f->position = 10;
  ASSERT_EQ(LodePNG_decode32_vell_file(&out, &w, &h, f), 0u);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(out[0], 0x5A);
  std::free(out);
  vell_fclose(f);
}

TEST(Png, OversizedFileIsRefusedBeforeReading) {
  vt::temp_dir dir;
  std::string path = dir.str("big.png");
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // Seeking past the end and writing one byte makes the file VELL_PNG_MAX_FILE + 1 bytes long
  // without writing the rest.
  ASSERT_EQ(std::fseek(out, VELL_PNG_MAX_FILE, SEEK_SET), 0);  // a sparse file one byte too long
  std::fputc(0, out);
  std::fclose(out);
  vell_file* f = vell_fopen(path.c_str(), "rb");
  unsigned char* px = nullptr;
  unsigned w, h;
  EXPECT_EQ(LodePNG_decode32_vell_file(&px, &w, &h, f), VELL_PNG_TOO_LARGE);
  vell_fclose(f);
}

TEST(Png, SaveReportsTheEncodersFailure) {
  vt::log_capture log;
  vell_bitmap* b = vell_create_bitmap(2, 2, 32);
  unsigned result = vell_save_png("/nonexistent-folder/x.png", b);
  EXPECT_NE(result, 0u);
  // The logged line carries the encoder's own result code and the path, separated by two spaces.
  EXPECT_NE(log.text().find("vell_save_png result: " + std::to_string(result) + "  file: /nonexistent-folder/x.png"),
            std::string::npos);
  EXPECT_EQ(vell_save_png("/tmp/never.png", nullptr), VELL_PNG_NO_FILE);
  // A file that opens but takes no bytes (a full disk) is a failure too, not a saved picture.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    // The PNG saver reports its own code, while the TGA and BMP savers report 1 for any failure.
    EXPECT_EQ(vell_save_png("/dev/full", b), VELL_PNG_WRITE_FAILED);
    EXPECT_EQ(vell_save_tga("/dev/full", b), 1);
    EXPECT_EQ(vell_save_bmp("/dev/full", b), 1);
  }
  vell_destroy_bitmap(b);
}

TEST(TgaBmp, RoundTrips) {
  vt::temp_dir dir;
  palette_guard guard;
  vell_rgb_palette pal{};
  // Each entry i is {i, i / 2, 255 - i}, so every index maps to a colour that can be traced by
  // hand.
  for (int i = 0; i < 256; i++) pal.entry[i] = {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)};
  vell_set_palette(&pal);

  vell_bitmap* b8 = vell_create_bitmap(5, 3, 8);
  vell_bitmap* b32 = vell_create_bitmap(3, 4, 32);
  // The loops cover 5 x 4 positions, more than either bitmap has; the memcmp sizes below count
  // only each bitmap's own pixels.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++) {
      vell_putpixel(b8, x, y, uint32_t(x * 10 + y));
      vell_putpixel(b32, x, y, 0x00000000u | uint32_t(x << 16 | y << 8 | (x + y)));
    }
  std::string t8 = dir.str("a.tga"), t32 = dir.str("b.tga"), bmp = dir.str("c.bmp");
  ASSERT_EQ(vell_save_tga(t8.c_str(), b8), 0);
  ASSERT_EQ(vell_save_tga(t32.c_str(), b32), 0);
  ASSERT_EQ(vell_save_bmp(bmp.c_str(), b32), 0);
  // 54 bytes of headers, then 4 rows of 12 bytes: 3 pixels of 3 bytes plus 3 bytes of padding to a
  // multiple of four.
  EXPECT_EQ(vt::read_file(bmp).size(), 54u + 4 * 12) << "3 pixels a row: 9 bytes and 3 of padding";

  vell_bitmap* r8 = vell_load_tga(t8.c_str());
  vell_bitmap* r32 = vell_load_tga(t32.c_str());
  vell_bitmap* rb = vell_load_image(bmp.c_str());
  vell_bitmap* rt = vell_load_image(t8.c_str());  // not a BMP: read as a TGA
  for (vell_bitmap* r : {r8, r32, rb, rt}) ASSERT_NE(r, nullptr);
  // 15 is 5 x 3 one-byte pixels; 48 below is 3 x 4 pixels of four bytes each.
  EXPECT_EQ(std::memcmp(r8->pixels, b8->pixels, 15), 0);
  EXPECT_EQ(std::memcmp(r32->pixels, b32->pixels, 48), 0);
  EXPECT_EQ(std::memcmp(rb->pixels, b32->pixels, 48), 0);
  EXPECT_EQ(rt->depth, 8);
  // Entry 9 is {9, 4, 246}, so the third byte of the fourth... of entry 9, at offset 3 * 9 + 2, is
  // 255 - 9 = 246.
  EXPECT_EQ(get_tga_palette()[3 * 9 + 2], 246) << "the colour map comes back as R, G, B";
  for (vell_bitmap* r : {r8, r32, rb, rt}) vell_destroy_bitmap(r);

  EXPECT_EQ(vell_save_bmp(bmp.c_str(), b8), 1) << "BMP takes 32-bit bitmaps only";
  EXPECT_EQ(vell_save_tga("LPT1.tga", b8), 1);
  EXPECT_EQ(vell_load_tga(dir.str("none.tga").c_str()), nullptr);

  // Damaged files: short pixel data, a colour map past the end.
  std::string cut = vt::read_file(t32);
  vt::write_file(dir.str("cut.tga"), cut.substr(0, cut.size() - 1));
  EXPECT_EQ(vell_load_tga(dir.str("cut.tga").c_str()), nullptr);
  std::string map = vt::read_file(t8);
  // In a TGA header bytes 5 and 6 hold the colour map's entry count, little-endian; 0xFFFF entries
  // run far past the file's end.
  map[5] = char(0xFF);
  map[6] = char(0xFF);
  vt::write_file(dir.str("map.tga"), map);
  EXPECT_EQ(vell_load_tga(dir.str("map.tga").c_str()), nullptr);
  std::string short_bmp = vt::read_file(bmp);
  // 60 bytes keep the 54-byte headers but only 6 of the 48 pixel bytes.
  vt::write_file(dir.str("cut.bmp"), short_bmp.substr(0, 60));
  EXPECT_EQ(vell_load_bmp(dir.str("cut.bmp").c_str()), nullptr);
  // A header claiming about 2^31 x 2^31 pixels: its byte count does not fit 64 bits either.
  std::string huge_bmp = short_bmp;
  // Offsets 18 and 22 hold the BMP width and height; 0x7FFFFFF0 squared is about 2^62 pixels, and
  // at four bytes each the total reaches 2^64.
  for (int at : {18, 22}) {
    const uint32_t side = 0x7FFFFFF0;
    std::memcpy(huge_bmp.data() + at, &side, 4);
  }
  vt::write_file(dir.str("huge.bmp"), huge_bmp);
  EXPECT_EQ(vell_load_bmp(dir.str("huge.bmp").c_str()), nullptr);
  vell_destroy_bitmap(b8);
  vell_destroy_bitmap(b32);
}

TEST(Zlib, RoundTripAndDamage) {
  std::string text;
  // Lines cycle through 37 forms, so the text repeats heavily and must pack to under a quarter of
  // its size.
  for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i % 37) + "\n";
  for (int32_t window : {256, 512, 32768}) {
    vell_set_zlib_window_size(window);
    uint8_t* packed = nullptr;
    int32_t packed_size = 0;
    ASSERT_EQ(vell_compress(text.data(), int32_t(text.size()), &packed, &packed_size), 0);
    EXPECT_LT(packed_size, int32_t(text.size()) / 4);
    uint8_t* back = nullptr;
    int32_t back_size = 0;
    ASSERT_EQ(vell_decompress(packed, packed_size, &back, &back_size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size_t(back_size)), text);
    vell_free(back);
    // Cut short, or with a damaged byte: an error, no output.
    EXPECT_NE(vell_decompress(packed, packed_size / 2, &back, &back_size), 0);
    // A failed decompression must leave back null, so nothing is returned to free.
    EXPECT_EQ(back, nullptr);
    // Offset 2 is the first byte after the two-byte zlib header, so the deflate data itself is
    // damaged as well as its middle.
    packed[packed_size / 2] ^= 0x55;
    packed[2] ^= 0xFF;
    EXPECT_NE(vell_decompress(packed, packed_size, &back, &back_size), 0);
    vell_free(packed);
  }
  // Puts the window back to 512 for the empty-input checks that follow and for later tests.
  vell_set_zlib_window_size(512);
  uint8_t* out = nullptr;
  int32_t n = 0;
  // Compressing no input still makes a stream, which decompresses to zero bytes.
  EXPECT_EQ(vell_compress(nullptr, 0, &out, &n), 0);
  uint8_t* empty = nullptr;
  EXPECT_EQ(vell_decompress(out, n, &empty, &n), 0);
  EXPECT_EQ(n, 0);
  vell_free(out);
  vell_free(empty);
  // A negative length must be refused before the input is read.
  EXPECT_NE(vell_decompress("x", -1, &out, &n), 0);

  // Every block type, with and without LZ77, in the smallest and largest window: short and
  // incompressible inputs still make a stream (stored blocks in a small window take a byte more
  // than zlib's bound).
  std::string noise;
  // A linear congruential sequence whose top byte per step gives 3000 bytes that barely compress,
  // which forces the larger stored and fixed outputs.
  for (uint32_t i = 0, v = 1; i < 3000; i++) noise += char((v = v * 1103515245u + 12345u) >> 24);
  // The whole settings record is saved and put back afterwards so the 48 combinations below leave
  // no setting behind for later tests.
  const vell_zlib_settings_record saved = vell_zlib_settings;
  for (int32_t block_type : {0, 1, 2})
    for (int32_t lz77 : {0, 1})
      for (int32_t window : {256, 32768})
        for (size_t length : {size_t(0), size_t(1), size_t(5), noise.size()}) {
          // Sets block type, LZ77 use and window together for this one combination.
          vell_zlib_settings = {block_type, lz77, window};
          uint8_t* packed = nullptr;
          int32_t packed_size = 0;
          ASSERT_EQ(vell_compress(noise.data(), int32_t(length), &packed, &packed_size), 0)
              << "block type " << block_type << ", lz77 " << lz77 << ", window " << window << ", " << length << " bytes";
          uint8_t* back = nullptr;
          // Starts at -1 so the check below sees that the decompressor really set the size, zero
          // for empty input.
          int32_t back_size = -1;
          EXPECT_EQ(vell_decompress(packed, packed_size, &back, &back_size), 0);
          EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size_t(back_size)), noise.substr(0, length));
          vell_free(packed);
          vell_free(back);
        }
  vell_zlib_settings = saved;
}

TEST(Int6, Alphabet) {
  // Codes outside 0 to 63 map to no character, and characters outside the alphabet read as 0.
  EXPECT_EQ(vell_int6_to_ascii(64), 0);
  EXPECT_EQ(vell_int6_to_ascii(-1), 0);
  EXPECT_EQ(vell_ascii_to_int6('5'), 59);
  EXPECT_EQ(vell_ascii_to_int6('.'), 0);
  EXPECT_EQ(vell_ascii_to_int6('!'), 0);
  EXPECT_EQ(vell_ascii_to_int6(200), 0);
  // Every one of the 64 codes goes to a character and back to itself.
  for (int32_t c = 0; c < 64; c++) EXPECT_EQ(vell_ascii_to_int6(vell_int6_to_ascii(c)), c) << c;
  EXPECT_EQ(vell_int6_to_ascii(32), '_');
  EXPECT_EQ(vell_int6_to_ascii(27), '0');
}

}  // namespace
