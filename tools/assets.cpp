// Reader of the console's own assets: parses the text forms under assets/ and checks every size and
// item number the program relies on, failing with "file:line: what" on the first problem.
#include "tools/assets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace mirl6_assets {

namespace {

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  throw asset_error(file + ":" + std::to_string(line) + ": " + what);
}

// The text split into lines, "\r\n" and "\r" line ends accepted.
std::vector<std::string> split_lines(std::string_view text) {
  // Each line end, "\r\n" included, makes one entry, so index + 1 is the file's line number. For
  // example, "a\r\nb\n\nc" gives "a", "b", "", "c".
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
    } else {
      cur += c;
    }
  }
  // A last line without a line end is kept only if it holds text, so a file ending in "\n" gets no
  // empty last entry.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Only spaces and tabs are cut; other whitespace such as a form feed stays part of the text.
std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
  return std::string(s.substr(a, b - a));
}

// Splits on any whitespace through stream extraction, so runs of blanks and tabs count as one
// separator.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// A comment is a line whose first non-blank character is '#'. The font parser does not use this
// test, because its art rows may start with '#'.
bool is_blank_or_comment(const std::string& line) {
  std::string t = trim(line);
  return t.empty() || t[0] == '#';
}

// A whole decimal number in [lo, hi], else a failure naming what it should be.
int parse_int(const std::string& s, int lo, int hi, const std::string& file, int line, const char* what) {
  int v = 0;
  // Leading blanks and '+' are refused, and "12x" fails because p must reach the end. A value too
  // big for int sets ec and is reported as "must be a number"; "300" for a glyph code passes this
  // test and fails the range test as "glyph code 300 is outside 0-255".
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    fail(file, line, std::string(what) + " must be a number, not \"" + s + "\"");
  if (v < lo || v > hi)
    fail(file, line, std::string(what) + " " + s + " is outside " + std::to_string(lo) + "-" + std::to_string(hi));
  return v;
}

uint32_t parse_hex(const std::string& s, size_t digits, const std::string& file, int line, const char* what) {
  // The length and every digit are checked first, so stoul sees only 1 to digits hexadecimal
  // digits; eight of them fit the 32-bit result.
  if (s.size() != digits || !std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit((unsigned char)c); }))
    fail(file, line, std::string(what) + " must be " + std::to_string(digits) + " hexadecimal digits, not \"" + s + "\"");
  return (uint32_t)std::stoul(s, nullptr, 16);
}

// Accepts "-" or one or more comma-separated "U+" plus 4 to 6 capital hex digits. For example,
// "U+2B07,U+FE0F" passes, "U+2b07" stops after two digits and fails, and "U+0041," fails at the
// loop's end. An empty string also fails.
bool valid_unicode_field(const std::string& s) {
  if (s == "-") return true;
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "U+") != 0) return false;
    i += 2;
    size_t n = 0;
    while (i < s.size() && std::isxdigit((unsigned char)s[i]) && !std::islower((unsigned char)s[i])) i++, n++;
    if (n < 4 || n > 6) return false;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    i++;
  }
  return false;
}

// The two ranges are the console colours named in check_asset_set's message: 0-15 and 128-143.
bool is_console_colour(uint32_t v) { return v < 16 || (v >= 128 && v < 144); }

// Binary mode hands "\r\n" to split_lines unchanged, so line counting is the same on every
// platform.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw asset_error(path.string() + ":0: missing or unreadable file");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

