// The script states' allocator with the console's memory accounting: charges by object kind, the soft
// limit (flag and forced yield) and the hard limit (refusal).
#include <cstring>

#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/core/mem.h"
#include "console/machine/hooks.h"

namespace {

// Every block carries its charge (what the cart is billed) and its size (what the host holds).
// 16 bytes keep the engine's objects aligned as the host allocator aligns them.
struct block_header {
  int32_t charge;
  int32_t size;
  int32_t pad[2];
};
static_assert(sizeof(block_header) == 16);

block_header* header_of(void* block) { return static_cast<block_header*>(block) - 1; }

int32_t charge_of_new(size_t kind, size_t size) {
  const auto half = int32_t(size / 2);
  switch (kind) {
    case 0: return pstate.compiling ? 0 : half;
    case 1:
    case 3:
    case 5:   // table
    case 6: return half;  // script function
    case 2: return 0;
    case 4: return int32_t(uint32_t(size) - 8u);  // short string
    default: return kind < 20 ? 32 : 0;  // small objects; long strings, native closures free
  }
}

void report_refusal(size_t new_size) {
  machine_hook.print("host allocation error");
  machine_hook.print_2("%dmb + %dk\n", pstate.heap_charge / 0x100000, int32_t(new_size >> 10));
  pstate.host_alloc_error = 1;
}

}  // namespace

void* mirl6_lua_alloc(void*, void* block, size_t old_size_or_kind, size_t new_size) {
  console_state& s = pstate;
  if (new_size == 0) {
    if (block) {
      block_header* h = header_of(block);
      s.heap_charge -= h->charge;
      s.heap_bytes -= h->size;
      vell_free(h);
    }
    return nullptr;
  }
  const int64_t total = int64_t(s.heap_charge) + s.code_charge;
  if (total > HEAP_SOFT_LIMIT) {
    s.out_of_memory = 1;
    lua_cpu_superyield();
  }
  const int32_t old_bytes = block ? header_of(block)->size : 0;
  const bool shrinking = block && new_size <= size_t(old_bytes);
  // The hard limit counts the billed total and, so that no cart can take the host's memory with
  // blocks that are billed little or nothing (long strings), every byte really held. A shrink
  // never fails.
  if (!shrinking && (total > HEAP_HARD_LIMIT || new_size > size_t(HEAP_HARD_LIMIT) ||
                     s.heap_bytes - old_bytes + int64_t(new_size) > HEAP_HARD_LIMIT)) {
    report_refusal(new_size);
    return nullptr;
  }

  int32_t charge;
  int32_t held = int32_t(new_size);
  block_header* h;
  if (block) {
    block_header* old = header_of(block);
    const int32_t old_charge = old->charge;
    h = static_cast<block_header*>(vell_realloc(old, int32_t(new_size + sizeof(block_header))));
    if (!h) {
      if (!shrinking) return nullptr;
      h = old;  // keep the larger block; it still holds everything asked for
      held = old_bytes;
    }
    s.heap_charge -= old_charge;
    s.heap_bytes -= old_bytes;
    if (old_charge == 0) charge = 0;
    else if (size_t(old_charge) == old_size_or_kind / 2) charge = int32_t(new_size / 2);
    else charge = int32_t(new_size);
  } else {
    // vell_malloc hands out zeroed blocks.
    h = static_cast<block_header*>(vell_realloc(nullptr, int32_t(new_size + sizeof(block_header))));
    if (!h) return nullptr;
    charge = charge_of_new(old_size_or_kind, new_size);
  }
  s.heap_charge += charge;
  s.heap_bytes += held;
  h->charge = charge;
  h->size = held;
  return h + 1;
}
