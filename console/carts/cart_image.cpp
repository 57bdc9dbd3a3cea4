// The cart image and the two files that carry it: the PNG cart (payload in the two low bits of
// every channel) and the ROM file; also the cart hash.
#include "console/carts/cart_image.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/machine/cart.h"
#include "console/carts/compress.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "vell/sound/audio.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/image.h"
#include "vell/core/mem.h"
#include "vell/pods/pod.h"
#include "vell/core/sha1.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/vdisk.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "console/print/console_out.h"
#include "console/machine/hooks.h"

// Each PNG load path sets this to one of the PNG_CART_* results. record_from_png_picture resets it
// to OK first, so it always describes the latest call.
int32_t png_cart_status = 0;
// Set by build_image to the compressed code length, or to the raw length when that is 65536 or
// more. save_mirl6_cart_rom_ex reads it straight after a save to know how many code bytes follow
// the memory.
int32_t last_save_mirl6_cart_32k_ex_comp_len = 0;

namespace {

// Holds the code with includes flattened. Its length is measured only up to kFlattenBytes - 1.
constexpr int32_t kFlattenBytes = 262144;
// The largest cart file any reader takes (the PNG reader's); every other reader takes less.
constexpr int32_t kMostCartFile = VELL_PNG_MAX_FILE;
// Copied into trailer bytes 1-3 of every PNG cart.
constexpr uint8_t kProgramVersion[3] = {0, 2, 7};
constexpr uint32_t kTitleColour = 0xfffff8f0;
constexpr uint32_t kCaptionColour = 0xffa0a0a0;

// Bytes 0-0x42ff of the image from the record, the code compressed behind them.
int build_image(cart_record* cart, const char* code, int32_t length, uint8_t* image) {
  // Zeroing first means code region bytes past the compressed code stay zero, and the early
  // returns below still leave a defined image.
  std::memset(image, 0, CART_IMAGE_BYTES);
  {
    vell_audio_lock lock;  // effects and patterns are read by the mixer too
    // Reads each memory byte of the cart record through mirl6_peek, with no machine given.
    for (int32_t a = 0; a < CART_MEMORY_BYTES; a++) image[a] = uint8_t(mirl6_peek(nullptr, cart, a));
  }
  // The header keeps the length in 16 bits: 65536 characters would read back as none.
  if (length >= 65536) {
    // The raw length is recorded so callers that read this value see the oversized length rather
    // than a stale one.
    last_save_mirl6_cart_32k_ex_comp_len = length;
    return 1;
  }
  // At least one byte is allocated, so empty code still gets a buffer.
  auto* packed = static_cast<uint8_t*>(vell_malloc(std::max(length, 1)));
  if (!packed) return 1;
  const int32_t n = compress_mini(code, packed, length);
  last_save_mirl6_cart_32k_ex_comp_len = n;
  int result = 1;
  // Only compressed code that fits the code region is copied. Otherwise the image holds the memory
  // alone and 1 is returned.
  if (n <= CART_CODE_REGION) {
    std::memcpy(image + CART_MEMORY_BYTES, packed, size_t(n));
    result = 0;
  }
  vell_free(packed);
  return result;
}

bool sha1_bytes(const uint8_t* data, int32_t length, uint8_t digest[20]) {
  SHA1Context context;
  SHA1Reset(&context);
  return SHA1Input(&context, data, uint32_t(length)) == 1 && SHA1Result(&context, digest) == 1;
}

// A 32-bit pixel value 0xAARRGGBB as RGBA bytes.
void put_rgba(uint8_t* rgba, int32_t x, int32_t y, uint32_t c) {
  // Pixels outside the cart picture are dropped, so glyphs that cross an edge are clipped.
  if (x < 0 || y < 0 || x >= PNG_CART_WIDTH || y >= PNG_CART_HEIGHT) return;
  uint8_t* p = rgba + 4 * (size_t(y) * PNG_CART_WIDTH + size_t(x));
  p[0] = uint8_t(c >> 16);
  p[1] = uint8_t(c >> 8);
  p[2] = uint8_t(c);
  p[3] = uint8_t(c >> 24);
}

// One line of text with the console font (the glyphs of the font pod), one colour.
void draw_text(uint8_t* rgba, const char* text, int32_t length, int32_t x, int32_t y, uint32_t colour) {
  vell_pod* font = pstate.font_pod;
  for (int32_t i = 0; i < length && text[i]; i++) {
    const auto c = uint8_t(text[i]);
    auto* g = font ? static_cast<vell_bitmap*>(vpod_get_item(font, c, VPOD_BITMAP)) : nullptr;
    // A character with no usable 8-bit glyph advances 4 pixels and draws nothing.
    if (!g || g->depth != 8) {
      x += 4;
      continue;
    }
    for (int32_t gy = 0; gy < g->height; gy++)
      for (int32_t gx = 0; gx < g->width; gx++)
        if (g->rows[gy][gx]) put_rgba(rgba, x + gx, y + gy, colour);
    // The advance is the glyph width, at least 4 below code 128 and at least 8 from 128 up. For
    // example, a 3-wide glyph for 'a' moves 4, and a 5-wide glyph for 200 moves 8.
    x += c < 128 ? std::max(g->width, 4) : std::max(g->width, 8);
  }
}

// The title of code line `which` (0 or 1) when it starts with "--": the text after it and one
// blank, at most 31 characters. Returns its length, or -1 when the line is no title.
int32_t title_line(const char* code, int which, const char** start) {
  const char* line = code;
  // Skips one newline per step: which 1 starts just after the first '\n'. Code with no newline
  // gives null, and so -1.
  for (int k = 0; k < which && line; k++) {
    line = std::strchr(line, '\n');
    if (line) line++;
  }
  if (!line || line[0] != '-' || line[1] != '-') return -1;
  line += 2;
  // Only one blank is dropped: "-- My Game" yields "My Game", and "--  X" keeps a leading space.
  if (*line == ' ') line++;
  int32_t n = 0;
  while (n < 31 && line[n] && line[n] != '\n') n++;
  *start = line;
  // The length excludes the newline and stops at 31, so a 40-character title draws its first 31
  // characters.
  return n;
}

void draw_title_lines(uint8_t* rgba, const char* code) {
  for (int which = 0; which < 2; which++) {
    const char* start = nullptr;
    const int32_t n = title_line(code, which, &start);
    if (n < 0) continue;
    draw_text(rgba, start, n, 18, 167 + 8 * which, kTitleColour);
  }
}

cart_record* record_from_image(const uint8_t* image) {
  cart_record* cart = vell_create_mirl6_cart();
  if (!cart) return nullptr;
  load_mirl6_cart_32k(cart, image);
  // Images without a trailer (ROM and JS loads) get the fixed version 43.
  cart->version = 43;
  return cart;
}

// The record a decoded PNG cart picture carries (null for no picture), setting png_cart_status.
cart_record* record_from_png_picture(const vell_bitmap* picture) {
  png_cart_status = PNG_CART_OK;
  if (!picture || picture->depth != 32) {
    png_cart_status = PNG_CART_NOT_PNG;
    return nullptr;
  }
  // The size is checked before decoding, since the payload is read from the first PNG_CART_PAYLOAD
  // pixels.
  if (picture->width != PNG_CART_WIDTH || picture->height != PNG_CART_HEIGHT) {
    png_cart_status = PNG_CART_WRONG_SIZE;
    return nullptr;
  }
  auto* payload = static_cast<uint8_t*>(vell_malloc(PNG_CART_PAYLOAD));
  if (!payload) {
    png_cart_status = PNG_CART_NOT_PNG;
    return nullptr;
  }
  // Bitmap words are 0xAARRGGBB: bytes B, G, R, A in memory.
  for (int32_t i = 0; i < PNG_CART_PAYLOAD; i++) {
    const uint8_t* p = picture->pixels + 4 * size_t(i);
    // One byte per pixel, two bits per channel: blue holds bits 0-1, green 2-3, red 4-5 and alpha
    // 6-7.
    payload[i] = uint8_t((p[0] & 3) | ((p[1] & 3) << 2) | ((p[2] & 3) << 4) | ((p[3] & 3) << 6));
  }
  cart_record* cart = nullptr;
  // The trailer follows the image: byte 0 is the version, 1-3 the program version, 4 the platform
  // character, 5 zero, and 6-25 the SHA1 of the image.
  const int32_t version = payload[CART_IMAGE_BYTES];
  uint8_t digest[20];
  // A stored digest of all zeros skips the check. Any other value must equal the SHA1 of the image
  // bytes, or the cart is reported corrupt.
  const uint8_t* stored = payload + CART_IMAGE_BYTES + 6;
  // A version above 43 is refused unless vconfig.accept_future is set. This check comes before the
  // digest check, so a future cart reports FUTURE even if its digest differs.
  if (version > 43 && !vconfig.accept_future) {
    mirl_print_2("future version: %d", version, 0);
    png_cart_status = PNG_CART_FUTURE;
  } else if (std::any_of(stored, stored + 20, [](uint8_t b) { return b != 0; }) &&
             (!sha1_bytes(payload, CART_IMAGE_BYTES, digest) || std::memcmp(digest, stored, 20) != 0)) {
    mirl_print("cartridge data is corrupted");
    png_cart_status = PNG_CART_CORRUPT;
  } else {
    // The record is made only after both checks pass; a failed creation is reported as NOT_PNG.
    cart = vell_create_mirl6_cart();
    if (cart) {
      load_mirl6_cart_32k(cart, payload);
      cart->version = version;
    } else {
      png_cart_status = PNG_CART_NOT_PNG;
    }
  }
  // The payload is freed on every path; the cart holds what load_mirl6_cart_32k poked into it.
  vell_free(payload);
  return cart;
}

}  // namespace

