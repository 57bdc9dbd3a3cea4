// Code tabs: a cart's code held as up to 16 text fields, split at and joined with "\n-->8\n".
#include <algorithm>
#include <cstring>

#include "console/machine/app_state.h"
#include "console/machine/runner_state.h"
#include "console/machine/cart.h"
#include "vell/text/vtext.h"
#include "console/runtime/code_tabs.h"

namespace {

constexpr char separator[] = "\n-->8\n";
constexpr size_t separator_len = 6;

const char* tab_text(int32_t i) {
  const vell_vtext* v = runner.code_tabs[i];
  return v && v->text ? v->text : "";
}

int32_t used_tabs() {
  int32_t n = 1;
  for (int32_t i = 0; i < CODE_TAB_COUNT; i++)
    if (tab_text(i)[0] || i == runner.current_code_tab_index) n = i + 1;
  return n;
}

// Copies n bytes of s into tab i (cut to the tab's capacity; a loaded code never exceeds it).
void fill_tab(int32_t i, const char* s, size_t n) {
  vell_vtext* v = runner.code_tabs[i];
  if (!v || !v->text) return;
  n = std::min(n, size_t(v->capacity));
  std::memcpy(v->text, s, n);
  v->text[n] = '\0';
}

}  // namespace

int32_t count_visible_tabs() { return used_tabs(); }

int32_t join_code_tabs(char* out, size_t size) {
  const int32_t n = used_tabs();
  size_t len = 0;
  out[0] = '\0';
  for (int32_t i = 0; i < CODE_TAB_COUNT; i++) {
    const char* t = tab_text(i);
    const size_t tl = std::strlen(t);
    const size_t sep = i < n - 1 ? separator_len : 0;
    if (len + tl + sep >= size) {
      out[0] = '\0';
      return -1;
    }
    std::memcpy(out + len, t, tl);
    len += tl;
    std::memcpy(out + len, separator, sep);
    len += sep;
    out[len] = '\0';
  }
  return int32_t(len);
}

void merge_code_from_tabs() {
  cart_record* cart = loaded_cart();
  if (!cart || !cart->code) return;
  // Without tabs (a record saved outside the application, by a tool) the code stays as it is.
  if (!runner.code_tabs[0]) return;
  // A join longer than the code buffer leaves the cart's code as it was rather than cut it.
  char* joined = static_cast<char*>(::operator new(CART_CODE_BUFFER));
  if (join_code_tabs(joined, CART_CODE_BUFFER) >= 0) std::memcpy(cart->code, joined, CART_CODE_BUFFER);
  ::operator delete(joined);
}

void split_code_to_tabs() {
  for (int32_t i = 0; i < CODE_TAB_COUNT; i++) {
    vell_vtext* v = runner.code_tabs[i];
    // Nothing reads a tab past its terminator: clearing the used part empties it.
    if (v && v->text) std::memset(v->text, 0, strnlen(v->text, size_t(v->capacity)) + 1);
  }
  const cart_record* cart = loaded_cart();
  if (!cart || !cart->code) return;
  const char* p = cart->code;
  int32_t k = 0;
  while (k < CODE_TAB_COUNT - 1) {
    const char* s = std::strstr(p, separator);
    if (!s) break;
    fill_tab(k, p, size_t(s - p));
    p = s + separator_len;
    k++;
  }
  fill_tab(k, p, std::strlen(p));
}

void create_code_tabs(int32_t tab_width_setting) {
  const int32_t stop = tab_width_setting < 1 ? 4 : 4 * std::min(tab_width_setting, 4);
  for (int32_t i = 0; i < CODE_TAB_COUNT; i++) {
    vell_destroy_vtext(runner.code_tabs[i]);
    vell_vtext* v = vell_create_vtext(nullptr, CODE_TAB_CAPACITY);
    runner.code_tabs[i] = v;
    if (!v) continue;
    v->char_width = 4;
    v->line_height = 6;
    v->tab_width = stop;
    v->keep_capitals = 0;
  }
  runner.current_code_tab_index = 0;
}

void update_punycode_encoding() {
  for (vell_vtext* v : runner.code_tabs)
    if (v) v->keep_capitals = app.puny_font;
}
