// The exporter of stand-alone programs and its zips, with a runtime pod made here: tiny
// executables (one carrying the icon marker), a framework pod with nested names and
// _CodeSignature, and hostile names that must not reach outside the package folder.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/carts/text_cart.h"
#include "console/machine/cart.h"
#include "console/tools/export.h"
#include "console/tools/zip.h"
#include "tests/devtools/devtools_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "vell/core/mem.h"
#include "vell/core/sha1.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/files/vdisk.h"
#include "vell/gfx/bitmap.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/platform/platform.h"
#include "console/machine/app_state.h"
#include "console/runtime/source.h"

namespace fs = std::filesystem;
using mirl6_test::read_file;
using mirl6_test::temp_dir;
using mirl6_test::write_file;

namespace {

// Sixteen bytes that windows_exe plants in the fake executable. inject_windows_icon places its
// icon block relative to where they sit; their values are only copied here.
const uint8_t kMarker[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                             0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};

// Builds an in-memory file of at least 16 bytes, writes the given bytes, rewinds to the start and
// sets the name, truncated to the name field by snprintf. For an empty string nothing is written.
vell_file* file_of(const std::string& bytes, const char* name = "") {
  vell_file* f = vell_create_buffer(int32_t(std::max<size_t>(bytes.size(), 16)));
  if (!bytes.empty()) vell_fwrite(bytes.data(), 1, int32_t(bytes.size()), f);
  f->position = 0;
  std::snprintf(f->name, sizeof f->name, "%s", name);
  return f;
}

// Serialises the pod into memory and returns its bytes. It also destroys the pod, so callers hand
// it over.
std::string pod_bytes(vell_pod* pod) {
  vell_file* f = vell_create_buffer(1024);
  EXPECT_EQ(vell_save_pod_file("", pod, f), 0);
  std::string s(reinterpret_cast<char*>(f->data), size_t(f->size));
  vell_destroy_buffer(f);
  vell_destroy_pod(pod);
  return s;
}

// A Windows executable with the icon marker at `marker`.
std::string windows_exe(size_t size, size_t marker) {
  // Filling with 'w' makes every byte the exporter changes show up against the rest.
  std::string exe(size, 'w');
  std::memcpy(exe.data() + marker, kMarker, 16);
  return exe;
}

// One pod entry: its stored name and contents.
struct named {
  std::string name, bytes;
};

// Serialises a pod with one file per item, in order, under the given names.
std::string framework_pod(const std::vector<named>& items) {
  vell_pod* pod = vell_create_pod(16);
  for (const auto& it : items) vpod_add_item(pod, VPOD_FILE, file_of(it.bytes, it.name.c_str()));
  return pod_bytes(pod);
}

// Names start with "./". The empty Headers entry and the nested paths check that folders are
// created. The _CodeSignature entry must end up under Versions/A, not at the framework's top.
const std::vector<named> kFramework = {
    {"./SDL2", "framework library"},
    {"./Headers", ""},
    {"./Headers/SDL.h", "header"},
    {"./Resources/deep/Info.plist", "nested"},
    {"./_CodeSignature/CodeResources", "signature"},
};

// Runtime slots 0-8 (4 unused, 7 left empty).
std::string runtime_pod(const std::string& framework, const std::string& linux_exe = "linux exe") {
  // Slot 0 is the Windows executable, 80000 bytes with the marker at 20000. Slots 4 and 7 are
  // empty files, so the pod keeps nine items.
  vell_pod* pod = vell_create_pod(16);
  const std::string slots[9] = {windows_exe(80000, 20000), "dll", linux_exe, "mac exe", "", framework,
                                "pi exe", "", "pi64 exe"};
  for (const auto& s : slots) vpod_add_item(pod, VPOD_FILE, file_of(s));
  return pod_bytes(pod);
}

// lstat, so a link's own mode is read, not its target's. Only the permission bits are kept, and 0
// is returned when the path is missing.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Every file under a folder as relative name -> bytes, folders as name + "/" -> "".
std::map<std::string, std::string> tree(const fs::path& root) {
  // Keys are relative paths, so two trees can be compared with ==; folders get a trailing slash to
  // tell them from files.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : read_file(e.path());
  }
  return out;
}

struct zip_entry {
  std::string bytes;
  uint8_t opsys;
  uint32_t attributes;
};

// Opens the zip with libzip and reads each entry's bytes and external attributes into a map keyed
// by name. Entries of size 0 are not read, and a zip that fails to open yields an empty map after
// a failed expectation.
std::map<std::string, zip_entry> zip_contents(const fs::path& zip) {
  std::map<std::string, zip_entry> out;
  int err = 0;
  zip_t* z = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(z, nullptr) << zip;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); i++) {
    zip_stat_t st;
    zip_stat_index(z, zip_uint64_t(i), 0, &st);
    zip_entry e{};
    zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &e.opsys, &e.attributes);
    e.bytes.resize(size_t(st.size));
    if (st.size) {
      zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
      zip_fread(f, e.bytes.data(), st.size);
      zip_fclose(f);
    }
    out[st.name] = e;
  }
  zip_close(z);
  return out;
}

