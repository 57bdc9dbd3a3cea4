// The byte-patch undo stack: a current state plus undo and redo lists of patches, each patch the
// difference to the neighbouring state, so a long history of small edits costs little memory.
#pragma once

#include <cstdint>

struct vell_file;

struct vell_undo_stack {
  vell_file* redo_list;   // redo patches, each followed by its int32 length
  vell_file* undo_list;   // undo patches, each followed by its int32 length
  vell_file* current;     // the current state; empty until the first push
  vell_file* last_patch;  // the patch the last undo or redo applied
  int32_t tail_size;      // bytes at the end of every state stored whole in every patch
};

vell_undo_stack* vell_create_undo_stack();
void vell_destroy_undo_stack(vell_undo_stack* stack);  // null ignored
void vell_clear_undo_stack(vell_undo_stack* stack);    // null ignored; the next push starts afresh
// Takes over state (kept as current or destroyed). 1 when an undo step was recorded, else 0.
// compare_len > 0 compares that many leading bytes of equal-length states, else length + compare_len.
int vell_push_undo_state(vell_file* state, vell_undo_stack* stack, int32_t compare_len);
// Step back / forward one state; the result stays owned by the stack. Null when there is none.
vell_file* vell_undo(vell_undo_stack* stack);
vell_file* vell_redo(vell_undo_stack* stack);
// A copy of the top patch of a list (positioned at 0), or null for a null or empty list.
vell_file* vell_undo_peek_patch(vell_file* list);

// The two patch operations; each returns a new growable buffer positioned at 0, or null when the
// input is malformed or memory runs out.
vell_file* generate_patch(const vell_file* base, const vell_file* target, int32_t tail_size);
vell_file* apply_patch(const vell_file* patch, const vell_file* base);
