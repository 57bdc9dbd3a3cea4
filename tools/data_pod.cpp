// Builds data.pod from assets/ with the library's own pod writer:
//   item 0  the system cart (a text cart file item, "system.qv")
//   item 1  the resource pod, as a file item holding a pod file: item 1 the palette, item 4 the
//           program title, every picture at its item number, empty file items in the gaps
//   item 2  the font pod, as a file item holding a pod file: item g the glyph bitmap of code g
//   item 3  the head cart, assets/carts/head.qv, as a 32 KiB cart image with compressed code
//   item 4+ every other text cart of assets/carts/, by file name, likewise
// The written file is read back with the program's reader and compared before it replaces the
// old one; any problem stops the build and leaves no data.pod behind.
//   mirl6_data_pod <assets folder> <output file>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "console/machine/runner_state.h"
#include "console/runtime/tokenizer.h"
#include "console/carts/cart_image.h"
#include "console/machine/cart.h"
#include "console/carts/text_cart.h"
#include "console/machine/state.h"
#include "tools/assets.h"
#include "vell/gfx/bitmap.h"
#include "vell/pods/pod.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "console/runtime/source.h"

namespace {

using mirl6_assets::asset_error;

struct build_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Owns a pod for the length of the build.
struct pod_ptr {
  vell_pod* pod;
  explicit pod_ptr(const char* name) : pod(vell_create_pod(0)) {
    if (!pod) throw build_error("out of memory");
    vell_copy_text(pod->name, sizeof pod->name, name);
  }
  ~pod_ptr() { vell_destroy_pod(pod); }
  pod_ptr(const pod_ptr&) = delete;
  pod_ptr& operator=(const pod_ptr&) = delete;
};

// Adds an item that must land in the given slot (a fresh pod fills its slots in order).
void add_at(vell_pod* pod, int32_t slot, int32_t type, void* item) {
  if (!item) throw build_error("out of memory");
  int32_t got = vpod_add_item(pod, type, item);
  if (got != slot) {
    if (got < 0) vell_destroy_pod_item(item, type);
    throw build_error(std::string("pod \"") + pod->name + "\": item landed in slot " + std::to_string(got) +
                      " instead of " + std::to_string(slot));
  }
}

vell_file* file_item(const char* name, const void* data, size_t size) {
  if (size > size_t(VELL_MAX_BLOCK) / 2) throw build_error(std::string(name) + " is too big");
  vell_file* f = vell_create_buffer(int32_t(size));
  if (!f) throw build_error("out of memory");
  if (size > 0 && vell_fwrite(data, 1, int32_t(size), f) != int32_t(size)) {
    vell_fclose(f);
    throw build_error("out of memory");
  }
  f->position = 0;
  vell_copy_text(f->name, sizeof f->name, name);
  return f;
}

// A pod as the bytes of a pod file.
std::string pod_bytes(vell_pod* pod) {
  vell_file* buf = vell_create_buffer(0);
  if (!buf) throw build_error("out of memory");
  int result = vell_save_pod_file(pod->name, pod, buf);
  std::string bytes(reinterpret_cast<const char*>(buf->data), size_t(buf->size));
  vell_fclose(buf);
  if (result != 0) throw build_error(std::string("could not write pod \"") + pod->name + "\"");
  return bytes;
}

vell_bitmap* bitmap_of(int32_t width, int32_t height, int32_t depth, const auto& pixels) {
  vell_bitmap* b = vell_create_bitmap(width, height, depth);
  if (!b) throw build_error("out of memory");
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) vell_putpixel(b, x, y, uint32_t(pixels.at(size_t(y) * width + x)));
  return b;
}

std::string build_font(const mirl6_assets::asset_set& set) {
  pod_ptr font("font");
  for (int g = 0; g < 256; g++) {
    const auto& glyph = set.glyphs.at(size_t(g));
    if (glyph.code != g) throw build_error("font: glyph " + std::to_string(g) + " is out of place");
    add_at(font.pod, g, VPOD_BITMAP, bitmap_of(glyph.width, glyph.height, 8, glyph.pixels));
  }
  return pod_bytes(font.pod);
}