// Splits on newlines. A final newline gives no empty last line, but blank lines in the middle are
// kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// Runs a shell command and collects its whole standard output. Its exit status is ignored, and an
// empty string comes back when popen fails.
std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

// Each test gets a fresh temporary root with the resource, font and data pods that export_bin
// reads, a runtime pod built above, and a 128 x 128 label. The export named "hello" lands in
// root/hello.bin.
class Exporter : public Devtools {
 protected:
  temp_dir root{"mirl6_export"};
  vell_rgb_palette* saved_palette = nullptr;

  void SetUp() override {
    Devtools::SetUp();
    // The root path needs its trailing slash; the working file names the cart, which the data pod
    // stores as game.qv.
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", root.str().c_str());
    std::snprintf(pstate.working_file, sizeof pstate.working_file, "/carts/game.qv.png");
    // The resource pod: palette 1, title 4, window icon 6.
    vell_pod* res = vell_create_pod(8);
    vell_rgb_palette* pal = vell_create_palette();
    // Entry i is (i * 16, i * 8, 255 - i), cut to bytes. Colour 9 is therefore (144, 72, 246), the
    // values the Windows icon check expects.
    for (int i = 0; i < 256; i++) pal->entry[i] = vell_rgb{uint8_t(i * 16), uint8_t(i * 8), uint8_t(255 - i)};
    for (int i = 0; i < 7; i++) {
      if (i == 1) vpod_add_item(res, VPOD_PALETTE, pal);
      else if (i == 4) vpod_add_item(res, VPOD_FILE, file_of(std::string("mirl-6") + '\0', "title.txt"));
      else if (i == 6) vpod_add_item(res, VPOD_BITMAP, vell_create_bitmap(128, 128, 32));
      else vpod_add_item(res, VPOD_FILE, file_of(""));
    }
    pstate.resource_pod = res;
    // The global palette is swapped for the test's one and put back in TearDown.
    saved_palette = vell_palette;
    vell_palette = pal;
    pstate.font_pod = vell_create_pod(4);
    vpod_add_item(pstate.font_pod, VPOD_BITMAP, vell_create_bitmap(4, 6, 8));
    set_runtime(runtime_pod(framework_pod(kFramework)));
    // A fresh label whose left half is colour 0 and right half colour 9, so the icon shows both.
    cart()->label = vell_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) cart()->label->rows[y][x] = uint8_t(x < 64 ? 0 : 9);
  }
  void TearDown() override {
    vell_palette = saved_palette;
    vell_destroy_pod(pstate.resource_pod);
    vell_destroy_pod(pstate.font_pod);
    vell_destroy_pod(pstate.data_pod);
    Devtools::TearDown();
  }
  void set_runtime(const std::string& runtime) {
    // Replaces the data pod. Item 0 is the system cart, named system.qv; item 7 holds the runtime
    // pod's bytes; the rest are empty.
    vell_destroy_pod(pstate.data_pod);
    pstate.data_pod = vell_create_pod(8);
    for (int i = 0; i < 8; i++)
      vpod_add_item(pstate.data_pod, VPOD_FILE,
                    file_of(i == 0 ? "system cart text" : i == 7 ? runtime : "", i == 0 ? "system.qv" : ""));
  }
  // Runs an export; its console lines.
  std::vector<std::string> run(const std::string& params) {
    // export_bin reports on standard output, so the lines are captured and split.
    testing::internal::CaptureStdout();
    export_bin(params.c_str());
    return lines_of(testing::internal::GetCapturedStdout());
  }
  // Where an export named "hello" is written.
  fs::path pkg() const { return root.path / "hello.bin"; }
};

