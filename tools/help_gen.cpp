// Build step: turns the help pages of assets/help/*.txt (format in assets/help/README.md) into the
// C++ page table the program compiles in. A malformed page or a line wider than the console's 32
// columns stops the build.
// Usage: mirl6_help_gen <assets/help folder> <output .cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compared with the text after unescaping, so a "\xHH" escape counts as one column, not four.
constexpr size_t kColumns = 32;

struct line {
  // Otherwise the decimal number written before the '|', which read_pages accepts only in 0..15.
  int colour;  // -1: the default console colour
  std::string text;
};

// Keys come from the "== " header, lines from the body, and drawing from a "!draw" line; drawing
// stays empty when the page has none.
struct page {
  std::vector<std::string> keys;
  std::vector<line> lines;
  std::string drawing;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "\xHH" stands for one byte of the console's character set.
std::string unescape(const std::string& s) {
  // A backslash becomes a byte only when it has 'x' and two hex digits after it, so "a\x41" gives
  // "aA", while "\x4" or "\q" is copied as it stands.
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex_digit(s[i + 2]) >= 0 && hex_digit(s[i + 3]) >= 0) {
      out += char(hex_digit(s[i + 2]) * 16 + hex_digit(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Quote and backslash get a backslash, and printable ASCII other than '?' is kept as is. Every
// other byte becomes a three-digit octal escape, which cannot take in a digit after it, and
// leaving '?' out means no trigraph can form.
std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Returns false so that a parse error can be reported and returned with a single "return
// fail(...)".
bool fail(const std::string& where, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", where.c_str(), why.c_str());
  return false;
}

// Appends to the vector shared by all files, so body lines before a file's first header continue
// the page that was read last, from an earlier file.
bool read_pages(const std::filesystem::path& file, std::vector<page>& pages) {
  std::ifstream in(file);
  std::string text;
  int number = 0;
  static const std::vector<std::string> drawings = {"pal", "fillp", "glyphs", "cos", "atan2"};
  while (std::getline(in, text)) {
    number++;
    const std::string where = file.filename().string() + ":" + std::to_string(number);
    // Drops the '\r' of CRLF files, so that it is never counted in the width or copied into a
    // line.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Blank lines and ';' lines are skipped, so an empty help line has to be written as a bare
    // "|".
    if (text.empty() || text[0] == ';') continue;
    if (text.rfind("== ", 0) == 0) {
      page p;
      std::istringstream keys(text.substr(3));
      for (std::string k; keys >> k;) p.keys.push_back(k);
      if (p.keys.empty()) return fail(where, "a page without keys");
      pages.push_back(p);
      continue;
    }
    if (pages.empty()) return fail(where, "a line before the first page");
    page& p = pages.back();
    // A later "!draw" on the same page replaces an earlier one.
    if (text.rfind("!draw ", 0) == 0) {
      p.drawing = text.substr(6);
      if (std::find(drawings.begin(), drawings.end(), p.drawing) == drawings.end())
        return fail(where, "unknown drawing " + p.drawing);
      continue;
    }
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return fail(where, "a line without '|'");
    // With nothing before the bar, "|text" keeps the default of -1, while "12|text" gives colour
    // 12.
    int colour = -1;
    if (bar > 0) {
      colour = 0;
      for (size_t i = 0; i < bar; i++) {
        if (text[i] < '0' || text[i] > '9') return fail(where, "bad colour");
        colour = colour * 10 + (text[i] - '0');
      }
      if (colour > 15) return fail(where, "bad colour");
    }
    line l{colour, unescape(text.substr(bar + 1))};
    if (l.text.size() > kColumns) return fail(where, "wider than 32 columns");
    p.lines.push_back(l);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <help folder> <output.cpp>\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(argv[1]))
    if (e.path().extension() == ".txt") files.push_back(e.path());
  // Sorting by path fixes the order of the pages across builds.
  std::sort(files.begin(), files.end());
  std::vector<page> pages;
  for (const auto& f : files)
    if (!read_pages(f, pages)) return 1;
  std::ostringstream out;
  out << "// Generated from assets/help/ by tools/help_gen.cpp at build time: edit the pages there.\n"
      << "#include \"console/tools/help.h\"\n\nnamespace {\n";
  for (size_t i = 0; i < pages.size(); i++) {
    out << "const char* const keys_" << i << "[] = {";
    for (const auto& k : pages[i].keys) out << c_string(k) << ", ";
    out << "};\nconst help_line lines_" << i << "[] = {\n";
    for (const auto& l : pages[i].lines) out << "    {" << l.colour << ", " << c_string(l.text) << "},\n";
    out << "};\n";
  }
  out << "}  // namespace\n\nconst help_page help_pages[] = {\n";
  // Each entry holds the keys, their count, the lines, their count, and the drawing name or
  // nullptr.
  for (size_t i = 0; i < pages.size(); i++)
    out << "    {keys_" << i << ", " << pages[i].keys.size() << ", lines_" << i << ", " << pages[i].lines.size()
        << ", " << (pages[i].drawing.empty() ? "nullptr" : c_string(pages[i].drawing)) << "},\n";
  out << "};\nconst int32_t help_page_count = " << pages.size() << ";\n";
  // Opened only after every file has parsed, so a bad page leaves an earlier output file
  // untouched.
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << out.str();
  // The stream turns false if the write failed, which makes the build step fail.
  return o ? 0 : 1;
}
