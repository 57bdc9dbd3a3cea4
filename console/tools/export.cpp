// The exporter of stand-alone programs. Every path it writes lies under the package folder: the
// output word and the -e file may not be absolute or climb with "..", framework item names are
// checked the same way, links are never followed, and each file is written under a temporary name
// and renamed over its target only when whole. "ok" is printed only when everything was written.
#include "console/tools/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/capture/audio_export.h"
#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "console/tools/zip.h"
#include "vell/core/mem.h"
#include "vell/core/sha1.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/deflate.h"
#include "vell/files/disk.h"
#include "vell/gfx/image.h"
#include "vell/pods/pod.h"
#include "vell/files/vdisk.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/events.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/platform/platform.h"
#include "vell/platform/video.h"
#include "vell/text/alphabet.h"
#include "console/machine/app_state.h"
#include "console/print/console_out.h"
#include "vell/lifetime/lifetime.h"
#include "vell/window/window.h"

namespace {

constexpr int32_t kPathMax = 1023;      // the longest path the exporter writes
constexpr int32_t kItemNameMax = 63;    // the longest file-item name a pod keeps
constexpr int32_t kTitleItem = 4;       // resource pod: the program title
constexpr int32_t kIconItem = 6;        // resource pod: the window icon, 128x128 32-bit
// The palette item read from the resource pod when no global palette is set.
constexpr int32_t kPaletteItem = 1;
// The size of a flattened cart image. Every cart buffer in the data pod is exactly this long.
constexpr int32_t kCartImageBytes = 32768;
// Sixteen bytes searched for in the Windows runtime; the icon pixels sit a fixed distance before
// them.
constexpr uint8_t kIconMarker[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                     0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};

// Reset at the start of export_bin and raised by each "could not write" line. The final "ok"
// depends on it staying 0.
int failures = 0;  // files of the running export that could not be written

void say(const char* text, int32_t col) { mirl_print_col(text, col); }

// Only the last path part is printed: "pkg/linux/jump.png" shows "could not write jump.png". A
// path with no slash is shown whole.
void say_could_not_write(const std::string& path) {
  // The file's name and extension: a cart or item name is text here, never a format.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char line[256];
  std::snprintf(line, sizeof line, "could not write %s", name.c_str());
  say(line, 6);
  failures++;
}

// lstat does not follow a final link, so a link to a folder is not counted as a folder.
bool is_dir_not_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder the exporter may write into: made when missing; an existing link or file is refused.
bool make_folder(const std::string& path) {
  // Refused here: a path that is too long, or an existing entry that is not a real folder, a link
  // included.
  if (path.size() > size_t(kPathMax)) return false;
  if (is_dir_not_link(path)) return true;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return false;
  // If mkdir fails but a real folder now exists at the path, that still counts as success.
  return mkdir(path.c_str(), 0755) == 0 || is_dir_not_link(path);
}

bool make_folder_or_say(const std::string& path) {
  if (make_folder(path)) return true;
  say_could_not_write(path);
  return false;
}

// Writes the bytes under a temporary name beside the target, then renames it into place.
bool write_whole(const std::string& path, const void* data, size_t n, mode_t mode) {
  // Six characters are held back for ".part~", so the temporary name also fits within kPathMax.
  if (path.size() > size_t(kPathMax) - 6) return false;
  const std::string tmp = path + ".part~";
  // A fresh file: a link left under the temporary name is removed, never written through.
  std::remove(tmp.c_str());
  // With O_EXCL and O_NOFOLLOW, open fails if anything still sits under the temporary name. The
  // file starts private (0600) and gets its final mode only after a complete write.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    return false;
  }
  // A zero-byte write skips fwrite. The result of fclose counts too, since buffered bytes can fail
  // to flush there.
  bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
  ok = std::fclose(f) == 0 && ok;
  // The rename is the last step, so the target only ever receives a complete file. Any failure
  // removes the temporary.
  ok = ok && chmod(tmp.c_str(), mode) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

bool write_or_say(const std::string& path, const void* data, size_t n, mode_t mode) {
  if (write_whole(path, data, n, mode)) return true;
  say_could_not_write(path);
  return false;
}

// A memory file whose data may be null only when its size is 0.
bool is_memory_file(const vell_file* f) { return f && f->kind == VELL_FILE_MEMORY && (f->data || f->size == 0); }

// "games/jump" gives "jump"; a word without a slash is returned whole.
std::string base_name(const char* word) {
  const char* slash = std::strrchr(word, '/');
  return slash ? slash + 1 : word;
}

// "games/jump" gives "games/", keeping the slash; a word without a slash gives an empty string.
std::string folder_part(const char* word) {
  const char* slash = std::strrchr(word, '/');
  return slash ? std::string(word, size_t(slash - word) + 1) : std::string();
}

// Relative words resolve against the root path followed by the current folder.
std::string root_and_folder() { return std::string(pstate.root_path) + pstate.current_dir; }

vell_file* pod_file(vell_pod* pod, int32_t item) {
  // Out-of-range slots and items that are not in-memory files both give null.
  if (!pod || item < 0 || item >= pod->capacity) return nullptr;
  auto* f = static_cast<vell_file*>(vpod_get_item(pod, item, VPOD_FILE));
  return is_memory_file(f) ? f : nullptr;
}

vell_file* copy_file_item(const void* data, int32_t n, const char* name) {
  // At least 16 bytes are allocated even for empty data. The position is rewound so the item reads
  // from its start, and the name is cut to the size of the field.
  vell_file* f = vell_create_buffer(std::max(n, 16));
  if (!f) return nullptr;
  if (n > 0 && vell_fwrite(data, 1, n, f) != n) {
    vell_fclose(f);
    return nullptr;
  }
  f->position = 0;
  std::snprintf(f->name, sizeof f->name, "%s", name);
  return f;
}

// A pod written as a pod file into a new file item, with LZ4-compressed chunks.
vell_file* pod_as_file(vell_pod* pod, const char* name) {
  vell_file* f = vell_create_buffer(4096);
  if (!f) return nullptr;
  // Compression is forced only for this save. The setting is put back before the result is
  // checked, so a failed save restores it as well.
  const int32_t keep = vconfig.compress_pods;
  vconfig.compress_pods = 1;
  const int result = vell_save_pod_file("", pod, f);
  vconfig.compress_pods = keep;
  if (result != 0) {
    vell_fclose(f);
    return nullptr;
  }
  f->position = 0;
  std::snprintf(f->name, sizeof f->name, "%s", name);
  return f;
}

const vell_rgb_palette* icon_palette() {
  // The global palette wins; otherwise the resource pod's palette item is used, which may be null.
  if (vell_palette) return vell_palette;
  return static_cast<const vell_rgb_palette*>(vpod_get_item(pstate.resource_pod, kPaletteItem, VPOD_PALETTE));
}

uint32_t argb(const vell_rgb_palette* pal, uint32_t index, bool transparent) {
  // Transparent pixels become 0, alpha included. A null palette maps every index to opaque black.
  if (transparent) return 0;
  const vell_rgb c = pal ? pal->entry[index & 255] : vell_rgb{0, 0, 0};
  return 0xff000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

void icon_from_label(vell_bitmap* icon, const vell_bitmap* label, int32_t clear_colour) {
  const vell_rgb_palette* pal = icon_palette();
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) {
      // Label pixels map one to one into the top-left corner, and icon pixels beyond the label
      // become index 0. A negative clear_colour makes no colour transparent.
      const uint32_t c = x < label->width && y < label->height ? label->rows[y][x] : 0;
      vell_row32(icon, y)[x] = argb(pal, c, clear_colour >= 0 && int32_t(c) == clear_colour);
    }
}

void icon_from_sprites(vell_bitmap* icon, const vell_bitmap* sheet, int32_t n, int32_t s, int32_t clear_colour) {
  const vell_rgb_palette* pal = icon_palette();
  s = std::clamp(s, 1, 16);
  n = std::clamp(n, 0, 255);
  // The margin depends on the sprite span: 3 or 5 gives 4, 4 gives 0, anything else gives 8. For s
  // = 2 and n = 17 that means a margin of 8, a 112-pixel square and a 16-pixel source block from
  // (8, 8), so each sheet pixel covers 7 icon pixels.
  const int32_t m = s == 3 || s == 5 ? 4 : s == 4 ? 0 : 8;
  const int32_t side = 128 - 2 * m, block = s * 8;
  const int32_t sx = (n % 16) * 8, sy = (n / 16) * 8;
  for (int32_t y = 0; y < side; y++)
    for (int32_t x = 0; x < side; x++) {
      const int32_t px = sx + x * block / side, py = sy + y * block / side;
      // A null sheet, or a read past the sheet, gives index 0.
      const uint32_t c = sheet && px < sheet->width && py < sheet->height ? sheet->rows[py][px] : 0;
      vell_row32(icon, y + m)[x + m] = argb(pal, c, int32_t(c) == clear_colour);
    }
}

// Every bundle field except the fixed ones takes the name, and each value is inserted as is;
// create_plist_file escapes the name first.
std::string plist_text(const std::string& name) {
  std::string t =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  auto entry = [&](const char* key, const std::string& value) {
    t += "\t<key>" + std::string(key) + "</key>\n\t<string>" + value + "</string>\n";
  };
  entry("CFBundleExecutable", name);
  entry("CFBundleGetInfoString", name);
  entry("CFBundleIconFile", name + ".icns");
  entry("CFBundleIdentifier", "com.mirl6_author." + name);
  entry("CFBundleInfoDictionaryVersion", "6.0");
  entry("CFBundleName", name);
  entry("CFBundlePackageType", "APPL");
  entry("CFBundleShortVersionString", name);
  entry("CFBundleSignature", "????");
  entry("CFBundleVersion", name);
  entry("LSMinimumSystemVersion", "10.6");
  entry("NSHighResolutionCapable", "YES");
  entry("NSSupportsAutomaticGraphicsSwitching", "TRUE");
  t += "</dict>\n</plist>\n";
  return t;
}

// XML text of a name: the five markup characters escaped.
std::string xml_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Uses the same temporary-then-rename order as write_whole, but the PNG writer opens the path
// itself. Failures are not reported here; the callers do that.
bool save_icon_png(const std::string& path, const vell_bitmap* icon) {
  if (path.size() > size_t(kPathMax) - 6) return false;
  const std::string tmp = path + ".part~";
  std::remove(tmp.c_str());
  if (vell_save_png(tmp.c_str(), icon) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  if (chmod(tmp.c_str(), 0644) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// A runtime slot's file, or null when the slot is empty.
vell_file* runtime_slot(vell_pod* runtime, int32_t slot) { return pod_file(runtime, slot); }

// A runtime file, or the 5 bytes "empty" for an empty slot.
bool write_runtime(const std::string& path, vell_file* data, mode_t mode) {
  // A missing or empty slot still produces a file, the 5 bytes "empty", and that write counts as a
  // success.
  const bool have = is_memory_file(data) && data->size > 0;
  const void* bytes = have ? static_cast<const void*>(data->data) : "empty";
  return write_or_say(path, bytes, have ? size_t(data->size) : 5, mode);
}

bool save_runtime(const std::string& path, vell_pod* runtime, int32_t slot, mode_t mode) {
  return write_runtime(path, runtime_slot(runtime, slot), mode);
}

// The same packed data pod bytes go into every platform folder.
bool write_data_pod(const std::string& folder, const vell_file* pod_bytes) {
  return write_or_say(folder + "/data.pod", pod_bytes->data, size_t(pod_bytes->size), 0644);
}

// A word the exporter may turn into a path under its own folder.
bool word_is_relative(const char* word) { return word && word[0] && zip_name_is_safe(word); }

}  // namespace

int save_cart_to_file_as_32k_flattened_block(cart_record* cart, vell_file* buffer) {
  // The buffer is grown to exactly kCartImageBytes and zeroed, so bytes the saver leaves untouched
  // are 0. The saver's result is returned as is, with non-zero meaning failure.
  if (!cart || !is_memory_file(buffer) || vell_allocate_buffer_size(buffer, kCartImageBytes) != 0) return 1;
  std::memset(buffer->data, 0, size_t(kCartImageBytes));
  buffer->size = kCartImageBytes;
  buffer->position = 0;
  return save_mirl6_cart_32k_flattened(cart, buffer->data);
}

void generate_shadow(vell_bitmap* icon) {
  if (!icon || icon->depth != 32 || !icon->pixels) return;
  const int32_t w = icon->width, h = icon->height;
  // The shadow is computed from a copy, so pixels shaded earlier in the loop are never read as
  // opaque.
  vell_bitmap* copy = vell_create_bitmap(w, h, 32);
  if (!copy) return;
  std::memcpy(copy->pixels, icon->pixels, size_t(w) * size_t(h) * 4);
  auto opaque = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && (vell_row32(copy, y)[x] >> 24) != 0;
  };
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      uint32_t& px = vell_row32(icon, y)[x];
      // Opaque pixels are left alone; only transparent ones receive shadow.
      if (px >> 24) continue;
      int64_t total = 0, covered = 0;
      for (int32_t dy = -5; dy <= 5; dy++)
        for (int32_t dx = -5; dx <= 5; dx++) {
          // The weight falls with squared distance: 2048 at the centre and its four neighbours,
          // 1024 on the diagonals, 40 at a (5, 5) corner. The -2 shifts the sample, so the shadow
          // lands two pixels right of and below the shape.
          const int32_t weight = 2048 / std::max(dx * dx + dy * dy, 1);
          total += weight;
          if (opaque(x - 2 + dx, y - 2 + dy)) covered += weight;
        }
      // Coverage is scaled to at most alpha 80 of 255, so even a fully surrounded pixel gets only
      // a faint shadow.
      const uint32_t alpha = uint32_t(std::min<int64_t>(covered * 80 / total, 80));
      px = (px & 0x100820u) | alpha << 24;
    }
  vell_destroy_bitmap(copy);
}

void inject_windows_icon(vell_bitmap* icon, vell_file* exe) {
  // The first match of the marker is used. A bad icon or exe leaves at at -1.
  int64_t at = -1;
  if (icon && icon->depth == 32 && icon->width == 128 && icon->height == 128 && is_memory_file(exe) && exe->size > 16)
    for (int64_t i = 0; i + 16 <= exe->size; i++)
      if (std::memcmp(exe->data + i, kIconMarker, 16) == 0) {
        at = i;
        break;
      }
  // The pixel block must lie whole inside the file, before the marker.
  const int64_t start = at - WINDOWS_ICON_OFFSET;
  // at < 0 is tested first, so a null or short exe is never dereferenced.
  if (at < 0 || start < 0 || start + WINDOWS_ICON_BYTES > exe->size) {
    vell_debug("export: couldn't find icon in exe\n");
    return;
  }
  uint8_t* out = exe->data + start;
  // Rows go bottom to top and each pixel's four bytes are written low byte first, 128 x 128 x 4 =
  // 65536 bytes overwritten in the runtime's memory copy.
  for (int32_t y = 127; y >= 0; y--)
    for (int32_t x = 0; x < 128; x++) {
      const uint32_t p = vell_row32(icon, y)[x];
      *out++ = uint8_t(p);
      *out++ = uint8_t(p >> 8);
      *out++ = uint8_t(p >> 16);
      *out++ = uint8_t(p >> 24);
    }
}

int save_icns(vell_bitmap* icon, const char* path) {
  // Only a 128 x 128 32-bit icon is accepted. Anything else returns 1 and writes nothing.
  if (!icon || icon->depth != 32 || icon->width != 128 || icon->height != 128 || !path) return 1;
  std::string b;
  b.reserve(size_t(ICNS_LENGTH));
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
  };
  b += "icns";
  be32(uint32_t(ICNS_LENGTH));  // the real length of what follows
  b += "it32";
  // 49548 is this chunk's own size as it is built: 4 tag bytes, 4 length bytes, 4 zero bytes, and
  // 3 planes of 128 rows of 129 bytes.
  be32(49548);
  be32(0);
  // Red, green and blue are written as separate planes. Each row is 0x7f followed by its 128
  // channel bytes.
  for (int shift : {16, 8, 0})
    for (int32_t y = 0; y < 128; y++) {
      b += char(0x7f);
      for (int32_t x = 0; x < 128; x++) b += char((vell_row32(icon, y)[x] >> shift) & 0xff);
    }
  b += "t8mk";
  // 16392 is 8 header bytes plus one mask byte per pixel. Any non-zero alpha becomes fully opaque
  // in the mask.
  be32(16392);
  for (int32_t y = 0; y < 128; y++)
    for (int32_t x = 0; x < 128; x++) b += char((vell_row32(icon, y)[x] >> 24) ? 0xff : 0x00);
  return write_whole(path, b.data(), b.size(), 0644) ? 0 : 1;
}

