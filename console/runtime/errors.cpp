// Errors, tab lines and tracebacks: chunk lines mapped back to code tabs, and the short reports of
// syntax errors, runtime errors and the call chain.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/runtime/flatten.h"
#include "console/machine/runner_state.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/text/vtext.h"
#include "console/print/console_out.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/errors.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "lua/lhost.h"

namespace {

// Holds the text that extract_syntax_error returns; it stays valid only until the next call
// overwrites it.
char syntax_error_buffer[1024];
// Sized like the flatten output so that a whole flattened text fits before get_nth_line_ex moves
// the wanted line to its start.
char nth_line_buffer[FLATTEN_BUFFER_SIZE];

void print_col(const char* text, int32_t colour) { error_mirl_print_col(text, colour); }

}  // namespace

// Returns null for a message naming "_end_of_program". A "to close 'x'" message is printed here as
// "unclosed x", the cursor is moved to its line, and null comes back. Any other message is cut
// after its last colon and copied into syntax_error_buffer; for example "chunk:12: '=' expected"
// gives "'=' expected".
const char* extract_syntax_error(const char* message, int with_position) {
  if (!message) return nullptr;
  if (std::strstr(message, "_end_of_program")) return nullptr;
  if (const char* close = std::strstr(message, "to close '")) {
    const char* w = close + 10;
    char word[64];
    size_t n = 0;
    if (*w) word[n++] = *w++;  // the first character is always taken
    while (*w && *w != '\'' && n < sizeof word - 1) word[n++] = *w++;
    word[n] = '\0';
    int line = 0, tab = 0;
    // When no "at line" part is found, line stays 0, so the call to navigate_to_error_line below
    // is skipped.
    if (const char* at = std::strstr(message, "at line ")) std::sscanf(at, "at line %d (tab %d)", &line, &tab);
    char out[160];
    if (with_position) std::snprintf(out, sizeof out, "unclosed %s at line %d (tab %d)\n", word, line, tab);
    else std::snprintf(out, sizeof out, "unclosed %s", word);
    print_col(out, 6);
    if (line > 0) navigate_to_error_line(line, tab);
    return nullptr;
  }
  const char* colon = std::strrchr(message, ':');
  const char* text = message;
  // colon + 2 skips the colon and the byte after it. A colon at the very end leaves an empty
  // message.
  if (colon) text = colon[1] ? colon + 2 : colon + 1;
  std::snprintf(syntax_error_buffer, sizeof syntax_error_buffer, "%s", text);
  return syntax_error_buffer;
}

// With command set, only the heading and the bare message are printed. Otherwise the last compiled
// line is mapped to a tab line, and find_tab_line's 0 (no tab holds it) falls back to the message
// with its own position.
void report_syntax_error(const char* message, int command) {
  pstate.draw_state.pen_colour = 6;
  if (command) {
    print_col("syntax error", 14);
    if (const char* e = extract_syntax_error(message, 0)) print_col(e, 6);
    return;
  }
  int32_t tab = 0;
  const int32_t r = find_tab_line(mirl6_last_line_number, &tab);
  if (r == 0) {
    print_col("syntax error", 14);
    if (const char* e = extract_syntax_error(message, 1)) print_col(e, 6);
    return;
  }
  if (r > 0) navigate_to_error_line(r, tab);
  char heading[80];
  std::snprintf(heading, sizeof heading, "syntax error line %d (tab %d)", r, tab);
  print_col(heading, 14);
  const cart_record* cart = loaded_cart();
  // Chunk lines run two ahead of the code, as find_tab_line also assumes. Flattening makes the
  // numbering match the compiled chunk.
  const char* offending = get_nth_line_ex(cart ? cart->code : nullptr, mirl6_last_line_number - 2, 1);
  print_col(offending, 7);
  const char* e = extract_syntax_error(message, 0);
  if (!e) return;
  // When the offending line has no "end" in it, this message is reworded as the line ending early.
  if (std::strcmp(e, "unexpected symbol near 'end'") == 0 && !std::strstr(offending, "end"))
    print_col("unexpected end of line", 6);
  else print_col(e, 6);
}

