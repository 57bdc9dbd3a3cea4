// Loading, preparing, saving, backups, cstore, reload, cart data and the names carts supply:
// real files in a temporary app-data folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/cdata.h"
#include "console/carts/cstore.h"
#include "console/carts/loader.h"
#include "console/carts/paths.h"
#include "console/carts/saver.h"
#include "console/carts/text_cart.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "tests/cartfile/cart_fixture.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"

namespace fs = std::filesystem;

namespace {

using cartfile::cart_ptr;
using mirl6_test::read_file;
using mirl6_test::write_file;

// Tests of loading, preparing, saving, backing up, cstore writes, partial reloads, cart data and
// path handling, each run against real files in the temporary app-data folder that
// `appdata_fixture` builds and clears around every test. The tests share global console state
// (`pstate`, `pitem`, `cstore_written_files`, the embedded-cart table), so each one sets the
// fields it relies on before calling the code under test. `CartFiles` adds two views of the
// folder. `snapshot` proves that a run left every file byte for byte as it was, and `temporaries`
// proves that no `.part` file was left behind. Savers run in a forked child under a file-size
// limit, so that limit never touches the test runner.
struct CartFiles : cartfile::appdata_fixture {
  // Every file under the temporary root with its bytes.
  std::map<std::string, std::string> snapshot() const {
    // Keyed by full path, so comparing two snapshots with map equality catches any file added,
    // removed or changed anywhere under the root.
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(dir.path))
      if (e.is_regular_file()) files[e.path().string()] = read_file(e.path());
    return files;
  }
  // Any name containing ".part" anywhere counts, so a partial file left by a saver in any
  // subfolder is found.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(dir.path))
      if (e.path().filename().string().find(".part") != std::string::npos) found.push_back(e.path().string());
    return found;
  }
};

// ASSERT inside a void helper returns only from the helper, so a failed save here lets the calling
// test carry on.
void save_text(cart_record* c, const std::string& file) { ASSERT_EQ(vell_save_mirl6_cart(c, file.c_str()), 0); }

// Each row empties carts/, writes the listed files and asks for `name`; `picked` shows the order
// candidates are tried: the exact name, then .qv, then .qv.png, then .png, with a .png name also
// trying .qv.png and .png.png.
TEST_F(CartFiles, WorkingCartNamesAreTriedInOrder) {
  struct row {
    std::vector<std::string> present;
    const char* name;
    const char* picked;  // "" when nothing loads
  } rows[] = {
      {{"game", "game.qv", "game.qv.png", "game.png"}, "game", "game"},
      {{"game.qv", "game.qv.png", "game.png"}, "game", "game.qv"},
      {{"game.qv.png", "game.png"}, "game", "game.qv.png"},
      {{"game.png"}, "game", "game.png"},
      {{"game.qv.png"}, "game.png", "game.qv.png"},
      {{"game.png.png"}, "game.png", "game.png.png"},
      {{}, "game", ""},
  };
  for (const auto& r : rows) {
    // Files from the previous row would otherwise be found by the next row's search.
    for (auto& e : fs::directory_iterator(path("carts"))) fs::remove(e.path());
    int k = 0;
    for (const auto& f : r.present) {
      cart_ptr c;
      // Each present file gets different code, so the candidates are distinct carts; the row
      // checks which path became the working file.
      std::snprintf(c->code, 64, "-- %d", k++);
      const std::string file = path("carts/" + f);
      // Any name containing .png is written as a PNG cart, including the bare "game" row's
      // game.png, so every candidate is a loadable cart.
      if (f.find(".png") != std::string::npos) ASSERT_EQ(save_mirl6_cart_png(c.get(), file.c_str()), 0);
      else save_text(c.get(), file);
    }
    const int result = load_working_cart(path(std::string("carts/") + r.name).c_str());
    // No candidate exists, so loading returns 1 and the working file is not checked.
    if (!r.picked[0]) {
      EXPECT_EQ(result, 1);
      continue;
    }
    EXPECT_EQ(result, 0) << r.name;
    EXPECT_EQ(std::string(pstate.working_file), path(std::string("carts/") + r.picked)) << r.name;
  }
  // A newer cart stops the search at once.
  write_file(path("carts/new"), "mirl-6 cartridge\nversion 44\n");
  save_text(cart_ptr().get(), path("carts/new.qv"));
  // The exact name "new" is tried first; its version-44 header stops the search before the
  // loadable new.qv is reached, and `working_cart_failure` records why.
  EXPECT_EQ(load_working_cart(path("carts/new").c_str()), 1);
  EXPECT_EQ(working_cart_failure, cart_load_failure::newer_version);
}