// A null path returns 1; an empty data file is written as "empty".
int save_binary_file(const char* path, vell_file* data) { return path && write_runtime(path, data, 0644) ? 0 : 1; }

int create_plist_file(const char* path, const char* name) {
  if (!path || !name) return 1;
  const std::string text = plist_text(xml_escaped(name));
  return write_or_say(path, text.data(), text.size(), 0644) ? 0 : 1;
}

int save_extras(const char* folder, const char* file) {
  // Having no -e file is not an error, so this returns 0.
  if (!folder || !file || !file[0]) return 0;
  const std::string source = root_and_folder() + file;
  vell_file* f = source.size() <= size_t(kPathMax) ? vell_load_file(source.c_str()) : nullptr;
  // Only the source's last name part is kept under the folder.
  const std::string target = std::string(folder) + "/" + base_name(file);
  if (!f) {
    say_could_not_write(target);
    return 1;
  }
  const bool ok = write_or_say(target, f->data, size_t(f->size), 0644);
  vell_fclose(f);
  return ok ? 0 : 1;
}

int save_osx_framework(const char* folder, vell_file* framework_pod) {
  if (!folder) return 1;
  vell_pod* pod = nullptr;
  if (is_memory_file(framework_pod)) {
    framework_pod->position = 0;
    pod = vell_load_pod_file("", framework_pod);
  }
  const std::string base = folder;
  int result = 0;
  // base must end with '/', since subfolder names are appended to it directly; export_bin passes
  // the framework path with a trailing slash.
  for (const char* sub : {"Versions", "Versions/A", "Versions/Current"})
    if (!make_folder_or_say(base + sub)) result = 1;
  // Without a loadable pod, only these three folders are made.
  if (!pod) return result;
  const char* passes[3] = {"", "Versions/A/", "Versions/Current/"};
  // Each item is written three times: under the framework root, under Versions/A and under
  // Versions/Current. _CodeSignature entries are skipped in the root pass only.
  for (int pass = 0; pass < 3; pass++)
    for (int32_t slot = 0; slot < pod->capacity; slot++) {
      vell_file* item = pod_file(pod, slot);
      if (!item) continue;
      // The buffer is one byte longer than the field and zeroed, so the name is terminated even
      // when the field is full.
      char name[sizeof item->name + 1] = {};
      std::memcpy(name, item->name, sizeof item->name);
      if (std::strlen(name) < 2) continue;
      // The first two characters of each item name are dropped, and names shorter than that are
      // skipped.
      const char* rel = name + 2;
      if (pass == 0 && std::strstr(rel, "_CodeSignature")) continue;
      const std::string path = base + passes[pass] + rel;
      if (!zip_name_is_safe(rel) || path.size() > size_t(kPathMax)) {
        say_could_not_write(path);
        result = 1;
        continue;
      }
      // An empty item stands for a folder.
      if (item->size == 0) {
        if (!make_folder_or_say(path)) result = 1;
        continue;
      }
      // Parent folders of a nested name, each checked like the rest.
      bool parents = true;
      // The search starts at base.size(), past base's trailing slash, so only folders below the
      // framework are made. The first failure stops the chain.
      for (size_t at = path.find('/', base.size()); parents && at != std::string::npos; at = path.find('/', at + 1))
        parents = make_folder(path.substr(0, at));
      // Items over 1 MiB are marked executable.
      const mode_t mode = item->size > 1024 * 1024 ? 0755 : 0644;
      if (!parents) {
        say_could_not_write(path);
        result = 1;
      } else if (!write_or_say(path, item->data, size_t(item->size), mode)) {
        result = 1;
      }
    }
  vell_destroy_pod(pod);
  return result;
}