// A message that carries the header marker prints only its assertion notice and its "position out
// of bounds" text. "not enough memory" prints nothing, and any other message is printed whole.
void extract_runtime_error(const char* message) {
  if (!message) return;
  if (std::strstr(message, "-- mirl-6 header")) {
    if (std::strstr(message, "assertion failed")) {
      print_col("assertion failed", 6);
      if (runner.assert_message[0]) print_col(runner.assert_message, 7);
    }
    if (const char* pos = std::strstr(message, "position out of bounds")) {
      char out[256];
      const size_t n = std::strlen(pos);
      // Prints the message from "position out of bounds" on, without its final byte.
      std::snprintf(out, sizeof out, "%.*s", int(n ? n - 1 : 0), pos);
      print_col(out, 6);
    }
    return;
  }
  if (std::strcmp(message, "not enough memory") == 0) return;
  print_col(message, 6);
}

// Calls the script's global __trace with no arguments. A failed call or a result that is not a
// string restores the stack and prints nothing. From the result, only lines that have a colon and
// a positive number after it become reports.
void print_traceback(lua_State* L) {
  if (!L) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "__trace");
  if (lua_pcallk(L, 0, 1, 0, 0, nullptr) != LUA_OK || lua_type(L, -1) != LUA_TSTRING) {
    lua_settop(L, top);
    return;
  }
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  // A private copy: the string leaves the stack before its lines are printed.
  char* text = static_cast<char*>(vell_malloc(int32_t(len + 1)));
  if (text) std::memcpy(text, s, len);
  lua_settop(L, top);
  if (!text) return;
  text[len] = '\0';
  const char* p = text;
  // The count of 10 includes skipped lines, so fewer than ten reports may appear.
  for (int lines = 0; lines < 10 && *p; lines++) {
    char line[512];
    const size_t n = std::strcspn(p, "\n");
    const size_t m = n < sizeof line - 1 ? n : sizeof line - 1;
    std::memcpy(line, p, m);
    line[m] = '\0';
    p += n;
    if (*p == '\n') p++;
    if (std::strstr(line, "stack traceback") || std::strstr(line, "'_mainloop")) continue;
    const char* colon = std::strchr(line, ':');
    if (!colon) continue;
    // The number after the first colon is a chunk line; for example "main:14: in function 'f'"
    // gives 14, which is mapped to its tab and tab line.
    const int32_t chunk_line = int32_t(std::strtol(colon + 1, nullptr, 10));
    if (chunk_line <= 0) continue;
    char out[640];
    if (const char* fn = std::strstr(line, "in function '")) {
      const char* name = fn + 13;
      const char* end = std::strchr(name, '\'');
      if (!end) continue;
      int32_t tab = 0;
      const int32_t tl = find_tab_line(chunk_line, &tab);
      std::snprintf(out, sizeof out, "in %.*s line %d (tab %d)", int(end - name), name, tl, tab);
      print_col(out, 13);
    } else if (std::strstr(line, "in main chunk")) {
      int32_t tab = 0;
      const int32_t tl = find_tab_line(chunk_line, &tab);
      if (tl >= 0) {
        std::snprintf(out, sizeof out, "at line %d (tab %d)", tl, tab);
        print_col(out, 13);
      }
    }
  }
  vell_free(text);
}

