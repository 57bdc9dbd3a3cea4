// The byte-patch undo stack. A patch turns a base state into a target: the shared prefix and
// suffix of the two bodies are implied, the middle is a change mask plus the changed bytes, and
// the last tail_size bytes of the target are stored whole.
#include "vell/files/undo.h"

#include <algorithm>
#include <cstring>

#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"

namespace {

// Keeps undo and redo histories of a byte-buffer state as patches, with only the current state
// held whole. Each list is a growable buffer of records, each record a patch followed by its
// 32-bit length, so the top record is found from the end. Pushing a state records a patch that
// turns it back into the old current state and clears redo. Undo or redo pops a patch, applies it
// to the current state and pushes the reverse patch onto the other list.
constexpr int32_t kHeaderBytes = 12;  // target body length, prefix, suffix

// memcpy reads the field at any alignment, in host byte order.
inline uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool append(vell_file* buffer, const void* data, int32_t n) {
  return n <= 0 || vell_fwrite(data, 1, n, buffer) == n;
}

bool append_u32(vell_file* buffer, uint32_t v) { return append(buffer, &v, 4); }

bool is_buffer(const vell_file* f) { return f && f->kind == VELL_FILE_MEMORY && (f->data || f->size == 0); }

// Appends a patch and its length to a list.
bool push_record(vell_file* list, const vell_file* patch) {
  // Writes land at position, so it is moved to the end first.
  list->position = list->size;
  return append(list, patch->data, patch->size) && append_u32(list, uint32_t(patch->size));
}

// Removes the top record of a list into a new buffer; null when the list is empty or damaged.
vell_file* pop_record(vell_file* list) {
  vell_file* patch = vell_undo_peek_patch(list);
  if (!patch) return nullptr;
  // Dropping the record and its 4-byte length only shrinks size; patch keeps the copy.
  const int32_t start = list->size - 4 - patch->size;
  list->size = start;
  list->position = start;
  return patch;
}

vell_file* step(vell_undo_stack* stack, vell_file* from, vell_file* to) {
  if (!stack || !is_buffer(stack->current)) return nullptr;
  vell_file* patch = pop_record(from);
  if (!patch) return nullptr;
  vell_file* previous = apply_patch(patch, stack->current);
  if (!previous) {
    // Put the record back: a failed step changes nothing.
    push_record(from, patch);
    vell_destroy_buffer(patch);
    return nullptr;
  }
  // last_patch keeps the patch just applied, replacing the one from the previous step.
  vell_destroy_buffer(stack->last_patch);
  stack->last_patch = patch;
  // With previous as base and current as target, this patch replays the step from the other list.
  vell_file* back = generate_patch(previous, stack->current, stack->tail_size);
  if (back) {
    push_record(to, back);
    vell_destroy_buffer(back);
  }
  vell_destroy_buffer(stack->current);
  // The returned buffer is the stack's own current state; a later push or step can destroy it, so
  // callers must not free or keep it.
  stack->current = previous;
  previous->position = 0;
  return previous;
}

}  // namespace

vell_undo_stack* vell_create_undo_stack() {
  auto* stack = static_cast<vell_undo_stack*>(vell_calloc(int32_t(sizeof(vell_undo_stack))));
  if (!stack) return nullptr;
  stack->redo_list = vell_create_buffer(256);
  stack->undo_list = vell_create_buffer(256);
  stack->current = vell_create_buffer(16);
  stack->last_patch = vell_create_buffer(16);
  if (!stack->redo_list || !stack->undo_list || !stack->current || !stack->last_patch) {
    vell_destroy_buffer(stack->redo_list);
    vell_destroy_buffer(stack->undo_list);
    vell_destroy_buffer(stack->current);
    vell_destroy_buffer(stack->last_patch);
    vell_free(stack);
    return nullptr;
  }
  vell_items_created++;
  return stack;
}

void vell_destroy_undo_stack(vell_undo_stack* stack) {
  if (!stack) return;
  vell_destroy_buffer(stack->redo_list);
  vell_destroy_buffer(stack->undo_list);
  vell_destroy_buffer(stack->current);
  vell_destroy_buffer(stack->last_patch);
  vell_free(stack);
  vell_items_created--;
}