TEST_F(CartFiles, AnyFormatAndPlainScripts) {
  cart_ptr src(cartfile::full_cart());
  save_text(src.get(), path("a.qv"));
  ASSERT_EQ(save_mirl6_cart_png(src.get(), path("a.qv.png").c_str()), 0);
  ASSERT_EQ(save_mirl6_cart_rom(src.get(), path("a.qv.rom").c_str()), 0);
  for (const char* f : {"a.qv", "a.qv.png", "a.qv.rom"}) {
    // All three saved formats come back with identical code, so the loader tells the formats apart
    // itself.
    cart_ptr c(load_mirl6_cart_any_format(path(f).c_str()));
    ASSERT_NE(c.get(), nullptr) << f;
    EXPECT_STREQ(c->code, src->code) << f;
  }
  // 16-bit little-endian units: U+00E9 becomes _x and the unit's bytes in file order.
  write_file(path("u.lua"), std::string("\xff\xfe" "a\0\xe9\0b\0\r\0\n\0", 12));
  cart_ptr u(load_mirl6_cart_any_format(path("u.lua").c_str()));
  ASSERT_NE(u.get(), nullptr);
  EXPECT_STREQ(u->code, "a_xe900b\n\n\n");
  EXPECT_EQ(u->version, 0);
  // The UTF-8 byte-order mark is dropped, the full-block glyph E2 96 88 becomes the single byte
  // 0x80, CR LF becomes one line end, and two line ends are appended.
  write_file(path("plain.lua"), "\xEF\xBB\xBFx=\xE2\x96\x88\r\n");
  cart_ptr p(load_mirl6_cart_lua(path("plain.lua").c_str()));
  EXPECT_STREQ(p->code, "x=\x80\n\n\n");
  // A plain script is read whole or not at all: a cut program would be another program. Up to
  // 65537 characters (what the code buffer holds) load, two line ends added while the code stays
  // within 65535; past that, or past 131071 bytes of file, "code too large".
  std::string wide("\xff\xfe", 2);
  // 2 + 65534 × 2 = 131070 bytes, within the 131071-byte file limit, so this file is refused for
  // the length of its decoded code, not its size.
  for (int i = 0; i < 65534; i++) wide += std::string("\x01\x30", 2);
  std::string glyphs;  // 131072 bytes of UTF-8 that would make only 43691 characters
  while (glyphs.size() < 131072) glyphs += "\xE2\x96\x88";
  // 131072 bytes is one past the file limit, so this file is refused on size alone although its
  // text would be short.
  glyphs.resize(131072);
  // 65533 'a' gains both line ends to reach 65535; 65534 gains one to stay at 65535; 65537 loads
  // with none added; 65538 is refused.
  const struct {
    const char* name;
    std::string bytes;
    int64_t length;  // -1: refused
  } sizes[] = {
      {"65533.lua", std::string(65533, 'a'), 65535},
      {"65534.lua", std::string(65534, 'a'), 65535},
      {"65537.lua", std::string(65537, 'a'), 65537},
      {"65538.lua", std::string(65538, 'a'), -1},
      {"wide.lua", wide, -1},
      {"long.lua", glyphs, -1},
  };
  for (const auto& c : sizes) {
    write_file(path(c.name), c.bytes);
    // Reset so that a status left by an earlier row cannot satisfy the refusal check; 2 is the
    // "code too large" status.
    pstate.cart_load_status = 0;
    cart_ptr w(load_mirl6_cart_lua(path(c.name).c_str()));
    if (c.length < 0) {
      EXPECT_EQ(w.get(), nullptr) << c.name;
      EXPECT_EQ(pstate.cart_load_status, 2) << c.name;
    } else {
      ASSERT_NE(w.get(), nullptr) << c.name;
      EXPECT_EQ(int64_t(std::strlen(w->code)), c.length) << c.name;
      // Whatever is appended, the file's own first 65533 characters come through unchanged.
      EXPECT_EQ(std::string(w->code).compare(0, 65533, std::string(65533, 'a')), 0) << c.name;
    }
  }
  // A missing file and text that is neither a cart nor script both give no cart.
  EXPECT_EQ(load_mirl6_cart_any_format(path("none.qv").c_str()), nullptr);
  write_file(path("junk.txt"), "junk");
  EXPECT_EQ(load_mirl6_cart_any_format(path("junk.txt").c_str()), nullptr);
}