// Returns 0 on success; 1 for null arguments, code over 65535 characters or compressed code that
// does not fit; 2 when flattening cannot allocate or flatten_includes fails.
int save_mirl6_cart_32k_ex(cart_record* cart, uint8_t* image, int flatten) {
  if (!cart || !image || !cart->code) return 1;
  // The length is capped at CART_CODE_BUFFER, so code with no terminator within the buffer stops
  // there.
  if (!flatten) return build_image(cart, cart->code, int32_t(strnlen(cart->code, CART_CODE_BUFFER)), image);
  auto* flat = static_cast<char*>(vell_malloc(kFlattenBytes));
  if (!flat) return 2;
  int result;
  if (machine_hook.flatten_includes(cart->code, flat) != 0) {
    // A failed flatten zeroes the image, so callers never keep a half-built one.
    std::memset(image, 0, CART_IMAGE_BYTES);
    result = 2;
  } else {
    result = build_image(cart, flat, int32_t(strnlen(flat, kFlattenBytes - 1)), image);
  }
  vell_free(flat);
  return result;
}

int save_mirl6_cart_32k(cart_record* cart, uint8_t* image) { return save_mirl6_cart_32k_ex(cart, image, 0); }
int save_mirl6_cart_32k_flattened(cart_record* cart, uint8_t* image) { return save_mirl6_cart_32k_ex(cart, image, 1); }