const std::vector<resource_spec>& resource_items() {
  // Sizes the program's drawing code relies on, and the sizes chosen here where it leaves them free.
  static const std::vector<resource_spec> items = [] {
    std::vector<resource_spec> v = {
        {2, 40, 10, 8, "boot logo"},
        {6, 128, 128, 32, "window icon"},
        {89, 7, 7, 8, "mouse pointer (drawn centred)"},
        {93, 7, 10, 8, "mouse cursor: arrow"},
        {94, 9, 10, 8, "mouse cursor: hand"},
        {145, 160, 205, 32, "PNG cart template"},
        {168, 48, 30, 8, "key configuration: done"},
        {169, 48, 30, 8, "key configuration: left"},
        {170, 48, 30, 8, "key configuration: right"},
        {171, 48, 30, 8, "key configuration: up"},
        {172, 48, 30, 8, "key configuration: down"},
        {173, 48, 30, 8, "key configuration: O"},
        {174, 48, 30, 8, "key configuration: X"},
        {175, 48, 30, 8, "key configuration: pause"},
        {188, 7, 7, 8, "favourite heart"},
        {226, 15, 15, 8, "devkit mouse icon"},
        {227, 17, 15, 8, "devkit keyboard icon"},
        {245, 7, 7, 8, "menu pointer"},
        {246, 96, 90, 8, "controls page backdrop"},
        {247, 7, 7, 8, "button indicator, released"},
        {248, 7, 7, 8, "button indicator, held"},
        {249, 144, 136, 32, "TV frame"},
        {267, 7, 5, 8, "sound-off icon"},
    };
    // Load spinner frames take items 212-223.
    for (int i = 0; i < 12; i++) v.push_back({212 + i, 12, 12, 8, "load spinner frame"});
    // Download spinner frames take items 229-244.
    for (int i = 0; i < 16; i++) v.push_back({229 + i, 12, 12, 8, "download spinner frame"});
    std::sort(v.begin(), v.end(), [](const resource_spec& a, const resource_spec& b) { return a.item < b.item; });
    return v;
  }();
  return items;
}

// A linear search that returns the first picture with that item, or null when none has it.
const asset_picture* asset_set::picture(int item) const {
  for (const auto& p : pictures)
    if (p.item == item) return &p;
  return nullptr;
}