void show_mirl6_screen() {
  // Headless runs skip the redraw. Otherwise the screen is drawn and system messages are handled,
  // so progress lines appear during a long export.
  if (vconfig.headless) return;
  vell_main_draw();
  vell_blit_back_page();
  vell_handle_system_messages();
}

// Builds the package's pod in a fixed item order. On failure it prints why and returns null, with
// the pod and its items freed.
vell_pod* generate_dat_file(param_list0* params) {
  cart_record* loaded = loaded_cart();
  if (!params || !loaded) return nullptr;
  vell_pod* pod = vell_create_pod(64);
  if (!pod) return nullptr;
  // Items already added belong to the pod, so destroying it frees them. A null text prints
  // nothing.
  auto fail = [&](const char* text) {
    if (text) say(text, 6);
    vell_destroy_pod(pod);
    return nullptr;
  };
  // An item the pod refuses is closed here, so each file has exactly one owner.
  auto add = [&](vell_file* f) {
    if (!f) return false;
    if (vpod_add_item(pod, VPOD_FILE, f) < 0) {
      vell_fclose(f);
      return false;
    }
    return true;
  };
  // 0: the system cart as it stands in data.pod (a text cart); 1, 2: the resource and font pods.
  const vell_file* system_cart = pod_file(pstate.data_pod, 0);
  // A missing system cart becomes an empty item rather than a failure.
  if (!add(copy_file_item(system_cart ? system_cart->data : nullptr, system_cart ? system_cart->size : 0, "system.qv")) ||
      !add(pod_as_file(pstate.resource_pod, "resources.pod")) || !add(pod_as_file(pstate.font_pod, "font.pod")))
    return fail("out of memory");
  // 3: the loaded cart, named after the working file (".png" dropped).
  std::string name = base_name(pstate.working_file);
  if (name.empty()) name = "untitled.qv";
  // "jump.qv.png" becomes "jump.qv"; a name that is only ".png" is kept as is.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
  vell_file* image = vell_create_buffer(kCartImageBytes);
  if (!image) return fail("out of memory");
  if (save_cart_to_file_as_32k_flattened_block(loaded, image) != 0) {
    vell_fclose(image);
    return fail("failed: code block too large");
  }
  // The image is not in the pod yet, so it is closed here before failing.
  if (name.size() > size_t(kItemNameMax)) {
    vell_fclose(image);
    char line[1200];
    std::snprintf(line, sizeof line, "** %s name too long", name.c_str());
    return fail(line);
  }
  std::snprintf(image->name, sizeof image->name, "%s", name.c_str());
  if (!add(image)) return fail("out of memory");
  // 4 onwards: the further carts, named by their file names.
  for (int32_t i = 1; i < params->count; i++) {
    const char* word = params->words[i];
    const std::string item_name = base_name(word);
    char line[1200];
    if (item_name.size() > size_t(kItemNameMax)) {
      std::snprintf(line, sizeof line, "** %s name too long", word);
      return fail(line);
    }
    const std::string path = root_and_folder() + word;
    cart_record* cart = path.size() <= size_t(kPathMax) ? load_mirl6_cart_any_format(path.c_str()) : nullptr;
    if (!cart) {
      std::snprintf(line, sizeof line, "** %s not found", word);
      return fail(line);
    }
    vell_file* further = vell_create_buffer(kCartImageBytes);
    const int result = further ? save_cart_to_file_as_32k_flattened_block(cart, further) : 1;
    // The loaded cart is destroyed once flattened, whether or not flattening succeeded.
    vell_destroy_mirl6_cart(cart);
    if (result != 0) {
      vell_fclose(further);
      say("failed: code block too large", 6);
      std::snprintf(line, sizeof line, "  (cart #%d)\n", i);
      say(line, 6);
      std::printf("%s\n", path.c_str());
      return fail(nullptr);
    }
    std::snprintf(further->name, sizeof further->name, "%s", item_name.c_str());
    if (!add(further)) return fail("out of memory");
  }
  return pod;
}

