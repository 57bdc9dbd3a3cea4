// The map region: the map window set by 0x5f56 (base) and 0x5f57 (width), its cells, and map rows
// 32-63 kept in step with sprite rows 64-127, which share console memory 0x1000-0x1fff.
#include "console/machine/map.h"

#include <algorithm>

#include "console/machine/cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "vell/gfx/blit.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/mem.h"
#include "console/machine/hooks.h"

// The reset registers' window: the whole 128x64 cart map.
int32_t map_addr = 0x2000;
int32_t map_w = 128;
int32_t map_h = 64;

uint8_t* cart_map_cell(const cart_record* cart, int32_t offset) {
  vell_bitmap* m = cart ? cart->map : nullptr;
  // Needs a depth-8 bitmap at least 128 wide, because the offset splits as row offset >> 7 and
  // column offset & 127; offset 0x1234, for example, is row 36, column 52.
  if (!m || m->depth != 8 || m->width < 128 || offset < 0 || (offset >> 7) >= m->height) return nullptr;
  return m->rows[offset >> 7] + (offset & 127);
}

namespace {

bool sheet_usable(const cart_record* cart) {
  const vell_bitmap* b = cart ? cart->sprite_sheet : nullptr;
  return b && b->depth == 8 && b->width >= 128 && b->height >= 128;
}

}  // namespace

// Rebuilds map_addr, map_w and map_h from the raw register bytes, so those bytes must already hold
// their new values. map_h is the number of whole rows of that width that fit before the region
// ends: 0x5f56 = 0x80 with 0x5f57 = 0 gives width 256, base 0x8000 and 0x8000 / 256 = 128 rows.
int update_map_mapping() {
  const int32_t w = pstate.memory[0x5f57] ? pstate.memory[0x5f57] : 256;
  int32_t a = int32_t(pstate.memory[0x5f56]) * 256;
  if (a >= 0x8000) {
    map_addr = a;
    map_h = (0x10000 - a) / w;
  } else {
    // A base of 0x1000-0x1fff is taken as map offset 0x1000 onward: 0x1000 becomes 0x3000, which
    // with width 128 leaves 0x1000 / 128 = 32 rows.
    if (a >= 0x1000 && a < 0x2000) a += 0x2000;  // the shared half, from that row on
    if (a >= 0x2000 && a <= 0x3f00) {
      map_addr = a;
      map_h = (0x4000 - a) / w;
    } else {
      // Any other base (0x0000-0x0fff, 0x4000-0x7fff) falls back to the whole cart map at 0x2000.
      map_addr = 0x2000;
      map_h = 0x2000 / w;
    }
  }
  map_w = w;
  // A bank that now holds the map goes back to byte form; then the video mapping is re-read.
  for (int32_t b = 0; b < 4; b++) set_high_vidmem_mode(b, int32_t(pstate.bank_is_bitmap[b]));
  return set_draw_display(pstate.display_index);
}

int map_getpixel(int32_t x, int32_t y) {
  if (x >= 0 && x < map_w && y >= 0 && y < map_h) {
    const int32_t i = x + y * map_w;
    // Upper-memory windows wrap at 0x10000. The cart-map form reads the live cart and yields 0
    // when there is none.
    if (map_addr >= 0x8000) return pstate.memory[(map_addr + i) & 0xffff];
    const uint8_t* cell = cart_map_cell(pstate.live_cart, map_addr - 0x2000 + i);
    return cell ? *cell : 0;
  }
  // Outside the window a read is 0, unless bit 4 of 0x5f36 is set; then the byte at 0x5f5a answers
  // for every outside cell.
  if (pstate.memory[0x5f36] & 0x10) return pstate.memory[0x5f5a];  // a plain register byte
  return 0;
}

void map_putpixel(int32_t x, int32_t y, int32_t v) {
  if (x < 0 || x >= map_w || y < 0 || y >= map_h) return;
  const int32_t i = x + y * map_w;
  if (map_addr >= 0x8000) {
    pstate.memory[(map_addr + i) & 0xffff] = uint8_t(v);
    return;
  }
  const int32_t offset = map_addr - 0x2000 + i;
  if (uint8_t* cell = cart_map_cell(pstate.live_cart, offset)) *cell = uint8_t(v);
  // A cell of the shared half is also two sprite pixels at the same console address.
  if (offset >= 0x1000) {
    // The raw byte is kept as well. Offset 0x1000 lands on sprite row 64, pixels 0 and 1.
    pstate.memory[offset] = uint8_t(v);
    if (pstate.live_cart)
      mem_put_pair(pstate.live_cart->sprite_source, uint32_t(offset) >> 6, 2 * (uint32_t(offset) & 63), uint32_t(v));
  }
}