// Sprite rows 64-127 and map rows 32-63 share memory: a map row of 128 bytes holds two sprite rows
// of 128 four-bit pixels.
TEST_F(CartFiles, PreparationSettlesTheSharedHalfAndAppliesThePatch) {
  cart_ptr c;
  c->sprite_sheet->rows[64][0] = 5;
  c->sprite_sheet->rows[64][1] = 6;
  prepare_loaded_cart(c.release(), path("carts/one.qv").c_str());
  // Pixels 5 and 6 pack into one byte with the left pixel in the low nibble: 0x65.
  EXPECT_EQ(loaded_cart()->map->rows[32][0], 0x65);
  cart_record* d = vell_create_mirl6_cart();
  d->sprite_sheet->rows[64][0] = 5;
  // 0x21 unpacks to pixel 6 = 1 (low nibble) and pixel 7 = 2 (high nibble) of sprite row 80.
  d->map->rows[40][3] = 0x21;
  // With no path, the working file becomes the sandboxed cstore name derived from the saved cart's
  // hash, as checked below.
  prepare_loaded_cart(d, nullptr);
  EXPECT_EQ(loaded_cart()->sprite_sheet->rows[64][0], 0);  // the map wins
  EXPECT_EQ(loaded_cart()->sprite_sheet->rows[80][6], 1);  // map row 40 cell 3 is byte 0x1403
  EXPECT_EQ(loaded_cart()->sprite_sheet->rows[80][7], 2);
  EXPECT_EQ(std::string(pstate.working_file), get_sandboxed_cstore_filename(pstate.saved_cart_hash));
  // Preparing the loaded cart itself keeps it.
  prepare_loaded_cart(loaded_cart(), path("carts/again.qv").c_str());
  EXPECT_EQ(loaded_cart()->map->rows[40][3], 0x21);

  // A patch marks 16 bytes of the sprite flags.
  cart_ptr base;
  base->sprite_flags[0] = 9;
  base->sprite_flags[20] = 3;
  save_text(base.get(), path("carts/base.qv"));
  ASSERT_EQ(load_working_cart(path("carts/base.qv").c_str()), 0);
  // The patch file is named by the hash of base.qv as saved, so loading base.qv again finds this
  // patch.
  const std::string patch = get_sandboxed_cstore_filename(pstate.saved_cart_hash);
  pstate.live_cart = vell_create_mirl6_cart();
  for (int i = 0; i < 16; i++) pstate.live_cart->sprite_flags[i] = uint32_t(100 + i);
  pstate.live_cart->sprite_flags[20] = 77;
  // Sixteen bytes starting at 0x3000, where `sprite_flags` begin with one byte per flag; each mask
  // byte covers eight memory bytes, so mask byte 0x600 is full, one more byte is set and 16 bits
  // in all are set.
  ASSERT_EQ(cstore_cart_partial(patch.c_str(), 0x3000, 0x3000, 16, 0, 1), 0);
  cart_ptr stored(vell_load_mirl6_cart(patch.c_str()));
  ASSERT_NE(stored.get(), nullptr);
  int bits = 0;
  for (uint8_t b : stored->change_mask) bits += __builtin_popcount(b);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(stored->change_mask[0x3000 >> 3], 0xff);
  const std::string written = read_file(patch);
  // The patch holds only marked data, with no code or graphics sections.
  EXPECT_EQ(written.find("__lua__"), std::string::npos);
  EXPECT_EQ(written.find("__gfx__"), std::string::npos);
  // Reloading applies the patch: flags 0-15 take the live cart's 100-115, while flag 20, unmarked,
  // keeps the base cart's 3 rather than the live 77.
  ASSERT_EQ(load_working_cart(path("carts/base.qv").c_str()), 0);
  EXPECT_EQ(loaded_cart()->sprite_flags[0], 100u);
  EXPECT_EQ(loaded_cart()->sprite_flags[15], 115u);
  EXPECT_EQ(loaded_cart()->sprite_flags[20], 3u);  // unmarked: the cart's own
}

