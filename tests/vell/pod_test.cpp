// Pods: slots, reuse order, lookups after deletions, pea pods, nested destruction and the
// live-object count.
#include <vector>

#include "test_support.h"
#include "vell/pods/pod.h"
#include "vell/core/mem.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"

namespace {

// Eight bytes from the library allocator, handed to a pod as its item.
void* block(int32_t n = 8) { return vell_malloc(n); }

// Capacity starts at 0 and becomes 8 on the first add; the expected values fit old + old/2 + 8, so
// 8 grows to 20 on the ninth add and 20 grows to 38 on the twenty-first.
TEST(Pod, GrowthFollowsCapacityRule) {
  vell_pod* pod = vell_create_pod(0);
  ASSERT_NE(pod, nullptr);
  EXPECT_EQ(pod->capacity, 0);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 21; i++) {
    EXPECT_EQ(vpod_add_item(pod, VPOD_MEMORY, block()), i);
    capacities.push_back(pod->capacity);
  }
  EXPECT_EQ(capacities[0], 8);
  EXPECT_EQ(capacities[7], 8);
  EXPECT_EQ(capacities[8], 20) << "the ninth add grows 8 to 8 + 4 + 8";
  EXPECT_EQ(capacities[20], 38);
  vell_destroy_pod(pod);
}

// Freed slots are reused last-freed first: after freeing 1 and then 3, adds return 3 and then 1,
// and only then slot 5, just past the five used ones.
TEST(Pod, FreedSlotsComeBackMostRecentFirst) {
  vell_pod* pod = vell_create_pod(0);
  for (int i = 0; i < 5; i++) vpod_add_item(pod, VPOD_MEMORY, block());
  vpod_delete_item(pod, 1);
  vpod_delete_item(pod, 3);
  vpod_delete_item(pod, 3);  // already free: nothing
  // Only the two real deletions lower the count: 5 - 2 = 3.
  EXPECT_EQ(pod->count, 3);
  EXPECT_EQ(vpod_add_item(pod, VPOD_MEMORY, block()), 3);
  EXPECT_EQ(vpod_add_item(pod, VPOD_MEMORY, block()), 1);
  EXPECT_EQ(vpod_add_item(pod, VPOD_MEMORY, block()), 5) << "then the first never-used slot";
  vell_destroy_pod(pod);
}

TEST(Pod, LiveSlotsAreFoundAfterDeletions) {
  vell_pod* pod = vell_create_pod(0);
  void* items[3] = {block(), block(), block()};
  for (void* it : items) vpod_add_item(pod, VPOD_MEMORY, it);
  vpod_delete_item(pod, 0);
  // Slot 2 lies at count (2) now, and is still the item put there.
  EXPECT_EQ(pod->count, 2);
  // A type of 0 accepts any item type, while a nonzero type must match the slot's.
  EXPECT_EQ(vpod_get_item(pod, 2, 0), items[2]);
  EXPECT_EQ(vpod_get_item(pod, 1, VPOD_MEMORY), items[1]);
  EXPECT_EQ(vpod_get_item(pod, 0, 0), nullptr) << "deleted";
  EXPECT_EQ(vpod_get_item(pod, 1, VPOD_BITMAP), nullptr) << "wrong type";
  // Negative indexes, indexes past the used slots and extreme values all read as null, and so does
  // a null pod.
  for (int32_t slot : {-1, 3, 1000, INT32_MIN, INT32_MAX}) EXPECT_EQ(vpod_get_item(pod, slot, 0), nullptr) << slot;
  EXPECT_EQ(vpod_get_item(nullptr, 0, 0), nullptr);
  // Deleting a slot out of range does nothing.
  vpod_delete_item(pod, -5);
  vpod_delete_item(pod, 99);
  vell_destroy_pod(pod);
}

