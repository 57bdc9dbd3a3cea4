// String helpers and file names: copies, case folding, trimming, path splitting, reserved device
// names, cleaning and resolving paths, the escape of a byte in a web address.
#include "vell/core/strings.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "vell/core/mem.h"
#include "vell/core/vell.h"

char* vell_strcpy(char* dst, const char* src) {
  // Copies only when the buffers differ, because strcpy over the same buffer is undefined.
  if (dst != src) std::strcpy(dst, src);
  return dst;
}

char* vell_strncpy(char* dst, const char* src, int32_t n) {
  // strncpy leaves dst unterminated when src has n or more characters, and pads with zeros when it
  // is shorter.
  if (dst != src && n > 0) std::strncpy(dst, src, size_t(n));
  return dst;
}

// Folds only ASCII A-Z; every other byte, 128-255 included, stays as it is.
void vell_lowercase(char* text) {
  if (!text) return;
  for (; *text; text++)
    if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
}

// Each start position compares until the needle ends, which is a match, or a byte differs. The
// haystack's terminator never equals a needle byte, so the scan stops at its end. An empty needle
// matches at haystack itself.
char* vell_strcasestr(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (const char* h = haystack;; h++) {
    size_t i = 0;
    while (needle[i] && lower(h[i]) == lower(needle[i])) i++;
    if (!needle[i]) return const_cast<char*>(h);
    if (!*h) return nullptr;
  }
}