// ---- font ----------------------------------------------------------------------------------------
//
// glyph <code> <unicode> <name...>
// <rows of '.' and '#', optionally followed by blanks and a comment>
std::vector<asset_glyph> parse_font(std::string_view text, const std::string& file) {
  auto lines = split_lines(text);
  std::vector<asset_glyph> glyphs;
  // Holds the header line of each code already defined. 0 means "not yet", since real lines start
  // at 1.
  std::vector<int> seen(256, 0);
  // The pointer is taken just after each emplace_back and cleared by finish before the next one,
  // so it always points at the last glyph.
  asset_glyph* cur = nullptr;
  std::vector<std::string> rows;

  // Turns the collected rows of the current glyph into pixels. It does nothing when no glyph is
  // open, so it can be called at every blank line and header.
  auto finish = [&]() {
    if (!cur) return;
    asset_glyph& g = *cur;
    if (rows.empty()) fail(file, g.line, "glyph " + std::to_string(g.code) + " has no rows");
    // Code 0 needs 8x8, codes 1-127 need 3x5 and codes 128-255 need 7x5. For example, glyph 200
    // needs five rows of seven characters.
    int want_w = g.code == 0 ? header_glyph_size : g.code < 128 ? glyph_width_low : glyph_width_high;
    int want_h = g.code == 0 ? header_glyph_size : glyph_height;
    if ((int)rows.size() != want_h)
      fail(file, g.line, "glyph " + std::to_string(g.code) + " has " + std::to_string(rows.size()) +
                             " rows, it needs " + std::to_string(want_h));
    g.width = want_w;
    g.height = want_h;
    g.pixels.assign(want_w * want_h, 0);
    for (int y = 0; y < want_h; y++) {
      const std::string& r = rows[y];
      // Rows follow the header with no gap, since a blank line ends the glyph, so row y sits y + 1
      // lines below the header.
      int line = g.line + 1 + y;
      if ((int)r.size() != want_w)
        fail(file, line, "glyph " + std::to_string(g.code) + " row " + std::to_string(y) + " is " +
                             std::to_string(r.size()) + " wide, it needs " + std::to_string(want_w));
      for (int x = 0; x < want_w; x++) g.pixels[y * want_w + x] = r[x] == '#' ? glyph_ink : 0;
    }
    cur = nullptr;
    rows.clear();
  };

  for (size_t i = 0; i < lines.size(); i++) {
    int line = (int)i + 1;
    std::string t = trim(lines[i]);
    // A blank line closes the glyph, so a glyph's rows must be contiguous.
    if (t.empty()) {
      finish();
      continue;
    }
    // "glyph" must stand alone as a word, so an art row or comment starting with "glyphs" is not
    // taken for a header.
    if (t.rfind("glyph", 0) == 0 && (t.size() == 5 || t[5] == ' ' || t[5] == '\t')) {
      finish();
      auto w = words(t);
      if (w.size() < 4) fail(file, line, "a glyph header is \"glyph <code> <unicode> <name>\"");
      int code = parse_int(w[1], 0, 255, file, line, "glyph code");
      if (seen[code]) fail(file, line, "glyph " + w[1] + " is defined twice (first at line " + std::to_string(seen[code]) + ")");
      if (!valid_unicode_field(w[2]))
        fail(file, line, "unicode field \"" + w[2] + "\" must be \"-\" or U+XXXX[,U+XXXX...] in capitals");
      seen[code] = line;
      glyphs.emplace_back();
      cur = &glyphs.back();
      cur->code = code;
      cur->line = line;
      cur->unicode = w[2];
      // Finds the name after the code and unicode words in the trimmed line, keeping the name's
      // own spacing. For example, "glyph 65 U+0041 LATIN CAPITAL LETTER A" gives "LATIN CAPITAL
      // LETTER A".
      size_t at = t.find(w[2], t.find(w[1], 5) + w[1].size()) + w[2].size();
      cur->name = trim(t.substr(at));
      continue;
    }
    // Inside a glyph block a line starting with '#' is an art row, not a comment.
    if (t[0] == '#' && !cur) continue;  // comment between glyphs
    if (!cur) fail(file, line, "art outside a glyph block: \"" + t + "\"");
    // The row ends at the first blank, which allows a trailing note.
    std::string row = t.substr(0, t.find_first_of(" \t"));
    if (row.find_first_not_of(".#") != std::string::npos)
      fail(file, line, "glyph " + std::to_string(cur->code) + " row \"" + row + "\" may hold only '.' and '#'");
    rows.push_back(row);
  }
  finish();

  // Every code from 0 to 255 must appear. Together with the duplicate check and the sort below,
  // this puts glyph g at index g.
  for (int c = 0; c < 256; c++)
    if (!seen[c]) fail(file, 0, "glyph " + std::to_string(c) + " is missing");
  std::sort(glyphs.begin(), glyphs.end(), [](const asset_glyph& a, const asset_glyph& b) { return a.code < b.code; });
  return glyphs;
}

// ---- palette -------------------------------------------------------------------------------------
//
// <index> <rrggbb> <name...>, 256 lines in index order.
void parse_palette(std::string_view text, const std::string& file, std::array<uint8_t, 768>& rgb,
                   std::vector<std::string>& names) {
  auto lines = split_lines(text);
  // Both outputs are reset first, so nothing from an earlier call survives.
  names.assign(256, "");
  rgb.fill(0);
  int next = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    int line = (int)i + 1;
    if (is_blank_or_comment(lines[i])) continue;
    auto w = words(lines[i]);
    if (w.size() < 3) fail(file, line, "a palette line is \"<index> <rrggbb> <name>\"");
    int index = parse_int(w[0], 0, 255, file, line, "palette index");
    // Indices must run 0, 1, 2 and so on with no gaps. An index past 255 already fails parse_int,
    // so there can never be more than 256 entries.
    if (index != next)
      fail(file, line, "palette index " + w[0] + " out of order, expected " + std::to_string(next));
    uint32_t c = parse_hex(w[1], 6, file, line, "colour");
    // For example, "ff8000" gives 0xFF8000, stored as 255, 128, 0.
    rgb[index * 3] = (uint8_t)(c >> 16);
    rgb[index * 3 + 1] = (uint8_t)(c >> 8);
    rgb[index * 3 + 2] = (uint8_t)c;
    std::string t = trim(lines[i]);
    // The name is whatever follows the colour word, trimmed.
    names[index] = trim(t.substr(t.find(w[1]) + w[1].size()));
    next++;
  }
  // A short palette is reported against the whole file.
  if (next != 256) fail(file, 0, "the palette has " + std::to_string(next) + " entries, it needs 256");
}

