// Builds data.pod from assets/ with the library's own pod writer:
//   item 0  the system cart (a text cart file item, "system.qv")
//   item 1  the resource pod, as a file item holding a pod file: item 1 the palette, item 4 the
//           program title, every picture at its item number, empty file items in the gaps
//   item 2  the font pod, as a file item holding a pod file: item g the glyph bitmap of code g
// The written file is read back with the program's reader and compared before it replaces the
// old one; any problem stops the build and leaves no data.pod behind.
//   mirl6_data_pod <assets folder> <output file>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/assets.h"
#include "vell/gfx/bitmap.h"
#include "vell/files/pod.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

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

std::string build_data(const mirl6_assets::asset_set& set) {
  std::string resources = build_resources(set);
  std::string font = build_font(set);
  pod_ptr data("data");
  add_at(data.pod, 0, VPOD_FILE, file_item("system.qv", set.system_cart.data(), set.system_cart.size()));
  add_at(data.pod, 1, VPOD_FILE, file_item("resources.pod", resources.data(), resources.size()));
  add_at(data.pod, 2, VPOD_FILE, file_item("font.pod", font.data(), font.size()));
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

void check(const std::filesystem::path& path, const mirl6_assets::asset_set& set) {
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
    const std::string bytes = build_data(set);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw build_error("cannot create " + temp.string());
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    written = std::fclose(f) == 0 && written;
    if (!written) throw build_error("cannot write " + temp.string());
    check(temp, set);
    fs::rename(temp, out);
    std::printf("data.pod: %zu bytes, %zu pictures, 256 glyphs\n", bytes.size(), set.pictures.size());
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(temp, ec);
    fs::remove(out, ec);  // an old data.pod must not pass for a build of the current assets
    std::fprintf(stderr, "mirl6_data_pod: %s\n", e.what());
    return 1;
  }
  return 0;
}