std::string build_resources(const mirl6_assets::asset_set& set) {
  using mirl6_assets::palette_item;
  using mirl6_assets::title_item;
  std::map<int, const mirl6_assets::asset_picture*> by_item;
  int last = std::max(palette_item, title_item);
  for (const auto& p : set.pictures) {
    if (p.item < 0 || p.item == palette_item || p.item == title_item || !by_item.emplace(p.item, &p).second)
      throw build_error(p.file + ":" + std::to_string(p.line) + ": item " + std::to_string(p.item) +
                        " is taken by another resource");
    last = std::max(last, p.item);
  }
  pod_ptr res("resources");
  for (int item = 0; item <= last; item++) {
    if (item == palette_item) {
      vell_rgb_palette* pal = vell_create_palette();
      if (pal) std::memcpy(pal, set.palette.data(), sizeof *pal);
      add_at(res.pod, item, VPOD_PALETTE, pal);
    } else if (item == title_item) {
      // The title's text with its terminator, so a reader can use the bytes as they are.
      add_at(res.pod, item, VPOD_FILE, file_item("title.txt", set.title.c_str(), set.title.size() + 1));
    } else if (auto it = by_item.find(item); it != by_item.end()) {
      const auto& p = *it->second;
      add_at(res.pod, item, VPOD_BITMAP, bitmap_of(p.width, p.height, p.depth, p.pixels));
    } else {
      // Keeps the later items at their numbers; asked for as a bitmap it reads as none.
      add_at(res.pod, item, VPOD_FILE, file_item("", nullptr, 0));
    }
  }
  return pod_bytes(res.pod);
}

// The system cart must read with the console's own text-cart reader (version 43, an audible
// sound effect 0 for the boot) and be exactly what its writer gives back, so the file in assets/
// is the canonical form of the cart the player loads.
void check_system_cart(const std::string& text, const std::string& file) {
  auto line_of = [&](size_t offset) { return 1 + int(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n')); };
  auto fail = [&](int line, const std::string& what) { throw build_error(file + ":" + std::to_string(line) + ": " + what); };
  std::string copy = text;
  vell_file* in = vell_fopen_memory(copy.data(), int32_t(copy.size()));
  cart_record* cart = in ? vell_load_mirl6_cart_from_file(in, 0) : nullptr;
  vell_fclose(in);
  if (!cart) {
    if (pstate.cart_load_status == 1) fail(2, "the cart's version is newer than 43");
    if (pstate.cart_load_status == 2) fail(line_of(text.find("__lua__")), "the code is longer than 65536 characters");
    fail(1, "not a text cart (it starts with \"mirl-6 cartridge\")");
  }
  struct owner {
    cart_record* c;
    ~owner() { vell_destroy_mirl6_cart(c); }
  } own{cart};
  if (cart->version != 43) fail(2, "the version line must be \"version 43\"");
  const sfx_record& boot = cart->sound.sfx[0];
  bool audible = false;
  for (const sfx_note& n : boot.notes) audible = audible || n.volume > 0;
  const int sfx_line = line_of(text.find("__sfx__")) + 1;
  if (!audible || boot.speed < 1) fail(text.find("__sfx__") == std::string::npos ? 0 : sfx_line,
                                      "sound effect 0 (the boot sound) has no audible note");
  vell_file* out = vell_save_mirl6_cart_to_buffer(cart);
  if (!out) throw build_error("out of memory");
  const std::string back(reinterpret_cast<const char*>(out->data), size_t(out->size));
  vell_destroy_buffer(out);
  if (back != text) {
    size_t at = 0;
    while (at < back.size() && at < text.size() && back[at] == text[at]) at++;
    const size_t end = back.find('\n', at);
    const size_t start = back.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    fail(line_of(at), "the text-cart writer gives this line back as \"" +
                          back.substr(from, (end == std::string::npos ? back.size() : end) - from).substr(0, 80) + "\"");
  }
}

// ---------------------------------------------------------------------------------------------
// The packaged carts: items 3 onwards.

constexpr const char* head_cart_name = "head.qv";
constexpr int32_t cart_image_size = 32768;
constexpr int32_t cart_memory_size = 0x4300;
constexpr int32_t cart_code_room = cart_image_size - cart_memory_size;

struct cart_owner {
  cart_record* c = nullptr;
  ~cart_owner() { vell_destroy_mirl6_cart(c); }
};

struct packed_cart {
  std::string name;   // the item's name: the file's name
  std::string code;   // what the reader made of the code, to compare with the read-back
  std::vector<uint8_t> image;
  int32_t tokens = 0, compressed = 0;
};

// The head cart first, then the others in name order, so the item numbers never depend on the
// order a folder lists its files in.
std::vector<std::filesystem::path> cart_files(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".qv") files.push_back(e.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    const bool ha = a.filename() == head_cart_name, hb = b.filename() == head_cart_name;
    return ha != hb ? ha : a.filename().string() < b.filename().string();
  });
  if (!files.empty() && files.front().filename() != head_cart_name)
    throw build_error(folder.string() + ":0: carts without " + head_cart_name + ", which the boot runs as item 3");
  return files;
}