// ---- pictures ------------------------------------------------------------------------------------
//
// key <char> <value>        (before the first picture: for every picture of the file)
// picture <item> <name...>
// size <width> <height>
// depth 8|32
// key <char> <value>        (this picture only; value: palette index, or aarrggbb at depth 32)
// art
// <height rows of width key characters>
// end
std::vector<asset_picture> parse_pictures(std::string_view text, const std::string& file) {
  auto lines = split_lines(text);
  std::vector<asset_picture> out;
  // Key lines outside any picture go here and apply to every picture that follows them in the
  // file.
  std::map<char, std::string> file_keys;
  std::map<char, int> file_key_lines;
  size_t i = 0;

  // A repeated character in the same map fails. A picture's own key may still replace a file key
  // of the same character, through the copy made below.
  auto add_key = [&](const std::vector<std::string>& w, int line, std::map<char, std::string>& keys) {
    if (w.size() != 3 || w[1].size() != 1) fail(file, line, "a key line is \"key <one character> <value>\"");
    if (keys.count(w[1][0])) fail(file, line, "key '" + w[1] + "' given twice");
    keys[w[1][0]] = w[2];
    // Only file-level key lines are remembered, so a bad value can point at its own line.
    if (&keys == &file_keys) file_key_lines[w[1][0]] = line;
  };

  while (i < lines.size()) {
    int line = (int)i + 1;
    if (is_blank_or_comment(lines[i])) { i++; continue; }
    auto w = words(lines[i]);
    if (w[0] == "key") {
      add_key(w, line, file_keys);
      i++;
      continue;
    }
    if (w[0] != "picture") fail(file, line, "expected \"picture <item> <name>\" or \"key\", not \"" + trim(lines[i]) + "\"");
    if (w.size() < 3) fail(file, line, "a picture needs an item number and a name");
    asset_picture p;
    p.file = file;
    p.line = line;
    p.item = parse_int(w[1], 0, 65535, file, line, "item number");
    std::string t = trim(lines[i]);
    p.name = trim(t.substr(t.find(w[1], 7) + w[1].size()));
    // A copy taken now, so the picture sees only the file keys given before it.
    std::map<char, std::string> keys = file_keys;
    std::map<char, std::string> own;
    bool have_size = false, have_depth = false;
    i++;
    // Header lines may come in any order until "art". A repeated size or depth line replaces the
    // earlier one.
    for (;;) {
      if (i >= lines.size()) fail(file, line, "picture " + w[1] + " has no \"art\" block");
      int l = (int)i + 1;
      if (is_blank_or_comment(lines[i])) { i++; continue; }
      auto v = words(lines[i]);
      i++;
      if (v[0] == "size") {
        if (v.size() != 3) fail(file, l, "a size line is \"size <width> <height>\"");
        p.width = parse_int(v[1], 1, 4096, file, l, "width");
        p.height = parse_int(v[2], 1, 4096, file, l, "height");
        have_size = true;
      } else if (v[0] == "depth") {
        if (v.size() != 2 || (v[1] != "8" && v[1] != "32")) fail(file, l, "depth must be 8 or 32");
        p.depth = v[1] == "8" ? 8 : 32;
        have_depth = true;
      } else if (v[0] == "key") {
        add_key(v, l, own);
        keys[v[1][0]] = v[2];
      } else if (v[0] == "art") {
        break;
      } else {
        // The index has already been advanced, so the offending line is i - 1.
        fail(file, l, "unknown line in picture " + w[1] + ": \"" + trim(lines[i - 1]) + "\"");
      }
    }
    if (!have_size) fail(file, line, "picture " + w[1] + " has no size line");
    if (!have_depth) fail(file, line, "picture " + w[1] + " has no depth line");
    std::map<char, uint32_t> values;
    // Every key is converted, including ones the art never uses, so any bad value fails. A
    // picture's own keys are reported at its header line, because their lines are not kept.
    for (auto& [c, s] : keys) {
      int kl = own.count(c) ? line : file_key_lines.count(c) ? file_key_lines[c] : line;
      if (p.depth == 8)
        values[c] = (uint32_t)parse_int(s, 0, 255, file, kl, "colour index");
      else
        values[c] = parse_hex(s, 8, file, kl, "32-bit colour (aarrggbb)");
    }
    p.pixels.resize((size_t)p.width * p.height);
    // Art rows are taken as they are, not trimmed, so leading blanks count toward the width. Since
    // a key character can never be a blank, a row with blanks fails.
    for (int y = 0; y < p.height; y++, i++) {
      int l = (int)i + 1;
      if (i >= lines.size())
        fail(file, l - 1, "picture " + w[1] + " ends after " + std::to_string(y) + " of its " +
                              std::to_string(p.height) + " rows");
      const std::string& r = lines[i];
      if ((int)r.size() != p.width)
        fail(file, l, "picture " + w[1] + " row " + std::to_string(y) + " is " + std::to_string(r.size()) +
                          " wide, it needs " + std::to_string(p.width));
      for (int x = 0; x < p.width; x++) {
        auto k = values.find(r[x]);
        if (k == values.end())
          fail(file, l, std::string("picture ") + w[1] + " uses '" + r[x] + "' at column " + std::to_string(x) +
                            ", which has no key");
        p.pixels[(size_t)y * p.width + x] = k->second;
      }
    }
    while (i < lines.size() && trim(lines[i]).empty()) i++;
    // Anything else here means there are more art rows than the height, or the "end" line is
    // missing.
    if (i >= lines.size() || trim(lines[i]) != "end")
      fail(file, (int)i + 1, "picture " + w[1] + " has more than " + std::to_string(p.height) +
                                 " rows or lacks its \"end\" line");
    i++;
    // Pictures stay in file order here. Duplicates across files are caught in check_asset_set.
    out.push_back(std::move(p));
  }
  return out;
}

