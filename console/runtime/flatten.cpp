// Include flattening (see flatten.h).
#include "console/runtime/flatten.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "console/runtime/tokenizer.h"
#include "console/carts/loader.h"
#include "console/carts/paths.h"
#include "console/machine/cart.h"
#include "vell/core/mem.h"
#include "vell/sound/records.h"
#include "vell/text/glyphs.h"
#include "console/print/console_out.h"

// The accessors below read only the first num_includes records, and each flatten sets the count
// back to zero.
include_record include_info[MAX_INCLUDES];
int32_t num_includes = 0;

namespace {

// Leading spaces and tabs are skipped; the directive must be followed by a space.
bool is_include_line(const char* line) {
  while (*line == ' ' || *line == '\t') line++;
  return std::strncmp(line, "#include ", 9) == 0;
}

}  // namespace

// Copies text to out one whole line at a time, with each line keeping its newline. Any include
// line prints an error and returns 1, leaving out with the lines before it. Running out of room or
// reaching FLATTEN_MAX_LINES stops early but still returns 0.
int32_t mirl6_flatten_includes(const char* text, char* out) {
  out[0] = '\0';
  num_includes = 0;
  if (!text) return 0;
  size_t out_len = 0;
  const char* p = text;
  const char* line_start = p;
  int32_t lines = 0;
  bool first = true;
  // Lines are cut at newline tokens, so a string or comment spanning lines stays in one line.
  while (*p && lines < FLATTEN_MAX_LINES) {
    // The tokenizer keeps its place between calls: get_first_token starts the walk, get_next_token
    // continues it, and get_token gives the type of the token just read.
    const char* q = first ? get_first_token(p) : get_next_token(p);
    first = false;
    const int32_t t = get_token();
    // At the end of tokens, q jumps to the text's end, so whatever is left goes out as the last
    // line.
    if (t == TOK_EOF) q = p + std::strlen(p);
    if (t == TOK_NEWLINE || t == TOK_EOF || *q == '\0') {
      const size_t n = size_t(q - line_start);
      if (is_include_line(line_start)) {
        mirl_print_col(num_includes >= MAX_INCLUDES ? "too many #includes" : "can not #include", 6);
        return 1;
      }
      // The output has room for every line of a text that fits the buffer; a longer text stops
      // whole lines short rather than overrunning.
      if (out_len + n >= size_t(FLATTEN_BUFFER_SIZE)) break;
      std::memcpy(out + out_len, line_start, n);
      out_len += n;
      out[out_len] = '\0';
      lines++;
      line_start = q;
    }
    p = q;
    if (t == TOK_EOF) break;
  }
  return 0;
}

int32_t last_included_files() { return num_includes; }
// An index outside the recorded includes gives 0, or null for the name.
int32_t included_start(int32_t i) { return i >= 0 && i < num_includes ? include_info[i].first_line : 0; }
int32_t included_end(int32_t i) { return i >= 0 && i < num_includes ? include_info[i].last_line : 0; }
const char* included_name(int32_t i) { return i >= 0 && i < num_includes ? include_info[i].name : nullptr; }

// Parses "#include name" with an optional ":t", where t is one hex digit for a tab; for example
// "lib:a" gives the name "lib" and tab 10. It returns 1 on any failure, and tab_out stays -1 when
// no tab is given. name_out needs room for 256 bytes.
int get_include_filename(const char* line, const char* cart_folder, char* path_out, size_t path_size,
                         int32_t* tab_out, char* name_out) {
  if (path_size) path_out[0] = '\0';
  name_out[0] = '\0';
  *tab_out = -1;
  while (*line == ' ' || *line == '\t') line++;
  if (std::strncmp(line, "#include ", 9) == 0) line += 9;
  while (*line == ' ' || *line == '\t') line++;
  // The name stops at a line break, and trailing spaces and tabs are trimmed off.
  size_t n = std::strcspn(line, "\r\n");
  while (n && (line[n - 1] == ' ' || line[n - 1] == '\t')) n--;
  if (n == 0 || n > 255) return 1;
  std::memcpy(name_out, line, n);
  name_out[n] = '\0';
  if (char* colon = std::strchr(name_out, ':')) {
    char* end = nullptr;
    const long tab = std::strtol(colon + 1, &end, 16);
    // Everything after the colon must be hex digits making a value from 0 to 15; "1g" or an empty
    // tab is rejected.
    if (end == colon + 1 || *end != '\0' || tab < 0 || tab > 15) return 1;
    *tab_out = int32_t(tab);
    *colon = '\0';
  }
  // The name stays inside the cart's folder: relative, no ".." part, no backslash.
  const char* name = name_out;
  if (name[0] == '/' || name[0] == '\0' || std::strchr(name, '\\')) return 1;
  for (const char* s = name; *s;) {
    const size_t part = std::strcspn(s, "/");
    // Only a part that is exactly ".." is refused; a name such as "..a" passes this loop.
    if (part == 2 && s[0] == '.' && s[1] == '.') return 1;
    s += part;
    if (*s == '/') s++;
  }
  // Joined to the folder by the one check for cart-supplied names: nothing cut, no link leading out.
  const int32_t size = int32_t(path_size < size_t(INT32_MAX) ? path_size : size_t(INT32_MAX));
  if (cart_path_in_root(cart_folder, name, path_out, size) != CART_PATH_OK) {
    if (path_size) path_out[0] = '\0';
    return 1;
  }
  return 0;
}