// Pokes the memory bytes into the cart, then fills the code buffer, allocating it when absent,
// from the code region.
void load_mirl6_cart_32k(cart_record* cart, const uint8_t* image) {
  if (!cart || !image) return;
  for (int32_t a = 0; a < CART_MEMORY_BYTES; a++) mirl6_poke(nullptr, cart, a, image[a]);
  if (!cart->code) cart->code = static_cast<char*>(vell_calloc(CART_CODE_BUFFER));
  if (!cart->code) return;
  // Clearing first keeps longer earlier code from showing past the end of shorter new code.
  // Decompression stops at CART_CODE_BUFFER - 1, so the last byte stays zero.
  std::memset(cart->code, 0, CART_CODE_BUFFER);
  const uint8_t* region = image + CART_MEMORY_BYTES;
  // The header decides the reading: compressed code is unpacked, and anything else is taken as raw
  // text.
  if (is_compressed_format_header(region)) decompress_mini(region, CART_CODE_REGION, cart->code, CART_CODE_BUFFER - 1);
  else std::memcpy(cart->code, region, CART_CODE_REGION);
}

void hash_cart(cart_record* cart, char* out) {
  // out always gets 40 characters and a terminator; with no cart or code they are all '0'.
  std::memset(out, '0', 40);
  out[40] = 0;
  if (!cart || !cart->code) return;
  char code_hash[41];
  // The code is hashed first, and an image is built with that 40-character digest as its code. The
  // final hash thus covers memory and code together. If the image cannot be built, the code's hash
  // alone is returned.
  vell_sha1(cart->code, int32_t(strnlen(cart->code, CART_CODE_BUFFER)), code_hash);
  auto* image = static_cast<uint8_t*>(vell_malloc(CART_IMAGE_BYTES));
  if (image && build_image(cart, code_hash, 40, image) == 0) vell_sha1(image, CART_IMAGE_BYTES, out);
  else std::memcpy(out, code_hash, 41);
  vell_free(image);
}