void export_bin(const char* params) {
  // Checks the arguments, then builds the icon and the packed data pod before any file is written,
  // writes the four platform folders and finally zips each one.
  failures = 0;
  param_list0* p = extract_parameters(params);
  if (!p) return;
  cart_record* loaded = loaded_cart();
  // Option values are indexed by their letter. A negative s is treated as size 1.
  const int32_t icon_sprite = p->value[int('i')];
  const int32_t icon_size = p->value[int('s')] < 0 ? 1 : p->value[int('s')];
  const int32_t icon_colour = p->value[int('c')];
  if (p->count < 1) return say("no output file", 6);
  if (!loaded) return say("export failed", 6);
  if ((!loaded->label) && icon_sprite < 0) {
    say("no icon found", 6);
    return say("please capture a label or use -i", 6);
  }
  if (p->count > EXPORT_MAX_CARTS) {
    char line[64];
    std::snprintf(line, sizeof line, "too many carts! max: %d", EXPORT_MAX_CARTS);
    return say(line, 6);
  }
  // Nothing is written outside the package folder.
  if (!word_is_relative(p->words[0]) || (p->e_text[0] && !word_is_relative(p->e_text))) return say("bad argument", 6);
  if (p->count > 1) {
    char line[64];
    std::snprintf(line, sizeof line, "exporting %d carts\n", p->count);
    say(line, 6);
  }

  // The icon, into the resource pod's window icon.
  vell_bitmap* icon = static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, kIconItem, VPOD_BITMAP));
  // A resource-pod icon of the right shape is drawn in place, which puts it into resources.pod
  // when generate_dat_file packs that pod below. Otherwise a private bitmap is used only for the
  // exported files and is freed in finish.
  const bool own_icon = !icon || icon->depth != 32 || icon->width != 128 || icon->height != 128;
  if (own_icon) icon = vell_create_bitmap(128, 128, 32);
  if (!icon) return say("export failed", 6);
  std::memset(icon->pixels, 0, size_t(128 * 128 * 4));
  // The label is used when no sprite is chosen or the size is below 1. The sprite path makes
  // colour 0 transparent by default; the label path makes only a colour given with c transparent.
  if (icon_sprite < 0 || icon_size < 1) {
    if (loaded->label) icon_from_label(icon, loaded->label, icon_colour);
  } else {
    icon_from_sprites(icon, loaded->sprite_sheet, icon_sprite, icon_size, icon_colour < 0 ? 0 : icon_colour);
  }
  generate_shadow(icon);

  // The runtime pod and the package folder.
  vell_pod* runtime = nullptr;
  // The runtime binaries come from a pod stored inside data.pod. Without it, every runtime file is
  // written as "empty".
  if (vell_file* item = pod_file(pstate.data_pod, RUNTIME_POD_ITEM)) {
    item->position = 0;
    runtime = vell_load_pod_file("", item);
  }
  const std::string name = base_name(p->words[0]);
  // For "games/jump", a package folder "jump.bin" is made in the root plus the current folder plus
  // "games/".
  const std::string out_folder = root_and_folder() + folder_part(p->words[0]);
  const std::string pkg = out_folder + name + ".bin";
  vell_pod* data = nullptr;
  vell_file* data_bytes = nullptr;
  // Every exit after this point goes through finish, which frees the pods, the packed bytes and a
  // private icon.
  auto finish = [&](const char* last) {
    if (last) say(last, 6);
    vell_destroy_pod(runtime);
    vell_destroy_pod(data);
    vell_destroy_buffer(data_bytes);
    if (own_icon) vell_destroy_bitmap(icon);
  };
  // The title, then the package's data pod: built before anything is written, so a cart that
  // cannot be packed leaves no files.
  if (vell_file* title = pod_file(pstate.resource_pod, kTitleItem)) {
    vell_clear_buffer(title);
    // The title is written together with its terminating zero, before generate_dat_file packs the
    // resource pod.
    vell_fwrite(name.c_str(), 1, int32_t(name.size() + 1), title);
    title->position = 0;
  }
  data = generate_dat_file(p);
  if (!data) return finish(nullptr);
  data_bytes = vell_create_buffer(65536);
  if (!data_bytes || vell_save_pod_file("", data, data_bytes) != 0) return finish("export failed");
  // 64 characters are held back for the longest paths inside the package.
  if (pkg.size() > size_t(kPathMax) - 64 || !make_folder(pkg)) {
    say_could_not_write(pkg);
    return finish("export failed");
  }
  mirl_print_col(pkg.c_str(), 12);

  // Makes one platform folder, prints it relative to the output folder, redraws, and copies the -e
  // file into it. A folder that cannot be made skips that platform.
  auto platform = [&](const std::string& folder) {
    if (!make_folder_or_say(folder)) return false;
    mirl_print_col(folder.c_str() + out_folder.size(), 14);
    show_mirl6_screen();
    if (p->e_text[0]) save_extras(folder.c_str(), p->e_text);
    return true;
  };
  // Windows.
  const std::string win = pkg + "/windows";
  if (platform(win)) {
    vell_file* exe = runtime_slot(runtime, 0);
    // The icon is patched into the runtime pod's memory copy of the exe before that copy is saved.
    if (exe) inject_windows_icon(icon, exe);
    save_runtime(win + "/" + name + ".exe", runtime, 0, 0775);
    save_runtime(win + "/SDL2.dll", runtime, 1, 0644);
    write_data_pod(win, data_bytes);
  }
  // Linux.
  const std::string lin = pkg + "/linux";
  if (platform(lin)) {
    save_runtime(lin + "/" + name, runtime, 2, 0775);
    if (!save_icon_png(lin + "/" + name + ".png", icon)) say_could_not_write(lin + "/" + name + ".png");
    write_data_pod(lin, data_bytes);
  }
  // macOS.
  const std::string app = pkg + "/" + name + ".app";
  if (platform(app)) {
    const std::string fw = app + "/Contents/Frameworks/SDL2.framework";
    bool folders = true;
    for (const std::string& f : {app + "/Contents", app + "/Contents/MacOS", app + "/Contents/Resources",
                                 app + "/Contents/Frameworks", fw, fw + "/Versions", fw + "/Versions/A"})
      folders = make_folder_or_say(f) && folders;
    if (folders) {
      write_data_pod(app + "/Contents/MacOS", data_bytes);
      save_runtime(app + "/Contents/MacOS/" + name, runtime, 3, 0775);
      if (save_icns(icon, (app + "/Contents/Resources/" + name + ".icns").c_str()) != 0)
        say_could_not_write(name + ".icns");
      // Slot 5 holds the framework, stored as a pod file.
      save_osx_framework((fw + "/").c_str(), runtime_slot(runtime, 5));
      create_plist_file((app + "/Contents/Info.plist").c_str(), name.c_str());
    }
  }
  // Raspberry Pi.
  const std::string pi = pkg + "/raspi";
  if (platform(pi)) {
    save_runtime(pi + "/" + name, runtime, 6, 0775);
    save_runtime(pi + "/" + name + "_dyn", runtime, 7, 0775);
    save_runtime(pi + "/" + name + "_64", runtime, 8, 0775);
    if (!save_icon_png(pi + "/" + name + ".png", icon)) say_could_not_write(pi + "/" + name + ".png");
    write_data_pod(pi, data_bytes);
  }

  // The archives, each new.
  struct archive {
    std::string zip, folder, prefix;
  };
  // The entries of each archive are prefixed with a folder name of their own.
  const archive archives[] = {{pkg + "/" + name + "_windows.zip", win, name + "_windows/"},
                              {pkg + "/" + name + "_linux.zip", lin, name + "_linux/"},
                              {pkg + "/" + name + "_osx.zip", app, name + ".app/"},
                              {pkg + "/" + name + "_raspi.zip", pi, name + "_raspi/"}};
  for (const archive& a : archives) {
    mirl_print_col(a.zip.c_str(), 12);
    show_mirl6_screen();
    // Archives are made even for platforms whose folder failed. A zip failure counts like any
    // other failed write.
    if (generate_zip_file(a.zip.c_str(), a.folder.c_str(), a.prefix.c_str()) != 0) say_could_not_write(a.zip);
  }
  // "ok" is printed only when no write was reported as failed.
  finish(failures == 0 ? "ok" : "export failed");
}
