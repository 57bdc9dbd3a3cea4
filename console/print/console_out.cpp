// Console output: the host's own lines on the console screen (or standard output when headless),
// the cursor's line feed and the screen scroll that the print engine shares.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/machine/app_state.h"
#include "console/machine/runner_state.h"
#include "console/gfx/gfx_state.h"
#include "console/machine/state.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/mem.h"
#include "vell/text/font.h"
#include "vell/text/glyphs.h"
#include "console/print/console_out.h"
#include "lua/lhost.h"

char global_str[4096];

namespace {

bool scroll_held() {
  return runner.cart_running && runner.machine_mode == MODE_RUNNING && (pstate.memory[0x5f36] & 64);
}

// Moves rows up by n on the draw target (row r + n to row r), blanks the bottom rows, charges it.
void scroll_rows(int32_t n) {
  vell_bitmap* bm = pstate.draw_target;
  if (bm && n > 0 && bm->depth == 8) {
    const int32_t h = std::min(bm->height, 128);
    const int32_t keep = std::max(h - n, 0);
    for (int32_t r = 0; r < keep; r++) std::memcpy(bm->rows[r], bm->rows[r + n], size_t(bm->width));
    for (int32_t r = keep; r < h; r++) std::memset(bm->rows[r], 0, size_t(bm->width));
  }
  spend_cpu(0x10000);
}

// Headless, the console view's lines (and an export's) are the terminal's, not the screen's.
bool to_standard_output() {
  return runner.headless && (runner.machine_mode == MODE_CONSOLE || app.export_name[0]);
}

void print_line(const char* text, int32_t colour) {
  if (!text) text = "";
  if (to_standard_output()) {
    std::puts(text);
    return;
  }
  draw_state& ds = pstate.draw_state;
  const int32_t len = int32_t(std::strlen(text));
  const int32_t lines = len > 0 ? 1 + (len - 1) / 32 : 1;
  if (len > 32) {
    for (int32_t i = 0; i < lines - 1; i++) cursor_cr();
    cursor_move(ds.cursor_y, -int64_t(6) * (lines - 1));
  }
  vell_bitmap* bm = pstate.draw_target;
  if (bm) {
    vell_rectfill(bm, 0, ds.cursor_y, 127, int32_t(int64_t(ds.cursor_y) + 6 * lines - 1), 0);
    if (pstate.font_pod)
      vell_draw_text_ex(bm, text, pstate.font_pod, ds.cursor_x, ds.cursor_y, VELL_TEXT_MASK | VELL_TEXT_WRAP,
                        uint32_t(colour));
  }
  cursor_move(ds.cursor_y, int64_t(6) * (lines - 1));
  cursor_cr();
}

}  // namespace

void mirl_print(const char* text) { print_line(text, 6); }
void mirl_print_col(const char* text, int32_t colour) { print_line(text, colour); }
void error_mirl_print_col(const char* text, int32_t colour) {
  // A report drawn on the screen alone never reaches the terminal the cart's author ran the
  // program from: it goes to standard error as well, in UTF-8 as printh writes.
  if (!to_standard_output()) {
    char* utf8 = convert_glyphs_to_escaped_ex(text ? text : "", nullptr, 1);
    const char* line = utf8 ? utf8 : "";
    const size_t n = std::strlen(line);
    std::fprintf(stderr, n && line[n - 1] == '\n' ? "%s" : "%s\n", line);
    std::fflush(stderr);
    vell_free(utf8);
  }
  print_line(text, colour);
}

void mirl_print_2(const char* format, int32_t a, int32_t b) { mirl_print_2_col(format, a, b, 6); }

void mirl_print_2_col(const char* format, int32_t a, int32_t b, int32_t colour) {
  std::snprintf(global_str, sizeof global_str, format, a, b);
  print_line(global_str, colour);
}

void cursor_cr() {
  draw_state& ds = pstate.draw_state;
  cursor_move(ds.cursor_y, ds.line_height ? ds.line_height : 6);
  if (int64_t(ds.cursor_y) > int64_t(ds.camera_y) + 122) {
    if (scroll_held()) return;
    ds.cursor_y -= 6;
    scroll_rows(6);
  }
}

void scroll_immediate_mode_screen(int32_t n) {
  if (scroll_held()) return;
  cursor_move(pstate.draw_state.cursor_y, -int64_t(n));
  scroll_rows(n);
}
