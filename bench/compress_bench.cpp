// Compressed code against zlib level 6 on 65535 characters of our own scripts (bench/lua/), as
// they are and whitespace-heavy: compressed size, and MB/s of compression and decompression.
// Target: decompression within 1.5 times inflate's time, the two timed in turn and the medians taken.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/carts/compress.h"

namespace {

// Returns the mean seconds of one call of work over repeat calls.
double seconds_of(const auto& work, int repeat) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; i++) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeat;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Takes the middle element after sorting; with the 21 rounds used here, that is the 11th value.
  return v[v.size() / 2];
}

std::string scripts() {
  std::string all;
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(MIRL6_SOURCE_DIR) / "bench" / "lua"))
    if (e.path().extension() == ".lua") files.push_back(e.path());
  // Sorting fixes the concatenation order, so every run compresses the same text.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

// Deeper indentation and blank lines, as generous editors leave them.
std::string whitespace_heavy(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A tab becomes 8 spaces, a newline a blank line plus a 4-space indent, and a space three
    // spaces; for example, "a b\n" becomes "a   b\n\n    ".
    if (c == '\t') out += "        ";
    else if (c == '\n') out += "\n\n    ";
    else if (c == ' ') out += "   ";
    else out += c;
  }
  return out;
}

std::string sized(std::string text) {
  std::string out;
  while (out.size() < 65535) out += text;
  out.resize(65535);
  for (char& c : out)
    if (c == 0 || c == '\r') c = ' ';
  return out;
}

bool run(const char* name, const std::string& text) {
  const int repeat = 20;
  std::vector<uint8_t> packed(text.size());
  int32_t n = 0;
  const double ours_c = seconds_of([&] { n = compress_mini(text.data(), packed.data(), int32_t(text.size())); }, repeat);
  // Zero-filled, one byte longer than the 65537 the decompressor may write, so a terminating zero
  // stays for c_str() at the comparison.
  std::string back(65538, '\0');
  uLongf zn = compressBound(uLong(text.size()));
  std::vector<uint8_t> z(zn);
  const double zlib_c = seconds_of([&] {
    // compress2 overwrites zn with the compressed size, so the bound is restored before every
    // call.
    zn = compressBound(uLong(text.size()));
    compress2(z.data(), &zn, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 6);
  }, repeat);
  std::vector<uint8_t> zback(text.size());
  // Decompression takes tens of microseconds: rounds of each in turn, so a busy moment hits both.
  std::vector<double> ours, zlib, ratios;
  // Each round times our decompressor and zlib's inflate back to back and keeps their ratio. The
  // median of the per-round ratios is used, so a slow moment slows both sides of a ratio.
  for (int round = 0; round < 21; round++) {
    ours.push_back(seconds_of([&] { decompress_mini(packed.data(), n, back.data(), 65537); }, repeat * 10));
    zlib.push_back(seconds_of([&] {
      uLongf out = uLongf(zback.size());
      uncompress(zback.data(), &out, z.data(), zn);
    }, repeat * 10));
    ratios.push_back(ours.back() / zlib.back());
  }
  const double ours_d = median(ours), zlib_d = median(zlib);
  // Compares the decompressed text, up to its first NUL, with the input.
  const bool same = std::string(back.c_str()) == text;
  const double mb = double(text.size()) / 1e6;
  std::printf("%s (%zu chars)\n", name, text.size());
  std::printf("  ours  %6d bytes (%5.1f%%)  compress %7.1f MB/s  decompress %7.1f MB/s%s\n", n,
              100.0 * n / double(text.size()), mb / ours_c, mb / ours_d, same ? "" : "  ROUND TRIP FAILED");
  std::printf("  zlib6 %6lu bytes (%5.1f%%)  compress %7.1f MB/s  inflate    %7.1f MB/s\n", zn,
              100.0 * double(zn) / double(text.size()), mb / zlib_c, mb / zlib_d);
  const double ratio = median(ratios);
  std::printf("  decompression takes %.2fx inflate's time (target <= 1.50): %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
  // The case passes only if the round trip matched and the ratio target was met.
  return same && ratio <= 1.5;
}

}  // namespace

int main() {
  const std::string lua = scripts();
  if (lua.empty()) {
    std::fprintf(stderr, "no scripts in bench/lua\n");
    return 1;
  }
  bool ok = run("scripts", sized(lua));
  // run is called before `&& ok`, so the second case is measured and printed even after the first
  // one fails.
  ok = run("whitespace-heavy scripts", sized(whitespace_heavy(lua))) && ok;
  return ok ? 0 : 1;
}
