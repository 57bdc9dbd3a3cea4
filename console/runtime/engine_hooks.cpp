// The three host hooks the engine calls by name (lua/lhost.h): the CPU charge of host work, the tab-line lookup
// and the assertion message. Kept in a file of their own: the engine's test host brings its own
// versions, and a test binary links one set or the other, never both.
#include <cstdio>
#include <cstring>

#include "console/runtime/flatten.h"
#include "console/machine/runner_state.h"
#include "vell/core/mem.h"
#include "lua/lua.h"
#include "vell/text/vtext.h"
#include "console/print/console_out.h"
#include "lua/lhost.h"

namespace {

const char* tab_text(int32_t t) {
  vell_vtext* v = runner.code_tabs[t];
  return v && v->text ? v->text : "";
}

// Newlines of a tab's flattened text. Without an include line flattening copies the text (up to
// its 65536th line), so the count is taken straight from the text.
int32_t flattened_newlines(const char* text) {
  int32_t c = 0;
  if (!std::strstr(text, "#include ")) {
    for (const char* p = text; *p && c < FLATTEN_MAX_LINES; p++)
      if (*p == '\n') c++;
    return c;
  }
  // Kept for the program's life: a lookup runs for every tab of every error and traceback line.
  static char flat[FLATTEN_BUFFER_SIZE];
  mirl6_flatten_includes(text, flat);
  for (const char* p = flat; *p; p++)
    if (*p == '\n') c++;
  return c;
}

void print_col(const char* text, int32_t colour) { error_mirl_print_col(text, colour); }

}  // namespace

// Every API call pays through here: a direct call, no indirection.
void spend_cpu(int n) {
  if (n < 0) return;
  const int32_t cycles = int32_t(2 * uint32_t(n > 1 ? n : 1));
  runner.cycles_since_flip = int32_t(uint32_t(runner.cycles_since_flip) + uint32_t(cycles));
  lua_add_cpu_cycles(cycles);
}

int32_t find_tab_line(int32_t line, int32_t* tab) {
  int64_t l = int64_t(line) - 2;
  int32_t t = 0;
  for (; t < CODE_TAB_COUNT; t++) {
    const int64_t c = flattened_newlines(tab_text(t));
    if (c + 2 >= l) break;
    l -= c + 2;
  }
  if (t == CODE_TAB_COUNT) {
    if (tab) *tab = 0;
    return 0;
  }
  if (tab) *tab = t;
  int64_t result = l;
  for (int32_t i = 0; i < last_included_files(); i++) {
    const int32_t first = included_start(i), last = included_end(i);
    if (first < l && l <= last) {
      char msg[300];
      std::snprintf(msg, sizeof msg, "%s line %d\n", included_name(i), int32_t(l - first));
      print_col(msg, 9);
      return int32_t(first - l + result + 1);
    }
    if (last < l) result += first - last + 1;
  }
  return int32_t(result);
}

void mirl6_assert_message(const char* text) {
  runner.assert_message[0] = '\0';
  if (text) std::snprintf(runner.assert_message, sizeof runner.assert_message, "%s", text);
}