// The 1-based line of the file where the code's line `code_line` (0-based) stands.
int file_line_of_code(const std::string& text, int code_line) {
  const size_t at = text.find("__lua__");
  if (at == std::string::npos) return 0;
  return 1 + int(std::count(text.begin(), text.begin() + at, '\n')) + 1 + code_line;
}

// Reads one text cart with the console's reader, checks the limits a run enforces and builds its
// image. Every problem is a "file:line: what" line in `problems`.
void pack_cart(const std::filesystem::path& path, std::vector<packed_cart>& out, std::vector<std::string>& problems) {
  const std::string file = path.string();
  auto problem = [&](int line, const std::string& what) { problems.push_back(file + ":" + std::to_string(line) + ": " + what); };
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (!in) return problem(0, "can not read the file");
  // Far past any cart the reader takes (a code of 65535 characters, sheet, map and sound as text).
  if (text.size() > (size_t(1) << 24)) return problem(0, "the file is too big to be a text cart");
  const std::string name = path.filename().string();
  if (name.size() > 63) return problem(0, "the file name is longer than the 63 characters an item name holds");
  const int code_line = file_line_of_code(text, 0);
  vell_file* f = vell_fopen_memory(text.data(), int32_t(text.size()));
  cart_owner cart{f ? vell_load_mirl6_cart_from_file(f, 0) : nullptr};
  vell_fclose(f);
  if (!cart.c) {
    if (pstate.cart_load_status == 1) return problem(2, "the cart's version is newer than 43");
    if (pstate.cart_load_status == 2)
      return problem(code_line, "the code is longer than " + std::to_string(TEXT_CART_MAX_CODE - 1) + " characters");
    return problem(1, "not a text cart (it starts with \"mirl-6 cartridge\")");
  }
  const std::string code = cart.c->code ? cart.c->code : "";
  bool fits = true;
  if (code.size() > size_t(PROGRAM_CHAR_LIMIT)) {
    problem(code_line, "the code has " + std::to_string(code.size()) + " characters, over the limit of " +
                           std::to_string(PROGRAM_CHAR_LIMIT));
    fits = false;
  }
  const int32_t tokens = count_tokens(code.c_str());
  if (tokens > PROGRAM_TOKEN_LIMIT) {
    // Name the line that holds the first token past the limit: the shortest run of whole lines
    // whose count passes it.
    std::vector<size_t> ends;
    for (size_t at = code.find('\n'); at != std::string::npos; at = code.find('\n', at + 1)) ends.push_back(at);
    ends.push_back(code.size());
    size_t lo = 0, hi = ends.size() - 1;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (count_tokens(code.substr(0, ends[mid]).c_str()) > PROGRAM_TOKEN_LIMIT) hi = mid;
      else lo = mid + 1;
    }
    const int line = int(lo);
    problem(file_line_of_code(text, line), "the code has " + std::to_string(tokens) + " tokens, over the limit of " +
                                               std::to_string(PROGRAM_TOKEN_LIMIT) + " (the first one past it is on this line)");
    fits = false;
  }
  packed_cart packed{name, code, std::vector<uint8_t>(size_t(cart_image_size))};
  const int built = save_mirl6_cart_32k(cart.c, packed.image.data());
  if (built == 1) {
    problem(code_line, "the code compresses to " + std::to_string(last_save_mirl6_cart_32k_ex_comp_len) +
                           " bytes, over the " + std::to_string(cart_code_room) + " a cart image holds");
    fits = false;
  } else if (built != 0) {
    problem(code_line, "the cart image could not be built");
    fits = false;
  }
  packed.tokens = tokens;
  packed.compressed = last_save_mirl6_cart_32k_ex_comp_len;
  if (fits) out.push_back(std::move(packed));
}