// A pea pod of 4 elements of 24 bytes keeps one block at items[0], with element i at base + 24 *
// i; free-item hands out the lowest free index, and -1 once all are taken.
TEST(Pod, PeaPodHandsOutItsElements) {
  vell_pod* pea = vell_create_pea_pod(4, 24);
  ASSERT_NE(pea, nullptr);
  auto* base = static_cast<uint8_t*>(pea->items[0]);
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_EQ(vpod_get_free_item(pea), i);
    EXPECT_EQ(vpod_get_item(pea, i, 0), base + 24 * i);
    EXPECT_EQ(vpod_get_item_index(pea, base + 24 * i), i);
  }
  EXPECT_EQ(vpod_get_free_item(pea), -1);
  // Adding a separate item to a pea pod is refused with -1.
  EXPECT_EQ(vpod_add_item(pea, VPOD_MEMORY, base), -1);
  // Iteration starts at the highest element, walks down to base and then ends with null.
  EXPECT_EQ(vpod_first(pea), base + 24 * 3);
  EXPECT_EQ(vpod_next(pea, base + 24 * 3), base + 24 * 2);
  EXPECT_EQ(vpod_next(pea, base), nullptr);
  vpod_delete_item(pea, 2);
  EXPECT_EQ(vpod_get_free_item(pea), 2);
  // Clearing marks every element free but leaves the block pointers in items.
  vpod_clear(pea);
  EXPECT_EQ(pea->count, 0);
  EXPECT_EQ(pea->items[1], base + 24) << "the block stays";
  vell_destroy_pod(pea);
  // Zero elements are refused, and so are 0x10000 elements of 0x10000 bytes, 2^32 bytes in all,
  // past int32_t.
  EXPECT_EQ(vell_create_pea_pod(0, 8), nullptr);
  EXPECT_EQ(vell_create_pea_pod(0x10000, 0x10000), nullptr);
}

TEST(Pod, DestroyingANestedPodCountsBoth) {
  // Only the two pods raise the live-object count; destroying the outer pod must also destroy the
  // inner pod it holds for the count to come back.
  int32_t before = vell_items_created;
  vell_pod* outer = vell_create_pod(0);
  vell_pod* inner = vell_create_pod(4);
  vpod_add_item(inner, VPOD_MEMORY, block());
  vpod_add_item(inner, VPOD_FILE, vell_create_buffer(16));
  vpod_add_item(outer, VPOD_POD, inner);
  EXPECT_EQ(vell_items_created, before + 2);
  vell_destroy_pod(outer);
  EXPECT_EQ(vell_items_created, before);
}

TEST(Pod, ClearDeletesAndResetsOrder) {
  vell_pod* pod = vell_create_pod(0);
  for (int i = 0; i < 4; i++) vpod_add_item(pod, VPOD_MEMORY, block());
  vpod_delete_item(pod, 0);
  vpod_clear(pod);
  EXPECT_EQ(pod->count, 0);
  // Clear keeps the grown capacity of 8, and slot numbering restarts at 0 instead of following the
  // freed-slot order.
  EXPECT_EQ(pod->capacity, 8);
  for (int i = 0; i < 3; i++) EXPECT_EQ(vpod_add_item(pod, VPOD_MEMORY, block()), i);
  vell_destroy_pod(pod);
}

// A type-0 add and a null item each log an assertion, yet both are still stored, in slots 0 and 1.
TEST(Pod, BadAddsAreLoggedAndKept) {
  vt::log_capture log;
  vell_pod* pod = vell_create_pod(0);
  EXPECT_EQ(vpod_add_item(pod, 0, block()), 0);
  EXPECT_EQ(vpod_add_item(pod, VPOD_MEMORY, nullptr), 1);
  EXPECT_NE(log.text().find("Assertion failed: Bad vpod_add_item type"), std::string::npos);
  EXPECT_NE(log.text().find("Assertion failed: Bad vpod_add_item\n"), std::string::npos);
  EXPECT_EQ(vpod_get_item(pod, 0, 0), nullptr) << "a type-0 slot reads as free";
  vell_free(pod->items[0]);  // a type-0 item is never destroyed by the pod
  vell_destroy_pod(pod);
}

// Set by record_destroy to the type it last received, so the test can check it after destroy.
int32_t destroyed_type = 0;
void record_destroy(void* item, int32_t type) {
  destroyed_type = type;
  vell_free(item);
}

// Types the pod does not handle itself, such as 150, go to the installed function, which must free
// the item.
TEST(Pod, ApplicationItemsGoToTheInstalledDestroyer) {
  vell_set_destroy_item_func(record_destroy);
  vell_pod* pod = vell_create_pod(0);
  vpod_add_item(pod, 150, block());
  vell_destroy_pod(pod);
  // Uninstalled before the check so that later tests never reach record_destroy.
  vell_set_destroy_item_func(nullptr);
  EXPECT_EQ(destroyed_type, 150);
}

}  // namespace
