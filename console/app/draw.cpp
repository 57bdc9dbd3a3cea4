// The draw hook: display 0 through the screen palette and modes into the screen bitmap, then the
// pause menu, spinners, message bar, palette glitch, extra displays and overlays on the back page.
#include "console/machine/cart.h"
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/app/draw.h"
#include "console/capture/video.h"

#include <cstring>

#include "console/app/app.h"
#include "console/app/boot.h"
#include "console/app/frames.h"
#include "console/app/keyconfig.h"
#include "console/app/pause_menu.h"
#include "console/machine/runner_state.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "vell/core/vell.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/text/font.h"
#include "vell/core/clock.h"
#include "console/app/resource_meter.h"
#include "console/machine/notice.h"
#include "vell/lifetime/lifetime.h"

int32_t vell_main_draws = 0;
uint32_t vell_main_draw_t0 = 0;
int32_t draw_time_ms = 0;

namespace {

// Accepts only a non-null depth-8 bitmap of at least 128x128, because every loop below walks
// exactly 128 rows of 128 bytes; larger bitmaps pass, and only their top-left square is touched.
bool square_8bit(const vell_bitmap* b) { return b && b->depth == 8 && b->width >= 128 && b->height >= 128; }

void draw_text(vell_bitmap* page, const char* text, int32_t x, int32_t y, int32_t colour) {
  // Draws nothing while no font pod is loaded.
  if (pstate.font_pod) vell_draw_text_ex(page, text, pstate.font_pod, x, y, VELL_TEXT_MASK, uint32_t(colour));
}

void draw_resource_sprite(vell_bitmap* page, int32_t item, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!pstate.resource_pod) return;
  // The item is fetched as a bitmap and drawn only when it exists and matches the page's depth, so
  // a missing or mismatched resource is skipped silently.
  auto* s = static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, item, VPOD_BITMAP));
  if (s && s->depth == page->depth) vell_draw_sprite(s, page, 0, 0, x, y, w, h);
}

// Shown only while a cart runs and it is held or recently loaded past 140. Each image lasts two
// busy frames: busy 7 gives step 3, so sprite 232 on the download or failure strip (16 images from
// 229), else 215 (12 images from 212).
void draw_spinner(vell_bitmap* page, uint32_t now) {
  if (runner.machine_mode != MODE_RUNNING || !runner.cart_running) return;
  if (runner.hold_counter <= 0 && pstate.recent_load_count <= 140) return;
  const int32_t busy = frames.busy_frame_count < 0 ? 0 : frames.busy_frame_count;
  const bool failed = message_bar.end_ms != 0 && std::strcmp(message_bar.text, "download failed") == 0;
  (void)now;
  if (load_download_status() > 0 || failed) draw_resource_sprite(page, 229 + (busy / 2) % 16, 3, 3, 12, 12);
  else draw_resource_sprite(page, 212 + (busy / 2) % 12, 3, 3, 12, 12);
}

void console_view_bar(vell_bitmap* display) {
  // Drawn into display 0 before conversion, so the bar goes through the screen palette like the
  // rest of the display.
  vell_rectfill(display, 0, 121, 127, 127, 6);
  vell_rectfill(display, 0, 120, 127, 120, 0);
  draw_text(display, " stopped. press button to exit", 1, 122, 1);
}

void extra_displays(vell_bitmap* page, vell_bitmap* screen) {
  // Tiles the page into 128x128 cells numbered row by row. A 256x256 page gives c = r = 2, so
  // displays 1, 2 and 3 land at (128,0), (0,128) and (128,128); cell 0 already holds display 0.
  // The screen bitmap is the staging area for each tile, so it ends up holding the last display
  // converted.
  if (!runner.running_cart_lid[0] && runner.cart_running && !app.tv_frame && (mirl6_peek(&pstate, pstate.live_cart, 0x5f36) & 1)) {
    const int32_t c = page->width / 128, r = page->height / 128;
    for (int32_t y = 0; y < r; y++) {
      for (int32_t x = 0; x < c; x++) {
        const int32_t d = y * c + x;
        if (d < 1 || d > 3 || !pstate.display_bitmap[d]) continue;
        blit_mirl6_display_to_screen(d);
        vell_blit(screen, page, 0, 0, 128 * x, 128 * y, 128, 128);
      }
    }
    return;
  }
  // Outside that layout, drawing goes back to display 0 and displays 1-3 are wiped, so stale
  // pictures cannot reappear when the layout is turned on again.
  set_draw_display(0);
  const int32_t n = get_number_of_displays();
  for (int32_t d = 1; d < n && d < 4; d++)
    if (pstate.display_bitmap[d]) vell_clear_bitmap(pstate.display_bitmap[d]);
}

}  // namespace

