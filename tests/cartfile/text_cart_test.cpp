// The text cart: every section read back equal and rewritten byte for byte, and the reader's
// rules for old versions, odd lines and limits.
#include <gtest/gtest.h>

#include <string>

#include "console/machine/cart.h"
#include "console/carts/text_cart.h"
#include "console/machine/state.h"
#include "tests/cartfile/cart_fixture.h"
#include "tests/vell/test_support.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

namespace {

using cartfile::cart_ptr;
using namespace std::string_literals;

// Saves the cart into a memory buffer and returns the bytes the buffer holds afterwards. A nonzero
// omit_header is passed on to the saver unchanged. A save that does not return 0 fails the test,
// but its bytes are still returned.
std::string write(cart_record* c, int omit_header = 0) {
  vell_file* b = vell_create_buffer(1024);
  EXPECT_EQ(vell_save_mirl6_cart_to_file(c, b, omit_header), 0);
  std::string s(reinterpret_cast<char*>(b->data), size_t(b->size));
  vell_destroy_buffer(b);
  return s;
}

// Loads from a private copy of the text, opened as a memory file, because the memory file takes a
// writable pointer. headerless is passed on to the loader. The loader's result comes back as it
// is: null when it refuses the text.
cart_record* read(const std::string& text, int headerless = 0) {
  std::string copy = text;
  vell_file* f = vell_fopen_memory(copy.data(), int32_t(copy.size()));
  cart_record* c = vell_load_mirl6_cart_from_file(f, headerless);
  vell_fclose(f);
  return c;
}

// Builds a section the way the record keeps one: the header with its terminating NUL (hence size +
// 1), then the body with no NUL. The meta_sections array is then grown by one slot and the section
// is appended.
void add_meta(cart_record* c, const std::string& head, const std::string& body) {
  vell_file* b = vell_create_buffer(256);
  vbuffer_add_data(b, head.c_str(), int32_t(head.size() + 1));
  vbuffer_add_data(b, body.data(), int32_t(body.size()));
  c->meta_sections = static_cast<vell_file**>(vell_realloc(c->meta_sections, int32_t(sizeof(vell_file*)) * (c->meta_count + 1)));
  c->meta_sections[c->meta_count++] = b;
}

// Compares every part the text cart stores: code, the 128x128 sheet, the 128x32 map, flags, music,
// effects, change mask, label and metadata. The ASSERTs on label presence and meta_count stop the
// comparison before it reads a missing label or a section past the shorter list.
void expect_same_cart(const cart_record* a, const cart_record* b) {
  EXPECT_STREQ(a->code, b->code);
  EXPECT_EQ(0, std::memcmp(a->sprite_sheet->pixels, b->sprite_sheet->pixels, 128 * 128));
  EXPECT_EQ(0, std::memcmp(a->map->pixels, b->map->pixels, 128 * 32));
  EXPECT_EQ(0, std::memcmp(a->sprite_flags, b->sprite_flags, sizeof a->sprite_flags));
  EXPECT_EQ(0, std::memcmp(a->sound.music_channels, b->sound.music_channels, sizeof a->sound.music_channels));
  EXPECT_EQ(0, std::memcmp(a->sound.music_flags, b->sound.music_flags, sizeof a->sound.music_flags));
  EXPECT_EQ(0, std::memcmp(a->sound.sfx, b->sound.sfx, sizeof a->sound.sfx));
  EXPECT_EQ(0, std::memcmp(a->change_mask, b->change_mask, sizeof a->change_mask));
  ASSERT_EQ(a->label != nullptr, b->label != nullptr);
  if (a->label) {
    EXPECT_EQ(0, std::memcmp(a->label->pixels, b->label->pixels, 128 * 128));
  }
  ASSERT_EQ(a->meta_count, b->meta_count);
  for (int i = 0; i < a->meta_count; i++) {
    EXPECT_EQ(a->meta_sections[i]->size, b->meta_sections[i]->size);
    EXPECT_EQ(0, std::memcmp(a->meta_sections[i]->data, b->meta_sections[i]->data, size_t(a->meta_sections[i]->size)));
  }
}

TEST(TextCart, EverySectionRoundTripsByteForByte) {
  cart_ptr full(cartfile::full_cart());
  // Two metadata sections, the second with an empty body, so the writer must emit a header line
  // that has nothing after it.
  add_meta(full.get(), "__meta:tool", "a=1\nb=two\n");
  add_meta(full.get(), "__meta:empty", "");
  const std::string first = write(full.get());
  for (const char* section : {"__lua__\n", "__gfx__\n", "__label__\n", "__gff__\n", "__map__\n", "__sfx__\n",
                              "__music__\n", "__change_mask__\n", "__meta:tool\na=1\nb=two\n", "__meta:empty\n"})
    EXPECT_NE(first.find(section), std::string::npos) << section;
  cart_ptr back(read(first));
  ASSERT_NE(back.get(), nullptr);
  // 43 is the version the writer puts in its header, as the empty-cart test below shows too.
  EXPECT_EQ(back->version, 43);
  expect_same_cart(full.get(), back.get());
  // A second write of the cart read back must equal the first write exactly, not merely read to
  // the same cart.
  EXPECT_EQ(write(back.get()), first);
}

TEST(TextCart, NewCartIsTwoHeaderLines) {
  cart_ptr c;
  // An empty cart writes only the two header lines. With omit_header set, as on the last line of
  // this test, it writes nothing at all.
  const std::string s = write(c.get());
  EXPECT_EQ(s.rfind("mirl-6 cartridge // ", 0), 0u);
  EXPECT_EQ(s.substr(s.find('\n') + 1), "version 43\n");
  EXPECT_EQ(write(c.get(), 1), "");
}

TEST(TextCart, CodeEndsAndLineEnds) {
  struct row {
    const char* code;
    const char* after;  // what follows the code section
  } rows[] = {{"a\n\n", ""}, {"a\n\n", "__gfx__\n1\n"}, {"x\ny", ""}, {"\nlead", ""}, {"__gfx__y", ""}};
  for (const auto& r : rows) {
    cart_ptr c;
    std::strcpy(c->code, r.code);
    // r.after is appended after the writer's output, so a section can follow the code that the
    // writer itself did not produce.
    std::string s = write(c.get()) + r.after;
    for (bool strip_last : {false, true}) {
      // Without its last line end a file can not tell a final empty code line from none.
      if (strip_last && !r.after[0] && std::string(r.code).back() == '\n') continue;
      std::string t = s;
      // Drops exactly one trailing line end, so each case is read both as written and as a file
      // cut short by one character.
      if (strip_last && !t.empty() && t.back() == '\n') t.pop_back();
      cart_ptr back(read(t));
      ASSERT_NE(back.get(), nullptr);
      if (std::string(r.code) == "__gfx__y") {
        EXPECT_STREQ(back->code, "");  // a code line starting with a section name ends the code
      } else {
        EXPECT_STREQ(back->code, r.code) << r.code << " / " << r.after << " / " << strip_last;
      }
    }
  }
  // "\r\n" and "\r" line ends read like "\n"; text after the end marker is ignored.
  cart_ptr crlf(read("mirl-6 cartridge\r\nversion 43\r\n__lua__\r\na=1\rb=2\r\n##end_qv\r\n__gfx__\r\n1\r\n"));
  // The lone "\r" inside the code becomes a line break. The line end just before the end marker is
  // not part of the code.
  EXPECT_STREQ(crlf->code, "a=1\nb=2");
  // The __gfx__ section after the end marker would set this pixel to 1 if it were read.
  EXPECT_EQ(crlf->sprite_sheet->rows[0][0], 0);
}

TEST(TextCart, LongestCodeFitsAndOneMoreFails) {
  cart_ptr c;
  // One line of 65536 glyphs: 7 bytes each when written, never split.
  std::memset(c->code, 142, 65536);
  // The terminator at index 65536 means the code buffer holds 65536 glyphs plus the NUL.
  c->code[65536] = 0;
  const std::string s = write(c.get());
  cart_ptr back(read(s));
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(std::strlen(back->code), 65536u);
  EXPECT_EQ(write(back.get()), s);
  // 65537 plain characters, one more than the longest code that fits.
  std::string over = "mirl-6 cartridge\nversion 43\n__lua__\n" + std::string(65537, 'x') + "\n";
  EXPECT_EQ(read(over), nullptr);
  // 2 is the status the loader leaves when the code is too long. A newer version leaves 1, as the
  // next test shows.
  EXPECT_EQ(pstate.cart_load_status, 2);
}

TEST(TextCart, VersionsAndHeaders) {
  // Refused inputs: a first line that is not the cart header, an empty file, a header cut short,
  // and a version above 43.
  EXPECT_EQ(read("hello\nversion 43\n"), nullptr);
  EXPECT_EQ(read(""), nullptr);
  EXPECT_EQ(read("mirl-6 cart\n"), nullptr);
  EXPECT_EQ(read("mirl-6 cartridge\nversion 44\n"), nullptr);
  EXPECT_EQ(pstate.cart_load_status, 1);
  vconfig.accept_future = 1;
  cart_ptr future(read("mirl-6 cartridge\nversion 44\n"));
  // The flag is cleared before any ASSERT can return, so later tests never run with future carts
  // accepted.
  vconfig.accept_future = 0;
  ASSERT_NE(future.get(), nullptr);
  EXPECT_EQ(future->version, 44);
  // A header line with text before and after "mirl-6 cartridge" is still taken. An unreadable
  // version line gives version 0 instead of a refusal.
  cart_ptr junk(read("xx mirl-6 cartridge // a\nnot a version\n__lua__\nq\n"));
  ASSERT_NE(junk.get(), nullptr);
  EXPECT_EQ(junk->version, 0);
  // In headerless mode there are no header lines; the cart gets version 43, and the final line end
  // of the code is dropped.
  cart_ptr headerless(read("__lua__\nprint(1)\n", 1));
  ASSERT_NE(headerless.get(), nullptr);
  EXPECT_EQ(headerless->version, 43);
  EXPECT_STREQ(headerless->code, "print(1)");
}

TEST(TextCart, OldVersionsAndOddLines) {
  const std::string gff_v2 = "mirl-6 cartridge\nversion 2\n__gff__\n12f\n__music__\n00000041\n";
  cart_ptr v2(read(gff_v2));
  // In version 2 each __gff__ character is one flag: "12f" gives flags 1, 2 and 15.
  EXPECT_EQ(v2->sprite_flags[0], 1u);
  EXPECT_EQ(v2->sprite_flags[2], 15u);
  EXPECT_EQ(v2->sound.music_channels[0][0], 0x41u);  // zero words of versions below 4 are silent
  EXPECT_EQ(v2->sound.music_channels[0][3], 0x41u);
  // In version 3 a music line holds the flags, a blank, then four channel bytes: "05 00010203"
  // gives flags 5, channel 0 silent (its zero word) and channel 1 equal to 1.
  cart_ptr v3(read("mirl-6 cartridge\nversion 3\n__music__\n05 00010203\n"));
  EXPECT_EQ(v3->sound.music_flags[0], 5u);
  EXPECT_EQ(v3->sound.music_channels[0][0], 0x41u);
  EXPECT_EQ(v3->sound.music_channels[0][1], 1u);
  cart_ptr v43(read("mirl-6 cartridge\nversion 43\n__gfx__\n1A2\n__sfx__\n01A00000" "0cF7f\n__label__\npoZ\n"));
  EXPECT_EQ(v43->sprite_sheet->rows[0][0], 1);
  EXPECT_EQ(v43->sprite_sheet->rows[0][1], 0);  // upper case is no digit in __gfx__
  EXPECT_EQ(v43->sprite_sheet->rows[0][2], 2);
  EXPECT_EQ(v43->sound.sfx[0].editor_mode, 1);
  EXPECT_EQ(v43->sound.sfx[0].speed, 0xa0);
  // The note "0cF7f" reads as pitch 0c = 12, waveform F, volume 7 and effect f.
  EXPECT_EQ(v43->sound.sfx[0].notes[0].pitch, 12);
  EXPECT_EQ(v43->sound.sfx[0].notes[0].waveform, 7);  // F: bit 3 is the custom flag
  EXPECT_EQ(v43->sound.sfx[0].notes[0].custom, 128);
  // Label digits p and o (25 and 24 in the 0-9 a-v range) read as 137 and 136. Z is not a digit
  // and reads as 0.
  EXPECT_EQ(v43->label->rows[0][0], 137);
  EXPECT_EQ(v43->label->rows[0][1], 136);
  EXPECT_EQ(v43->label->rows[0][2], 0);
}

TEST(TextCart, WriterDropsFilterOnlyEffectsAndMapsLabelValues) {
  cart_ptr c;
  c->sound.sfx[0].speed = 3;
  c->sound.sfx[5].filters = 6;
  c->label = vell_create_bitmap(128, 128, 8);
  c->label->rows[0][0] = 137;
  c->label->rows[0][1] = 200;
  const std::string s = write(c.get());
  EXPECT_NE(s.find("__sfx__\n00030000" + std::string(160, '0') + "\n"), std::string::npos);
  // "__sfx__\n" is 8 bytes, and effect 0 is 168 characters plus a line end. Together they reach
  // the end of the file, so no line follows for effects 1 to 5.
  EXPECT_EQ(s.find("__sfx__\n") + 8 + 169, s.size());  // effect 5 is not written
  // 137 is written as p and 200 as o, which reads back as 136, so the value is not kept.
  EXPECT_NE(s.find("__label__\npo0"), std::string::npos);
  cart_ptr back(read(s));
  EXPECT_EQ(back->label->rows[0][0], 137);
  EXPECT_EQ(back->label->rows[0][1], 136);
}

TEST(TextCart, MetaLineEndsKeptUnlessTheFileEndsWithoutOne) {
  cart_ptr a(read("mirl-6 cartridge\nversion 43\n__meta:x\nline\n"));
  ASSERT_EQ(a->meta_count, 1);
  // Skipping 9 bytes passes over "__meta:x" and its NUL, leaving the body.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a->meta_sections[0]->data) + 9, size_t(a->meta_sections[0]->size - 9)), "line\n");
  cart_ptr b(read("mirl-6 cartridge\nversion 43\n__meta:x\nline"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b->meta_sections[0]->data) + 9, size_t(b->meta_sections[0]->size - 9)), "line");
}