// One export must produce every platform folder with the right contents and permission modes, the
// Windows icon inside the executable, and a data pod holding the system cart, the resources (with
// the title changed) and the cart.
TEST_F(Exporter, TreeModesAndIcons) {
  const auto lines = run("hello");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ok");
  const fs::path p = pkg();
  struct want {
    const char* path;
    const char* bytes;  // null: not checked
    mode_t mode;
  };
  const want files[] = {
      {"windows/SDL2.dll", "dll", 0644},
      {"windows/hello.exe", nullptr, 0775},
      {"windows/data.pod", nullptr, 0644},
      {"linux/hello", "linux exe", 0775},
      {"linux/hello.png", nullptr, 0644},
      {"hello.app/Contents/MacOS/hello", "mac exe", 0775},
      {"hello.app/Contents/MacOS/data.pod", nullptr, 0644},
      {"hello.app/Contents/Resources/hello.icns", nullptr, 0644},
      {"hello.app/Contents/Info.plist", nullptr, 0644},
      {"hello.app/Contents/Frameworks/SDL2.framework/SDL2", "framework library", 0644},
      {"hello.app/Contents/Frameworks/SDL2.framework/Headers/SDL.h", "header", 0644},
      {"hello.app/Contents/Frameworks/SDL2.framework/Resources/deep/Info.plist", "nested", 0644},
      {"hello.app/Contents/Frameworks/SDL2.framework/Versions/A/_CodeSignature/CodeResources", "signature", 0644},
      {"hello.app/Contents/Frameworks/SDL2.framework/Versions/Current/Headers/SDL.h", "header", 0644},
      {"raspi/hello", "pi exe", 0775},
      {"raspi/hello_dyn", "empty", 0775},
      {"raspi/hello_64", "pi64 exe", 0775},
      {"raspi/hello.png", nullptr, 0644},
      {"raspi/data.pod", nullptr, 0644},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    // is_regular_file follows links, so Versions/Current/Headers/SDL.h passes whether it is a file
    // or reached through a link.
    ASSERT_TRUE(fs::is_regular_file(p / f.path));
    if (f.bytes) {
      EXPECT_EQ(read_file(p / f.path), f.bytes);
    }
    EXPECT_EQ(mode_of(p / f.path), f.mode);
  }
  // The signature folder is not left at the framework's top; it was checked under Versions/A
  // above.
  EXPECT_FALSE(fs::exists(p / "hello.app/Contents/Frameworks/SDL2.framework/_CodeSignature"));
  EXPECT_TRUE(fs::is_directory(p / "hello.app/Contents/Frameworks/SDL2.framework/Versions/A/Headers"));
  // The Windows icon: the bottom row first, B G R A; the left half of the label is colour 0.
  const std::string exe = read_file(p / "windows/hello.exe");
  ASSERT_EQ(exe.size(), 80000u);
  // The icon block starts WINDOWS_ICON_OFFSET bytes before the marker, which windows_exe put at
  // 20000.
  const size_t block = 20000 - WINDOWS_ICON_OFFSET;
  const uint8_t* px = reinterpret_cast<const uint8_t*>(exe.data()) + block + 127 * 4;  // row 127, x 127
  // x 127 is in the label's right half, colour 9: blue 255 - 9 = 246, green 72, red 144, alpha
  // 255.
  EXPECT_EQ(px[0], 255 - 9);
  EXPECT_EQ(px[1], 9 * 8);
  EXPECT_EQ(px[2], 9 * 16);
  EXPECT_EQ(px[3], 255);
  // Only the 65536-byte block (128 * 128 pixels of 4 bytes) changes; everything before and after
  // stays 'w'.
  EXPECT_EQ(exe.substr(0, block), std::string(block, 'w'));
  EXPECT_EQ(exe.substr(block + 65536), std::string(80000 - block - 65536, 'w'));
  // The title and the data pod: system cart, resources, fonts, the cart named after its file.
  vell_pod* data = vell_load_pod((p / "linux/data.pod").c_str());
  ASSERT_NE(data, nullptr);
  auto* item0 = static_cast<vell_file*>(vpod_get_item(data, 0, VPOD_FILE));
  auto* item3 = static_cast<vell_file*>(vpod_get_item(data, 3, VPOD_FILE));
  ASSERT_TRUE(item0 && item3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(item0->data), size_t(item0->size)), "system cart text");
  EXPECT_STREQ(item3->name, "game.qv");
  // The cart sits at item 3, after the system cart, the resources and the fonts.
  EXPECT_EQ(item3->size, 32768);
  auto* res_file = static_cast<vell_file*>(vpod_get_item(data, 1, VPOD_FILE));
  ASSERT_NE(res_file, nullptr);
  // Item 1 is the resources pod stored as a file, so it is loaded a second time to reach the
  // title.
  vell_pod* res = vell_load_pod_file("", res_file);
  ASSERT_NE(res, nullptr);
  auto* title = static_cast<vell_file*>(vpod_get_item(res, 4, VPOD_FILE));
  ASSERT_NE(title, nullptr);
  // The title text becomes the export's name.
  EXPECT_STREQ(reinterpret_cast<char*>(title->data), "hello");
  vell_destroy_pod(res);
  vell_destroy_pod(data);
  // The bundle identifier in the Info.plist is built from the export name.
  EXPECT_NE(read_file(p / "hello.app/Contents/Info.plist").find("<string>com.mirl6_author.hello</string>"),
            std::string::npos);
}

