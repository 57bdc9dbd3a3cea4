// The pod container: typed items in slots that keep their numbers while others come and go, pea
// pods of equal elements in one block, and pod sets.
#include "vell/pods/pod.h"

#include <cstring>

#include "vell/media/anim.h"
#include "vell/gfx/bitmap.h"
#include "vell/media/model.h"
#include "vell/sound/sound.h"
#include "vell/sound/synth.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/media/voxmap.h"

namespace {

vell_destroy_item_fn destroy_item_func = nullptr;

// Each of the four slot arrays must fit one allocator block.
constexpr int32_t kMaxSlots = VELL_MAX_BLOCK / 8 - 16;

// The pod keeps a rule: order[0..count) lists the used slots, order[count..capacity) lists the
// free ones, and position is the inverse of order. New slots are free and put at their own index,
// which lies in the free part because it is at least the old count.
bool grow_to(vell_pod* pod, int64_t capacity) {
  if (capacity <= pod->capacity) return true;
  if (capacity > kMaxSlots) return false;
  int32_t n = int32_t(capacity);
  auto* items = static_cast<void**>(vell_realloc(pod->items, n * int32_t(sizeof(void*))));
  if (!items) return false;
  pod->items = items;
  auto* types = static_cast<int32_t*>(vell_realloc(pod->types, n * 4));
  if (!types) return false;
  pod->types = types;
  auto* order = static_cast<int32_t*>(vell_realloc(pod->order, n * 4));
  if (!order) return false;
  pod->order = order;
  auto* position = static_cast<int32_t*>(vell_realloc(pod->position, n * 4));
  if (!position) return false;
  pod->position = position;
  for (int32_t i = pod->capacity; i < n; i++) {
    items[i] = nullptr;
    types[i] = VPOD_FREE;
    order[i] = i;
    position[i] = i;
  }
  pod->capacity = n;
  return true;
}

// Takes the next free slot (order[count]); -1 when none can be had.
int32_t take_slot(vell_pod* pod) {
  if (pod->count >= pod->capacity) {
    if (pod->fixed) return -1;
    int64_t c = pod->capacity;
    // Growth is by 1.5 times plus 8, for example 0 to 8 and 8 to 20; a fixed pea pod never grows.
    if (!grow_to(pod, c + c / 2 + 8)) {
      vell_debug("** vpod: could not grow the pod\n");
      return -1;
    }
  }
  return pod->order[pod->count++];
}

void free_slot(vell_pod* pod, int32_t slot) {
  pod->types[slot] = VPOD_FREE;
  // A pea pod keeps its pointer, because it points at that slot's element inside the block.
  if (!pod->fixed) pod->items[slot] = nullptr;
  int32_t at = pod->position[slot];
  int32_t last = pod->order[pod->count - 1];
  // The last used slot fills the gap; the freed slot is handed out next.
  pod->order[at] = last;
  pod->position[last] = at;
  pod->order[pod->count - 1] = slot;
  pod->position[slot] = pod->count - 1;
  pod->count--;
}

bool slot_used(const vell_pod* pod, int32_t slot) {
  return pod && slot >= 0 && slot < pod->capacity && pod->position[slot] < pod->count;
}

// Destroys every used item, newest first.
void destroy_all(vell_pod* pod) {
  // The guard limits the loop to capacity steps.
  for (int32_t guard = pod->capacity; pod->count > 0 && guard > 0; guard--) {
    int32_t slot = pod->order[pod->count - 1];
    if (!pod->fixed) vell_destroy_pod_item(pod->items[slot], pod->types[slot]);
    free_slot(pod, slot);
  }
}

}  // namespace

void vell_destroy_pod_item(void* item, int32_t type) {
  switch (type) {
    case VPOD_MEMORY: vell_free(item); break;
    case VPOD_POD: vell_destroy_pod(static_cast<vell_pod*>(item)); break;
    case VPOD_BITMAP: vell_destroy_bitmap(static_cast<vell_bitmap*>(item)); break;
    case VPOD_PALETTE: vell_destroy_palette(static_cast<vell_rgb_palette*>(item)); break;
    case VPOD_MODEL: vell_destroy_model(static_cast<vell_model*>(item)); break;
    case VPOD_MATERIAL: vell_destroy_material(static_cast<vell_material*>(item)); break;
    case VPOD_ANIM: vell_destroy_anim(static_cast<vell_anim*>(item)); break;
    case VPOD_SOUND: vell_destroy_sound(static_cast<vell_sound*>(item)); break;
    case VPOD_VOXMAP: vell_destroy_voxmap(static_cast<vell_voxmap*>(item)); break;
    case VPOD_SYNTH: vell_destroy_synth(static_cast<vell_synth*>(item)); break;
    case VPOD_FILE: vell_fclose(static_cast<vell_file*>(item)); break;
    default:
      // Types from VPOD_APPLICATION up go to the installed function; without one, and for unknown
      // types below it, nothing is destroyed.
      if (type >= VPOD_APPLICATION && destroy_item_func) destroy_item_func(item, type);
      break;
  }
}

vell_pod* vell_create_pod(int32_t capacity) {
  auto* pod = static_cast<vell_pod*>(vell_calloc(int32_t(sizeof(vell_pod))));
  if (!pod) return nullptr;
  if (capacity > 0 && !grow_to(pod, capacity)) {
    vell_free(pod->items);
    vell_free(pod->types);
    vell_free(pod->order);
    vell_free(pod->position);
    vell_free(pod);
    return nullptr;
  }
  vell_items_created++;
  return pod;
}