// What the reader takes, the writer gives back as bytes that read to the same cart and write to the
// same bytes again. A NUL byte in a __meta: line ends the header there: the record keeps the header
// up to a NUL, so one inside it could not be told from its end. (The first row is the fuzzer's
// finding, read without a header.)
TEST(TextCart, WhatTheReaderTakesSavesToBytesThatReadBackTheSame) {
  const std::string head = "mirl-6 cartridge\nversion 43\n";
  struct row {
    std::string text;
    int headerless;
    std::string meta;  // the first metadata section as kept: header, NUL, body
    const char* code;
  } rows[] = {
      {"__meta:\0##end_qv"s, 1, "__meta:\0"s, ""},
      {head + "__meta:a\0__lua__\ny=2\nz=3\n"s, 0, "__meta:a\0y=2\nz=3\n"s, ""},
      {head + "__meta:b\nx\0y\n__lua__\nq\n"s, 0, "__meta:b\0x\0y\n"s, "q"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // Each input is read in its own mode, but the saved text is always read with a header. The
    // input itself need not be in the writer's form.
    cart_ptr first(read(r.text, r.headerless));
    ASSERT_NE(first.get(), nullptr);
    EXPECT_STREQ(first->code, r.code);
    ASSERT_EQ(first->meta_count, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first->meta_sections[0]->data), size_t(first->meta_sections[0]->size)),
              r.meta);
    // Only the bytes saved from the first read must be a fixed point: reading them and writing
    // again gives the same bytes. The original text is not compared.
    const std::string saved = write(first.get());
    cart_ptr second(read(saved));
    ASSERT_NE(second.get(), nullptr);
    expect_same_cart(first.get(), second.get());
    EXPECT_EQ(write(second.get()), saved);
  }
}

