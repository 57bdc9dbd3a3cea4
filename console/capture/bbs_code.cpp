// The bbs code text forms. Writers build the whole text first and write it only when it fits;
// readers never read past the end of the text.
#include "console/capture/bbs_code.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/carts/cart_image.h"
#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/host.h"

namespace {

constexpr int32_t SFX_BASE = 0x3200;
constexpr int32_t SFX_BYTES = 68;

const char hex_digits[] = "0123456789abcdef";

void put_hex2(std::string& s, uint32_t v) {
  s += hex_digits[(v >> 4) & 15];
  s += hex_digits[v & 15];
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over the text that reads 0 for a pair that does not parse and knows where the text ends.
struct hex_reader {
  const char* p;
  const char* end;
  bool has(size_t n) const { return size_t(end - p) >= n; }
  int pair() {
    const int a = hex_value(p[0]), b = hex_value(p[1]);
    p += 2;
    return (a < 0 || b < 0) ? 0 : a * 16 + b;
  }
  int digit() {
    const int a = hex_value(*p++);
    return a < 0 ? 0 : a;
  }
};

// Where the writer's text goes: into out when it fits, else nothing; on the clipboard without out.
int deliver(const std::string& text, char* out, int32_t capacity, int preemptive) {
  if (out) {
    if (capacity < 1) return 1;
    if (text.size() + 1 > size_t(capacity)) {
      out[0] = 0;
      return 1;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
  }
  if (text.size() + 1 > size_t(BBS_CLIP_BLOCK)) return 1;
  if (preemptive) vell_set_clipboard_text_preemptive(text.c_str());
  else vell_set_clipboard_text(text.c_str());
  return 0;
}

void put_sfx_block(std::string& s, cart_record* cart, int32_t number) {
  put_hex2(s, uint32_t(number));
  for (int32_t i = 0; i < SFX_BYTES; i++)
    put_hex2(s, uint32_t(mirl6_peek(nullptr, cart, SFX_BASE + SFX_BYTES * number + i)));
}

const char* find_tag(const char* text, const char* tag) { return text ? std::strstr(text, tag) : nullptr; }

}  // namespace

int convert_binary_file_to_hex(const char* src_path, const char* dst_path) {
  FILE* in = src_path ? std::fopen(src_path, "rb") : nullptr;
  if (!in) return 1;
  std::vector<uint8_t> data(size_t(BBS_CART_SOURCE_MAX) + 1);
  const size_t n = std::fread(data.data(), 1, data.size(), in);
  std::fclose(in);
  if (n > size_t(BBS_CART_SOURCE_MAX)) return 3;
  std::string text = "[cart]";
  text.reserve(n * 2 + 16);
  for (size_t i = 0; i < n; i++) put_hex2(text, data[i]);
  text += "[/cart]";
  // Written whole or not at all: a failed write keeps the previous text.
  return dst_path && vell_save_file_safely(dst_path, text.data(), int32_t(text.size())) == 0 ? 0 : 2;
}

int save_cart_to_clipboard(cart_record* cart) {
  if (!cart) return 1;
  char png[1024], hex[1024];
  vell_prefix_with_appdata_path("_clip.qv.png", png);
  vell_prefix_with_appdata_path("_clip.qv.png.hex", hex);
  if (save_mirl6_cart_png(cart, png) != 0 || convert_binary_file_to_hex(png, hex) != 0) return 1;
  // The clipboard loader keeps 1 MiB of text: a longer one would arrive cut.
  FILE* f = std::fopen(hex, "rb");
  long size = -1;
  if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (f) std::fclose(f);
  if (size < 0 || size > BBS_CART_SOURCE_MAX) return 1;
  if (vell_load_clipboard_from_file(hex) != 0) return 1;
  // Without a clipboard (a headless run) nothing arrived there.
  return vell_has_clipboard_text() ? 0 : 1;
}

int convert_hex_to_binary_file(const char* text, const char* path) {
  const char* tag = find_tag(text, "[cart]");
  if (!tag) return 2;
  hex_reader r{tag + 6, tag + std::strlen(tag)};
  std::vector<uint8_t> bytes;
  while (r.has(2) && r.p[0] != '[') bytes.push_back(uint8_t(r.pair()));
  return path && vell_save_file_safely(path, bytes.data(), int32_t(bytes.size())) == 0 ? 0 : 1;
}

int convert_sfxes_to_bbs_code(cart_record* cart, int n, char* out, int32_t capacity, int preemptive) {
  if (!cart) return 1;
  n = std::clamp(n, 0, CART_SFX_COUNT);
  std::string s = "[sfx]";
  put_hex2(s, uint32_t(n));
  put_hex2(s, 0);
  for (int32_t i = 0; i < n; i++) put_sfx_block(s, cart, i);
  s += "[/sfx]";
  return deliver(s, out, capacity, preemptive);
}

int convert_patterns_to_bbs_code(cart_record* cart, int m, char* out, int32_t capacity, int preemptive) {
  if (!cart) return 1;
  m = std::clamp(m, 0, CART_PATTERN_COUNT);
  // The sound effects to send, each once, in order of first use: instruments first, then channels.
  std::vector<int32_t> used;
  auto add = [&](int32_t k) {
    if (std::find(used.begin(), used.end(), k) == used.end()) used.push_back(k);
  };
  for (int32_t i = 0; i < m; i++)
    for (int32_t c = 0; c < 4; c++) {
      const uint32_t ch = cart->sound.music_channels[i][c];
      if (ch > 63) continue;
      for (const sfx_note& note : cart->sound.sfx[ch].notes)
        if (note.custom) add(note.waveform & 7);
    }
  for (int32_t i = 0; i < m; i++)
    for (int32_t c = 0; c < 4; c++)
      if (cart->sound.music_channels[i][c] <= 63) add(int32_t(cart->sound.music_channels[i][c]));
  std::string s = "[sfx]";
  put_hex2(s, uint32_t(used.size()));
  put_hex2(s, uint32_t(m));
  for (int32_t k : used) put_sfx_block(s, cart, k);
  for (int32_t i = 0; i < m; i++) {
    for (int32_t c = 0; c < 4; c++) put_hex2(s, cart->sound.music_channels[i][c]);
    s += hex_digits[cart->sound.music_flags[i] & 15];
  }
  s += "[/sfx]";
  return deliver(s, out, capacity, preemptive);
}

int convert_bmp_to_bbs_code(const vell_bitmap* bmp, char* out, int32_t capacity, int preemptive) {
  if (!bmp || bmp->depth != 8 || bmp->width > 255 || bmp->height > 255) return 1;
  std::string s = "[gfx]";
  put_hex2(s, uint32_t(bmp->width));
  put_hex2(s, uint32_t(bmp->height));
  for (int32_t y = 0; y < bmp->height; y++)
    for (int32_t x = 0; x < bmp->width; x++) s += hex_digits[bmp->rows[y][x] & 15];
  s += "[/gfx]";
  return deliver(s, out, capacity, preemptive);
}

cart_record* convert_bbs_code_to_song(const char* text) {
  const char* tag = find_tag(text, "[sfx]");
  if (!tag) return nullptr;
  hex_reader r{tag + 5, tag + std::strlen(tag)};
  const int n = r.has(2) ? r.pair() : 0;
  const int m = r.has(2) ? r.pair() : 0;
  cart_record* cart = vell_create_mirl6_cart();
  if (!cart) return nullptr;
  // Blocks stop at the end of the text (or a closing tag); what is missing stays as it was.
  for (int i = 0; i < n && r.has(2 + 2 * SFX_BYTES) && r.p[0] != '['; i++) {
    const int32_t target = r.pair() % 64;
    for (int32_t k = 0; k < SFX_BYTES; k++) mirl6_poke(nullptr, cart, SFX_BASE + SFX_BYTES * target + k, r.pair());
  }
  for (int i = 0; i < m && r.has(9) && r.p[0] != '['; i++) {
    uint32_t words[4];
    for (uint32_t& w : words) w = uint32_t(r.pair());
    const uint32_t flags = uint32_t(r.digit());
    if (i >= CART_PATTERN_COUNT) continue;  // patterns past 63 have no place
    for (int c = 0; c < 4; c++) cart->sound.music_channels[i][c] = words[c];
    cart->sound.music_flags[i] = flags;
  }
  cart->sprite_flags[0] = uint32_t(m > 0 ? 64 : n);
  cart->sprite_flags[1] = uint32_t(m);
  return cart;
}

vell_bitmap* convert_bbs_code_to_bmp(const char* text) {
  const char* tag = find_tag(text, "[gfx]");
  if (!tag) return nullptr;
  hex_reader r{tag + 5, tag + std::strlen(tag)};
  if (!r.has(4)) return nullptr;
  const int w = r.pair(), h = r.pair();
  if (w == 0 || h == 0) return nullptr;
  vell_bitmap* bmp = vell_create_bitmap(w, h, 8);
  if (!bmp) return nullptr;
  for (int64_t k = 0; r.has(1) && r.p[0] != '['; k++) {
    const int v = r.digit();
    if (k < int64_t(w) * h) bmp->rows[k / w][k % w] = uint8_t(v);
  }
  return bmp;
}