// Each platform zip must hold exactly its folder's files under a prefix, with Unix attributes, and
// unzip must give back the same tree. The upper 16 bits of an entry's external attributes hold its
// Unix mode: 0x81FD is a regular file with mode 0775, 0x81A4 one with 0644, and folders carry 0775
// with the MS-DOS directory bit 0x10.
TEST_F(Exporter, ArchivesEqualTheirFolders) {
  ASSERT_EQ(run("hello").back(), "ok");
  const struct {
    const char* zip;
    const char* folder;
    const char* prefix;
  } archives[] = {{"hello_windows.zip", "windows", "hello_windows/"},
                  {"hello_linux.zip", "linux", "hello_linux/"},
                  {"hello_osx.zip", "hello.app", "hello.app/"},
                  {"hello_raspi.zip", "raspi", "hello_raspi/"}};
  for (const auto& a : archives) {
    SCOPED_TRACE(a.zip);
    const auto files = tree(pkg() / a.folder);
    const auto entries = zip_contents(pkg() / a.zip);
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& [rel, bytes] : files) {
      const auto it = entries.find(a.prefix + rel);
      ASSERT_NE(it, entries.end()) << rel;
      EXPECT_EQ(it->second.bytes, bytes) << rel;
      EXPECT_EQ(it->second.opsys, ZIP_OPSYS_UNIX);
      const bool folder = rel.back() == '/';
      const std::string base = fs::path(folder ? rel.substr(0, rel.size() - 1) : rel).filename().string();
      // An executable is a base name with no dot, like hello, or one containing ".exe".
      const bool exe = base.find('.') == std::string::npos || base.find(".exe") != std::string::npos;
      EXPECT_EQ(it->second.attributes, folder ? 0x01FD0010u : exe ? 0x81FD0000u : 0x81A40000u) << rel;
    }
    // unzip gives back the same tree.
    temp_dir out{"mirl6_unzip"};
    // Needs the system unzip tool.
    ASSERT_EQ(std::system(("unzip -q " + (pkg() / a.zip).string() + " -d " + out.str()).c_str()), 0);
    std::map<std::string, std::string> unpacked;
    for (const auto& [rel, bytes] : tree(out.path / a.prefix)) unpacked[rel] = bytes;
    EXPECT_EQ(unpacked, files);
  }
  // zipinfo shows the modes.
  const std::string info = run_capture("zipinfo " + (pkg() / "hello_linux.zip").string());
  bool exe_line = false, data_line = false;
  for (const auto& line : lines_of(info)) {
    if (line.find("hello_linux/hello ") != std::string::npos || line.ends_with("hello_linux/hello"))
      exe_line = line.starts_with("-rwxrwxr-x") && line.find(" unx ") != std::string::npos;
    if (line.ends_with("hello_linux/data.pod")) data_line = line.starts_with("-rw-r--r--");
  }
  EXPECT_TRUE(exe_line) << info;
  EXPECT_TRUE(data_line) << info;
}

// An export rewrites each archive from its folder, so an entry left from an earlier archive
// disappears. Two runs also show that a repeated export keeps the archive equal to the folder.
TEST_F(Exporter, ReExportLeavesNoStaleEntries) {
  fs::create_directories(pkg());
  // An old archive with an entry the folder does not hold.
  mz_set_force_create_new_file();
  ASSERT_EQ(mz_zip_add_mem_to_archive_file_in_place((pkg() / "hello_linux.zip").c_str(), "hello_linux/old", "x", 1,
                                                    nullptr, 0, 9),
            1);
  ASSERT_EQ(run("hello").back(), "ok");
  ASSERT_EQ(run("hello").back(), "ok");
  const auto entries = zip_contents(pkg() / "hello_linux.zip");
  EXPECT_EQ(entries.count("hello_linux/old"), 0u);
  EXPECT_EQ(entries.size(), tree(pkg() / "linux").size());
}

// Extras given with -e are copied into every platform folder. A second cart named on the command
// line is loaded and stored after the first.
TEST_F(Exporter, ExtrasAndFurtherCarts) {
  write_file(root.path / "readme.txt", "read me");
  {  // a real text cart, as the loader reads only carts
    cart_record* two = vell_create_mirl6_cart();
    std::snprintf(two->code, 64, "print('two')");
    ASSERT_EQ(vell_save_mirl6_cart(two, (root.path / "two.qv").c_str()), 0);
    vell_destroy_mirl6_cart(two);
  }
  // The working cart plus two.qv makes two carts.
  const auto lines = run("hello two.qv -e readme.txt");
  EXPECT_EQ(lines.front(), "exporting 2 carts");
  EXPECT_EQ(lines.back(), "ok");
  for (const char* f : {"windows", "linux", "hello.app", "raspi"})
    EXPECT_EQ(read_file(pkg() / f / "readme.txt"), "read me") << f;
  vell_pod* data = vell_load_pod((pkg() / "raspi/data.pod").c_str());
  ASSERT_NE(data, nullptr);
  // The second cart follows the first, at item 4.
  auto* item4 = static_cast<vell_file*>(vpod_get_item(data, 4, VPOD_FILE));
  ASSERT_NE(item4, nullptr);
  EXPECT_STREQ(item4->name, "two.qv");
  vell_destroy_pod(data);
}