void gather_png_cart_payload(const uint8_t* rgba, uint8_t* payload) {
  for (int32_t i = 0; i < PNG_CART_PAYLOAD; i++) {
    const uint8_t* p = rgba + 4 * size_t(i);
    // Same bit layout as record_from_png_picture, but from RGBA bytes, so blue is at p[2] here
    // rather than p[0].
    payload[i] = uint8_t((p[2] & 3) | ((p[1] & 3) << 2) | ((p[0] & 3) << 4) | ((p[3] & 3) << 6));
  }
}

// Returns 0 with *png allocated by vell_malloc for the caller to free, or 2 with *png null on any
// failure.
int build_mirl6_cart_png(cart_record* cart, int flatten, uint8_t** png, int32_t* png_size) {
  *png = nullptr;
  *png_size = 0;
  auto* payload = static_cast<uint8_t*>(vell_malloc(PNG_CART_PAYLOAD));
  if (!payload) return 2;
  if (save_mirl6_cart_32k_ex(cart, payload, flatten) != 0) {
    vell_free(payload);
    mirl_print_col("could not compress code\n", 8);
    return 2;
  }
  // The image fills the first CART_IMAGE_BYTES of the payload, and the trailer read back by
  // record_from_png_picture follows.
  uint8_t* trailer = payload + CART_IMAGE_BYTES;
  trailer[0] = 43;
  std::memcpy(trailer + 1, kProgramVersion, 3);
  trailer[4] = uint8_t(get_platform_char());
  trailer[5] = 0;
  sha1_bytes(payload, CART_IMAGE_BYTES, trailer + 6);

  std::string rgba(size_t(4 * PNG_CART_WIDTH * PNG_CART_HEIGHT), '\0');
  auto* px = reinterpret_cast<uint8_t*>(rgba.data());
  // The template picture comes from the resource pod when present; pixels it does not cover use
  // the default colour below.
  auto* tpl = pstate.resource_pod ? static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, 145, VPOD_BITMAP)) : nullptr;
  if (!vell_palette) vell_gfx_init();
  for (int32_t y = 0; y < PNG_CART_HEIGHT; y++)
    for (int32_t x = 0; x < PNG_CART_WIDTH; x++) {
      uint32_t c = 0xff1d1d26;
      if (tpl && x < tpl->width && y < tpl->height) {
        const uint32_t v = vell_getpixel(tpl, x, y);
        // 32-bit template pixels are used as they are; 8-bit ones are looked up in the palette.
        if (tpl->depth == 32) c = v;
        else if (vell_palette) c = 0xff000000 | (uint32_t(vell_palette->entry[v & 255].r) << 16) |
                                   (uint32_t(vell_palette->entry[v & 255].g) << 8) | vell_palette->entry[v & 255].b;
      }
      put_rgba(px, x, y, c);
    }
  // The label goes at (16, 24), the spot label_from_picture reads when a .png cart is loaded.
  if (cart->label && cart->label->depth == 8 && vell_palette)
    for (int32_t y = 0; y < 128 && y < cart->label->height; y++)
      for (int32_t x = 0; x < 128 && x < cart->label->width; x++) {
        const vell_rgb& c = vell_palette->entry[cart->label->rows[y][x]];
        put_rgba(px, 16 + x, 24 + y, 0xff000000 | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
      }
  if (cart->code) draw_title_lines(px, cart->code);
  draw_text(px, "mirl-6 cartridge", 16, 18, 187, kCaptionColour);
  // The payload pass runs last, so no drawing disturbs the stored bits. It changes only the two
  // low bits of each channel, leaving the picture visibly the same.
  for (int32_t i = 0; i < PNG_CART_PAYLOAD; i++) {
    uint8_t* p = px + 4 * size_t(i);
    const uint8_t b = payload[i];
    p[2] = uint8_t((p[2] & 0xfc) | (b & 3));
    p[1] = uint8_t((p[1] & 0xfc) | ((b >> 2) & 3));
    p[0] = uint8_t((p[0] & 0xfc) | ((b >> 4) & 3));
    p[3] = uint8_t((p[3] & 0xfc) | ((b >> 6) & 3));
  }
  vell_free(payload);
  unsigned char* encoded = nullptr;
  size_t size = 0;
  // lodepng allocates the result with malloc, hence std::free below, while the caller gets a
  // vell_malloc copy.
  const unsigned error = lodepng_encode_memory(&encoded, &size, px, PNG_CART_WIDTH, PNG_CART_HEIGHT, LCT_RGBA, 8);
  // Encoded carts larger than half of VELL_MAX_BLOCK are refused.
  if (error || !encoded || size > size_t(VELL_MAX_BLOCK / 2)) {
    std::free(encoded);
    return 2;
  }
  *png = static_cast<uint8_t*>(vell_malloc(int32_t(size)));
  if (*png) std::memcpy(*png, encoded, size);
  std::free(encoded);
  if (!*png) return 2;
  *png_size = int32_t(size);
  return 0;
}

