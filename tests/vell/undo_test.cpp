// The byte-patch undo stack: patch format, patches applied back, pushes, undo/redo order, limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vell/files/undo.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"

namespace {

vell_file* state(const std::string& bytes) {
  vell_file* f = vell_create_buffer(int32_t(bytes.size()) + 1);
  vell_fwrite(bytes.data(), 1, int32_t(bytes.size()), f);
  f->position = 0;
  return f;
}

std::string text(const vell_file* f) { return f ? std::string(reinterpret_cast<char*>(f->data), size_t(f->size)) : "<null>"; }

std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// generate_patch as bytes, and the patch applied back to the base.
std::string patch_bytes(const std::string& base, const std::string& target, int32_t tail) {
  vell_file* b = state(base);
  vell_file* t = state(target);
  vell_file* p = generate_patch(b, t, tail);
  std::string bytes = text(p);
  vell_file* back = apply_patch(p, b);
  EXPECT_EQ(text(back), target) << "tail " << tail;
  for (auto* f : {b, t, p, back}) vell_destroy_buffer(f);
  return bytes;
}

}  // namespace

TEST(UndoPatch, Format) {
  // a b c d -> a b X d: prefix 2, suffix 1, one middle byte.
  EXPECT_EQ(patch_bytes("abcd", "abXd", 0), u32(4) + u32(2) + u32(1) + "\x01" "X" + u32(0));
  // a b -> a b c d e: prefix 2, no suffix, three bytes past the base.
  EXPECT_EQ(patch_bytes("ab", "abcde", 0), u32(5) + u32(2) + u32(0) + "\x07" "cde" + u32(0));
  // Equal bodies, different tails: prefix n, suffix ceil(n/2), no mask, the whole tail.
  const std::string body = "0123456", tail_a(24, 'a'), tail_b(24, 'b');
  EXPECT_EQ(patch_bytes(body + tail_a, body + tail_b, 24), u32(7) + u32(7) + u32(4) + tail_b + u32(24));
  // A shorter target; a first byte that differs (no prefix) while the suffix still counts, up to
  // half the shorter body.
  EXPECT_EQ(patch_bytes("xbcdef", "ycdef", 0), u32(5) + u32(0) + u32(3) + "\x03" "yc" + u32(0));
  EXPECT_EQ(patch_bytes("", "", 0), u32(0) + u32(0) + u32(0) + u32(0));
}

TEST(UndoPatch, RandomStatesRoundTrip) {
  uint32_t seed = 1;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int n = 0; n < 400; n++) {
    const int32_t tail = int32_t(next() % 3) * 8;
    std::string a(size_t(tail + next() % 40), 'x'), b;
    for (auto& c : a) c = char('a' + next() % 3);
    b = a;
    switch (next() % 4) {
      case 0: b.resize(size_t(tail) + next() % 50, 'q'); break;
      case 1: b[next() % b.size()] ^= 1; break;
      case 2: b.insert(next() % (b.size() + 1), "zz"); break;
      default: for (auto& c : b) c = char('a' + next() % 3); break;
    }
    if (b.size() < size_t(tail)) b.resize(size_t(tail), 't');
    patch_bytes(a, b, tail);  // checks the round trip
  }
}

TEST(UndoPatch, DamagedPatchesAreRefused) {
  vell_file* base = state("abcdef");
  vell_file* target = state("abXdefgh");
  vell_file* good = generate_patch(base, target, 0);
  const std::string bytes = text(good);
  for (size_t cut = 0; cut < bytes.size(); cut++) {
    vell_file* p = state(bytes.substr(0, cut));
    vell_file* out = apply_patch(p, base);
    if (out) {
      EXPECT_LE(out->size, 8);  // whatever comes out stays inside its own block
    }
    vell_destroy_buffer(out);
    vell_destroy_buffer(p);
  }
  std::string huge = bytes;
  std::memcpy(&huge[4], "\xff\xff\xff\x7f", 4);  // a prefix longer than the base
  vell_file* p = state(huge);
  EXPECT_EQ(apply_patch(p, base), nullptr);
  for (auto* f : {base, target, good, p}) vell_destroy_buffer(f);
  EXPECT_EQ(generate_patch(nullptr, nullptr, 0), nullptr);
}