TEST_F(Exporter, EachErrorLeavesNoFile) {
  struct error_case {
    std::string params;
    std::vector<std::string> lines;  // the last lines printed
    bool remove_label = false;
    bool long_code = false;
  };
  std::string many = "hello";
  // "hello" is the output name, so these are 32 further carts; with the working cart that makes
  // 33.
  for (int i = 0; i < 32; i++) many += " c" + std::to_string(i) + ".qv";
  const std::string long_name(70, 'n');
  // The cart file exists, so only the name's length can fail.
  write_file(root.path / (long_name + ".qv"), "x");
  const error_case cases[] = {
      {"", {"no output file"}},
      {"-i 3", {"no output file"}},
      {"hello -Z", {"bad argument"}},
      {"hello", {"no icon found", "please capture a label or use -i"}, true},
      {many, {"too many carts! max: 32"}},
      {"../hello", {"bad argument"}},
      {"/tmp/hello", {"bad argument"}},
      {"a/../../hello", {"bad argument"}},
      {"hello -e ../secret", {"bad argument"}},
      {"hello -e /etc/passwd", {"bad argument"}},
      {"hello %s%n.qv", {"** %s%n.qv not found"}},
      {"hello " + long_name + ".qv", {"** " + long_name + ".qv name too long"}},
      {"hello", {"failed: code block too large"}, false, true},
      {"nofolder/hello", {"could not write hello.bin", "export failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    // Without a label there is no icon to build, unless -i names one.
    if (c.remove_label) {
      vell_destroy_bitmap(cart()->label);
      cart()->label = nullptr;
    }
    if (c.long_code) {  // text the compressor cannot shrink below the code block
      // A linear congruential sequence of printable characters 33 to 126, 20000 of them, which the
      // compressor cannot shrink enough.
      uint32_t x = 5;
      for (int i = 0; i < 20000; i++) {
        x = x * 1103515245u + 12345u;
        cart()->code[i] = char(33 + (x >> 16) % 94);
      }
      cart()->code[20000] = 0;
    }
    const auto lines = run(c.params);
    ASSERT_GE(lines.size(), c.lines.size());
    // Only the last lines of the output are compared, so earlier progress lines do not matter.
    for (size_t i = 0; i < c.lines.size(); i++) EXPECT_EQ(lines[lines.size() - c.lines.size() + i], c.lines[i]);
    for (const auto& e : fs::directory_iterator(root.path))
      EXPECT_EQ(e.path().extension(), ".qv") << "left behind: " << e.path();
    // Puts the label and code back so the following cases see a normal cart.
    if (c.remove_label) cart()->label = vell_create_bitmap(128, 128, 8);
    if (c.long_code) cart()->code[0] = 0;
  }
}

// A full disk, or a platform folder that is read-only, fails the export: it says which files it
// could not write and ends "export failed", and every file of the last export stays whole.
TEST_F(Exporter, AFullDiskOrReadOnlyFolderKeepsTheLastExportWhole) {
  // The last good export, as a full tree, is the standard every failed export is held against.
  ASSERT_EQ(run("hello").back(), "ok");
  const auto last = tree(pkg());
  // The next export would differ: another label makes another icon in every platform folder.
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) cart()->label->rows[y][x] = uint8_t(y < 64 ? 3 : 12);
  // Each fault runs the same export: one under a file size limit of 16, the other with the linux
  // folder made read-only.
  for (mirl6_test::fault f : {mirl6_test::fault::disk_full, mirl6_test::fault::read_only}) {
    SCOPED_TRACE(mirl6_test::fault_name(f));
    const fs::path locked = pkg() / "linux";
    std::vector<std::string> lines;
    {
      mirl6_test::stdout_to_pipe out;
      std::unique_ptr<mirl6_test::file_size_limit> full;
      std::unique_ptr<mirl6_test::read_only_folder> read_only;
      if (f == mirl6_test::fault::disk_full) full = std::make_unique<mirl6_test::file_size_limit>(16);
      else read_only = std::make_unique<mirl6_test::read_only_folder>(locked);
      // Some systems cannot make a folder read-only, for instance when running as root, so the
      // test is skipped there.
      if (read_only && !read_only->ok) GTEST_SKIP() << "cannot make a folder read-only here";
      export_bin("hello");
      lines = lines_of(out.text());
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "export failed");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("could not write"); }));
    const auto now = tree(pkg());
    // Under the size limit every file must be exactly the last export's. With the read-only folder
    // only files under linux/ must be, and no new file may appear there. Files of the other
    // folders may hold the new export.
    for (const auto& [name, bytes] : now) {
      const bool in_locked = name.rfind("linux/", 0) == 0;
      if (f == mirl6_test::fault::disk_full || in_locked) {
        EXPECT_TRUE(last.count(name) && last.at(name) == bytes) << name << " is not the last export's";
      }
      EXPECT_TRUE(last.count(name) || !in_locked) << "new file " << name;
    }
    // No file of the last export may disappear.
    for (const auto& [name, bytes] : last) EXPECT_TRUE(now.count(name)) << name << " went";
  }
}