// Every row is marked migrated; the music channels are swapped only for version 3 with sfx 1 at
// speed 10 and loop end 0.
TEST_F(CartFiles, LegacyMigration) {
  struct row {
    int version;
    int speed0, loop0, speed1, loop1;
    bool swapped;
  } rows[] = {{3, 16, 1, 20, 0, false}, {3, 10, 0, 20, 0, true}, {5, 10, 0, 20, 0, false}};
  for (const auto& r : rows) {
    cart_ptr c;
    c->version = r.version;
    c->sound.sfx[1].speed = r.speed0;
    c->sound.sfx[1].loop_end = r.loop0;
    c->sound.sfx[2].speed = r.speed1;
    c->sound.sfx[2].loop_end = r.loop1;
    c->sound.music_channels[0][0] = 1;
    c->sound.music_channels[0][1] = 2;
    apply_legacy_changes(c.get());
    EXPECT_EQ(c->migrated, 1u);
    EXPECT_EQ(c->sound.music_channels[0][0], r.swapped ? 2u : 1u) << r.version << " " << r.speed0;
  }
  struct note_row {
    int version;
    bool custom;
    int effect_after;
  } notes[] = {{10, false, 0}, {10, true, 1}, {11, false, 1}, {4, false, 0}};
  for (const auto& r : notes) {
    cart_ptr c;
    c->version = r.version;
    c->sound.sfx[4].notes[0] = {10, 1, 0, 1, 0};
    c->sound.sfx[4].notes[1] = {10, 6, 7, 0, r.custom ? 128 : 0};
    apply_legacy_changes(c.get());
    EXPECT_EQ(c->sound.sfx[4].notes[0].effect, r.effect_after) << r.version << r.custom;
    EXPECT_EQ(c->sound.sfx[4].notes[1].volume, r.version <= 4 ? 5 : 7);
  }
}

// A bare name gains ".qv", and a cart just saved by the console shows no outside change.
TEST_F(CartFiles, SavingNamesFormatsAndBackups) {
  pitem[LOADED_CART_SLOT] = cartfile::full_cart();
  ASSERT_EQ(save_working_cart(path("carts/game").c_str()), 0);
  EXPECT_EQ(std::string(pstate.working_file), path("carts/game.qv"));
  EXPECT_TRUE(fs::exists(path("carts/game.qv")));
  EXPECT_EQ(detect_external_changes(), 0);
  // Saving over another existing cart keeps the old file in backup/ first; again: no new copy.
  cart_ptr other;
  std::strcpy(other->code, "-- other");
  save_text(other.get(), path("carts/other.qv"));
  const std::string old_other = read_file(path("carts/other.qv"));
  ASSERT_EQ(save_working_cart(path("carts/other.qv").c_str()), 0);
  std::vector<fs::path> backups;
  for (auto& e : fs::directory_iterator(path("backup"))) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  // Only the length of the backup name is compared, so the time stamp in it need not match the
  // template.
  EXPECT_EQ(backups[0].filename().string().size(), std::string("20260101_000000_other.qv").size());
  EXPECT_EQ(read_file(backups[0]), old_other);
  // Saving the same content again adds no second backup.
  ASSERT_EQ(save_working_cart(path("carts/other.qv").c_str()), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(path("backup")), fs::directory_iterator()), 1);
  // Another program writes a different cart into the working file.
  save_text(other.get(), path("carts/other.qv"));
  EXPECT_EQ(detect_external_changes(), 1);
  // PNG and ROM by name.
  ASSERT_EQ(save_working_cart(path("carts/pic.png").c_str()), 0);
  EXPECT_EQ(std::string(pstate.working_file), path("carts/pic.qv.png"));
  ASSERT_EQ(save_working_cart(path("carts/raw.rom").c_str()), 0);
  EXPECT_EQ(fs::file_size(path("carts/raw.qv.rom")), 32768u);
  EXPECT_TRUE(temporaries().empty());
}