// Copies at most size - 1 bytes and always terminates, a null src giving an empty string. Size 4
// and "hello" give "hel" and return 3.
int32_t vell_copy_text(char* dst, int32_t size, const char* src) {
  if (!dst || size <= 0) return 0;
  int32_t i = 0;
  if (src)
    for (; i < size - 1 && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
  return i;
}

// ---------------------------------------------------------------------------------------------
// Splitting.

namespace {

// A name equal to any of these, in any case, makes vell_is_legal_filename return 0.
constexpr const char* illegal_name[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

bool equal_ignoring_case(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    // The strings are equal only when they also end at the same place.
    if (x != y) return false;
    if (!x) return true;
  }
}

void set_part(char* out, const char* from, size_t len) {
  // A null out means the caller does not want this part.
  if (!out) return;
  std::memcpy(out, from, len);
  out[len] = 0;
}

}  // namespace

// Splits path into folder (with its trailing '/'), name and extension (with its dot); only '/'
// separates here. For "a/b.tar.gz" the result is folder "a/", name "b" and extension ".gz", or
// ".tar.gz" with double_extension. All three outputs are emptied first, so an empty or over-long
// path leaves them empty.
void vell_split_filename_ex(const char* path, char* folder, char* name, char* extension, int double_extension) {
  if (folder) folder[0] = 0;
  if (name) name[0] = 0;
  if (extension) extension[0] = 0;
  if (!path) return;
  size_t len = std::strlen(path);
  if (len >= size_t(VELL_PATH_MAX)) {
    vell_debug("vell_split_filename_ex: file_name too long\n");
    return;
  }
  if (len == 0) return;

  size_t i = len - 1;
  while (i > 0 && path[i] != '.' && path[i] != '/') i--;

  size_t name_start = 0, name_end = len, ext_start = len;
  // The backward scan stops at index 0 without testing it, so that byte is tested here: ".cfg"
  // gives an empty name and the extension ".cfg".
  if (path[i] == '.') {
    ext_start = i;
    if (double_extension && i > 0) {
      size_t j = i - 1;
      while (j > 0 && path[j] != '.' && path[j] != '/') j--;
      if (path[j] == '.') ext_start = j;
    }
    name_end = ext_start;
    size_t k = ext_start;
    while (k > 0 && path[k - 1] != '/') k--;
    name_start = k;
  } else if (path[i] == '/') {
    name_start = i + 1;
  }
  set_part(extension, path + ext_start, len - ext_start);
  set_part(name, path + name_start, name_end - name_start);
  set_part(folder, path, name_start);
}

void vell_split_filename(const char* path, char* folder, char* name, char* extension) {
  vell_split_filename_ex(path, folder, name, extension, 0);
}

int vell_is_legal_filename(const char* path) {
  char name[VELL_PATH_MAX];
  // Both extensions are stripped, so "con.txt" and "Nul.tar.gz" are both refused.
  vell_split_filename_ex(path, nullptr, name, nullptr, 1);
  for (const char* bad : illegal_name)
    if (equal_ignoring_case(name, bad)) return 0;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Cleaning and resolving.

namespace {
// Result buffer for vell_fix_path_string when the caller passes none; the next such call
// overwrites it.
char cfp_buffer[VELL_PATH_MAX];
char cgpwf[VELL_PATH_MAX];
// vell_trim's result, freed on its next call.
char* trim_buffer = nullptr;
}  // namespace

// Bytes 128-255 are kept (the unsigned reading): folder names in UTF-8 must survive.
char* vell_fix_path_string(const char* input, char* output) {
  char* out = output ? output : cfp_buffer;
  out[0] = 0;
  if (!input) return out;
  while (*input == ' ') input++;
  int32_t n = 0;
  // Drops bytes below 32, turns '\' into '/' and collapses runs of separators. The limit keeps
  // room for the final '/' and the terminator. For example, " C:\games\\x " becomes "C:/games/x/".
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(input); *p && n < VELL_PATH_MAX - 2; p++) {
    unsigned char c = *p;
    if (c < 32) continue;
    if (c == '\\') c = '/';
    if (c == '/' && n > 0 && out[n - 1] == '/') continue;
    out[n++] = char(c);
  }
  while (n > 0 && out[n - 1] == ' ') n--;
  // A non-empty result always ends in '/'.
  if (n > 0 && out[n - 1] != '/') out[n++] = '/';
  out[n] = 0;
  return out;
}

namespace {

// Appends to a bounded output; silently stops at the buffer's end.
struct path_out {
  char* buf;
  int32_t len = 0;
  // Past VELL_PATH_MAX - 1 bytes characters are dropped, but the terminator is rewritten on every
  // call, so buf stays a string.
  void put(char c) {
    if (len < VELL_PATH_MAX - 1) buf[len++] = c;
    buf[len] = 0;
  }
  void put(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) put(s[i]);
  }
  // Removes the last folder: the trailing separator goes first, then everything back to the
  // previous '/', ':' or '\'. "/a/b/" becomes "/a/", and a length of 0 or 1 is kept, so "/"
  // survives.
  void drop_last_part() {
    if (len <= 1) return;
    len--;  // the trailing separator
    while (len > 0 && buf[len - 1] != '/' && buf[len - 1] != ':' && buf[len - 1] != '\\') len--;
    buf[len] = 0;
  }
};

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

// A path that starts with neither a separator nor a drive's ':' gets the working folder in front.
// The path is then rebuilt piece by piece: empty pieces and "." vanish, ".." drops the previous
// folder, and "~" restarts from $HOME. For example, "/a/./b/../c" becomes "/a/c".
void vell_resolve_filename(const char* path, char* output) {
  output[0] = 0;
  if (!path) return;
  char work[VELL_PATH_MAX];
  if (is_sep(path[0]) || (path[0] && path[1] == ':'))
    vell_copy_text(work, sizeof work, path);
  else
    vell_prefix_with_current_path(path, work);
  if (!work[0]) return;

  path_out out{output};
  const char* p = work;
  bool first = true;
  while (true) {
    const char* end = p;
    while (*end && !is_sep(*end)) end++;
    size_t n = size_t(end - p);
    bool sep_follows = *end != 0;
    // The first piece is kept as it is, so a leading '/' gives an empty piece and the output
    // starts with "/".
    if (first) {
      out.put(p, n);
      out.put('/');
      first = false;
    } else if (n == 0) {
      // repeated separator
    } else if (n == 1 && p[0] == '.') {
      // A final "." adds nothing and leaves the trailing '/'.
      if (!sep_follows) break;
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      out.drop_last_part();
    } else if (n == 1 && p[0] == '~') {
      if (const char* home = std::getenv("HOME")) {
        out.len = 0;
        out.buf[0] = 0;
        out.put(home, std::strlen(home));
        out.put('/');
      }
    } else {
      out.put(p, n);
      if (sep_follows) out.put('/');
    }
    if (!sep_follows) break;
    p = end + 1;
  }
}

// Returns the resolved length from before the '/' was appended.
int32_t vell_unroll_filename(const char* path, char* output) {
  vell_resolve_filename(path, output);
  int32_t len = int32_t(std::strlen(output));
  if (len < VELL_PATH_MAX - 1) {
    output[len] = '/';
    output[len + 1] = 0;
  }
  return len;
}

// Characters up to 32 go; bytes 128-255 are kept (see vell_fix_path_string).
char* vell_trim(const char* text) {
  // Any pointer from an earlier call dies here.
  vell_free(trim_buffer);
  trim_buffer = nullptr;
  if (!text) text = "";
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t len = std::strlen(text);
  size_t a = 0, b = len;
  while (a < b && s[a] <= 32) a++;
  while (b > a && s[b - 1] <= 32) b--;
  // calloc zeroes the block, which terminates the copy; on failure a shared empty string comes
  // back instead.
  trim_buffer = static_cast<char*>(vell_calloc(int32_t(b - a + 1)));
  if (!trim_buffer) {
    static char empty[1];
    return empty;
  }
  std::memcpy(trim_buffer, text + a, b - a);
  return trim_buffer;
}

void vell_fix_backslashes(char* text) {
  if (!text) return;
  for (; *text; text++)
    if (*text == '\\') *text = '/';
}

// Writes the text after the last '.', without the dot, into output (VELL_PATH_MAX bytes). When
// there is no dot it returns null, with output emptied.
char* vell_get_filename_extension(const char* name, char* output) {
  output[0] = 0;
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  if (!dot) return nullptr;
  vell_copy_text(output, VELL_PATH_MAX, dot + 1);
  return output;
}

// Returns a pointer into path, just past its last '/' or '\'; a trailing separator gives an empty
// string.
const char* vell_get_filename_without_path(const char* path) {
  if (!path) return nullptr;
  const char* after = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') after = p + 1;
  return after;
}

// Copies path into a shared buffer and cuts it after the last separator or ':' before the final
// byte. "a/b/c" gives "a/b/" and "a/b/" gives "a/"; the next call overwrites the buffer.
char* vell_get_path_without_filename(const char* path) {
  if (!path) return nullptr;
  int32_t len = vell_copy_text(cgpwf, sizeof cgpwf, path);
  if (len <= 1) return cgpwf;
  len--;
  while (len > 1 && cgpwf[len - 1] != '/' && cgpwf[len - 1] != ':' && cgpwf[len - 1] != '\\') len--;
  cgpwf[len] = 0;
  return cgpwf;
}

void vell_prefix_with_current_path(const char* name, char* out) {
  char cwd[VELL_PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) {
    vell_copy_text(out, VELL_PATH_MAX, name);
    return;
  }
  int32_t n = vell_copy_text(out, VELL_PATH_MAX, cwd);
  // Adds the '/' only when the folder lacks one, so the root gives "/name".
  if ((n == 0 || out[n - 1] != '/') && n < VELL_PATH_MAX - 1) out[n++] = '/';
  vell_copy_text(out + n, VELL_PATH_MAX - n, name);
}

int32_t vell_url_escape_byte(unsigned char c, char out[3]) {
  // Byte 0 needs the c test: strchr would match the set's terminator. It becomes "%00", and a
  // space becomes "%20".
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && std::strchr("&-./:=?_", c))) {
    out[0] = char(c);
    return 1;
  }
  static const char hex[] = "0123456789abcdef";
  out[0] = '%';
  out[1] = hex[c >> 4];
  out[2] = hex[c & 15];
  return 3;
}
