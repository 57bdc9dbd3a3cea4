// Fuzz target: any bytes as an undo snapshot restored into the sprite sheet, the map, another
// picture or the sound section, optionally with a patch on the stack. The first byte picks the
// target, the next two give the length of the patch that follows; the rest is the snapshot.
// Reads must stay inside the snapshot and the patch, and a bad snapshot must change nothing.
#include <cstdint>
#include <cstring>

#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "console/tools/dbmp.h"
#include "console/tools/undo_state.h"
#include "vell/core/mem.h"
#include "vell/files/undo.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"

namespace {

vell_bitmap* other = nullptr;
vell_undo_stack* stack = nullptr;

void setup() {
  if (other) return;
  pitem[LOADED_CART_SLOT] = vell_create_mirl6_cart();
  pstate.editor.gfx_dbmp[1] = create_dbmp(128, 128);
  other = vell_create_bitmap(10, 7, 8);
  stack = vell_create_undo_stack();
}

vell_file* buffer_of(const uint8_t* data, size_t n) {
  vell_file* f = vell_create_buffer(int32_t(n > 16 ? n : 16));
  if (n) vell_fwrite(data, 1, int32_t(n), f);
  f->position = 0;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 17)) return 0;
  setup();
  const uint8_t kind = data[0] % 5;
  size_t patch_len = size_t(data[1]) | size_t(data[2]) << 8;
  data += 3;
  size -= 3;
  if (patch_len > size) patch_len = size;
  vell_destroy_buffer(stack->last_patch);
  stack->last_patch = buffer_of(data, patch_len);
  vell_file* state = buffer_of(data + patch_len, size - patch_len);
  cart_record* cart = loaded_cart();
  switch (kind) {
    case 0: restore_undo_bmp_state(state, cart->sprite_sheet, stack); break;
    case 1: restore_undo_bmp_state(state, cart->map, stack); break;
    case 2: restore_undo_bmp_state(state, other, patch_len ? stack : nullptr); break;
    case 3: restore_undo_sfx64_state(state, cart); break;
    default: vell_destroy_bitmap(read_bitmap(state)); break;
  }
  vell_destroy_buffer(state);
  return 0;
}