// A plain file named backup makes the backup impossible, so the save returns 1, keep.qv is
// untouched and the working file does not switch to it.
TEST_F(CartFiles, ABackupThatFailsStopsTheOverwrite) {
  pitem[LOADED_CART_SLOT] = cartfile::full_cart();
  cart_ptr other;
  save_text(other.get(), path("carts/keep.qv"));
  const std::string before = read_file(path("carts/keep.qv"));
  fs::remove_all(path("backup"));
  write_file(path("backup"), "not a folder");
  EXPECT_EQ(save_working_cart(path("carts/keep.qv").c_str()), 1);
  EXPECT_EQ(read_file(path("carts/keep.qv")), before);
  EXPECT_STRNE(pstate.working_file, path("carts/keep.qv").c_str());
}

TEST_F(CartFiles, CodeSizeLimitsBySaveFormat) {
  cart_record* c = vell_create_mirl6_cart();
  uint32_t x = 5;
  for (int i = 0; i < 16100; i++) {
    // A fixed-seed linear congruential sequence mapped to '!'..'~' gives the same hard-to-compress
    // text on each run, so 16100 bytes exceed the 15616-byte compressed limit.
    x = x * 1103515245u + 12345u;
    c->code[i] = char(33 + (x >> 16) % 94);
  }
  pitem[LOADED_CART_SLOT] = c;
  testing::internal::CaptureStdout();
  // The text format only warns and still saves, while the PNG save is refused and leaves no file.
  EXPECT_EQ(save_working_cart(path("carts/big.qv").c_str()), 0);
  EXPECT_EQ(save_working_cart(path("carts/big.qv.png").c_str()), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("warning: compressed code too big"), std::string::npos);
  EXPECT_NE(out.find("(saving .qv anyway)"), std::string::npos);
  EXPECT_NE(out.find("compressed code size too large"), std::string::npos);
  EXPECT_NE(out.find("16100 / 15616 bytes"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("carts/big.qv.png")));
  // At 65537 characters the code is too large even for a .qv save.
  std::memset(c->code, 'a', 65537);
  EXPECT_EQ(save_working_cart(path("carts/huge.qv").c_str()), 1);
}

TEST_F(CartFiles, QuickSaveNeverOverwritesADownloadedCart) {
  pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  // Each path lies inside bbs/ once ".." is resolved, including those that go through carts/ or
  // climb out and back; every quick save is refused and bbs/x.qv keeps its bytes.
  for (const std::string rel : {"bbs/carts/x.qv.png", "carts/../bbs/x.qv", "bbs/../bbs/y.qv"}) {
    const std::string file = path(rel);
    write_file(path("bbs/x.qv"), "original");
    vell_copy_text(pstate.working_file, CONSOLE_PATH_MAX, file.c_str());
    testing::internal::CaptureStdout();
    do_quick_save(1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("can not overwrite bbs cart"), std::string::npos) << rel;
    EXPECT_EQ(read_file(path("bbs/x.qv")), "original");
  }
  pstate.working_file[0] = 0;
  testing::internal::CaptureStdout();
  do_quick_save(1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("please speficy a filename"), std::string::npos);
  vell_copy_text(pstate.working_file, CONSOLE_PATH_MAX, path("carts/games/q.qv").c_str());
  fs::create_directories(path("carts/games"));
  // With current_dir set, the report names only the file relative to it.
  vell_copy_text(pstate.current_dir, CONSOLE_PATH_MAX, "games/");
  testing::internal::CaptureStdout();
  do_quick_save(1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("saved q.qv"), std::string::npos);
}

