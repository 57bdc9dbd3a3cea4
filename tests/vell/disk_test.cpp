// File handles over disk files and memory: typed I/O, the line readers, fixed blocks, seeking,
// LZ4 blocks (and damaged ones), reserved names, the virtual disk, whole files.
#include <lz4.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

namespace {

// disk is a stdio file, buffer a memory handle that grows, and fixed a caller's block opened with
// vell_fopen_memory.
enum class kind { disk, buffer, fixed };

const char* kind_name(kind k) { return k == kind::disk ? "disk" : k == kind::buffer ? "buffer" : "fixed"; }

// A handle of the given kind reading `bytes` from position 0.
struct reader {
  vt::temp_dir dir;
  // Kept as a member because a fixed handle points into this string. It must live as long as f,
  // and members are destroyed only after the destructor body has closed f.
  std::string bytes;
  vell_file* f = nullptr;
  reader(kind k, const std::string& data) : bytes(data) {
    if (k == kind::disk) {
      vt::write_file(dir.str("in.bin"), bytes);
      f = vell_fopen(dir.str("in.bin").c_str(), "rb");
    } else if (k == kind::buffer) {
      // A buffer handle is filled by writing and then rewound, since writing leaves the position
      // at the end.
      f = vell_create_buffer(0);
      vell_fwrite(bytes.data(), 1, int32_t(bytes.size()), f);
      f->position = 0;
    } else {
      f = vell_fopen_memory(bytes.data(), int32_t(bytes.size()));
    }
  }
  ~reader() { vell_fclose(f); }
};

// Reads lines into a buffer padded with 8 extra '#' bytes until the reader returns null. Each line
// must land at the start of the buffer and, with its terminator, fit in size. The guard of 1000
// reads turns a reader that never stops into a failure instead of a hang.
std::vector<std::string> all_lines(vell_file* f, int32_t size, char* (*reader_fn)(char*, int32_t, vell_file*)) {
  std::vector<std::string> out;
  std::vector<char> buf(size_t(size) + 8, '#');
  for (int guard = 0; guard < 1000; guard++) {
    char* line = reader_fn(buf.data(), size, f);
    if (!line) return out;
    EXPECT_EQ(line, buf.data());
    EXPECT_LT(std::strlen(line), size_t(size));
    out.emplace_back(line);
  }
  ADD_FAILURE() << "line reader never reached the end";
  return out;
}

TEST(Files, TypedValuesRoundTripLittleEndian) {
  const std::string expected_bytes = std::string("\xFE"
                                                 "\x80"
                                                 "\x34\x12"
                                                 "\xFF\xFF"
                                                 "\x44\x33\x22\x11"
                                                 "\xFE\xFF\xFF\xFF"
                                                 "\x00\x00\xC0\x3F"
                                                 "\x01\x00\x00\x00\x02\x00\x00\x00"
                                                 "\x03\x00\xFD\xFF",
                                                 30);
  // The same values go to a disk file and to a buffer, and both must hold the 30 expected bytes.
  for (kind k : {kind::disk, kind::buffer}) {
    SCOPED_TRACE(kind_name(k));
    vt::temp_dir dir;
    std::string path = dir.str("typed.bin");
    vell_file* w = k == kind::disk ? vell_fopen(path.c_str(), "wb") : vell_create_buffer(0);
    ASSERT_NE(w, nullptr);
    vell_fwrite_uint8(0xFE, w);
    vell_fwrite_int8(-128, w);
    vell_fwrite_uint16(0x1234, w);
    vell_fwrite_int16(-1, w);
    vell_fwrite_uint32(0x11223344, w);
    vell_fwrite_int32(-2, w);
    vell_fwrite_float(1.5f, w);
    const int32_t words[2] = {1, 2};
    const int16_t halves[2] = {3, -3};
    vell_fwrite_int32s(words, 2, w);
    vell_fwrite_int16s(halves, 2, w);

    std::string written;
    // A disk file is closed so its bytes reach the file, then opened again for reading. A buffer
    // is read from its own memory and rewound.
    if (k == kind::disk) {
      vell_fclose(w);
      written = vt::read_file(path);
      w = vell_fopen(path.c_str(), "rb");
    } else {
      written.assign(reinterpret_cast<char*>(w->data), size_t(w->size));
      w->position = 0;
    }
    EXPECT_EQ(written, expected_bytes);

    EXPECT_EQ(vell_fread_uint8(w), 0xFE);
    EXPECT_EQ(vell_fread_int8(w), -128);
    EXPECT_EQ(vell_fread_uint16(w), 0x1234);
    EXPECT_EQ(vell_fread_int16(w), -1);
    EXPECT_EQ(vell_fread_uint32(w), 0x11223344u);
    EXPECT_EQ(vell_fread_int32(w), -2);
    EXPECT_EQ(vell_fread_float(w), 1.5f);
    int32_t rw[2] = {};
    int16_t rh[2] = {};
    vell_fread_int32s(rw, 2, w);
    vell_fread_int16s(rh, 2, w);
    EXPECT_EQ(rw[1], 2);
    EXPECT_EQ(rh[1], -3);
    EXPECT_EQ(vell_fread_int32(w), 0) << "past the end reads 0";
    vell_fclose(w);
  }
}

TEST(Files, SensitiveLineReaderOnEveryKind) {
  struct row {
    const char* what;
    std::string bytes;
    int32_t size;
    std::vector<std::string> lines;  // memory handles
    bool disk_adds_empty_line;       // a stdio stream only sees its end on the read after a final LF
  };
  const row rows[] = {
      {"CR, LF and none", "a\rb\nc", 256, {"a", "b", "c"}, false},
      {"CR LF is one end", "a\r\n", 256, {"a"}, true},
      {"lone CR at the end", "a\r", 256, {"a"}, false},
      {"final LF", "x\n", 256, {"x"}, true},
      {"empty data", "", 256, {}, true},
      {"empty lines", "\n\n", 256, {"", ""}, true},
      {"CR CR", "\r\rz", 256, {"", "", "z"}, false},
      {"long line in pieces", "abcdefgh\n", 4, {"abc", "def", "gh"}, true},
      {"exactly size-1 then LF", "abc\n", 4, {"abc", ""}, true},
      // 255 is text (an old reader took it for the end of data and split the line after it).
      {"255 first is text", std::string("\xFF" "abc\n" "\xFF\xFF\n" "z"), 256, {"\xFF" "abc", "\xFF\xFF", "z"}, false},
      {"255 inside is kept", std::string("a\xFF" "b"), 256, {"a\xFF" "b"}, false},
      {"NUL inside ends the text early", std::string("ab\0cd\nef", 8), 256, {"ab", "ef"}, false},
  };
  for (kind k : {kind::disk, kind::buffer, kind::fixed}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(kind_name(k)) + ": " + r.what);
      reader in(k, r.bytes);
      ASSERT_NE(in.f, nullptr);
      std::vector<std::string> want = r.lines;
      if (k == kind::disk && r.disk_adds_empty_line) want.emplace_back("");
      EXPECT_EQ(all_lines(in.f, r.size, vell_fgets_sensitive), want);
      char buf[8];
      // Once at the end, a further read still returns null.
      EXPECT_EQ(vell_fgets_sensitive(buf, 8, in.f), nullptr) << "stays at the end";
    }
  }
  // A null buffer and a null handle give null.
  EXPECT_EQ(vell_fgets_sensitive(nullptr, 8, nullptr), nullptr);
}

