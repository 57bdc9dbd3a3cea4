// Shared set-up of the cart-file tests: a temporary app-data folder, a distinct palette (so
// labels survive the trip through PNG colours) and cart records filled with every kind of data.
#pragma once

#include "tests/support/headless_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "tests/support/files.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

namespace cartfile {

// Owns a record for the length of a test.
struct cart_ptr {
  cart_record* cart;
  explicit cart_ptr(cart_record* c = vell_create_mirl6_cart()) : cart(c) {}
  ~cart_ptr() { vell_destroy_mirl6_cart(cart); }
  cart_ptr(const cart_ptr&) = delete;
  cart_ptr& operator=(const cart_ptr&) = delete;
  cart_record* operator->() const { return cart; }
  cart_record* get() const { return cart; }
  cart_record* release() {
    cart_record* c = cart;
    cart = nullptr;
    return c;
  }
};

// Every colour the carts use (0-15, 128-143) far from the others, as the real palette is.
inline void install_test_palette() {
  if (!vell_palette) vell_gfx_init();
  for (int i = 0; i < 256; i++) vell_palette->entry[i] = {0, 0, 0};
  for (int i = 0; i < 16; i++) {
    const int k = i, j = i + 16;
    vell_palette->entry[i] = {uint8_t((k & 3) * 80 + 8), uint8_t(((k >> 2) & 3) * 80 + 8), 40};
    vell_palette->entry[128 + i] = {uint8_t((j & 3) * 80 + 8), uint8_t(((j >> 2) & 3) * 80 + 8), 200};
  }
}

// A record with data in every section: code with glyphs, sheet, label (values 0-15 and
// 128-143), flags, map, effects, patterns, a change mask and two metadata sections.
inline cart_record* full_cart() {
  cart_record* c = vell_create_mirl6_cart();
  std::string code = "-- full cart\n-- every section\nx=1\nprint(\"";
  for (int ch = 1; ch < 256; ch++)
    if (ch != 9 && ch != 10 && ch != 13 && ch != '"' && ch != '\\') code += char(ch);
  code += "\")\n\tindented\nend\n\n";
  std::memcpy(c->code, code.data(), code.size());
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) c->sprite_sheet->rows[y][x] = uint8_t((x * 7 + y * 3) & 15);
  c->label = vell_create_bitmap(128, 128, 8);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      const int v = (x / 8 + y / 8) & 31;
      c->label->rows[y][x] = uint8_t(v < 16 ? v : 128 + v - 16);
    }
  for (int s = 0; s < 256; s++) c->sprite_flags[s] = uint32_t((s * 37) & 255);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 128; x++) c->map->rows[y][x] = uint8_t((x + y * 5) & 255);
  for (int n = 0; n < 10; n++) {
    sfx_record& e = c->sound.sfx[n];
    e.speed = 5 + n;
    e.loop_start = n;
    e.loop_end = 2 * n;
    e.filters = (n * 2) & 0xfe;
    e.editor_mode = n & 1;
    for (int k = 0; k < 32; k++) {
      e.notes[k] = {(n + k) & 63, k & 7, (k + 1) & 7, (k + n) & 7, (k % 5 == 0) ? 128 : 0};
    }
  }
  for (int p = 0; p < 7; p++) {
    for (int ch = 0; ch < 4; ch++) c->sound.music_channels[p][ch] = uint32_t((p * 4 + ch) & 63);
    c->sound.music_flags[p] = uint32_t(p & 15);
  }
  for (int k = 0; k < 100; k++) c->change_mask[k * 7] = uint8_t(k);
  c->version = 43;
  return c;
}

// A fresh app-data folder (vconfig.home) with the folders the application makes, and a clean
// console state; the loaded cart is released at the end.
struct appdata_fixture : ::testing::Test {
  mirl6_test::temp_dir dir{"mirl6_carts"};
  mirl6_test::headless_console console_lines;  // the savers' reports reach standard output
  void SetUp() override {
    clear_console_state(&pstate);
    vell_copy_text(vconfig.home, sizeof vconfig.home, dir.str().c_str());
    for (const char* sub : {"carts", "backup", "cdata", "cstore", "bbs", "bbs/carts"})
      std::filesystem::create_directories(dir.path / sub);
    vell_copy_text(pstate.root_path, sizeof pstate.root_path, (dir.str() + "/carts/").c_str());
    vell_copy_text(pstate.cdata_path, sizeof pstate.cdata_path, (dir.str() + "/cdata/").c_str());
    install_test_palette();
  }
  void TearDown() override {
    vell_destroy_mirl6_cart(pitem[LOADED_CART_SLOT]);
    pitem[LOADED_CART_SLOT] = nullptr;
    vell_destroy_mirl6_cart(pstate.live_cart);
    clear_console_state(&pstate);
    vconfig.home[0] = 0;
    vconfig.accept_future = 0;
  }
  std::string path(const std::string& rel) const { return dir.str(rel); }
};

}  // namespace cartfile
