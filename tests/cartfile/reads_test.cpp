// How often one load opens a cart file: once for each name the working-cart loader tries, whatever
// the format, however many readers look at the bytes, and for the PNG cart's label too. The opens
// are counted by the kernel (inotify on the carts folder), so an open by any call is seen.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/carts/text_cart.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "tests/cartfile/cart_fixture.h"
#include "vell/gfx/bitmap.h"

namespace {

using cartfile::cart_ptr;
using mirl6_test::read_file;
using mirl6_test::write_file;

// The files of one folder opened since the last look, in order. The kernel folds an event into
// the one before it when both are the same and nothing was read in between: two opens back to back
// would show as one, but a reader that reads the file and then opens it again is always seen (its
// reads and its close come between), and that is how a second reader would reopen the file.
struct open_watch {
  int fd = -1;
  explicit open_watch(const std::string& folder) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE) < 0) {
      close(fd);
      fd = -1;
    }
  }
  ~open_watch() {
    if (fd >= 0) close(fd);
  }
  open_watch(const open_watch&) = delete;
  open_watch& operator=(const open_watch&) = delete;

  std::vector<std::string> opened() {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[16384];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;  // EAGAIN: every event of the calls made so far is in
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if ((e->mask & IN_OPEN) && e->len) names.emplace_back(e->name);
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return names;
  }
};

struct CartReads : cartfile::appdata_fixture {
  std::string text, png, rom, label, junk = "just some notes\n";
  void SetUp() override {
    cartfile::appdata_fixture::SetUp();
    cart_ptr full(cartfile::full_cart());
    label.assign(reinterpret_cast<const char*>(full->label->pixels), 128 * 128);
    ASSERT_EQ(vell_save_mirl6_cart(full.get(), path("t.qv").c_str()), 0);
    ASSERT_EQ(save_mirl6_cart_png(full.get(), path("p.qv.png").c_str()), 0);
    ASSERT_EQ(save_mirl6_cart_rom(full.get(), path("r.qv.rom").c_str()), 0);
    text = read_file(path("t.qv"));
    png = read_file(path("p.qv.png"));
    rom = read_file(path("r.qv.rom"));
  }
};

TEST_F(CartReads, OneLoadOpensEachTriedFileOnce) {
  const std::string future = "mirl-6 cartridge // x\nversion 44\n__lua__\nprinth(1)\n";
  const struct row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* name;
    std::vector<std::string> opened;  // in order, each file once
    const char* picked;               // "" when nothing loads
    bool label;                       // the loaded cart has a label
    cart_load_failure why;
  } rows[] = {
      {"text cart", {{"game.qv", text}}, "game.qv", {"game.qv"}, "game.qv", true, cart_load_failure::none},
      {"png cart", {{"game.qv.png", png}}, "game.qv.png", {"game.qv.png"}, "game.qv.png", true,
       cart_load_failure::none},
      // The label is read from a name that says PNG only: another name is read as a text cart for it.
      {"png cart without .png", {{"game", png}}, "game", {"game"}, "game", false, cart_load_failure::none},
      {"rom", {{"game.qv.rom", rom}}, "game.qv.rom", {"game.qv.rom"}, "game.qv.rom", false, cart_load_failure::none},
      {"plain script", {{"game.lua", "printh(1)\n"}}, "game.lua", {"game.lua"}, "game.lua", false,
       cart_load_failure::none},
      // A name without extension: every candidate in order, each read once by every reader.
      {"every candidate", {{"game", junk}, {"game.qv", junk}, {"game.qv.png", junk}, {"game.png", junk}}, "game",
       {"game", "game.qv", "game.qv.png", "game.png"}, "", false, cart_load_failure::not_a_cart},
      {"the last candidate", {{"game.qv.png", junk}, {"game.png", png}}, "game", {"game.qv.png", "game.png"},
       "game.png", true, cart_load_failure::none},
      // A newer cart ends the search at its file.
      {"newer text cart", {{"game", future}, {"game.qv", text}}, "game", {"game"}, "", false,
       cart_load_failure::newer_version},
      // A ROM file whose bytes read as a newer text cart is still a ROM file.
      {"rom holding a newer text cart", {{"game.rom", future}}, "game.rom", {"game.rom"}, "game.rom", false,
       cart_load_failure::none},
      {"script too large", {{"big.lua", std::string(140000, 'x')}}, "big.lua",
       {"big.lua"}, "", false, cart_load_failure::code_too_large},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (auto& e : std::filesystem::directory_iterator(path("carts"))) std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : r.files) write_file(path("carts/" + name), bytes);
    open_watch watch(path("carts"));
    if (watch.fd < 0) GTEST_SKIP() << "no inotify here: " << std::strerror(errno);
    const int result = load_working_cart(path(std::string("carts/") + r.name).c_str());
    EXPECT_EQ(watch.opened(), r.opened);
    EXPECT_EQ(working_cart_failure, r.why);
    EXPECT_EQ(result, r.picked[0] ? 0 : 1);
    if (!r.picked[0]) continue;
    EXPECT_EQ(std::string(pstate.working_file), path(std::string("carts/") + r.picked));
    const vell_bitmap* got = loaded_cart()->label;
    EXPECT_EQ(got != nullptr, r.label);
    if (got && r.label) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->pixels), 128 * 128), label);
    }
  }
}

// The PNG readers that take a path: one open, and the label the picture shows.
TEST_F(CartReads, APngCartAndItsLabelComeFromOneRead) {
  const std::string file = path("carts/game.qv.png");
  write_file(file, png);
  for (auto* load : {&load_mirl6_cart_png, &load_mirl6_cart_any_format}) {
    open_watch watch(path("carts"));
    if (watch.fd < 0) GTEST_SKIP() << "no inotify here: " << std::strerror(errno);
    cart_ptr c(load(file.c_str()));
    EXPECT_EQ(watch.opened(), std::vector<std::string>{"game.qv.png"});
    ASSERT_NE(c.get(), nullptr);
    ASSERT_NE(c->label, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->label->pixels), 128 * 128), label);
  }
}

}  // namespace