// A stream whose reads fail (here a folder, which stdio opens for reading) never reaches its end
// flag: the line readers must stop on the error instead of handing out empty lines for ever.
TEST(Files, LineReadersStopAtAReadError) {
  vt::temp_dir dir;
  for (auto reader_fn : {vell_fgets_sensitive, vell_fgets}) {
    vell_file* f = vell_fopen(dir.str().c_str(), "rb");
    ASSERT_NE(f, nullptr) << "stdio opens a folder for reading";
    // Neither reader returns any line from the folder.
    EXPECT_EQ(all_lines(f, 256, reader_fn), std::vector<std::string>{});
    vell_fclose(f);
  }
}

TEST(Files, MemoryLineReader) {
  struct row {
    std::string bytes;
    int32_t size;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {"a\r\nb", 256, {"a", "b"}},
      {"a\rb", 256, {"a", "b"}},
      {"a\n\nb\n", 256, {"a", "", "b"}},
      {std::string("\xFF" "x\n" "\xFF"), 256, {"\xFF" "x", "\xFF"}},
      {"abcdef", 3, {"ab", "cd", "ef"}},
  };
  for (const row& r : rows) {
    reader in(kind::fixed, r.bytes);
    // size counts the terminator, so with size 3 "abcdef" comes in pieces of two characters: "ab",
    // "cd", "ef".
    EXPECT_EQ(all_lines(in.f, r.size, vell_fgets), r.lines) << r.bytes;
  }
  // No room for a character: no line, rather than empty lines for ever.
  for (kind k : {kind::disk, kind::fixed}) {
    reader in(k, "abc");
    char one[1];
    EXPECT_EQ(vell_fgets(one, 1, in.f), nullptr);
    EXPECT_EQ(vell_fgets_sensitive(one, 1, in.f), nullptr);
  }
}