// Skips n separators and returns the start of tab n together with its length, which runs up to the
// next separator or the end. For "a\n-->8\nb", n = 1 gives "b" with length 1, and n = 2 gives
// null. length_out is written only on success.
const char* find_tab_content(const char* code, int32_t n, int32_t* length_out) {
  if (!code || n < 0) return nullptr;
  const char* p = code;
  for (int32_t k = 0; k < n; k++) {
    const char* s = std::strstr(p, "\n-->8\n");
    if (!s) return nullptr;
    p = s + 6;
  }
  const char* e = std::strstr(p, "\n-->8\n");
  *length_out = int32_t(e ? e - p : int32_t(std::strlen(p)));
  return p;
}

// Copies the text unchanged, cut to one byte below the buffer size; text must not be null.
int32_t mirl6_preprocess_none(const char* text, char* out) {
  const size_t n = std::strlen(text);
  const size_t m = n < size_t(FLATTEN_BUFFER_SIZE) - 1 ? n : size_t(FLATTEN_BUFFER_SIZE) - 1;
  std::memcpy(out, text, m);
  out[m] = '\0';
  return 0;
}

namespace {

// The first limit is the number of raw bytes read from a plain file; the second is the decoded
// text kept before conversion to glyphs.
constexpr size_t kIncludedTextMax = 131071;
constexpr size_t kIncludedGlyphsMax = 65535;

// The caller owns the returned vell_malloc block; null is returned when allocation fails.
char* copy_to_new_buffer(const std::string& text) {
  auto* out = static_cast<char*>(vell_malloc(int32_t(text.size() + 1)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace

// A file that loads as a cart gives one tab's code or, when tab < 0, all tabs joined. Any other
// file is read raw, decoded like a script cart and converted to glyphs, with a newline added.
// Returns null for an empty name, an unreadable file or a missing tab.
char* load_included_text(const char* file, int32_t tab) {
  if (!file || !file[0]) return nullptr;
  if (cart_record* cart = load_mirl6_cart_any_format(file)) {
    std::string text;
    bool found = true;
    if (tab < 0) {
      // Every tab, each written after the other: the joined code without its separators.
      for (int32_t n = 0;; n++) {
        int32_t len = 0;
        const char* t = find_tab_content(cart->code, n, &len);
        if (!t) break;
        text.append(t, size_t(len));
        // Each tab is made to end with a newline, so the next tab starts on a line of its own.
        if (!text.empty() && text.back() != '\n') text += '\n';
      }
    } else {
      int32_t len = 0;
      const char* t = find_tab_content(cart->code, tab, &len);
      if (t) text.assign(t, size_t(len));
      else found = false;
    }
    // The cart is destroyed only after text holds its own copy, because the find_tab_content
    // pointers point into cart->code.
    vell_destroy_mirl6_cart(cart);
    if (!found) {
      mirl_print_2_col("could not find tab %d", tab, 0, 6);
      return nullptr;
    }
    return copy_to_new_buffer(text);
  }
  FILE* f = std::fopen(file, "rb");
  if (!f) return nullptr;
  std::string raw(kIncludedTextMax, '\0');
  raw.resize(std::fread(raw.data(), 1, kIncludedTextMax, f));
  std::fclose(f);
  // The same units and escapes as a plain script cart.
  std::string text = decode_script_units(reinterpret_cast<const uint8_t*>(raw.data()), int32_t(raw.size()));
  if (text.size() > kIncludedGlyphsMax) text.resize(kIncludedGlyphsMax);
  std::string glyphs(text.size() + 1, '\0');
  convert_escaped_to_glyphs(text.c_str(), glyphs.data());
  // Trims the buffer at the converted text's terminator, so the zero padding is not copied.
  glyphs.resize(std::strlen(glyphs.c_str()));
  glyphs += '\n';
  return copy_to_new_buffer(glyphs);
}

// Rewrites a "?" that starts a call into " print(" and closes it with ")" before the line's
// newline; for example "?x+1\n" becomes " print(x+1)\n". Only one call is opened per line. Returns
// 1 when the output overflows or a line has too many tokens, leaving the text done so far.
int32_t mirl6_preprocess(const char* text, char* out) {
  out[0] = '\0';
  if (!text) return 0;
  size_t out_len = 0;
  const auto append = [&](const char* s, size_t n) {
    if (out_len + n >= size_t(FLATTEN_BUFFER_SIZE)) return false;
    std::memcpy(out + out_len, s, n);
    out_len += n;
    out[out_len] = '\0';
    return true;
  };
  constexpr int32_t kMaxTokensPerLine = 16384;
  int32_t lines = 0, tokens_in_line = 0;
  bool open_call = false, first = true;
  const char* p = text;
  while (*p && lines < FLATTEN_MAX_LINES) {
    const char* q = first ? get_first_token(p) : get_next_token(p);
    first = false;
    const int32_t t = get_token();
    if (t == TOK_EOF) q = p + std::strlen(p);
    if (t == TOK_NEWLINE || t == TOK_EOF) {
      // The call closes before the line's end, so a trailing newline stays where it was.
      if (open_call && !append(")", 1)) return 1;
      open_call = false;
      if (!append(p, size_t(q - p))) return 1;
      if (t == TOK_EOF) break;
      lines++;
      tokens_in_line = 0;
    } else if (t == '?' && !open_call && q > p && q[-1] == '?') {
      if (!append(p, size_t(q - p - 1)) || !append(" print(", 7)) return 1;
      open_call = true;
    } else {
      if (++tokens_in_line > kMaxTokensPerLine || !append(p, size_t(q - p))) return 1;
    }
    p = q;
  }
  // A text without a final newline still gets its call closed.
  if (open_call && !append(")", 1)) return 1;
  return 0;
}