// Returns 0 written, 2 for null arguments or a failed build, and 3 when the file save fails.
int save_mirl6_cart_png_ex(cart_record* cart, const char* path, int flatten) {
  if (!cart || !path) return 2;
  uint8_t* png = nullptr;
  int32_t size = 0;
  const int built = build_mirl6_cart_png(cart, flatten, &png, &size);
  if (built != 0) return built;
  const int saved = vell_save_file_safely(path, png, size);
  vell_free(png);
  return saved == 0 ? 0 : 3;
}

int save_mirl6_cart_png(cart_record* cart, const char* path) { return save_mirl6_cart_png_ex(cart, path, 0); }
int save_mirl6_cart_png_flattened(cart_record* cart, const char* path) { return save_mirl6_cart_png_ex(cart, path, 1); }

vell_bitmap* label_from_picture(const vell_bitmap* picture, int32_t x, int32_t y) {
  // Returns null unless the picture is 32-bit and the whole 128x128 area at (x, y) lies inside it.
  if (!picture || picture->depth != 32 || x < 0 || y < 0 || x + 128 > picture->width || y + 128 > picture->height)
    return nullptr;
  vell_bitmap* area = vell_create_bitmap(128, 128, 32);
  vell_bitmap* label = vell_create_bitmap(128, 128, 8);
  if (area && label) {
    // Rows are 4 bytes per pixel, so column x starts 4 * x bytes into a row.
    for (int32_t r = 0; r < 128; r++) std::memcpy(area->rows[r], picture->rows[y + r] + 4 * x, 4 * 128);
    if (!vell_palette) vell_gfx_init();
    // The 32-bit area is mapped onto palette indices to give an 8-bit label.
    mirl6_convert_bitmap(area, label, vell_palette);
  } else {
    vell_destroy_bitmap(label);
    label = nullptr;
  }
  vell_destroy_bitmap(area);
  return label;
}

// *opened tells a file that could not be opened apart from one opened but not read.
vell_file* read_cart_file(const char* path, bool* opened) {
  if (opened) *opened = false;
  vell_file* f = path ? vell_fopen(path, "rb") : nullptr;
  if (!f) return nullptr;
  if (opened) *opened = true;
  // One byte past the largest file any reader takes: each reader's own size check still tells a
  // file that is too large from one that just fits.
  vell_file* bytes = vell_read_rest(f, kMostCartFile + 1, nullptr);
  vell_fclose(f);
  return bytes;
}

