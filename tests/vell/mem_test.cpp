// The counted allocator, growable buffers and the string helpers.
#include <cstring>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/core/vell.h"

namespace {

// Deferred deallocation is switched off before every test so that vell_free really frees and
// checks blocks.
struct Mem : ::testing::Test {
  void SetUp() override { vconfig.deferred_dealloc = 0; }
};

// vell_malloc records n + 16: 0 gives 16, 100 gives 116 and -15 gives 1, while -16 would give 0
// and fails. 0x3FFFFFF1 + 16 is 0x40000001, just past the limit that calloc shows. vell_calloc and
// vell_malloc_ record n exactly and refuse 0.
TEST_F(Mem, BlockSizesAndLimits) {
  struct row {
    const char* what;
    void* (*fn)(int32_t);
    int32_t n;
    int32_t recorded;  // 0: NULL expected
  };
  const row rows[] = {
      {"malloc 0 is a 16-byte block", vell_malloc, 0, 16},
      {"malloc adds 16", vell_malloc, 100, 116},
      {"malloc -15 is a 1-byte block", vell_malloc, -15, 1},
      {"malloc -16 fails", vell_malloc, -16, 0},
      {"malloc beyond the limit fails", vell_malloc, 0x3FFFFFF1, 0},
      {"malloc of INT32_MAX fails", vell_malloc, INT32_MAX, 0},
      {"calloc 0 fails", vell_calloc, 0, 0},
      {"calloc is exact", vell_calloc, 100, 100},
      {"calloc negative fails", vell_calloc, -1, 0},
      {"calloc beyond the limit fails", vell_calloc, 0x40000001, 0},
      {"malloc_ is exact", vell_malloc_, 33, 33},
      {"malloc_ 0 fails", vell_malloc_, 0, 0},
  };
  for (const row& r : rows) {
    void* p = r.fn(r.n);
    if (r.recorded == 0) {
      EXPECT_EQ(p, nullptr) << r.what;
      continue;
    }
    ASSERT_NE(p, nullptr) << r.what;
    EXPECT_EQ(vell_block_size(p), r.recorded) << r.what;
    // Every block handed out is 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << r.what;
    vell_free(p);
  }
}

TEST_F(Mem, BlocksAreZeroedAndReallocKeepsContents) {
  auto* p = static_cast<uint8_t*>(vell_malloc(0));
  // Fresh blocks from vell_malloc are zero-filled.
  for (int i = 0; i < 16; i++) EXPECT_EQ(p[i], 0);
  std::memcpy(p, "0123456789abcdef", 16);
  auto* q = static_cast<uint8_t*>(vell_realloc(p, 4000));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(vell_block_size(q), 4000);
  EXPECT_EQ(std::memcmp(q, "0123456789abcdef", 16), 0);
  // Shrinking keeps only the leading bytes that still fit.
  q = static_cast<uint8_t*>(vell_realloc(q, 4));
  EXPECT_EQ(vell_block_size(q), 4);
  EXPECT_EQ(std::memcmp(q, "0123", 4), 0);
  vell_free(q);

  auto* fresh = static_cast<uint8_t*>(vell_realloc(nullptr, 8));
  // A realloc of null behaves like vell_malloc: 8 + 16 = 24.
  EXPECT_EQ(vell_block_size(fresh), 24);
  vell_free(fresh);
}

TEST_F(Mem, FailedReallocKeepsTheOldBlock) {
  auto* p = static_cast<char*>(vell_calloc(32));
  std::strcpy(p, "still here");
  // Each refused size returns null and leaves the old block and its contents as they were.
  for (int32_t n : {-1, 0x40000001, INT32_MAX}) {
    EXPECT_EQ(vell_realloc(p, n), nullptr) << n;
    EXPECT_EQ(vell_block_size(p), 32);
    EXPECT_STREQ(p, "still here");
  }
  // A block that is not ours is refused rather than handed to the heap.
  alignas(16) uint8_t foreign[64] = {};
  // The zeroed bytes before this pointer are not a header of ours, so the realloc returns null.
  EXPECT_EQ(vell_realloc(foreign + 16, 100), nullptr);
  vell_free(p);
}

TEST_F(Mem, FreeingAForeignBlockPrintsItsHeaderAndKeepsRunning) {
  vt::log_capture log;
  alignas(16) uint8_t foreign[64] = {};
  uint32_t words[2] = {0x12345678, 0x9abc};
  // The two header words sit in the 8 bytes just before the pointer, and vell_free prints them in
  // hex.
  std::memcpy(foreign + 8, words, 8);
  ::testing::internal::CaptureStdout();
  vell_free(foreign + 16);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The same message goes to stdout and to the log, and the program carries on.
  EXPECT_EQ(out, "vell_free fail 12345678 9abc\n");
  EXPECT_NE(log.text().find("vell_free fail 12345678 9abc\n"), std::string::npos);
  vell_free(nullptr);  // nothing at all
}

TEST_F(Mem, DeferredDeallocFreesNothing) {
  // With deferred deallocation on, vell_free neither frees, checks nor fills the block.
  vconfig.deferred_dealloc = 1;
  auto* p = static_cast<uint32_t*>(vell_calloc(16));
  vell_free(p);
  // Still live and untouched: neither checked nor filled.
  EXPECT_EQ(vell_block_size(p), 16);
  EXPECT_EQ(p[0], 0u);
  alignas(16) uint8_t foreign[32] = {};
  ::testing::internal::CaptureStdout();
  vell_free(foreign + 16);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Switched off again, the block is really freed.
  vconfig.deferred_dealloc = 0;
  vell_free(p);
}

TEST_F(Mem, BufferGrowth) {
  struct row {
    int32_t capacity, write_bytes, capacity_after;
  };
  // Each write of n bytes at position p grows the block to 2 * (p + n) when it does not fit.
  const row rows[] = {{0, 4, 4}, {0, 5, 10}, {4, 10, 20}, {1024, 1024, 1024}, {1024, 1025, 2050}};
  // Worked example: capacity 4, writing 10 at position 0 gives 2 × 10 = 20; capacity 1024 writing
  // 1025 gives 2050. A write that fits keeps the capacity, and a buffer created with 0 starts at
  // 4.
  for (const row& r : rows) {
    vell_file* b = vell_create_buffer(r.capacity);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> bytes(size_t(r.write_bytes), 0xAB);
    EXPECT_EQ(vell_fwrite(bytes.data(), 1, r.write_bytes, b), r.write_bytes);
    EXPECT_EQ(b->capacity, r.capacity_after) << r.capacity << " + " << r.write_bytes;
    EXPECT_EQ(b->size, r.write_bytes);
    for (int32_t i = r.write_bytes; i < b->capacity; i++) ASSERT_EQ(b->data[i], 0) << "gained bytes are zero";
    vell_destroy_buffer(b);
  }
}

TEST_F(Mem, BufferOperations) {
  vell_file* b = vell_create_buffer(0);
  // A requested capacity of 0 still gives 4 bytes.
  EXPECT_EQ(b->capacity, 4);
  uint8_t* before = b->data;
  // A request that already fits returns 0 and keeps the same data pointer.
  EXPECT_EQ(vell_allocate_buffer_size(b, 4), 0);
  EXPECT_EQ(b->data, before);
  EXPECT_EQ(b->capacity, 4);

  // The fifth byte does not fit in 4, so the buffer grows to 2 × (4 + 1) = 10.
  for (int i = 0; i < 5; i++) ASSERT_NE(vbuffer_add_uint8(b, uint8_t('a' + i)), nullptr);
  EXPECT_EQ(b->capacity, 10);
  EXPECT_EQ(b->size, 5);
  char* s = vbuffer_add_string(b, "xyz");
  EXPECT_STREQ(s, "xyz");
  // The string is stored with its terminator: 5 + 4 = 9.
  EXPECT_EQ(b->size, 9);

  b->position = 0;
  EXPECT_EQ(vbuffer_get_uint8(b), 'a');
  EXPECT_EQ(vbuffer_get_uint8(b), 'b');

  // Clearing resets size and position but keeps the allocated capacity.
  vell_clear_buffer(b);
  EXPECT_EQ(b->size, 0);
  EXPECT_EQ(b->position, 0);
  EXPECT_EQ(b->capacity, 10);
  EXPECT_EQ(vbuffer_get_uint8(b), 0) << "nothing to read after a clear";
  vell_clear_buffer(nullptr);

  // A buffer never grows past the allocator's limit.
  EXPECT_EQ(vell_allocate_buffer_size(b, 0x40000001), -1);
  EXPECT_EQ(b->capacity, 10);
  vell_destroy_buffer(b);
}

// The live-block counter is atomic, so three threads of paired increments and decrements must
// leave it where it began.
TEST_F(Mem, LiveCountIsExactAcrossThreads) {
  const int32_t before = vell_items_created;
  auto churn = [] {
    for (int i = 0; i < 100000; i++) {
      vell_items_created++;
      vell_items_created--;
    }
  };
  std::thread a(churn), b(churn);
  churn();
  a.join();
  b.join();
  EXPECT_EQ(vell_items_created.load(), before);
}

// Allocation, resizing and freeing run at the same time in two threads; resize sizes are never 0.
TEST_F(Mem, AllocatorFromTwoThreads) {
  auto work = [] {
    for (int i = 0; i < 2000; i++) {
      void* p = vell_malloc(i % 300);
      void* q = vell_realloc(p, i % 500 + 1);
      vell_free(q);
    }
  };
  std::thread t(work);
  work();
  t.join();
}

// ---------------------------------------------------------------------------------------------

TEST(Strings, CaseInsensitiveSearch) {
  struct row {
    const char* haystack;
    const char* needle;
    int at;  // -1: not found
  };
  // An empty needle matches at the start, even in an empty haystack. Case folding applies only to
  // ASCII, so bytes above 0x7F must match exactly: the needle is found at 3, not 0.
  const row rows[] = {
      {"HELLO WORLD", "world", 6}, {"hello", "", 0},    {"abc", "abcd", -1}, {"aAbB", "AB", 1},
      {"x", "y", -1},              {"", "", 0},         {"\xC3\x89t\xC3\xA9", "\xC3\xA9", 3},
      {"Mirl-6 CART.QV", ".qv", 11},
  };
  for (const row& r : rows) {
    char* found = vell_strcasestr(r.haystack, r.needle);
    if (r.at < 0) EXPECT_EQ(found, nullptr) << r.haystack << " / " << r.needle;
    else EXPECT_EQ(found, r.haystack + r.at) << r.haystack << " / " << r.needle;
  }
}

TEST(Strings, CopiesAndCase) {
  char buf[16] = "Same";
  // Copying a string onto itself returns the destination and leaves it unchanged, as does a
  // bounded copy of 3.
  EXPECT_EQ(vell_strcpy(buf, buf), buf);
  EXPECT_STREQ(buf, "Same");
  EXPECT_EQ(vell_strncpy(buf, buf, 3), buf);
  EXPECT_STREQ(buf, "Same");
  vell_strcpy(buf, "MiXeD 1\xC3\x89");
  // Only ASCII letters are lowered; the bytes above 0x7F stay as they were.
  vell_lowercase(buf);
  EXPECT_STREQ(buf, "mixed 1\xC3\x89");

  char small[4];
  // The copy is cut to size - 1 characters, leaving room for the terminator, and the count copied
  // is returned.
  EXPECT_EQ(vell_copy_text(small, sizeof small, "abcdef"), 3);
  EXPECT_STREQ(small, "abc");
}

TEST(Strings, MemsetFills) {
  uint8_t b[8] = {};
  // Exactly 5 bytes are filled; the sixth stays 0.
  vell_memset(b, 0x5A, 5);
  EXPECT_EQ(b[4], 0x5A);
  EXPECT_EQ(b[5], 0);
}

}  // namespace