TEST(UndoStack, PushUndoRedo) {
  const int32_t items = vell_items_created;
  vell_undo_stack* s = vell_create_undo_stack();
  EXPECT_EQ(vell_undo(s), nullptr);
  EXPECT_EQ(vell_push_undo_state(state("first"), s, 0), 0);  // the first state records no step
  EXPECT_EQ(vell_undo(s), nullptr);
  EXPECT_EQ(vell_push_undo_state(state("first"), s, 0), 0);  // unchanged: dropped
  EXPECT_EQ(vell_push_undo_state(state("second"), s, 0), 1);
  EXPECT_EQ(vell_push_undo_state(state("third!"), s, 0), 1);
  EXPECT_EQ(text(vell_undo(s)), "second");
  EXPECT_EQ(text(vell_undo(s)), "first");
  EXPECT_EQ(vell_undo(s), nullptr);
  EXPECT_EQ(text(s->current), "first");
  EXPECT_EQ(text(vell_redo(s)), "second");
  EXPECT_EQ(text(vell_redo(s)), "third!");
  EXPECT_EQ(vell_redo(s), nullptr);
  EXPECT_EQ(text(vell_undo(s)), "second");
  EXPECT_EQ(vell_push_undo_state(state("fourth"), s, 0), 1);  // a push empties the redo list
  EXPECT_EQ(vell_redo(s), nullptr);
  EXPECT_EQ(text(vell_undo(s)), "second");
  vell_file* top = vell_undo_peek_patch(s->undo_list);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->position, 0);
  vell_destroy_buffer(top);
  EXPECT_EQ(text(vell_undo(s)), "first");  // the peek left the list alone
  EXPECT_EQ(vell_undo_peek_patch(s->undo_list), nullptr);
  vell_clear_undo_stack(s);
  EXPECT_EQ(s->current->size, 0);
  EXPECT_EQ(vell_push_undo_state(state("again"), s, 0), 0);
  vell_destroy_undo_stack(s);
  vell_clear_undo_stack(nullptr);
  vell_destroy_undo_stack(nullptr);
  EXPECT_EQ(vell_items_created, items);
}

// An empty state inside a history is a state like the others: the push after it is recorded, and
// undo and redo pass through it.
TEST(UndoStack, EmptyStateInsideAHistory) {
  vell_undo_stack* s = vell_create_undo_stack();
  vell_push_undo_state(state("abc"), s, 0);
  EXPECT_EQ(vell_push_undo_state(state(""), s, 0), 1);
  EXPECT_EQ(vell_push_undo_state(state(""), s, 0), 0);  // unchanged: dropped
  EXPECT_EQ(vell_push_undo_state(state("xy"), s, 0), 1);
  EXPECT_EQ(text(vell_undo(s)), "");
  EXPECT_EQ(text(vell_undo(s)), "abc");
  EXPECT_EQ(vell_undo(s), nullptr);
  EXPECT_EQ(text(vell_redo(s)), "");
  EXPECT_EQ(vell_push_undo_state(state("z"), s, 0), 1);  // from the empty state reached by redo
  EXPECT_EQ(text(vell_undo(s)), "");
  EXPECT_EQ(text(vell_undo(s)), "abc");
  vell_destroy_undo_stack(s);
}

TEST(UndoStack, CompareLengthAndTail) {
  vell_undo_stack* s = vell_create_undo_stack();
  vell_push_undo_state(state("abcdXY"), s, 0);
  EXPECT_EQ(vell_push_undo_state(state("abcdZZ"), s, 4), 0);   // only the first 4 bytes compared
  EXPECT_EQ(vell_push_undo_state(state("abcdZZ"), s, -2), 0);  // length - 2 compared
  EXPECT_EQ(vell_push_undo_state(state("abcdZZ"), s, 0), 1);
  EXPECT_EQ(vell_push_undo_state(state("abcdZZ!"), s, 4), 1);  // another length always records
  EXPECT_EQ(text(vell_undo(s)), "abcdZZ");
  EXPECT_EQ(text(vell_undo(s)), "abcdXY");
  vell_destroy_undo_stack(s);

  // With a tail, the tail travels whole in every patch.
  s = vell_create_undo_stack();
  s->tail_size = 4;
  vell_push_undo_state(state("text one" "T001"), s, 0);
  vell_push_undo_state(state("text two" "T002"), s, 0);
  vell_push_undo_state(state("text two" "T003"), s, 0);
  EXPECT_EQ(vell_push_undo_state(state("ab"), s, 0), 0);  // shorter than the tail: refused
  EXPECT_EQ(text(vell_undo(s)), "text two" "T002");
  EXPECT_EQ(text(vell_undo(s)), "text one" "T001");
  EXPECT_EQ(text(vell_redo(s)), "text two" "T002");
  vell_destroy_undo_stack(s);
}

TEST(UndoStack, LongHistoryBothWays) {
  vell_undo_stack* s = vell_create_undo_stack();
  std::string doc(300, '.');
  std::vector<std::string> history = {doc};
  vell_push_undo_state(state(doc), s, 0);
  for (int i = 0; i < 200; i++) {
    doc[size_t(i * 37 % 300)] = char('a' + i % 26);
    if (i % 17 == 0) doc += "+";
    history.push_back(doc);
    EXPECT_EQ(vell_push_undo_state(state(doc), s, 0), 1);
  }
  for (size_t i = history.size() - 1; i-- > 0;) ASSERT_EQ(text(vell_undo(s)), history[i]) << i;
  EXPECT_EQ(vell_undo(s), nullptr);
  for (size_t i = 1; i < history.size(); i++) ASSERT_EQ(text(vell_redo(s)), history[i]) << i;
  vell_destroy_undo_stack(s);
}
