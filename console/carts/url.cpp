// Web address form and base64.
#include "console/carts/url.h"

#include <cstring>
#include <string>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/compress.h"
#include "console/machine/map.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/mem.h"
#include "console/print/console_out.h"
#include "console/machine/hooks.h"
#include "vell/platform/host.h"

// Non-zero while the address-safe alphabet is selected; base64_decode_value rebuilds its table
// whenever this differs from the value the table was last built for.
int32_t base64_url_alphabet = 0;

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
// Size of the buffer build_cart_url fills; the address is cut to one byte less, so the zeroed last
// byte always ends the string.
constexpr int32_t kUrlBytes = 62464;
constexpr int32_t kClipboardMost = 2040;
constexpr const char* kHost = "https://play.mirl-6.example";

// Value of each byte under the current alphabet, -1 where it is not a base64 character;
// decode_table_for starts at -1 so the first lookup builds it.
int8_t decode_table[256];
int32_t decode_table_for = -1;

const char* alphabet() { return base64_url_alphabet ? kSafe : kStandard; }

// Selects the address-safe alphabet for its lifetime.
struct safe_alphabet {
  safe_alphabet() { base64_url_alphabet = 1; }
  ~safe_alphabet() { base64_url_alphabet = 0; }
};

}  // namespace

void base64_init_encodestate(base64_encodestate* s) { *s = {}; }

char base64_encode_value(int32_t value) {
  if (value >= 0 && value < 64) return alphabet()[value];
  return '=';
}

// Each 3-byte group becomes 4 characters, with step carrying the position across calls. Example
// "Man" (77, 97, 110): 77>>2=19 'T', pending 16; 16|(97>>4)=22 'W', pending 4; 4|(110>>6)=5 'F',
// then 110&63=46 'u', giving "TWFu".
int32_t base64_encode_block(const uint8_t* bytes, int32_t n, char* out, base64_encodestate* s) {
  int32_t o = 0;
  for (int32_t i = 0; i < n; i++) {
    const uint8_t b = bytes[i];
    switch (s->step) {
      case 0:
        out[o++] = base64_encode_value(b >> 2);
        s->pending = uint8_t((b & 3) << 4);
        s->step = 1;
        break;
      case 1:
        out[o++] = base64_encode_value(s->pending | (b >> 4));
        s->pending = uint8_t((b & 15) << 2);
        s->step = 2;
        break;
      default:
        out[o++] = base64_encode_value(s->pending | (b >> 6));
        out[o++] = base64_encode_value(b & 63);
        s->step = 0;
        if (++s->count == 18) s->count = 0;  // no line breaks are written
        break;
    }
  }
  return o;
}

// One byte left over gives its two characters plus "==", two bytes give three characters plus "=";
// a finished group adds nothing.
int32_t base64_encode_blockend(char* out, base64_encodestate* s) {
  int32_t o = 0;
  if (s->step == 1) {
    out[o++] = base64_encode_value(s->pending);
    out[o++] = '=';
    out[o++] = '=';
  } else if (s->step == 2) {
    out[o++] = base64_encode_value(s->pending);
    out[o++] = '=';
  }
  s->step = 0;
  return o;
}

int32_t base64_decode_value(int32_t c) {
  if (decode_table_for != base64_url_alphabet) {
    std::memset(decode_table, -1, sizeof decode_table);
    for (int i = 0; i < 64; i++) decode_table[uint8_t(alphabet()[i])] = int8_t(i);
    decode_table_for = base64_url_alphabet;
  }
  if (c < 0 || c > 255) return -1;
  return decode_table[c];
}

void base64_init_decodestate(base64_decodestate* s) { *s = {}; }

// Characters that decode to -1 ('=' padding, whitespace, the other alphabet's 62 and 63) are
// skipped without advancing step. put keeps counting past capacity, but the return value is
// clamped to capacity.
int32_t base64_decode_block(const char* text, int32_t n, uint8_t* out, int32_t capacity, base64_decodestate* s) {
  int32_t o = 0;
  auto put = [&](uint8_t b) {
    if (o < capacity) out[o] = b;
    o++;
  };
  for (int32_t i = 0; i < n; i++) {
    const int32_t v = base64_decode_value(uint8_t(text[i]));
    if (v < 0) continue;
    switch (s->step) {
      case 0:
        s->pending = uint8_t(v << 2);
        break;
      case 1:
        put(uint8_t(s->pending | (v >> 4)));
        s->pending = uint8_t((v & 15) << 4);
        break;
      case 2:
        put(uint8_t(s->pending | (v >> 2)));
        s->pending = uint8_t((v & 3) << 6);
        break;
      default:
        put(uint8_t(s->pending | v));
        break;
    }
    s->step = (s->step + 1) & 3;
  }
  return o < capacity ? o : capacity;
}