// Framework names that climb out with "..", start with a slash, hold a backslash or a control
// character, or are too short must each fail with a message. Nothing may land outside the package,
// and the one good entry is still written.
TEST_F(Exporter, HostileRuntimePodStaysInside) {
  set_runtime(runtime_pod(framework_pod({{"./ok", "fine"},
                                         {"./../../../../outside", "evil"},
                                         {"./sub/../../x", "evil"},
                                         {".//abs_evil", "evil"},
                                         {"./a\\b", "evil"},
                                         {std::string("./bell\a"), "evil"},
                                         {"x", "too short"}})));
  // Where the climbing names would resolve if they were written.
  const fs::path outside = root.path.parent_path() / "outside";
  const auto lines = run("hello");
  EXPECT_EQ(lines.back(), "export failed");
  // Six of the seven names are refused, and at least five of them must be reported.
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("could not write"); }),
            5);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(read_file(pkg() / "hello.app/Contents/Frameworks/SDL2.framework/ok"), "fine");
  for (const auto& e : fs::recursive_directory_iterator(root.path))
    EXPECT_EQ(read_file(e.path()).find("evil"), std::string::npos) << e.path();
  // A garbage runtime pod: every slot writes "empty".
  set_runtime("not a pod at all");
  EXPECT_EQ(run("hello").back(), "ok");
  EXPECT_EQ(read_file(pkg() / "linux/hello"), "empty");
}

// When hello.bin is a link to another folder the export fails and writes nothing there. A link
// placed inside a platform folder is left out of its zip.
TEST_F(Exporter, LinksAreNotFollowed) {
  temp_dir elsewhere{"mirl6_elsewhere"};
  fs::create_directory_symlink(elsewhere.path, pkg());
  EXPECT_EQ(run("hello").back(), "export failed");
  EXPECT_TRUE(fs::is_empty(elsewhere.path));
  fs::remove(pkg());
  // A link inside a platform folder is left out of its archive.
  ASSERT_EQ(run("hello").back(), "ok");
  fs::create_symlink("/etc/passwd", pkg() / "linux/passwd");
  // The last argument is the prefix for every entry name in the archive.
  ASSERT_EQ(generate_zip_file((pkg() / "l.zip").c_str(), (pkg() / "linux").c_str(), "l/"), 0);
  EXPECT_EQ(zip_contents(pkg() / "l.zip").count("l/passwd"), 0u);
}

// The icon block is 65536 bytes starting 14632 bytes before the marker, and is written only if all
// of it fits. Size 65552 with the marker at 14632 fits (0 to 65536). Size 14648 ends too soon;
// marker 100 leaves no room before it; size 16 is too short; marker 70000 would end at 55368 +
// 65536 = 120904, past 80000.
TEST(ExporterIcon, WindowsIconNeedsRoomBeforeTheMarker) {
  vell_bitmap* icon = vell_create_bitmap(128, 128, 32);
  vell_row32(icon, 127)[0] = 0x11223344;  // bottom row first
  vell_row32(icon, 0)[127] = 0xaabbccdd;  // top row last
  struct icon_case {
    size_t size, marker;
    bool written;
  };
  const icon_case cases[] = {{65536 + 16, 14632, true}, {14632 + 16, 14632, false}, {70000, 100, false},
                             {16, 0, false}, {80000, 70000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    const std::string before = windows_exe(c.size, c.marker);
    vell_file* exe = file_of(before);
    inject_windows_icon(icon, exe);
    const std::string after(reinterpret_cast<char*>(exe->data), size_t(exe->size));
    if (!c.written) {
      EXPECT_EQ(after, before);
    } else {
      const size_t at = c.marker - 14632;
      // Row 127 comes first, its x 0 pixel stored little-endian as 44 33 22 11. Row 0, x 127, is
      // the last pixel, at 65532.
      EXPECT_EQ(after.substr(at, 4), std::string("\x44\x33\x22\x11", 4));
      EXPECT_EQ(after.substr(at + 65532, 4), std::string("\xdd\xcc\xbb\xaa", 4));
      EXPECT_EQ(after.substr(at + 65536), before.substr(at + 65536));
    }
    vell_destroy_buffer(exe);
  }
  vell_destroy_bitmap(icon);
}

// The icns file has an "icns" header with the total length, then an it32 chunk of 8 + 4 + 3 * 128
// * 129 = 49548 bytes. That chunk holds one plane each of red, green and blue, and each 129-byte
// row starts with 0x7f. A t8mk chunk of 8 + 16384 bytes follows with one mask byte per pixel.
TEST(ExporterIcon, IcnsBytes) {
  temp_dir dir{"mirl6_icns"};
  vell_bitmap* icon = vell_create_bitmap(128, 128, 32);
  vell_row32(icon, 0)[1] = 0x80102030;
  vell_row32(icon, 2)[0] = 0x00ffffff;  // transparent
  const std::string path = dir.str("i.icns");
  ASSERT_EQ(save_icns(icon, path.c_str()), 0);
  const std::string b = read_file(path);
  ASSERT_EQ(b.size(), size_t(ICNS_LENGTH));
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
  };
  EXPECT_EQ(b.substr(0, 4), "icns");
  EXPECT_EQ(be32(4), uint32_t(ICNS_LENGTH));  // the real length
  EXPECT_EQ(b.substr(8, 4), "it32");
  EXPECT_EQ(be32(12), 49548u);
  EXPECT_EQ(be32(16), 0u);
  EXPECT_EQ(uint8_t(b[20]), 0x7f);
  // Row 0 starts at byte 20 with 0x7f, so x 0 is at 21 and x 1 at 22.
  EXPECT_EQ(uint8_t(b[22]), 0x10);                   // red of (1, 0)
  EXPECT_EQ(uint8_t(b[20 + 128 * 129 + 2]), 0x20);   // green of (1, 0)
  EXPECT_EQ(uint8_t(b[20 + 2 * 128 * 129 + 2]), 0x30);
  // Row 2 starts at 20 + 2 * 129; the transparent pixel still stores its red of 0xff.
  EXPECT_EQ(uint8_t(b[20 + 2 * 129 + 1]), 0xff);     // red of (0, 2)
  // 8 + 49548 = 49556, where the mask chunk begins; its data starts 8 bytes later at 49564.
  EXPECT_EQ(b.substr(49556, 4), "t8mk");
  EXPECT_EQ(be32(49560), 16392u);
  // Alpha 0x80 gives a mask byte of 0xff, and an alpha of 0 gives 0.
  EXPECT_EQ(uint8_t(b[49564 + 1]), 0xff);
  EXPECT_EQ(uint8_t(b[49564 + 0]), 0x00);
  EXPECT_EQ(uint8_t(b[49564 + 2 * 128]), 0x00);
  // A missing folder makes save_icns return 1.
  EXPECT_EQ(save_icns(icon, dir.str("missing/i.icns").c_str()), 1);
  vell_destroy_bitmap(icon);
}