void sync_shared_gfx_to_map(cart_record* cart) {
  if (!sheet_usable(cart)) return;
  for (int32_t a = 0x1000; a < 0x2000; a++) {
    // Each map byte packs a pixel pair with the left pixel in the low nibble: pixels 3 and 10 give
    // 0xa3.
    const uint8_t* pair = cart->sprite_sheet->rows[a >> 6] + 2 * (a & 63);
    if (uint8_t* cell = cart_map_cell(cart, a)) *cell = uint8_t((pair[1] << 4) + pair[0]);
  }
}

void sync_shared_map_to_gfx(cart_record* cart) {
  if (!sheet_usable(cart)) return;
  for (int32_t a = 0x1000; a < 0x2000; a++) {
    const uint8_t* cell = cart_map_cell(cart, a);
    if (!cell) continue;
    uint8_t* pair = cart->sprite_sheet->rows[a >> 6] + 2 * (a & 63);
    pair[0] = *cell & 15;
    pair[1] = uint8_t(*cell >> 4);
  }
}

void move_map_sprites(const int32_t rect[4]) {
  cart_record* cart = loaded_cart();
  if (!rect || !sheet_usable(cart)) return;
  const int32_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  if (w < 8 || h < 8) return;
  // Only whole sprites move; pixels past a multiple of 8 are dropped. offset is the sprite-number
  // distance to the destination. A 2x1 block at sprite 17 moved to current sprite 35 gives offset
  // 18, so its cell 0x12 becomes 0x24.
  const int32_t sx = x / 8, sy = y / 8, bw = w / 8, bh = h / 8;
  const int32_t d = pstate.current_sprite & 255;
  const int32_t dx = d & 15, dy = d / 16;
  const int32_t offset = d - (16 * sy + sx);
  vell_bitmap* sheet = cart->sprite_sheet;

  // 1. Lift the block's pixels and flags.
  vell_bitmap* pixels = vell_create_bitmap(bw * 8, bh * 8, 8);
  if (!pixels) return;
  vell_reset_clip(sheet);
  vell_blit(sheet, pixels, sx * 8, sy * 8, 0, 0, bw * 8, bh * 8);
  auto flag_slot = [](int32_t row, int32_t col) { return 16 * row + col; };
  uint32_t* flags = static_cast<uint32_t*>(vell_calloc(int32_t(sizeof(uint32_t)) * bw * bh));
  if (!flags) {
    vell_destroy_bitmap(pixels);
    return;
  }
  for (int32_t r = 0; r < bh; r++)
    for (int32_t c = 0; c < bw; c++) {
      const int32_t n = flag_slot(sy + r, sx + c);
      if (n >= 0 && n <= 255) flags[r * bw + c] = cart->sprite_flags[n];
    }
  // 2. Clear the source.
  vell_rectfill(sheet, sx * 8, sy * 8, sx * 8 + bw * 8 - 1, sy * 8 + bh * 8 - 1, 0);
  for (int32_t r = 0; r < bh; r++)
    for (int32_t c = 0; c < bw; c++) {
      const int32_t n = flag_slot(sy + r, sx + c);
      if (n >= 0 && n <= 255) cart->sprite_flags[n] = 0;
    }
  // 3. Paste at sprite d.
  vell_blit(pixels, sheet, 0, 0, dx * 8, dy * 8, bw * 8, bh * 8);
  for (int32_t r = 0; r < bh; r++)
    for (int32_t c = 0; c < bw; c++) {
      const int32_t n = flag_slot(dy + r, dx + c);
      if (n >= 0 && n <= 255) cart->sprite_flags[n] = flags[r * bw + c];
    }
  vell_free(flags);
  vell_destroy_bitmap(pixels);
  // 4-6. Renumber the map cells that named the moved sprites.
  sync_shared_gfx_to_map(cart);
  int32_t area[4] = {0, 0, 127, 31};
  // Whatever the hook wrote, a 0 result resets the area to map rows 0-31. The loop then clamps it
  // to the 128x64 map.
  if (!machine_hook.get_selected_area(nullptr, area)) {
    area[0] = 0;
    area[1] = 0;
    area[2] = 127;
    area[3] = 31;
  }
  for (int32_t cy = std::max(area[1], 0); cy <= std::min(area[3], 63); cy++)
    for (int32_t cx = std::max(area[0], 0); cx <= std::min(area[2], 127); cx++) {
      uint8_t* cell = cart_map_cell(cart, cy * 128 + cx);
      if (!cell) continue;
      const int32_t col = *cell & 15, row = *cell >> 4;
      if (col >= sx && col < sx + bw && row >= sy && row < sy + bh) *cell = uint8_t(*cell + offset);
    }
  sync_shared_map_to_gfx(cart);
}