int build_cart_url(cart_record* cart, char* out) {
  std::memset(out, 0, kUrlBytes);
  if (!cart) return 1;
  auto* image = static_cast<uint8_t*>(vell_malloc(CART_IMAGE_BYTES));
  if (!image) return 1;
  // The compressed code is read from image + CART_MEMORY_BYTES, with its length taken from
  // last_save_mirl6_cart_32k_ex_comp_len after this call.
  if (save_mirl6_cart_32k_ex(cart, image, 1) != 0) {
    vell_free(image);
    mirl_print_col("could not compress code\n", 8);
    return 1;
  }
  std::string url = std::string(kHost) + "/?c=";
  safe_alphabet safe;
  const int32_t comp = last_save_mirl6_cart_32k_ex_comp_len;
  // Four characters per whole 3-byte group plus a spare group covers the padding; comp = 10 gives
  // 4*(3+2) = 20 characters, and 16 are used.
  std::string code(size_t(4 * (comp / 3 + 2)), '\0');
  base64_encodestate st;
  base64_init_encodestate(&st);
  int32_t n = base64_encode_block(image + CART_MEMORY_BYTES, comp, code.data(), &st);
  n += base64_encode_blockend(code.data() + n, &st);
  url.append(code.data(), size_t(n));
  vell_free(image);
  // last is the final pixel with a non-zero colour, so trailing colour-0 pixels are not written at
  // all.
  int32_t last = -1;
  const vell_bitmap* sheet = cart->sprite_sheet;
  for (int32_t p = 0; sheet && p < 16384; p++)
    if (sheet->pixels[p] & 15) last = p;
  if (last >= 0) {
    url += "&g=";
    // Runs of 1-3 pixels take one character, (r-1)*16+c, which lies in 0-47. Longer runs take 48+c
    // followed by r-4. The r < 67 cap keeps r-4 within 0-62. Five pixels of colour 7 give the
    // values 55, 1.
    for (int32_t p = 0; p <= last;) {
      const int c = sheet->pixels[p] & 15;
      int32_t r = 1;
      while (r < 67 && p + r <= last && (sheet->pixels[p + r] & 15) == c) r++;
      if (r <= 3) {
        url += base64_encode_value((r - 1) * 16 + c);
      } else {
        url += base64_encode_value(48 + c);
        url += base64_encode_value(r - 4);
      }
      p += r;
    }
  }
  // An address longer than the buffer is cut short; the memset above supplies its terminator.
  const size_t keep = std::min(url.size(), size_t(kUrlBytes - 1));
  std::memcpy(out, url.data(), keep);
  return 0;
}

void save_cart_to_url(cart_record* cart) {
  auto* url = static_cast<char*>(vell_malloc(kUrlBytes));
  if (!url) return;
  if (build_cart_url(cart, url) == 0) {
    const int32_t n = int32_t(std::strlen(url));
    char count[64];
    std::snprintf(count, sizeof count, "%d / %d chars", n, kClipboardMost);
    // The address goes to the clipboard only when it is shorter than kClipboardMost; the count is
    // printed in both cases.
    if (n < kClipboardMost) {
      vell_set_clipboard_text(url);
      mirl_print("copied url to clipboard");
    } else {
      mirl_print_col("** failed: url is too long", 9);
    }
    mirl_print(count);
  }
  vell_free(url);
}

void load_data_from_url(const char* code, const char* sprites) {
  cart_record* cart = loaded_cart();
  if (!cart) return;
  safe_alphabet safe;
  if (code && code[0]) {
    auto* bytes = static_cast<uint8_t*>(vell_calloc(16384));
    if (bytes) {
      base64_decodestate st;
      base64_init_decodestate(&st);
      // At most 16384 decoded bytes are kept. decompress_mini writes at most CART_CODE_BUFFER - 1
      // bytes, so the zeroed last byte ends the code.
      const int32_t n = base64_decode_block(code, int32_t(strnlen(code, 1 << 20)), bytes, 16384, &st);
      std::memset(cart->code, 0, CART_CODE_BUFFER);
      decompress_mini(bytes, n, cart->code, CART_CODE_BUFFER - 1);
      machine_hook.split_code_to_tabs();
      vell_free(bytes);
    }
  }
  if (sprites && sprites[0] && cart->sprite_sheet) {
    int32_t p = 0;
    for (const char* s = sprites; *s && p < 16384; s++) {
      // An unknown character counts as value 0. Bits 4-5 of the value give the run length 1-3, or
      // 4 for the two-character form. There the next character adds r-4; if no character follows,
      // the run stays at 4.
      const int32_t v = std::max(base64_decode_value(uint8_t(*s)), 0);
      int32_t r = ((v >> 4) & 3) + 1;
      if (r == 4 && s[1]) r = std::max(base64_decode_value(uint8_t(*++s)), 0) + 4;
      for (int32_t k = 0; k < r && p < 16384; k++) cart->sprite_sheet->pixels[p++] = uint8_t(v & 15);
    }
    sync_shared_gfx_to_map(cart);
  }
}