TEST(Files, MemoryHandleAtItsEnd) {
  for (kind k : {kind::buffer, kind::fixed}) {
    SCOPED_TRACE(kind_name(k));
    reader in(k, "xy");
    // Position 2 is the end of "xy".
    in.f->position = 2;
    char buf[16];
    // At the end fgetc returns 0 and feof returns 1, and every other read gets nothing.
    EXPECT_EQ(vell_fgetc(in.f), 0);
    EXPECT_EQ(vell_feof(in.f), 1);
    EXPECT_EQ(vell_fgets(buf, 16, in.f), nullptr);
    EXPECT_EQ(vell_fgets_sensitive(buf, 16, in.f), nullptr);
    EXPECT_EQ(vell_fread_int32(in.f), 0);
    EXPECT_EQ(vell_fread(buf, 1, 4, in.f), 0);

    in.f->position = 0;
    // 'x' is 0x78 and 'y' is 0x79. The two bytes become the low half, the missing high half reads
    // as zero, and the position ends at 2.
    EXPECT_EQ(vell_fread_int32(in.f), 0x7978) << "two bytes left are the low half";
    EXPECT_EQ(in.f->position, 2);
  }
}

TEST(Files, FixedBlockWritesStayInside) {
  uint8_t block[16];
  std::memset(block, 0xEE, sizeof block);
  // The handle covers only the first 8 of 16 bytes. All 16 start as 0xEE, so any write past the
  // handle would show in block[8].
  vell_file* f = vell_fopen_memory(block, 8);
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Of 10 bytes only 8 fit, and the size stops at 8.
  EXPECT_EQ(vell_fwrite(ten, 1, 10, f), 8);
  EXPECT_EQ(f->size, 8);
  EXPECT_EQ(f->position, 8);
  EXPECT_EQ(block[7], 8);
  EXPECT_EQ(block[8], 0xEE) << "nothing past the block";
  // At the end of the block, neither a value nor a null source writes anything.
  EXPECT_EQ(vell_fwrite_uint32(0xFFFFFFFF, f), 0);
  EXPECT_EQ(vell_fwrite(nullptr, 1, 4, f), 0);
  f->position = 6;
  EXPECT_EQ(vell_fwrite_uint32(0xAABBCCDD, f), 2) << "a value that does not fit is cut at the end";
  // The lowest byte, 0xDD, goes first, at block[6]; the two bytes that do not fit are dropped.
  EXPECT_EQ(block[6], 0xDD);
  EXPECT_EQ(block[8], 0xEE);
  f->position = 0;
  EXPECT_EQ(vell_fwrite(nullptr, 1, 3, f), 3) << "a null source writes zeros";
  EXPECT_EQ(block[2], 0);
  vell_fclose(f);
  // block[0] reads 0, the zero written above, so the block still belongs to the caller after the
  // close.
  EXPECT_EQ(block[0], 0) << "the caller's block is not freed";
}