cart_record* load_mirl6_cart_png_from_file(vell_file* file) {
  if (!file) {
    png_cart_status = PNG_CART_NO_FILE;
    return nullptr;
  }
  vell_bitmap* picture = vell_load_png_from_file(file);
  // A failed decode passes null on, which sets the status to NOT_PNG.
  cart_record* cart = record_from_png_picture(picture);
  vell_destroy_bitmap(picture);
  return cart;
}

cart_record* load_mirl6_cart_png_bytes(const uint8_t* bytes, int32_t size, const char* name) {
  vell_file* f = vell_fopen_memory(const_cast<uint8_t*>(bytes), bytes ? size : 0);
  if (!f) {
    png_cart_status = PNG_CART_NOT_PNG;
    return nullptr;
  }
  vell_bitmap* picture = vell_load_png_from_file(f);
  vell_fclose(f);
  cart_record* cart = record_from_png_picture(picture);
  // The label is replaced from the picture only when the name contains ".png", matched without
  // regard to case.
  if (cart && name && vell_strcasestr(name, ".png")) {
    vell_destroy_bitmap(cart->label);
    cart->label = label_from_picture(picture, 16, 24);
  }
  vell_destroy_bitmap(picture);
  return cart;
}

cart_record* load_mirl6_cart_png(const char* path) {
  bool opened = false;
  vell_file* bytes = read_cart_file(path, &opened);
  cart_record* cart = nullptr;
  // A missing file reports NO_FILE; an unreadable one reports NOT_PNG.
  if (!opened) png_cart_status = PNG_CART_NO_FILE;
  else if (!bytes) png_cart_status = PNG_CART_NOT_PNG;
  else cart = load_mirl6_cart_png_bytes(bytes->data, bytes->size, path);
  vell_fclose(bytes);
  return cart;
}

// Always saves the flattened image. A name containing "@clip" puts a hex dump of the compressed
// code on the clipboard, code_only writes that code alone, and otherwise the whole image is
// written. Returns 0 or 1.
int save_mirl6_cart_rom_ex(cart_record* cart, const char* name, int code_only) {
  if (!cart || !name) return 1;
  auto* image = static_cast<uint8_t*>(vell_malloc(CART_IMAGE_BYTES));
  if (!image) return 1;
  if (save_mirl6_cart_32k_ex(cart, image, 1) != 0) {
    vell_free(image);
    mirl_print_col("could not compress code\n", 8);
    return 1;
  }
  // Read right after the save, while it still holds this build's compressed length.
  const int32_t comp = last_save_mirl6_cart_32k_ex_comp_len;
  int result = 0;
  if (std::strstr(name, "@clip")) {
    std::string hex;
    char pair[3];
    for (int32_t i = 0; i < comp; i++) {
      std::snprintf(pair, sizeof pair, "%02x", image[CART_MEMORY_BYTES + i]);
      hex += pair;
      // A newline after every 32 bytes gives 64 hex digits per line.
      if (i % 32 == 31) hex += "\n";
    }
    vell_set_clipboard_text(hex.c_str());
    mirl_print_2("hexdump %d bytes to clipboard", comp, 0);
  } else if (code_only) {
    mirl_print_2("writing %d bytes (code only)", comp, 0);
    result = vell_save_file_safely(name, image + CART_MEMORY_BYTES, comp) == 0 ? 0 : 1;
  } else {
    mirl_print_2("writing %d bytes", CART_IMAGE_BYTES, 0);
    result = vell_save_file_safely(name, image, CART_IMAGE_BYTES) == 0 ? 0 : 1;
  }
  vell_free(image);
  return result;
}

int save_mirl6_cart_rom(cart_record* cart, const char* name) { return save_mirl6_cart_rom_ex(cart, name, 0); }

cart_record* load_mirl6_cart_rom_bytes(const uint8_t* bytes, int32_t size) {
  if (!bytes || size < 0) return nullptr;
  auto* image = static_cast<uint8_t*>(vell_calloc(CART_IMAGE_BYTES));
  if (!image) return nullptr;
  // Bytes past one image's worth are ignored.
  size = std::min(size, CART_IMAGE_BYTES);
  // A file no larger than the code region is code alone.
  if (size <= CART_CODE_REGION) std::memcpy(image + CART_MEMORY_BYTES, bytes, size_t(size));
  else std::memcpy(image, bytes, size_t(size));
  cart_record* cart = record_from_image(image);
  vell_free(image);
  return cart;
}