vell_bitmap* blit_mirl6_back_page_to_mirl6_screen() {
  blit_mirl6_display_to_screen(0);
  return boot_screen_bitmap();
}

void blit_mirl6_display_to_screen(int32_t d) {
  vell_bitmap* screen = boot_screen_bitmap();
  // With no cart running, display 0 is the source whatever d asks for.
  if (!square_8bit(screen) || d < 0 || d > 3) return;
  const vell_bitmap* src = pstate.display_bitmap[0];
  if (runner.cart_running) {
    src = pstate.display_bitmap[d];
    // While the byte at 0x5f55 is zero, the live cart's sprite sheet is converted instead of the
    // display.
    if (mirl6_peek(&pstate, pstate.live_cart, 0x5f55) == 0 && pstate.live_cart) src = pstate.live_cart->sprite_sheet;
  }
  if (!square_8bit(src)) return;
  uint8_t regs[32];
  // The 32 bytes from 0x5f60 hold a second 16-colour table in the first half and a one-bit-per-row
  // mask in the second: row y reads byte 16 + y/8, bit y%8, so row 13 uses byte 17, bit 5.
  for (int32_t i = 0; i < 32; i++) regs[i] = uint8_t(mirl6_peek(&pstate, pstate.live_cart, 0x5f60 + i));
  const uint8_t* S = regs;
  auto bit = [&](int32_t y) { return (regs[16 + y / 8] >> (y % 8)) & 1; };
  const int32_t p = mirl6_peek(&pstate, pstate.live_cart, 0x5f5f);
  uint8_t P[16];
  for (int32_t i = 0; i < 16; i++) P[i] = uint8_t(pstate.draw_state.screen_palette[i]);
  const int32_t screen_mode = pstate.draw_state.screen_mode;
  // Row pointers are taken once a row: byte stores may alias anything, so the compiler would
  // otherwise read both bitmaps' row tables again for every pixel.
  bool arm = false;
  if (p == 0x10) {
    for (int32_t y = 0; y < 128; y++) {
      const uint8_t* t = bit(y) ? S : P;
      const uint8_t* in = src->rows[y];
      uint8_t* out = screen->rows[y];
      // Masking with 0x8f keeps the colour's low nibble and bit 7 and drops bits 4-6 of the
      // palette entry.
      for (int32_t x = 0; x < 128; x++) out[x] = t[in[x] & 15] & 0x8f;
    }
    arm = true;
  } else if (p >= 0x30 && p <= 0x3f) {
    const int32_t k = p - 0x30;
    for (int32_t y = 0; y < 128; y++) {
      const int32_t b = bit(y) ? (y / 8 + 1) % 16 : y / 8;
      const uint8_t* in = src->rows[y];
      uint8_t* out = screen->rows[y];
      for (int32_t x = 0; x < 128; x++) {
        const int32_t v = in[x] & 15;
        out[x] = (v == k ? S[b] : P[v]) & 0x8f;
      }
    }
    arm = true;
  } else if (p == 0x20 && screen_mode == 1 && runner.machine_mode == MODE_RUNNING) {
    for (int32_t y = 0; y < 128; y++) {
      const uint8_t* in = src->rows[y];
      uint8_t* out = screen->rows[y];
      for (int32_t x = 0; x < 64; x++) {
        const int32_t v = in[x] & 15;
        out[x] = (in[x + 64] ? S[v] : P[v]) & 0x8f;
      }
    }
    arm = true;
  } else {
    bool identity = true;
    for (int32_t i = 0; i < 16; i++) identity = identity && P[i] == i;
    // The usual frame: under the default screen palette each pixel only loses its high nibble,
    // which compiles to whole-vector masks; any other palette goes through one 256-entry table.
    uint8_t T[256];
    // The table covers all 256 input values, so high-nibble bits in the source are ignored just as
    // in the identity path.
    if (!identity)
      for (int32_t v = 0; v < 256; v++) T[v] = P[v & 15] & 0x8f;
    for (int32_t y = 0; y < 128; y++) {
      const uint8_t* in = src->rows[y];
      uint8_t* out = screen->rows[y];
      if (identity)
        for (int32_t x = 0; x < 128; x++) out[x] = in[x] & 15;
      else
        for (int32_t x = 0; x < 128; x++) out[x] = T[in[x]];
    }
  }
  // Only the three special conversions arm the extended-palette glitch; the plain path never does.
  if (arm) activate_extpal_glitch();
  if (runner.machine_mode == MODE_RUNNING && runner.cart_running) apply_draw_mode(screen, screen_mode);
}