// A section line that is not in the writer's form still reads as the format says, and the log
// names it with its line number; the writer's own carts (music and the label end with an empty
// line) give no note.
TEST(TextCart, MalformedSectionLinesAreLoggedWithTheirNumbers) {
  const std::string head = "mirl-6 cartridge\nversion 43\n";
  // 8 header characters plus 160 note characters make the 168 an effect line is expected to have.
  const std::string sfx = "00100000" + std::string(160, '0');
  struct row {
    std::string body;
    std::string note;
  } rows[] = {
      {"__sfx__\n" + sfx + "00\n", "line 4: __sfx__ line of length 170 (168 expected)"},
      {"__sfx__\n" + sfx + "\n\n" + sfx + "\n", "line 5: an empty line inside __sfx__ (read as an empty row)"},
      {"__gfx__\n" + std::string(127, '1') + "A\n", "line 4: __gfx__ line with a character other than 0-9 a-f"},
      {"__map__\n" + std::string(250, '0') + "\n", "line 4: __map__ line of length 250 (256 expected)"},
      {"__gff__\n" + std::string(256, '0') + "\n" + std::string(256, '0') + "\n1\n",
       "line 6: a line past the last row of __gff__ (ignored)"},
      {"__music__\n0041424344\n", "line 4: __music__ line of length 10 (11 expected)"},
      {"__music__\n00x41424344\n",
       "line 4: __music__ line with a character other than hexadecimal digits (and the blank after the flags)"},
      {"__label__\n" + std::string(127, 'a') + "w\n", "line 4: __label__ line with a character other than 0-9 a-v"},
      {"__change_mask__\n" + std::string(4288, 'f') + "\nff\n", "line 5: a line past the last row of __change_mask__"},
      {"stray\n__lua__\n", "line 3: a line outside any section (ignored)"},
      {"__lua__\na\0b\n"s, "line 4: a NUL byte in a __lua__ line"},
      {"__meta:m\0x\n"s, "line 3: a NUL byte in a __meta: line"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body.substr(0, 40));
    vt::log_capture log;
    // Each malformed line still leaves a loaded cart. Only the log tells of it, prefixed with the
    // file's name, here "(in memory)".
    cart_ptr c(read(head + r.body));
    ASSERT_NE(c.get(), nullptr);
    EXPECT_NE(log.text().find("** text cart (in memory) " + r.note), std::string::npos) << log.text();
  }
  {
    // The 170-character effect still reads its fields from where they stand.
    cart_ptr c(read(head + rows[0].body));
    EXPECT_EQ(c->sound.sfx[0].speed, 0x10);
  }
  {
    vt::log_capture log;
    cart_ptr c(read("mirl-6 cartridge\nvension 43\n"));
    EXPECT_NE(log.text().find("line 2: no \"version n\" line: read as version 0"), std::string::npos) << log.text();
  }
  {
    // A page of nonsense: the first ten lines are named, then a count.
    vt::log_capture log;
    std::string junk = head + "__gfx__\n";
    for (int i = 0; i < 25; i++) junk += "x\n";
    cart_ptr c(read(junk));
    const std::string text = log.text();
    EXPECT_NE(text.find("line 13: __gfx__ line of length 1 (128 expected)"), std::string::npos) << text;
    EXPECT_EQ(text.find("line 14:"), std::string::npos) << text;
    EXPECT_NE(text.find("** text cart (in memory): 15 more malformed lines"), std::string::npos) << text;
  }
  {
    cart_ptr full(cartfile::full_cart());
    // An empty line inside a metadata body is the writer's own form and must not be logged.
    add_meta(full.get(), "__meta:tool", "a=1\n\nb\n");
    vt::log_capture log;
    cart_ptr back(read(write(full.get())));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(log.text(), "");
  }
}

TEST(TextCart, DeterminesTheVersionCodeNeeds) {
  struct row {
    const char* code;
    int version;
  } rows[] = {{"x=1", 8}, {"a=[[s]]", 9}, {"--[[c]]", 8}, {"[[x]]", 9}, {"printh(\"a\")", 8},
              {"printh(\"a\",\"f\")", 10}, {"printh(f(a,b))", 8}, {"printh\"x\"", 10}, {"printh \n (1,2)", 10}};
  for (const auto& r : rows) {
    cart_ptr c;
    std::strcpy(c->code, r.code);
    EXPECT_EQ(vell_determine_cart_version(c.get()), r.version) << r.code;
  }
  // A null cart gets the baseline, 8.
  EXPECT_EQ(vell_determine_cart_version(nullptr), 8);
}

}  // namespace