TEST_F(CartFiles, CstoreLimitsAndNonCarts) {
  pstate.live_cart = vell_create_mirl6_cart();
  std::memset(cstore_written_files, 0, sizeof cstore_written_files);
  // This fills every slot of the written-files list.
  for (int i = 0; i < CSTORE_FILES_MAX; i++)
    ASSERT_EQ(cstore_cart_partial(path("cstore/f" + std::to_string(i) + ".qv").c_str(), 0, 0, 4, 0, 0), 0) << i;
  // A name already in the list can be written again, while a new name once the list is full
  // returns 3 and creates nothing.
  EXPECT_EQ(cstore_cart_partial(path("cstore/f0.qv").c_str(), 0, 0, 4, 0, 0), 0);  // already listed
  EXPECT_EQ(cstore_cart_partial(path("cstore/f64.qv").c_str(), 0, 0, 4, 0, 0), 3);
  EXPECT_FALSE(fs::exists(path("cstore/f64.qv")));
  std::memset(cstore_written_files, 0, sizeof cstore_written_files);
  // An existing file that is not a cart returns 2 and is left byte for byte, and the attempt still
  // sets a loading delay of 30.
  write_file(path("cstore/notes.txt"), "my notes");
  EXPECT_EQ(cstore_cart_partial(path("cstore/notes.txt").c_str(), 0, 0, 4, 0, 0), 2);
  EXPECT_EQ(read_file(path("cstore/notes.txt")), "my notes");
  EXPECT_EQ(pstate.loading_delay, 30);
}

TEST_F(CartFiles, ReloadDelays) {
  pstate.live_cart = vell_create_mirl6_cart();
  cart_ptr src;
  src->sprite_flags[3] = 42;
  save_text(src.get(), path("carts/src.qv"));
  // The first reload of a file sets a delay of 30 and a count of 150; reloading the same file adds
  // no delay; a different file, with the count still raised, gets a delay of 2.
  pstate.recent_load_count = 0;
  ASSERT_EQ(reload_cart_partial(path("carts/src.qv").c_str(), 0x3000, 0x3000, 8), 0);
  EXPECT_EQ(pstate.live_cart->sprite_flags[3], 42u);
  EXPECT_EQ(pstate.loading_delay, 30);
  EXPECT_EQ(pstate.recent_load_count, 150);
  pstate.loading_delay = 0;
  ASSERT_EQ(reload_cart_partial(path("carts/src.qv").c_str(), 0x3000, 0x3000, 8), 0);
  EXPECT_EQ(pstate.loading_delay, 0);  // same file: no new delay
  save_text(src.get(), path("carts/b.qv"));
  ASSERT_EQ(reload_cart_partial(path("carts/b.qv").c_str(), 0, 0, 1), 0);
  EXPECT_EQ(pstate.loading_delay, 2);
  EXPECT_EQ(reload_cart_partial(path("carts/none.qv").c_str(), 0, 0, 1), 1);
}

// A mounted cart is found by name, by its 40-hex-character hash and through the virtual disk. A
// second argument of 1 lets "a" match "a.qv", and a 300-character name is not mounted, so the
// count stays 1.
TEST_F(CartFiles, EmbeddedCarts) {
  clear_embedded_carts();
  cart_ptr c;
  std::strcpy(c->code, "-- mounted");
  mount_embedded_cart(c.get(), "a.qv");
  const char* e = get_embedded_cart_hash_for_filename("a.qv", 0);
  ASSERT_NE(e, nullptr);
  char hash[41];
  hash_cart(c.get(), hash);
  EXPECT_EQ(std::string(e, 40), std::string(hash));
  EXPECT_EQ(get_embedded_cart_hash_for_filename("a", 0), nullptr);
  EXPECT_EQ(get_embedded_cart_hash_for_filename("a", 1), e);
  EXPECT_STREQ(get_embedded_cart_filename_for_hash(hash), "a.qv");
  cart_ptr back(vell_load_mirl6_cart("a.qv"));  // from the virtual disk
  ASSERT_NE(back.get(), nullptr);
  EXPECT_STREQ(back->code, "-- mounted");
  mount_embedded_cart(c.get(), std::string(300, 'n').c_str());
  EXPECT_EQ(embedded_carts, 1);
  clear_embedded_carts();
}