void vell_clear_undo_stack(vell_undo_stack* stack) {
  if (!stack) return;
  vell_clear_buffer(stack->redo_list);
  vell_clear_buffer(stack->undo_list);
  vell_clear_buffer(stack->current);
  vell_clear_buffer(stack->last_patch);
}

vell_file* generate_patch(const vell_file* base, const vell_file* target, int32_t tail_size) {
  if (!is_buffer(base) || !is_buffer(target) || tail_size < 0) return nullptr;
  const int32_t xl = base->size - tail_size;
  const int32_t yl = target->size - tail_size;
  if (xl < 0 || yl < 0) return nullptr;
  const uint8_t* x = base->data;
  const uint8_t* y = target->data;
  const int32_t n = std::min(xl, yl);
  int32_t p = 0;
  while (p < n && x[p] == y[p]) p++;
  int32_t s = 0;
  while (2 * s < n && x[xl - 1 - s] == y[yl - 1 - s]) s++;
  const int32_t m = yl - p - s;  // negative when prefix and suffix overlap

  const int32_t mask_bytes = m > 0 ? (m + 7) / 8 : 0;
  int32_t changed = 0;
  // Example: bodies abcXef and abcYZef give p = 3, s = 2, m = 2. Both middle positions differ, so
  // the mask byte is 3, the changed bytes are Y and Z, and the patch is 12 + 1 + 2 + 4 = 19 bytes.
  for (int32_t i = 0; i < m; i++) {
    const int32_t q = p + i;
    if (q >= xl || x[q] != y[q]) changed++;
  }
  vell_file* patch = vell_create_buffer(kHeaderBytes + mask_bytes + changed + tail_size + 4);
  if (!patch) return nullptr;
  bool ok = append_u32(patch, uint32_t(yl)) && append_u32(patch, uint32_t(p)) && append_u32(patch, uint32_t(s));
  for (int32_t g = 0; ok && g < mask_bytes; g++) {
    uint8_t bits = 0;
    for (int32_t k = 0; k < 8 && 8 * g + k < m; k++) {
      const int32_t q = p + 8 * g + k;
      // A position past the base body always counts as changed, since the base has no byte to
      // reuse there.
      if (q >= xl || x[q] != y[q]) bits |= uint8_t(1u << k);
    }
    ok = append(patch, &bits, 1);
  }
  for (int32_t i = 0; ok && i < m; i++) {
    const int32_t q = p + i;
    if (q >= xl || x[q] != y[q]) ok = append(patch, &y[q], 1);
  }
  // The tail length goes last so apply_patch can locate the tail from the patch's end.
  ok = ok && append(patch, y + yl, tail_size) && append_u32(patch, uint32_t(tail_size));
  if (!ok) {
    vell_destroy_buffer(patch);
    return nullptr;
  }
  patch->position = 0;
  return patch;
}

vell_file* apply_patch(const vell_file* patch, const vell_file* base) {
  if (!is_buffer(patch) || !is_buffer(base) || patch->size < kHeaderBytes + 4) return nullptr;
  const uint8_t* d = patch->data;
  // Fields are read as int32 and widened, so values above INT32_MAX turn negative and are refused.
  const int64_t tail = int32_t(get_u32(d + patch->size - 4));
  const int64_t yl = int32_t(get_u32(d));
  const int64_t p = int32_t(get_u32(d + 4));
  const int64_t s = int32_t(get_u32(d + 8));
  const int64_t xl = int64_t(base->size) - tail;
  if (tail < 0 || yl < 0 || p < 0 || s < 0 || xl < 0) return nullptr;
  // The prefix and suffix come from the base: they must lie inside its body.
  if (std::min(p, yl) > xl || s > xl || s > yl) return nullptr;
  const int64_t m = yl - p - s;
  const int64_t mask_bytes = m > 0 ? (m + 7) / 8 : 0;
  const int64_t changed_at = kHeaderBytes + mask_bytes;
  const int64_t tail_at = int64_t(patch->size) - 4 - tail;
  // The mask and changed bytes must fit between header and tail, which keeps every mask read
  // inside the patch.
  if (tail_at < changed_at || yl + tail > VELL_MAX_BLOCK) return nullptr;

  vell_file* out = vell_create_buffer(int32_t(yl + tail));
  if (!out) return nullptr;
  uint8_t* o = out->data;
  const uint8_t* x = base->data;
  const int64_t head = std::min(p, yl);
  if (head > 0) std::memcpy(o, x, size_t(head));
  int64_t next = changed_at;
  for (int64_t q = head; q < yl; q++) {
    // Middle positions take the next changed byte when their bit is set, else the base byte at the
    // same index; nothing is shifted.
    if (q < yl - s) {
      const int64_t i = q - p;
      if (d[kHeaderBytes + i / 8] & (1u << (i % 8))) {
        // Running out of changed bytes, or an unset bit past the base body, marks a damaged patch.
        if (next >= tail_at) {
          vell_destroy_buffer(out);
          return nullptr;
        }
        o[q] = d[next++];
      } else {
        if (q >= xl) {
          vell_destroy_buffer(out);
          return nullptr;
        }
        o[q] = x[q];
      }
    } else {
      // Suffix bytes align with the base's end: in the example above, q = 5 and 6 take x[4] and
      // x[5].
      o[q] = x[xl - yl + q];
    }
  }
  if (tail > 0) std::memcpy(o + yl, d + tail_at, size_t(tail));
  out->size = int32_t(yl + tail);
  out->position = 0;
  return out;
}