void apply_draw_mode(vell_bitmap* b, int32_t mode) {
  if (!square_8bit(b)) return;
  // m drops bit 0x40 and h also drops bit 0x02, so modes 1 and 3 both give h = 1, and modes 5 and
  // 7 both give h = 5. The steps below combine: mode 3 stretches across and then down, so the
  // top-left quadrant fills the square.
  const int32_t m = mode & ~0x40, h = mode & ~0x42;
  uint8_t** r = b->rows;
  if (h == 1)
    for (int32_t y = 0; y < 128; y++)
      for (int32_t x = 127; x >= 0; x--) r[y][x] = r[y][x / 2];
  if (m == 2 || m == 3)
    for (int32_t y = 127; y >= 0; y--) std::memmove(r[y], r[y / 2], 128);
  if (h == 5 && m != 2 && m != 3)
    for (int32_t y = 0; y < 128; y++)
      for (int32_t x = 0; x < 64; x++) r[y][127 - x] = r[y][x];
  // Copies the top half mirrored onto the bottom half.
  if (m == 6 || m == 7)
    for (int32_t y = 0; y < 64; y++) std::memmove(r[127 - y], r[y], 128);
  if (m == 0x82 || m == 0x83 || m == 0x86)
    for (int32_t y = 0; y < 64; y++)
      for (int32_t x = 0; x < 128; x++) std::swap(r[y][x], r[127 - y][x]);
  // 0x81 and 0x83 flip left-right; 0x83 and 0x86 are also flipped top-bottom above, so both end up
  // turned 180 degrees.
  if (h == 0x81 || m == 0x86)
    for (int32_t y = 0; y < 128; y++)
      for (int32_t x = 0; x < 64; x++) std::swap(r[y][x], r[y][127 - x]);
  if (m == 0x85 || m == 0x87) {
    // A rotation cannot be done in place, so the square is first copied into this static buffer.
    // It is shared by every call.
    static uint8_t old[128][128];
    for (int32_t y = 0; y < 128; y++) std::memcpy(old[y], r[y], 128);
    for (int32_t row = 0; row < 128; row++)
      for (int32_t c = 0; c < 128; c++) r[row][c] = m == 0x85 ? old[127 - c][row] : old[c][127 - row];
  }
}

namespace {
// Created on the first framed draw and kept until release_tv_frame.
vell_bitmap* tv = nullptr;  // the picture while the frame is drawn around it
}  // namespace

void release_tv_frame() {
  // Resetting the pointer makes the next framed draw create a fresh bitmap.
  vell_destroy_bitmap(tv);
  tv = nullptr;
}

void draw_tv_frame(vell_bitmap* page) {
  // The frame's palette blend needs item 249 and the resource palette; the picture stays centred.
  if (!page || page->depth != 8 || page->width < 136 || page->height < 132) return;
  if (!tv) tv = vell_create_bitmap(128, 128, 8);
  if (!tv) return;
  // The top-left picture is saved, the page is cleared and the picture goes back in the middle: a
  // 136x132 page puts it at (4,2).
  vell_blit(page, tv, 0, 0, 0, 0, 128, 128);
  vell_clear_bitmap(page);
  vell_blit(tv, page, 0, 0, (page->width - 128) / 2, (page->height - 128) / 2, 128, 128);
}

int32_t message_bar_offset(uint32_t now) {
  const int32_t s = message_bar.start_ms, e = message_bar.end_ms;
  // A start time of 0 means no message, so there is no offset.
  if (s == 0) return 0;
  const int32_t since = int32_t(now - uint32_t(s)), left = int32_t(uint32_t(e) - now);
  // The bar slides in over its first 200 ms and out over its last 200 ms, 1 pixel per 20 ms. At 50
  // ms after the start the offset is 150/20 = 7; with 60 ms left it is 140/20 = 7.
  if (since < 200) return (200 - since) / 20;
  if (left < 200) return (200 - left) / 20;
  return 0;
}