std::vector<packed_cart> pack_carts(const std::filesystem::path& folder) {
  std::vector<packed_cart> carts;
  std::vector<std::string> problems;
  for (const auto& path : cart_files(folder)) pack_cart(path, carts, problems);
  if (!problems.empty()) {
    std::string all;
    for (const auto& p : problems) all += (all.empty() ? "" : "\n") + p;
    throw build_error(all);
  }
  return carts;
}

std::string build_data(const mirl6_assets::asset_set& set, const std::vector<packed_cart>& carts) {
  check_system_cart(set.system_cart, set.system_cart_path);
  std::string resources = build_resources(set);
  std::string font = build_font(set);
  pod_ptr data("data");
  add_at(data.pod, 0, VPOD_FILE, file_item("system.qv", set.system_cart.data(), set.system_cart.size()));
  add_at(data.pod, 1, VPOD_FILE, file_item("resources.pod", resources.data(), resources.size()));
  add_at(data.pod, 2, VPOD_FILE, file_item("font.pod", font.data(), font.size()));
  int32_t item = 3;
  for (const packed_cart& c : carts)
    add_at(data.pod, item++, VPOD_FILE, file_item(c.name.c_str(), c.image.data(), c.image.size()));
  return pod_bytes(data.pod);
}

// ---------------------------------------------------------------------------------------------
// Reading the result back, the way the program will.

struct loaded {
  vell_pod* pod = nullptr;
  ~loaded() { vell_destroy_pod(pod); }
};

void nested(vell_pod* data, int32_t item, loaded& out) {
  auto* f = static_cast<vell_file*>(vpod_get_item(data, item, VPOD_FILE));
  if (!f) throw build_error("read back: item " + std::to_string(item) + " is not a file");
  f->position = 0;
  out.pod = vell_load_pod_file("", f);
  if (!out.pod) throw build_error("read back: item " + std::to_string(item) + " is not a pod");
}

void expect_bitmap(vell_pod* pod, int32_t item, int32_t w, int32_t h, int32_t depth, const auto& pixels) {
  auto* b = static_cast<vell_bitmap*>(vpod_get_item(pod, item, VPOD_BITMAP));
  bool same = b && b->width == w && b->height == h && b->depth == depth;
  for (int32_t y = 0; same && y < h; y++)
    for (int32_t x = 0; same && x < w; x++) same = vell_getpixel(b, x, y) == uint32_t(pixels.at(size_t(y) * w + x));
  if (!same) throw build_error(std::string("read back: ") + pod->name + " item " + std::to_string(item) + " differs");
}