// generate_shadow keeps opaque pixels, leaves pixels far from any opaque one at 0, and puts a
// partly transparent shadow, offset by (2, 2), on transparent pixels near the shape. The shape
// here is an opaque square from 40 to 79.
TEST(ExporterIcon, ShadowFallsOnTransparentPixels) {
  vell_bitmap* icon = vell_create_bitmap(128, 128, 32);
  for (int y = 40; y < 80; y++)
    for (int x = 40; x < 80; x++) vell_row32(icon, y)[x] = 0xffffffff;
  vell_row32(icon, 90)[90] = 0x00ffffff;
  generate_shadow(icon);
  EXPECT_EQ(vell_row32(icon, 50)[50], 0xffffffffu);  // opaque pixels stay
  EXPECT_EQ(vell_row32(icon, 0)[0], 0u);              // far away: no shadow
  // (82, 82) is three pixels past the square's corner at (79, 79).
  const uint32_t near = vell_row32(icon, 82)[82];     // below right: the shadow is offset by (2, 2)
  EXPECT_GT(near >> 24, 0u);
  EXPECT_LE(near >> 24, 80u);
  // The transparent pixel at (90, 90) ends with the RGB 0x100820; its alpha is not checked.
  EXPECT_EQ(vell_row32(icon, 90)[90] & 0xffffff, 0xffffffu & 0x100820u);
  vell_destroy_bitmap(icon);
}