void draw_message_bar(vell_bitmap* page, uint32_t now) {
  const int32_t o = message_bar_offset(now);
  // The two devkit notices get a boxed bar with an icon. The icon's y moves by 2*o, twice as fast
  // as the box.
  if (std::strcmp(message_bar.text, "devkit mouse enabled") == 0) {
    vell_rect(page, 0, 119 + o, 101, 127 + o, 0);
    vell_rectfill(page, 1, 120 + o, 100, 126 + o, 6);
    draw_text(page, message_bar.text, 16, 121 + o, 1);
    draw_resource_sprite(page, 226, 2, 112 + 2 * o, 15, 15);
  } else if (std::strcmp(message_bar.text, "devkit keyboard enabled") == 0) {
    vell_rect(page, 0, 119 + o, 101, 127 + o, 0);
    vell_rectfill(page, 1, 120 + o, 127, 126 + o, 6);
    draw_text(page, message_bar.text, 16, 121 + o, 1);
    draw_resource_sprite(page, 227, 109, 112 + 2 * o, 17, 15);
  } else {
    // Every other message takes the full-width bar at row 121, in the bar's own text colour.
    vell_rectfill(page, 0, 121 + o, 128, 127 + o, 8);
    draw_text(page, message_bar.text, 1, 122 + o, message_bar.colour);
  }
}

int32_t get_boot_fps() {
  if (vell_main_draws <= 6) return 0;
  // Timing starts at the sixth draw. With 16 draws done the divisor is 11, so 11 frames over 366
  // ms give 33 ms each and 1000/33 = 30 fps.
  const int32_t per = int32_t(vell_get_time() - vell_main_draw_t0) / (vell_main_draws - 5);
  return per > 0 ? 1000 / per : 0;
}

void vell_main_draw() {
  // The post-increment means t0 is taken on the sixth call.
  if (vell_main_draws++ == 5) vell_main_draw_t0 = vell_get_time();
  // Cleared on every draw, so hover text shows only if something writes it during this draw.
  message_bar.hover_text[0] = '\0';
  const uint32_t start = vell_get_time();
  // With a machine request pending, the page is left untouched for this draw.
  if (runner.pending_request) return;
  vell_bitmap* page = vell_back_page;
  vell_bitmap* screen = boot_screen_bitmap();
  if (!page || !square_8bit(screen)) return;
  vell_clear_bitmap(page);
  vell_bitmap* display0 = pstate.display_bitmap[0];
  // Console sub-views draw into display 0 before it is converted, so they pass through the
  // palette.
  if (runner.machine_mode == MODE_CONSOLE && square_8bit(display0)) {
    if (app.submode == 0) console_view_bar(display0);
    else if (app.submode == 1) keyconfig_draw(display0);
    else if (app.submode == 2) browse_draw();
  }
  if (load_download_status() > 0 && !runner.cart_running && runner.machine_mode == MODE_RUNNING) {
    // During a download before the cart starts, display 0 is copied raw, with no palette or screen
    // mode.
    if (square_8bit(display0)) vell_blit(display0, screen, 0, 0, 0, 0, 128, 128);
  } else if (runner.hold_counter == 0 && !app.menu_callback_pending && !runner.frame_held) {
    blit_mirl6_display_to_screen(0);
  }
  vell_blit(screen, page, 0, 0, 0, 0, 128, 128);
  if (app.pause_state || app.menu_callback_pending) draw_paused_menu(page);
  const uint32_t now = vell_get_time();
  draw_spinner(page, now);
  // Captured after the pause menu and spinner but before the message bar, so screenshots and video
  // include the first two and not the bar.
  if (app.capture_bitmap) {
    vell_blit(page, app.capture_bitmap, 0, 0, 0, 0, 128, 128);
    capture_bitmap_writes++;
  }
  if (message_bar_showing(now)) {
    draw_message_bar(page, now);
  } else if (message_bar.hover_text[0]) {
    vell_rectfill(page, 0, 121, 128, 127, 8);
    draw_text(page, message_bar.hover_text, 1, 122, 2);
  }
  // Measures only the work up to here; the glitch, frame, extra displays and overlays come after.
  draw_time_ms = int32_t(vell_get_time() - start);
  // The glitch is drawn in the 149 ms window before extpal_glitch_end, compared by wrapped
  // difference.
  if (extpal_glitch_end && int32_t(now - extpal_glitch_end) < 0 && int32_t(now - (extpal_glitch_end - 149)) >= 0)
    draw_extpal_glitch(page);
  if (app.tv_frame) draw_tv_frame(page);
  extra_displays(page, screen);
  if (app.show_performance) draw_resource_data(page);
  if (app.pause_state == 0) draw_cpu_spinner(page);
  // Values of 128 and above transform the finished page's top-left square, after all overlays.
  if (app.transform_screen >= 128) apply_draw_mode(page, app.transform_screen);
}