// ---- title and system cart -----------------------------------------------------------------------

std::string parse_title(std::string_view text, const std::string& file) {
  auto lines = split_lines(text);
  // The first line that is neither blank nor a comment is the title, so a title cannot start with
  // '#'.
  for (size_t i = 0; i < lines.size(); i++) {
    if (is_blank_or_comment(lines[i])) continue;
    std::string t = trim(lines[i]);
    int line = (int)i + 1;
    // The title names the capture folder, so it must be a plain file name.
    if (t.size() > 63) fail(file, line, "the title is longer than 63 characters");
    if (t == "." || t == "..") fail(file, line, "the title cannot be \".\" or \"..\"");
    for (char c : t)
      if (c < 32 || c > 126 || c == '/' || c == '\\')
        fail(file, line, "the title may hold only printable ASCII without '/' or '\\'");
    // Everything after the title must be blank or a comment.
    for (size_t j = i + 1; j < lines.size(); j++)
      if (!is_blank_or_comment(lines[j])) fail(file, (int)j + 1, "the title file holds more than one line");
    return t;
  }
  fail(file, 0, "the title file holds no title");
}

// ---- the whole set -------------------------------------------------------------------------------

void check_asset_set(const asset_set& set) {
  // Only the count is checked here; each glyph's size was enforced by parse_font.
  if (set.glyphs.size() != 256) throw asset_error("font:0: the font has " + std::to_string(set.glyphs.size()) + " glyphs, it needs 256");
  std::map<int, const asset_picture*> by_item;
  for (const auto& p : set.pictures) {
    // Items 1 and 4 are produced from the palette and title files, so no picture may take them.
    if (p.item == palette_item || p.item == title_item)
      fail(p.file, p.line, "item " + std::to_string(p.item) + " is the " + (p.item == 1 ? "palette" : "title") +
                               ", not a picture");
    // Pictures arrive sorted by item, with file order kept for equal items, so the second
    // definition is reported and the first is named.
    if (by_item.count(p.item))
      fail(p.file, p.line, "item " + std::to_string(p.item) + " is defined twice (also " + by_item[p.item]->file +
                               ":" + std::to_string(by_item[p.item]->line) + ")");
    by_item[p.item] = &p;
    // Only the first bad pixel is reported, with coordinates from k. For example, k = 25 at width
    // 7 gives (4, 3).
    if (p.depth == 8)
      for (size_t k = 0; k < p.pixels.size(); k++)
        if (!is_console_colour(p.pixels[k]))
          fail(p.file, p.line, "picture " + std::to_string(p.item) + " uses colour " + std::to_string(p.pixels[k]) +
                                   " at (" + std::to_string(k % p.width) + ", " + std::to_string(k / p.width) +
                                   "): 8-bit pictures use the console colours 0-15 and 128-143");
  }
  for (const auto& want : resource_items()) {
    auto it = by_item.find(want.item);
    if (it == by_item.end())
      throw asset_error("pictures:0: item " + std::to_string(want.item) + " (" + want.what + ") is missing");
    const asset_picture& p = *it->second;
    // A width of 0 in the list leaves the size free, but the depth is always checked. Pictures at
    // items not in the list pass unchecked.
    if ((want.width && (p.width != want.width || p.height != want.height)) || p.depth != want.depth)
      fail(p.file, p.line, "item " + std::to_string(want.item) + " (" + want.what + ") is " + std::to_string(p.width) +
                               "x" + std::to_string(p.height) + " at depth " + std::to_string(p.depth) + ", it must be " +
                               std::to_string(want.width) + "x" + std::to_string(want.height) + " at depth " +
                               std::to_string(want.depth));
  }
}