// The zip layer writes Unix modes, honours the one-shot executable flag, and refuses names that
// would climb out, are absolute, hold a backslash or tab, or are empty. It also will not append to
// an archive that already holds a climbing entry, or to a file that is not a zip.
TEST(ZipLayer, ModesAndZipSlip) {
  temp_dir dir{"mirl6_zip"};
  const std::string z = dir.str("a.zip");
  mz_set_force_create_new_file();
  // A trailing slash and no data make a folder entry.
  EXPECT_EQ(mz_zip_add_mem_to_archive_file_in_place(z.c_str(), "d/", nullptr, 0, nullptr, 0, 9), 1);
  // The flag applies to the next entry only; text.txt below gets 0644.
  mz_set_executable_bit_on_next_file();
  EXPECT_EQ(mz_zip_add_mem_to_archive_file_in_place(z.c_str(), "d/run", "#!", 2, nullptr, 0, 9), 1);
  EXPECT_EQ(mz_zip_add_mem_to_archive_file_in_place(z.c_str(), "d/text.txt", "abc", 3, nullptr, 0, 9), 1);
  for (const char* bad : {"../x", "/abs", "a/../../x", "a\\b", "tab\there", ""}) {
    int err = 0;
    // Each refusal returns 0 and sets err to -1.
    EXPECT_EQ(mz_zip_add_mem_to_archive_file_in_place_v2(z.c_str(), bad, "x", 1, nullptr, 0, 9, &err), 0) << bad;
    EXPECT_EQ(err, -1);
  }
  auto e = zip_contents(z);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e["d/"].attributes, 0x01FD0010u);
  EXPECT_EQ(e["d/run"].attributes, 0x81FD0000u);
  EXPECT_EQ(e["d/text.txt"].attributes, 0x81A40000u);  // the flag lasts one entry
  EXPECT_EQ(e["d/text.txt"].bytes, "abc");

  // An archive that already holds an entry outside its folder is not appended to.
  const std::string slip = dir.str("slip.zip");
  int err = 0;
  // libzip writes the climbing entry directly, since the zip layer would refuse to.
  zip_t* raw = zip_open(slip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_file_add(raw, "../../evil", zip_source_buffer(raw, "e", 1, 0), 0);
  ASSERT_EQ(zip_close(raw), 0);
  const std::string before = read_file(slip);
  // The archive is refused as a whole, so even a good name is not added and the file keeps its
  // bytes.
  EXPECT_EQ(mz_zip_add_mem_to_archive_file_in_place(slip.c_str(), "fine", "f", 1, nullptr, 0, 9), 0);
  EXPECT_EQ(read_file(slip), before);
  // Not a zip: refused, the file is left alone.
  write_file(dir.path / "text.zip", "plain text");
  EXPECT_EQ(mz_zip_add_mem_to_archive_file_in_place(dir.str("text.zip").c_str(), "f", "f", 1, nullptr, 0, 9), 0);
  EXPECT_EQ(read_file(dir.path / "text.zip"), "plain text");
  // Depth above 32 adds nothing.
  EXPECT_EQ(add_to_zip_file(z.c_str(), dir.str().c_str(), "p/", 33), 1);
}

namespace {

// True once `mirl6 -x` runs a cart headless (the runner's work; until then the boot test waits).
bool runner_can_run_carts(const fs::path& home) {
  // Runs a one-line Lua script with -x under a dummy SDL environment, for up to 20 seconds, and
  // checks the printed text.
  write_file(home / "probe.lua", "printh(\"probe ok\")\n");
  const fs::path out = home / "probe.out";
  mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6", "-x", (home / "probe.lua").string(), "-home", home.string()},
                          mirl6_test::dummy_sdl_env(home), out, false, std::chrono::seconds(20));
  return read_file(out).find("probe ok") != std::string::npos;
}

}  // namespace

// Builds an export whose Linux runtime is the player binary itself and whose cart prints a line
// and shuts down. Running linux/hello headless must print that line. The test is skipped until the
// player can run carts and has a boot sequence.
TEST_F(Exporter, ExportedLinuxProgramBootsTheCart) {
  temp_dir home{"mirl6_export_home"};
  if (!runner_can_run_carts(home.path))
    GTEST_SKIP() << "mirl6 -x cannot run a cart yet (the cart runner has not landed)";
  // The exported program runs its cart through the boot sequence, which runs the head cart.
  if (std::system("nm -C " MIRL6_BINARY_DIR "/mirl6 | grep -q ' boot_embedded_cart('") != 0)
    GTEST_SKIP() << "the player has no boot sequence yet (it cannot run a head cart)";
  const std::string player = read_file(MIRL6_BINARY_DIR "/mirl6");
  ASSERT_FALSE(player.empty());
  // The Linux slot of the runtime pod becomes the real player, so linux/hello is runnable.
  set_runtime(runtime_pod(framework_pod(kFramework), player));
  std::snprintf(cart()->code, CART_CODE_BUFFER, "printh(\"exported cart runs\")\nshutdown()\n");
  ASSERT_EQ(run("hello").back(), "ok");
  const fs::path out = home.path / "boot.out";
  mirl6_test::run_program({(pkg() / "linux/hello").string(), "-headless", "-home", home.str()},
                          mirl6_test::dummy_sdl_env(home.path), out, false, std::chrono::seconds(30));
  EXPECT_NE(read_file(out).find("exported cart runs"), std::string::npos) << read_file(out);
}

// A link planted at the name the export writes before its final one, hello.part~, must not be
// written through. The export replaces it, leaves the link's target as it was, and no .part~ file
// remains.
TEST_F(Exporter, TemporaryNamesAreNotWrittenThrough) {
  ASSERT_EQ(run("hello").back(), "ok");
  temp_dir elsewhere{"mirl6_elsewhere"};
  const fs::path target = elsewhere.path / "victim";
  write_file(target, "keep");
  fs::create_symlink(target, pkg() / "linux/hello.part~");
  ASSERT_EQ(run("hello").back(), "ok");
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_EQ(read_file(pkg() / "linux/hello"), "linux exe");
  EXPECT_FALSE(fs::exists(pkg() / "linux/hello.part~"));
}
