// Pods: typed item containers with stable slot numbers, pea pods (fixed pools of equal elements),
// pod sets, and the chunked pod file format that stores them (data.pod, fonts, pod-set files).
#pragma once

#include <cstdint>

struct vell_file;

// Item types. Codes 13-99 are destroyed with nothing; codes above 99 belong to the application.
enum vpod_item_type : int32_t {
  VPOD_FREE = 0,
  VPOD_RESERVED = 1,  // taken by vpod_get_free_item
  VPOD_MEMORY = 2,
  VPOD_POD = 3,
  VPOD_BITMAP = 4,
  VPOD_PALETTE = 5,
  VPOD_MODEL = 6,
  VPOD_MATERIAL = 7,
  VPOD_ANIM = 8,
  VPOD_SOUND = 9,
  VPOD_VOXMAP = 10,
  VPOD_SYNTH = 11,
  VPOD_FILE = 12,
  VPOD_APPLICATION = 100,  // first application type
};

struct vell_pod {
  void** items;        // slot -> item
  int32_t* types;      // slot -> type, 0 free
  int32_t* order;      // used slots by last insertion, then free slots in hand-out order
  int32_t* position;   // slot -> index in order
  int32_t count;       // used slots
  int32_t capacity;    // slots in the four arrays
  int32_t fixed;       // 1: pea pod
  int32_t item_size;   // element size of a pea pod
  char name[32];
};

constexpr int VPOD_SET_SIZE = 256;
using vell_pod_set = vell_pod* [VPOD_SET_SIZE];

// ---------------------------------------------------------------------------------------------
// The container.
vell_pod* vell_create_pod(int32_t capacity);
vell_pod* vell_create_pea_pod(int32_t n, int32_t size);
void vell_destroy_pod(vell_pod* pod);
// The slot taken, or -1 (a full pea pod, or a growable pod that cannot grow).
int32_t vpod_add_item(vell_pod* pod, int32_t type, void* item);
int32_t vpod_get_free_item(vell_pod* pod);
void vpod_delete_item(vell_pod* pod, int32_t slot);
void vpod_delete_item_soft(vell_pod* pod, int32_t slot);
void vpod_clear(vell_pod* pod);
// The item of a live slot (any type when type is 0), else NULL.
void* vpod_get_item(vell_pod* pod, int32_t slot, int32_t type);
// 1 when the slot holds an item (used and typed).
int vpod_slot_live(const vell_pod* pod, int32_t slot);
int32_t vpod_get_item_index(vell_pod* pea_pod, void* element);
int vpod_set_size(vell_pod* pod, int32_t n);  // 0, or -1 when it cannot grow
void* vpod_first(vell_pod* pea_pod);
void* vpod_next(vell_pod* pea_pod, void* element);

using vell_destroy_item_fn = void (*)(void* item, int32_t type);
void vell_set_destroy_item_func(vell_destroy_item_fn fn);
// Destroys one item by its type (what deleting it from a pod does).
void vell_destroy_pod_item(void* item, int32_t type);

void vpod_set_init(vell_pod_set set);
void vpod_set_clear(vell_pod_set set);

// ---------------------------------------------------------------------------------------------
// Pod files.
//
// Every reader faces outside data: a chunk whose sizes, counts or indexes do not fit the data
// left, a truncated chunk or a damaged LZ4 block makes the whole read fail with NULL and a log
// line; nothing is read past the input and every skip moves forward.
vell_pod* vell_load_pod_file(const char* source_name, vell_file* file);
vell_pod* vell_load_pod(const char* path);
int vell_load_pod_set(const char* path, vell_pod_set set);
int vell_load_pod_set_from_memory(const void* data, int32_t length, vell_pod_set set);
int vell_load_pod_set_from_text_file(const char* path, vell_pod_set set);

// 0 on success; 1 for a NULL file (or a refused path); 2 when a write fell short.
int vell_save_pod_file(const char* source_name, vell_pod* pod, vell_file* file);
int vell_save_pod(const char* path, vell_pod* pod);
int vell_save_pod_set(const char* path, vell_pod_set set);

// The application's reader of unknown chunks: called after the chunk's size field; returns 0 when
// it consumed the chunk (exactly `size` bytes).
using vell_load_item_fn = int (*)(vell_file* file, vell_pod* pod, const char id[4], int32_t size);
// The application's writer of items above type 99.
using vell_save_item_fn = void (*)(vell_file* file, vell_pod* pod, int32_t slot);
void vell_set_load_item_func(vell_load_item_fn fn);
void vell_set_save_item_func(vell_save_item_fn fn);
