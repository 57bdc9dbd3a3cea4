// Fuzz target: BBS list pages. The first byte picks the form: raw bytes as a page file, or the
// text rows of a valid 1024x544 page (32 cells, five rows of 128 bytes each) filled from the input.
// Every entry must come out clean, and nothing may be written outside the app-data folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/bbs_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const std::string& home = fuzz_bbs_home();
  static const char* names[] = {"new", "search", "fav"};
  browse_list_record* list = &browse_list[2 + (data[0] >> 2) % 3];
  list->name = names[(data[0] >> 2) % 3];
  const int more = (data[0] >> 1) & 1;
  std::memset(prefetch_queue, 0, sizeof prefetch_queue);
  // Each input starts from an empty list and leaves one: entries kept from earlier inputs looked
  // like a leak to libFuzzer in every input, and a finding could not be replayed alone. A "more"
  // input reads its page twice, as the first page and as the next one, so the next-page path
  // still meets a list with a page in it.
  clear_browse_list(list);
  std::vector<uint32_t> pixels;
  std::string path;
  if (data[0] & 1) {
    pixels.assign(1024 * 544, 0xff000000u);
    size_t at = 1;
    for (int cell = 0; cell < 32 && at < size; cell++)
      for (int row = 0; row < 5 && at < size; row++)
        for (int i = 0; i < 128 && at < size; i++) {
          const int x = (cell % 8) * 128 + i, y = (cell / 8) * 136 + 128 + row;
          pixels[size_t(y) * 1024 + size_t(x)] = 0xff000000u | (uint32_t(data[at++]) << 8);
        }
  } else {
    path = home + "page.pip.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  for (int next = 0; next <= more; next++) {
    if (pixels.empty()) {
      const int r = populate_browse_list_from_png_file(list, path.c_str(), next);
      if (r < 0 || r > 2) std::abort();
    } else {
      const int r = populate_browse_list_from_page_pixels(list, pixels.data(), 1024, 544, next, 1);
      if (r != 0) std::abort();
    }
    for (int i = 0; i < list->count; i++) fuzz_check_entry(list->items[i]);
  }
  clear_browse_list(list);
  return 0;
}