// Each cart item read back the way the boot reads item 3: a 32 KiB image into a fresh record.
void expect_cart(vell_pod* data, int32_t item, const packed_cart& want) {
  const std::string where = "read back: item " + std::to_string(item) + " (" + want.name + ")";
  auto* f = static_cast<vell_file*>(vpod_get_item(data, item, VPOD_FILE));
  if (!f || f->size != cart_image_size) throw build_error(where + " is not a 32 KiB cart image");
  if (want.name != f->name) throw build_error(where + " is named \"" + f->name + "\"");
  cart_owner back{vell_create_mirl6_cart()};
  if (!back.c) throw build_error("out of memory");
  load_mirl6_cart_32k(back.c, f->data);
  if (want.code != (back.c->code ? back.c->code : "")) throw build_error(where + ": the code differs");
  std::vector<uint8_t> again(static_cast<size_t>(cart_image_size));
  if (save_mirl6_cart_32k(back.c, again.data()) != 0 ||
      std::memcmp(again.data(), want.image.data(), size_t(cart_memory_size)) != 0)
    throw build_error(where + ": the cart's memory differs");
}

void check(const std::filesystem::path& path, const mirl6_assets::asset_set& set,
           const std::vector<packed_cart>& carts) {
  loaded data, res, font;
  data.pod = vell_load_pod(path.c_str());
  if (!data.pod) throw build_error("read back: not a pod file");
  auto* cart = static_cast<vell_file*>(vpod_get_item(data.pod, 0, VPOD_FILE));
  if (!cart || std::string(reinterpret_cast<const char*>(cart->data), size_t(cart->size)) != set.system_cart)
    throw build_error("read back: item 0 is not the system cart");
  nested(data.pod, 1, res);
  nested(data.pod, 2, font);
  auto* pal = vpod_get_item(res.pod, mirl6_assets::palette_item, VPOD_PALETTE);
  if (!pal || std::memcmp(pal, set.palette.data(), 768) != 0) throw build_error("read back: the palette differs");
  for (const auto& p : set.pictures) expect_bitmap(res.pod, p.item, p.width, p.height, p.depth, p.pixels);
  for (const auto& g : set.glyphs) expect_bitmap(font.pod, g.code, g.width, g.height, 8, g.pixels);
  if (font.pod->count != 256) throw build_error("read back: the font does not hold 256 glyphs");
  for (size_t i = 0; i < carts.size(); i++) expect_cart(data.pod, int32_t(3 + i), carts[i]);
  if (data.pod->count != int32_t(3 + carts.size())) throw build_error("read back: items past the last cart");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <assets folder> <output file>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[2];
  const fs::path temp = out.string() + ".part";
  vconfig.compress_pods = 1;
  try {
    const auto set = mirl6_assets::load_assets(argv[1]);
    const auto carts = pack_carts(fs::path(argv[1]) / "carts");
    const std::string bytes = build_data(set, carts);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw build_error("cannot create " + temp.string());
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    written = std::fclose(f) == 0 && written;
    if (!written) throw build_error("cannot write " + temp.string());
    check(temp, set, carts);
    fs::rename(temp, out);
    std::printf("data.pod: %zu bytes, %zu pictures, 256 glyphs, %zu carts\n", bytes.size(), set.pictures.size(),
                carts.size());
    for (size_t i = 0; i < carts.size(); i++)
      std::printf("  item %zu %s: %d / %d tokens, %d / %d bytes of compressed code\n", i + 3, carts[i].name.c_str(),
                  carts[i].tokens, PROGRAM_TOKEN_LIMIT, carts[i].compressed, cart_code_room);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(temp, ec);
    fs::remove(out, ec);  // an old data.pod must not pass for a build of the current assets
    std::fprintf(stderr, "mirl6_data_pod: %s\n", e.what());
    return 1;
  }
  return 0;
}