int vell_push_undo_state(vell_file* state, vell_undo_stack* stack, int32_t compare_len) {
  if (!state) return 0;
  // From here on the stack owns state: each path either stores it as current or destroys it.
  if (!stack || !is_buffer(state) || state->size < stack->tail_size) {
    vell_destroy_buffer(state);
    return 0;
  }
  vell_file* current = stack->current;
  // An empty current state is "nothing recorded yet" only without a history: an empty state that
  // was pushed or undone to is a state like any other, and replacing it unrecorded would leave the
  // lists' patches applying to the wrong base.
  const bool history = (stack->undo_list && stack->undo_list->size > 0) || (stack->redo_list && stack->redo_list->size > 0);
  if (!current || (current->size == 0 && !history)) {
    vell_destroy_buffer(current);
    stack->current = state;
    return 0;
  }
  // Equal-sized states are compared over a length. A positive compare_len counts leading bytes;
  // zero or less compares all but the last -compare_len bytes, so size 100 with -4 compares 96. A
  // clamped length of 0 counts as a match, and a match drops the new state.
  if (state->size == current->size) {
    int64_t l = compare_len > 0 ? compare_len : int64_t(state->size) + compare_len;
    l = std::clamp<int64_t>(l, 0, state->size);
    if (l == 0 || std::memcmp(state->data, current->data, size_t(l)) == 0) {
      vell_destroy_buffer(state);
      return 0;
    }
  }
  // The patch turns the new state back into the old current one, which is what undo applies; any
  // new state also clears redo.
  vell_file* patch = generate_patch(state, current, stack->tail_size);
  if (!patch) {
    vell_destroy_buffer(state);
    return 0;
  }
  push_record(stack->undo_list, patch);
  vell_destroy_buffer(patch);
  vell_clear_buffer(stack->redo_list);
  vell_destroy_buffer(current);
  stack->current = state;
  return 1;
}

vell_file* vell_undo(vell_undo_stack* stack) { return stack ? step(stack, stack->undo_list, stack->redo_list) : nullptr; }

vell_file* vell_redo(vell_undo_stack* stack) { return stack ? step(stack, stack->redo_list, stack->undo_list) : nullptr; }

// Returns a copy of the top record in a new buffer the caller owns, leaving the list unchanged; a
// length reaching before the list's start gives null.
vell_file* vell_undo_peek_patch(vell_file* list) {
  if (!is_buffer(list) || list->size < 4) return nullptr;
  const int32_t length = int32_t(get_u32(list->data + list->size - 4));
  if (length < 0 || length > list->size - 4) return nullptr;
  vell_file* patch = vell_create_buffer(length);
  if (!patch) return nullptr;
  if (!append(patch, list->data + list->size - 4 - length, length)) {
    vell_destroy_buffer(patch);
    return nullptr;
  }
  patch->position = 0;
  return patch;
}