// n counts from 1. For n < 1, an empty text or a line past the end, the result is "<eof>". Every
// result lives in nth_line_buffer and is overwritten by the next call.
const char* get_nth_line_ex(const char* text, int32_t n, int flatten) {
  // The flattened text is made in the line buffer itself and the line moved to its start: no block
  // is made per report, and the line stays valid until the next call.
  char* const out = nth_line_buffer;
  if (!text) {
    out[0] = '\0';
    return out;
  }
  if (flatten) {
    mirl6_flatten_includes(text, out);
    text = out;
  }
  const char* p = text;
  // Trace for "a\nb\n": n = 2 stops at "b" and returns it. n = 3 steps past both newlines onto the
  // zero and gets "<eof>".
  bool found = *p != '\0' && n >= 1;
  for (int32_t k = 1; found && k < n; k++) {
    const char* nl = std::strchr(p, '\n');
    found = nl != nullptr;
    if (found) p = nl + 1;
  }
  // A text that ends with the newline before line n has no line n.
  if (found && *p == '\0' && n > 1) found = false;
  if (!found) {
    std::snprintf(out, 32, "<eof>");
    return out;
  }
  // memmove is needed because, after flattening, the line lies inside the same buffer it is moved
  // into.
  const size_t len = std::min(std::strcspn(p, "\n"), sizeof nth_line_buffer - 1);
  std::memmove(out, p, len);
  out[len] = '\0';
  return out;
}

const char* get_nth_line(const char* text, int32_t n) { return get_nth_line_ex(text, n, 1); }
const char* get_nth_line_raw(const char* text, int32_t n) { return get_nth_line_ex(text, n, 0); }

// line is 1-based and the cursor lines are 0-based. When the cursor is already on that line, it
// and the selection are left alone.
void navigate_to_error_line(int32_t line, int32_t tab) {
  (void)tab;  // selecting a tab is an editor operation; the player has none
  if (line < 1) return;
  // The mask keeps the index within the 16 tab slots.
  vell_vtext* v = runner.code_tabs[runner.current_code_tab_index & 15];
  if (!v || !v->text) return;
  if (vtext_get_line_number_for_pos(v->text, v->cursor) == line - 1) return;
  v->cursor = vtext_get_pos_for_line_number(v->text, line - 1);
  v->select_start = v->select_end = v->cursor;
  vtext_bound_scrolling_to_cursor(v, 52);
}

// Suspends the program before reporting. While the cart runs, a line of 2 or less prints no
// heading at all. A tab past the visible ones gets the generic heading without a line.
void report_runtime_error(const char* message) {
  suspend_program();
  const int32_t line = mirl6_runtime_line;
  if (runner.cart_running) {
    if (line > 2) {
      const cart_record* cart = loaded_cart();
      const char* src = get_nth_line_ex(cart ? cart->code : nullptr, line - 2, 1);
      int32_t tab = 0;
      const int32_t tl = find_tab_line(line, &tab);
      if (tab < count_visible_tabs()) {
        char heading[80];
        std::snprintf(heading, sizeof heading, "runtime error line %d tab %d", tl, tab);
        print_col(heading, 14);
        if (src && src[0]) print_col(src, 7);
        navigate_to_error_line(tl, tab);
      } else {
        print_col("runtime error", 14);
      }
    }
  } else {
    print_col("runtime error", 14);
  }
  extract_runtime_error(message);
  if (runner.assert_message[0]) print_col(runner.assert_message, 6);
  // The host allocation flag is consumed here, and that report goes without a traceback.
  if (pstate.host_alloc_error) pstate.host_alloc_error = 0;
  else if (runner.cart_running) print_traceback(L0);
}

int32_t script_call_depth = 0;
lua_State* api_error_thread = nullptr;

// api_error_thread is cleared on every call, so it names a thread for one error only. lua_error
// does not return, so only the zero paths come back to the caller.
int mirl6_runtime_error(const char* message) {
  if (pstate.reset_glitch > 0) return 0;
  // A native function names its own thread; other host code raises on the cart's thread, and
  // only while a script call is under way (from anywhere else there is no one to catch it).
  lua_State* L = api_error_thread;
  api_error_thread = nullptr;
  if (!L && script_call_depth > 0) L = L0;
  if (!L) {
    vell_debugf("runtime error outside a script call: %s\n", message ? message : "");
    return 0;
  }
  lua_pushstring(L, message ? message : "");
  lua_error(L);
}