TEST_F(CartFiles, ConsolePaths) {
  struct row {
    const char* dir;
    const char* path;
    const char* normal;
  } rows[] = {{"games/", "a/./b/../c", "/games/a/c"}, {"", "/..", ""}, {"", "/", "/"}, {"x/", "../../../y", "/y"},
              {"", "//a//b/", "/a/b"}};
  for (const auto& r : rows) {
    vell_copy_text(pstate.current_dir, CONSOLE_PATH_MAX, r.dir);
    char out[1024];
    ASSERT_NE(normalise_mirl6_path(r.path, out), nullptr);
    EXPECT_STREQ(out, r.normal) << r.path;
  }
  pstate.current_dir[0] = 0;
  const char* host = resolve_to_host_filename("/games/a.qv");
  ASSERT_NE(host, nullptr);
  // Console paths resolve under carts/ in the app-data folder.
  EXPECT_EQ(std::string(host), path("carts/games/a.qv"));
  char out[1024];
  EXPECT_EQ(normalise_mirl6_path(("/" + std::string(1024, 'a')).c_str(), out), nullptr);
  EXPECT_EQ(resolve_to_host_filename(std::string(1000, 'b').c_str()), nullptr);
}

// Symlinks inside cstore/ point outside: a name through one, a dangling link and the link itself
// return CART_PATH_OUTSIDE with an empty result, while a leading "..", "/" or "~" is kept inside
// cstore/.
TEST_F(CartFiles, HostileNamesStayInsideTheirRoot) {
  fs::create_directories(path("outside"));
  fs::create_symlink(path("outside"), path("cstore/link"));
  fs::create_symlink(path("outside/missing"), path("cstore/dangling"));
  const auto before = snapshot();
  struct row {
    const char* name;
    int result;
    const char* inside;  // where it lands under cstore/
  } rows[] = {{"../x.qv", CART_PATH_OK, "x.qv"},       {"/etc/x.qv", CART_PATH_OK, "etc/x.qv"},
              {"~/x.qv", CART_PATH_OK, "~/x.qv"},       {"a/../../../x.qv", CART_PATH_OK, "x.qv"},
              {"link/x.qv", CART_PATH_OUTSIDE, ""},      {"dangling", CART_PATH_OUTSIDE, ""},
              {"link", CART_PATH_OUTSIDE, ""},           {"", CART_PATH_OK, ""}};
  for (const auto& r : rows) {
    char out[1024];
    const int got = mirl6_prefix_with_cstore_path(r.name, "", out);
    EXPECT_EQ(got, r.result) << r.name;
    if (got == CART_PATH_OK) EXPECT_EQ(std::string(out), path(std::string("cstore/") + r.inside)) << r.name;
    else EXPECT_STREQ(out, "") << r.name;
  }
  // Over-long names are refused, not cut.
  char out[1024];
  // Both a 300-character name and one of five 200-character parts return CART_PATH_TOO_LONG
  // instead of being cut.
  EXPECT_EQ(mirl6_prefix_with_cstore_path(std::string(300, 'x').c_str(), "", out), CART_PATH_TOO_LONG);
  EXPECT_EQ(mirl6_prefix_with_cstore_path((std::string(200, 'y') + "/" + std::string(200, 'y') + "/" + std::string(200, 'y') +
                                           "/" + std::string(200, 'y') + "/" + std::string(200, 'y')).c_str(), "", out),
            CART_PATH_TOO_LONG);
  // Real writes through the hostile names: only the cstore folder gains files.
  pstate.live_cart = vell_create_mirl6_cart();
  std::memset(cstore_written_files, 0, sizeof cstore_written_files);
  for (const char* name : {"../evil.qv", "/etc/evil.qv", "~/evil.qv"}) {
    ASSERT_EQ(mirl6_prefix_with_cstore_path(name, "", out), 0);
    fs::create_directories(fs::path(out).parent_path());
    EXPECT_EQ(cstore_cart_partial(out, 0, 0, 8, 0, 0), 0);
  }
  // Files that already existed must be unchanged, and every new file must lie under cstore/.
  for (const auto& [file, bytes] : snapshot()) {
    if (before.count(file)) {
      EXPECT_EQ(before.at(file), bytes) << file;
      continue;
    }
    EXPECT_EQ(file.rfind(path("cstore/"), 0), 0u) << file;
  }
  EXPECT_TRUE(fs::is_empty(path("outside")));
  // Output files of a cart and cart-data ids use the same check.
  prefix_with_file_output_path("../../escape.txt", out);
  EXPECT_EQ(std::string(out).rfind(path("appdata/"), 0), 0u) << out;
  EXPECT_EQ(std::string(out).find(".."), std::string::npos);
}