cart_record* load_mirl6_cart_rom_from_file(vell_file* file) {
  // Never more than an image's worth is read, whatever the file's size.
  vell_file* bytes = file ? vell_read_rest(file, CART_IMAGE_BYTES, nullptr) : nullptr;
  if (!bytes) return nullptr;
  cart_record* cart = load_mirl6_cart_rom_bytes(bytes->data, bytes->size);
  vell_fclose(bytes);
  return cart;
}

cart_record* load_mirl6_cart_rom(const char* path) {
  vell_file* f = path ? vell_fopen(path, "rb") : nullptr;
  if (!f) return nullptr;
  cart_record* cart = load_mirl6_cart_rom_from_file(f);
  vell_fclose(f);
  return cart;
}

// Fills only the cart's memory, two hex digits per byte, and leaves its code as created.
cart_record* load_mirl6_cart_hex(const char* path) {
  vell_file* f = path ? vell_load_file(path) : nullptr;
  if (!f) return nullptr;
  cart_record* cart = vell_create_mirl6_cart();
  if (cart) {
    auto hex = [](int c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (int32_t a = 0; a < CART_MEMORY_BYTES; a++) {
      int v = 0;
      // Bytes whose digit pair runs past the file end stay 0.
      if (2 * a + 1 < f->size) {
        const int hi = hex(f->data[2 * a]), lo = hex(f->data[2 * a + 1]);
        // An invalid second digit keeps the first alone, so "4g" gives 4, and an invalid first
        // digit gives 0.
        if (hi >= 0) v = lo >= 0 ? hi * 16 + lo : hi;
      }
      mirl6_poke(nullptr, cart, a, v);
    }
  }
  vell_fclose(f);
  return cart;
}

// Reads decimal numbers after "_cartdat=[" into the image in order, treating every non-digit as a
// separator. Minus signs are skipped, each value is cut to 8 bits ("12,300" gives 12 and 44), and
// missing values stay zero.
cart_record* load_mirl6_cart_js(const char* path) {
  vell_file* f = path ? vell_load_file(path) : nullptr;
  if (!f) return nullptr;
  const std::string text(reinterpret_cast<const char*>(f->data), size_t(std::max(f->size, 0)));
  vell_fclose(f);
  size_t at = text.find("_cartdat=[");
  if (at == std::string::npos) return nullptr;
  // Steps past the 10 characters of "_cartdat=[".
  at += 10;
  auto* image = static_cast<uint8_t*>(vell_calloc(CART_IMAGE_BYTES));
  if (!image) return nullptr;
  for (int32_t i = 0; i < CART_IMAGE_BYTES; i++) {
    while (at < text.size() && (text[at] < '0' || text[at] > '9')) at++;
    if (at >= text.size()) break;
    uint32_t v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') v = v * 10 + uint32_t(text[at++] - '0');
    image[i] = uint8_t(v);
  }
  cart_record* cart = record_from_image(image);
  vell_free(image);
  return cart;
}

// Draws only the first title line into a 32-bit bitmap. Every character advances at least 4,
// unlike draw_text's 8 for codes from 128.
void draw_cart_comment(vell_bitmap* bitmap, const char* code, int32_t x, int32_t y) {
  if (!bitmap || bitmap->depth != 32 || !code) return;
  const char* start = nullptr;
  const int32_t n = title_line(code, 0, &start);
  if (n < 0) return;
  vell_pod* font = pstate.font_pod;
  for (int32_t i = 0; i < n; i++) {
    auto* g = font ? static_cast<vell_bitmap*>(vpod_get_item(font, uint8_t(start[i]), VPOD_BITMAP)) : nullptr;
    if (!g || g->depth != 8) {
      x += 4;
      continue;
    }
    for (int32_t gy = 0; gy < g->height; gy++)
      for (int32_t gx = 0; gx < g->width; gx++)
        if (g->rows[gy][gx]) vell_putpixel(bitmap, x + gx, y + gy, kTitleColour);
    x += std::max(g->width, 4);
  }
}

char get_platform_char() { return MIRL6_PLATFORM_CHAR; }