TEST(Files, Seeking) {
  reader in(kind::buffer, "0123456789");
  EXPECT_EQ(vell_fseek(in.f, 10, 0), 0);
  EXPECT_EQ(in.f->position, 0) << "only whence 1 moves";
  EXPECT_EQ(vell_fseek(in.f, 4, 1), 0);
  EXPECT_EQ(vell_fgetc(in.f), '4');
  // A seek before the start stops at position 0.
  vell_fseek(in.f, -100, 1);
  EXPECT_EQ(in.f->position, 0) << "never before the start";
  EXPECT_EQ(vell_fgetc(in.f), '0');

  reader disk(kind::disk, "0123456789");
  // On a disk file, whence 1 moves from the current position, 0, to 3.
  EXPECT_EQ(vell_fseek(disk.f, 3, 1), 0);
  EXPECT_EQ(vell_fgetc(disk.f), '3');
  EXPECT_EQ(vell_fseek(disk.f, 3, 2), 0);
  EXPECT_EQ(vell_fgetc(disk.f), '4');
}

std::string sample_data(size_t n) {
  // The data is the same for a given n. In each run of 97 positions, the first 60 cycle through
  // 'a' to 'g' and the other 37 take the top byte of a linear congruential sequence.
  std::string s(n, '\0');
  uint32_t x = 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = char(i % 97 < 60 ? 'a' + i % 7 : char(x >> 24));  // partly compressible
  }
  return s;
}

TEST(Files, Lz4BlocksRoundTrip) {
  for (kind k : {kind::disk, kind::buffer}) {
    // Sizes run from empty to 300000. The buffer handle starts at 16 bytes, so it has to grow.
    for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(300000)}) {
      SCOPED_TRACE(std::string(kind_name(k)) + " " + std::to_string(n));
      vt::temp_dir dir;
      std::string path = dir.str("block.lz4");
      std::string data = sample_data(n);
      vell_file* w = k == kind::disk ? vell_fopen(path.c_str(), "wb") : vell_create_buffer(16);
      int32_t packed = vell_fwrite_lz4(data.data(), int32_t(n), w);
      // Even 0 bytes give a positive count, so an empty block still writes something.
      EXPECT_GT(packed, 0);
      vell_fwrite_uint8(0x5A, w);  // what follows the block stays readable
      if (k == kind::disk) {
        vell_fclose(w);
        w = vell_fopen(path.c_str(), "rb");
      } else {
        w->position = 0;
      }
      std::string back(n, '\0');
      EXPECT_EQ(vell_fread_lz4(back.data(), int32_t(n), w), int32_t(n));
      EXPECT_EQ(back, data);
      // The marker after the block must still read 0x5A, so the reader takes exactly the block's
      // bytes.
      EXPECT_EQ(vell_fread_uint8(w), 0x5A);
      vell_fclose(w);
    }
  }
}

TEST(Files, DamagedLz4BlocksAreRefused) {
  std::string data = sample_data(5000);
  vell_file* good = vell_create_buffer(0);
  int32_t packed = vell_fwrite_lz4(data.data(), int32_t(data.size()), good);
  // A copy of a good block. Its first 4 bytes are the size word, which with_size overwrites in
  // native byte order.
  std::string block(reinterpret_cast<char*>(good->data), size_t(good->size));
  vell_fclose(good);

  auto with_size = [&](int32_t size) {
    std::string b = block;
    std::memcpy(b.data(), &size, 4);
    return b;
  };
  std::string garbage = block;
  // Every third byte after the size word is flipped with 0x5B, leaving the size word whole.
  for (size_t i = 4; i < garbage.size(); i += 3) garbage[i] = char(garbage[i] ^ 0x5B);

  struct row {
    const char* what;
    std::string bytes;
    int32_t dest_length;
  };
  const row rows[] = {
      {"size word says 2 GiB", with_size(INT32_MAX), 5000},
      {"negative size", with_size(-8), 5000},
      {"zero size", with_size(0), 5000},
      {"size larger than any block for the length", with_size(LZ4_compressBound(5000) + 1), 5000},
      {"truncated block", block.substr(0, block.size() / 2), 5000},
      {"size word alone", block.substr(0, 4), 5000},
      {"no size word", block.substr(0, 2), 5000},
      {"destination too small", block, 4999},
      {"scrambled bytes", garbage, 5000},
  };
  ASSERT_GT(packed, 0);
  for (kind k : {kind::disk, kind::buffer, kind::fixed}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(kind_name(k)) + ": " + r.what);
      reader in(k, r.bytes);
      // dest has 64 bytes past dest_length filled with 0x77, and after each refused read they must
      // still hold 0x77.
      std::vector<char> dest(size_t(r.dest_length) + 64, '\x77');
      EXPECT_EQ(vell_fread_lz4(dest.data(), r.dest_length, in.f), -1);
      for (size_t i = size_t(r.dest_length); i < dest.size(); i++) ASSERT_EQ(dest[i], '\x77') << "wrote past dest";
    }
  }
}