asset_set load_assets(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  // The files are read in a fixed order: font, palette, title, system cart, then pictures. The
  // first failure stops the load.
  if (!fs::is_directory(dir)) throw asset_error(dir.string() + ":0: the asset folder is missing");
  asset_set set;
  auto path = [&](const char* name) { return dir / name; };
  set.glyphs = parse_font(read_file(path(font_file)), path(font_file).string());
  parse_palette(read_file(path(palette_file)), path(palette_file).string(), set.palette, set.palette_names);
  set.title = parse_title(read_file(path(title_file)), path(title_file).string());
  // Read as it is: the data.pod builder checks it with the console's own text-cart reader and writer.
  set.system_cart = read_file(path(system_cart_file));
  set.system_cart_path = path(system_cart_file).string();
  fs::path pics = dir / pictures_folder;
  if (!fs::is_directory(pics)) throw asset_error(pics.string() + ":0: the picture folder is missing");
  std::vector<fs::path> files;
  // Takes only regular .txt files directly in the folder, with no subfolders.
  for (auto& e : fs::directory_iterator(pics))
    if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
  // Sorting by path makes the picture order, and so which duplicate is reported, independent of
  // the folder listing.
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    auto ps = parse_pictures(read_file(f), f.string());
    for (auto& p : ps) set.pictures.push_back(std::move(p));
  }
  // The sort is stable, so pictures sharing an item keep their file order for the duplicate
  // message.
  std::stable_sort(set.pictures.begin(), set.pictures.end(),
                   [](const asset_picture& a, const asset_picture& b) { return a.item < b.item; });
  check_asset_set(set);
  return set;
}

}  // namespace mirl6_assets
