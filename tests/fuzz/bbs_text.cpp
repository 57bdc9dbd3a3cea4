// Fuzz target: the BBS text forms. The first byte picks favourites.txt text (read, written back,
// read again: the same entries) or a cart record (key/value text) filled into an entry.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/fuzz/bbs_common.h"
#include "vell/files/disk.h"
#include "vell/files/string_table.h"

// Reads the input as one of two BBS text forms, chosen by the first byte's low bit. An odd byte
// loads the rest as key/value config from a memory file, fills a fresh entry and the running item
// from it, and checks both. An even byte parses the rest as favourites text, checks each entry,
// saves the list to favourites.txt, reads the file into another list and aborts unless the count
// and each entry's lid, mid, file, author and catsub match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const std::string& home = fuzz_bbs_home();
  // The text has no zero terminator, so its length n travels with it.
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int32_t n = int32_t(size - 1);
  if (data[0] & 1) {
    // An exact-size heap copy, so a read past the text's end lands outside the buffer.
    std::vector<uint8_t> bytes(data + 1, data + size);
    vell_file* f = vell_fopen_memory(bytes.data(), n);
    vell_stable* record = vell_load_stable_config_from_file(f);
    vell_fclose(f);
    browse_item e{};
    set_item_from_nfo(&e, record);
    fuzz_check_entry(e);
    set_running_item_from_nfo(record);
    fuzz_check_entry(running_item);
    vell_destroy_stable(record);
    return 0;
  }
  browse_list_record* list = &browse_list[3];
  clear_browse_list(list);
  populate_browse_list_from_text(list, text, n);
  if (list->count > MAX_FAVOURITES) std::abort();
  for (int i = 0; i < list->count; i++) fuzz_check_entry(list->items[i]);
  const std::string path = home + "favourites.txt";
  // A failed save ends the input without the round trip.
  if (save_browse_list_to_file(list, path.c_str()) != 0) return 0;
  browse_list_record* again = &browse_list[4];
  clear_browse_list(again);
  populate_browse_list_from_text_file(again, path.c_str());
  if (again->count != list->count) std::abort();
  for (int i = 0; i < list->count; i++) {
    const browse_item &a = list->items[i], &b = again->items[i];
    if (std::strcmp(a.lid, b.lid) || std::strcmp(a.mid, b.mid) || std::strcmp(a.file, b.file) ||
        std::strcmp(a.author, b.author) || a.catsub != b.catsub)
      std::abort();
  }
  return 0;
}