TEST(Files, ReservedNamesAreRefused) {
  vt::temp_dir dir;
  // Device names are refused in any letter case, with an extension, with a trailing dot and inside
  // a subfolder.
  const char* refused[] = {"CON", "con.txt", "lpt1", "LPT1.TXT", "Com1", "nul.txt", "x/Com9.qv.png", "aux."};
  for (const char* name : refused) {
    for (const char* mode : {"r", "w", "wb", "a"}) {
      std::string path = dir.str(name);
      EXPECT_EQ(vell_fopen(path.c_str(), mode), nullptr) << name << " " << mode;
    }
  }
  // The folder stays empty, so the refusal comes before any file is created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "nothing was created";
  // Names that only begin like a device name, or carry a number past 9, open normally.
  for (const char* name : {"console", "COM10", "con_1", "lpt"}) {
    vell_file* f = vell_fopen(dir.str(name).c_str(), "w");
    EXPECT_NE(f, nullptr) << name;
    vell_fclose(f);
  }
}

TEST(Files, VirtualDiskFallback) {
  vt::temp_dir dir;
  vell_file* v = vell_fopen_vdisk("carts/vdisk_game.qv", "w");
  ASSERT_NE(v, nullptr);
  vell_fwrite("hello", 1, 5, v);
  vell_fclose(v);  // the disk keeps it

  // The disk has no such file, so opening it for reading falls back to the virtual disk by file
  // name alone, even though the folders differ.
  vell_file* r = vell_fopen(dir.str("elsewhere/vdisk_game.qv").c_str(), "r");
  ASSERT_EQ(r, v) << "a missing disk file is found on the virtual disk by name";
  char buf[8] = {};
  EXPECT_EQ(vell_fread(buf, 1, 8, r), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(vell_fopen(dir.str("vdisk_game.QV").c_str(), "r"), nullptr) << "case matters";
  EXPECT_EQ(vell_fopen_vdisk("vdisk_game.qv", "a"), nullptr);

  vell_file* disk = vell_fopen(dir.str("vdisk_game.qv").c_str(), "w");
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->kind, VELL_FILE_STDIO) << "writing goes to the disk";
  vell_fclose(disk);

  // Opening the same name with "w" again gives the same handle, emptied.
  vell_file* again = vell_fopen_vdisk("vdisk_game.qv", "w");
  EXPECT_EQ(again, v);
  EXPECT_EQ(again->size, 0) << "w empties it";

  // A 70-character name does not fit the name field.
  std::string long_name(70, 'n');
  EXPECT_EQ(vell_fopen_vdisk(long_name.c_str(), "w"), nullptr) << "does not fit the name field";
  EXPECT_TRUE(vdisk_file_owned(v));
  EXPECT_FALSE(vdisk_file_owned(nullptr));
}

// The virtual disk's handles are shared and belong to the main thread; a download worker that
// fails to open its own file must not be handed one (nor rewind it under the main thread's feet).
TEST(Files, VirtualDiskStaysOnTheMainThread) {
  vt::temp_dir dir;
  vell_file* v = vell_fopen_vdisk("worker_twin.png", "w");
  ASSERT_NE(v, nullptr);
  vell_fwrite("abcdef", 1, 6, v);
  // Seeded with v, so the check below shows that the worker's open really returned null.
  vell_file* from_worker = v;
  std::thread([&] { from_worker = vell_fopen(dir.str("worker_twin.png").c_str(), "rb"); }).join();
  EXPECT_EQ(from_worker, nullptr);
  EXPECT_EQ(v->position, 6) << "left where the main thread had it";
  // On the main thread the same open still reaches the virtual disk file.
  EXPECT_EQ(vell_fopen(dir.str("worker_twin.png").c_str(), "rb"), v);
}