TEST_F(CartFiles, CartDataFiles) {
  // Passing nullptr gives 3, and any id gives 1 while no cart is running.
  EXPECT_EQ(load_cdata(nullptr), 3);
  EXPECT_EQ(load_cdata("game"), 1);  // no cart running
  std::strcpy(pstate.cart_data_id, "game");
  pstate.cart_data[0] = 0x12;
  pstate.cart_data[63] = 0xdeadbeef;
  ASSERT_EQ(write_cdata_file(), 0);
  const std::string text = read_file(path("cdata/game.qvd.txt"));
  // 64 words of 8 hex digits at 8 per line: 8 lines of 64 characters plus a newline make 520
  // bytes.
  ASSERT_EQ(text.size(), 520u);
  EXPECT_EQ(text.substr(0, 9), "000000120");  // words without separators, 8 to a line
  EXPECT_EQ(text[64], '\n');
  EXPECT_EQ(text.substr(0, 8), "00000012");
  EXPECT_EQ(text.substr(text.size() - 9), "deadbeef\n");
  std::memset(pstate.cart_data, 0, sizeof pstate.cart_data);
  ASSERT_EQ(read_cdata_file("game"), 0);
  EXPECT_EQ(pstate.cart_data[0], 0x12u);
  EXPECT_EQ(pstate.cart_data[63], 0xdeadbeefu);
  // Other characters between the digits are skipped; a short file leaves zeros.
  write_file(path("cdata/short.qvd.txt"), "0000-00ff\nzz0000000G1");
  ASSERT_EQ(read_cdata_file("short"), 0);
  EXPECT_EQ(pstate.cart_data[0], 0xffu);
  EXPECT_EQ(pstate.cart_data[1], 1u);  // "0000000" and the "1" after the G
  EXPECT_EQ(pstate.cart_data[2], 0u);
  EXPECT_EQ(read_cdata_file("missing"), 1);
  // Only lowercase letters are shown as legal here; uppercase and '/' are refused.
  EXPECT_EQ(is_legal_cdata_cart_label_char('a'), 1);
  EXPECT_EQ(is_legal_cdata_cart_label_char('A'), 0);
  EXPECT_EQ(is_legal_cdata_cart_label_char('/'), 0);
}

// Every saver under a file-size limit, in a child: each reports failure, the old files stay
// byte for byte and no temporary is left.
TEST_F(CartFiles, SaversFailWholeUnderAFileSizeLimit) {
  // Each saver writes more than 200 bytes; the 4000-byte src.qv cannot be backed up either.
  cart_ptr big(cartfile::full_cart());
  const std::vector<std::string> files = {"carts/t.qv", "carts/p.qv.png", "carts/r.qv.rom", "cstore/c.qv",
                                          "cdata/d.qvd.txt", "carts/w.qv"};
  for (const auto& f : files) write_file(path(f), "old bytes of " + f);
  write_file(path("carts/src.qv"), std::string(4000, 's'));
  const auto before = snapshot();
  // The forked child takes the file-size limit and the ignored signal, so neither reaches the test
  // runner.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error that the saver must report,
    // instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    int failures = 0;
    failures += vell_save_mirl6_cart(big.get(), path("carts/t.qv").c_str()) != 0;
    failures += save_mirl6_cart_png(big.get(), path("carts/p.qv.png").c_str()) != 0;
    failures += save_mirl6_cart_rom(big.get(), path("carts/r.qv.rom").c_str()) != 0;
    pstate.live_cart = cartfile::full_cart();
    // Here a result of 2 counts as the failure.
    failures += cstore_cart_partial(path("cstore/c.qv").c_str(), 0, 0, 0x4300, 0, 0) == 2;
    std::strcpy(pstate.cart_data_id, "d");
    failures += write_cdata_file() != 0;
    failures += save_backup_ex(path("carts/src.qv").c_str(), 1, 0) != 0;
    pitem[LOADED_CART_SLOT] = cartfile::full_cart();
    vell_copy_text(pstate.working_file, CONSOLE_PATH_MAX, path("carts/w.qv").c_str());
    failures += save_working_cart(path("carts/w.qv").c_str()) != 0;
    // _exit ends the child without running the test framework's exit code, and the exit status
    // carries the number of savers that reported failure.
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // All seven savers must fail.
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // Nothing changed on disk, so the old files stayed and no backup was written.
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