vell_pod* vell_create_pea_pod(int32_t n, int32_t size) {
  // The element block must fit one allocator block.
  if (n < 1 || size < 1 || int64_t(n) * size > VELL_MAX_BLOCK - 16) return nullptr;
  vell_pod* pod = vell_create_pod(n);
  if (!pod) return nullptr;
  auto* block = static_cast<uint8_t*>(vell_malloc(n * size));
  if (!block) {
    vell_destroy_pod(pod);
    return nullptr;
  }
  pod->fixed = 1;
  pod->item_size = size;
  for (int32_t i = 0; i < n; i++) pod->items[i] = block + int64_t(i) * size;
  return pod;
}

void vell_destroy_pod(vell_pod* pod) {
  if (!pod) return;
  if (pod->fixed) {
    // items[0] is the start of the one element block, so a single free releases every element;
    // elements are not destroyed one by one.
    if (pod->capacity > 0) vell_free(pod->items[0]);
  } else {
    destroy_all(pod);
    if (pod->count != 0) vell_debug("vell_destroy_pod: vpod->items != 0\n");
  }
  vell_free(pod->items);
  vell_free(pod->types);
  vell_free(pod->order);
  vell_free(pod->position);
  vell_free(pod);
  vell_items_created--;
}

int32_t vpod_add_item(vell_pod* pod, int32_t type, void* item) {
  if (!pod) return -1;
  if (type == VPOD_FREE) vell_assert_failed("Bad vpod_add_item type");
  if (!item) vell_assert_failed("Bad vpod_add_item");
  int32_t slot = take_slot(pod);
  if (slot < 0) return -1;
  // A pea pod ignores the given pointer and keeps the address of its own element.
  if (!pod->fixed) pod->items[slot] = item;
  pod->types[slot] = type;
  return slot;
}

int32_t vpod_get_free_item(vell_pod* pod) {
  if (!pod) return -1;
  int32_t slot = take_slot(pod);
  if (slot < 0) return -1;
  // The slot is taken with no item stored; in a pea pod it is the element the caller then fills.
  pod->types[slot] = VPOD_RESERVED;
  return slot;
}

void vpod_delete_item(vell_pod* pod, int32_t slot) {
  if (!slot_used(pod, slot) || pod->types[slot] == VPOD_FREE) return;
  if (!pod->fixed) vell_destroy_pod_item(pod->items[slot], pod->types[slot]);
  free_slot(pod, slot);
}

void vpod_delete_item_soft(vell_pod* pod, int32_t slot) {
  if (!slot_used(pod, slot) || pod->types[slot] == VPOD_FREE) return;
  // The slot is released without destroying the item, so the caller keeps ownership of it.
  free_slot(pod, slot);
}

void vpod_clear(vell_pod* pod) {
  if (!pod) return;
  destroy_all(pod);
  // Order is reset to the identity, so slots are handed out again from 0 upward.
  for (int32_t i = 0; i < pod->capacity; i++) {
    pod->order[i] = i;
    pod->position[i] = i;
    pod->types[i] = VPOD_FREE;
  }
  pod->count = 0;
}

int vpod_slot_live(const vell_pod* pod, int32_t slot) {
  return slot_used(pod, slot) && pod->types[slot] != VPOD_FREE ? 1 : 0;
}

// A slot is found by its state, not by comparing it with count: after deletions the live slots
// need not be the lowest ones.
void* vpod_get_item(vell_pod* pod, int32_t slot, int32_t type) {
  if (!vpod_slot_live(pod, slot)) return nullptr;
  if (type != 0 && pod->types[slot] != type) return nullptr;
  return pod->items[slot];
}

int32_t vpod_get_item_index(vell_pod* pod, void* element) {
  // Only pea pods can map an element back to its slot, and the pointer must be the exact start of
  // an element. For example, size 12 and offset 36 give slot 3.
  if (!pod || !pod->fixed || pod->capacity < 1 || pod->item_size < 1) return -1;
  int64_t offset = static_cast<uint8_t*>(element) - static_cast<uint8_t*>(pod->items[0]);
  if (offset < 0 || offset % pod->item_size != 0 || offset / pod->item_size >= pod->capacity) return -1;
  return int32_t(offset / pod->item_size);
}

int vpod_set_size(vell_pod* pod, int32_t n) {
  if (!pod || pod->fixed) return -1;
  // Growing only: a size at or below the capacity returns 0 and changes nothing.
  return grow_to(pod, n) ? 0 : -1;
}

void* vpod_first(vell_pod* pod) {
  if (!pod || pod->count < 1) return nullptr;
  // The first item is the most recently taken slot.
  return pod->items[pod->order[pod->count - 1]];
}

// The next item is one step back in take order. It needs a slot found from the pointer, so it
// walks only pea pods, and it stops after order position 0.
void* vpod_next(vell_pod* pod, void* element) {
  int32_t slot = vpod_get_item_index(pod, element);
  if (slot < 0) return nullptr;
  int32_t at = pod->position[slot];
  if (at < 1 || at >= pod->count) return nullptr;
  return pod->items[pod->order[at - 1]];
}

void vell_set_destroy_item_func(vell_destroy_item_fn fn) { destroy_item_func = fn; }

void vpod_set_init(vell_pod_set set) {
  for (int i = 0; i < VPOD_SET_SIZE; i++) set[i] = nullptr;
}

void vpod_set_clear(vell_pod_set set) {
  for (int i = 0; i < VPOD_SET_SIZE; i++) {
    // Null entries are skipped, because destroying a null pod returns at once.
    vell_destroy_pod(set[i]);
    set[i] = nullptr;
  }
}