TEST(Files, WholeFilesAndCopies) {
  vt::temp_dir dir;
  std::string data = sample_data(200000);
  vt::write_file(dir.str("big.bin"), data);

  vell_file* whole = vell_load_file(dir.str("big.bin").c_str());
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->size, 200000);
  // A loaded file is left positioned at its end, 200000.
  EXPECT_EQ(whole->position, 200000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(whole->data), 200000), data);
  vell_fclose(whole);
  EXPECT_EQ(vell_load_file(dir.str("missing").c_str()), nullptr);

  // Return codes: 0 for a copy, 1 for a source that cannot be opened, 2 for a target that cannot
  // be created, and 3 for a copy that breaks off.
  EXPECT_EQ(vell_copy_file(dir.str("big.bin").c_str(), dir.str("copy.bin").c_str()), 0);
  EXPECT_EQ(vt::read_file(dir.str("copy.bin")), data);
  EXPECT_EQ(vell_copy_file(dir.str("missing").c_str(), dir.str("c2").c_str()), 1);
  EXPECT_EQ(vell_copy_file(dir.str("big.bin").c_str(), dir.str("no/such/dir/x").c_str()), 2);
  // A copy that breaks off is no copy: a target that takes no data, a source that cannot be read.
  EXPECT_EQ(vell_copy_file(dir.str("big.bin").c_str(), "/dev/full"), 3);
  EXPECT_EQ(vell_copy_file(dir.str().c_str(), dir.str("of_a_folder").c_str()), 3);
}

// The rest of a file from where a reader stands, on every kind of handle: at most `most` bytes,
// and whether more were left. (A file cut short while read: tests/cartfile/changing_file_test.cpp.)
TEST(Files, ReadRestTakesWhatIsLeftUpToALimit) {
  const std::string data = sample_data(150000);
  // Each case gives where the reader starts, the most it may take, the size expected and whether
  // more should be left. From 100 with most 10 gives 10 bytes with more left, from 149990 gives
  // the last 10 with none left, and from 150000 gives an empty handle.
  const struct {
    int32_t from, most;
    int32_t size;
    bool more;
  } cases[] = {{0, 200000, 150000, false}, {0, 150000, 150000, false}, {0, 149999, 149999, true},
               {100, 10, 10, true},        {149990, 10, 10, false},     {150000, 5, 0, false}};
  for (kind k : {kind::disk, kind::buffer, kind::fixed})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind_name(k)) + " from " + std::to_string(c.from) + " most " + std::to_string(c.most));
      reader r(k, data);
      ASSERT_NE(r.f, nullptr);
      // One byte extra, so skip.data() can be used even when from is 0.
      std::vector<char> skip(size_t(c.from) + 1);
      ASSERT_EQ(vell_fread_bytes(skip.data(), c.from, r.f), c.from);
      // Set to the opposite of the expected value, so the check passes only if vell_read_rest
      // writes the flag.
      bool more = !c.more;
      vell_file* rest = vell_read_rest(r.f, c.most, &more);
      ASSERT_NE(rest, nullptr);
      // The new handle starts at position 0, ready to be read.
      EXPECT_EQ(rest->position, 0);
      EXPECT_EQ(more, c.more);
      ASSERT_EQ(rest->size, c.size);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(rest->data), size_t(rest->size)),
                data.substr(size_t(c.from), size_t(c.size)));
      vell_fclose(rest);
    }
}

TEST(Files, FormattedWrites) {
  vell_file* b = vell_create_buffer(0);
  vell_fprintf_1d(b, "n=%d;", -5);
  vell_fprintf_4x(b, "%x.%x.%x.%x;", 1, 0xab, 3, 0xff);
  vell_fprintf_1s(b, "<%s>", "text");
  std::string wide(2000, 'w');
  vell_fprintf_1d(b, (wide + "%d").c_str(), 1);
  std::string out(reinterpret_cast<char*>(b->data), size_t(b->size));
  EXPECT_EQ(out.substr(0, 25), "n=-5;1.ab.3.ff;<text>wwww");
  // The first three calls give 5 + 10 + 6 = 21 characters, and the 2000 'w' characters plus the
  // number are cut to 1023.
  EXPECT_EQ(out.size(), 21u + 1023u) << "one integer's text is cut at 1023 characters";
  vell_fclose(b);
}

}  // namespace
