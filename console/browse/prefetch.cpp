// The prefetch queue: BBS carts seen on list pages but not in the cache, fetched in the background
// from the cart picture server one at a time (the player never takes entries out).
#include <cstdio>
#include <cstring>

#include "console/machine/app_state.h"
#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

// Queues BBS cart ids seen on list pages and fetches the uncached ones in the background.
// prefetch_bbs_cart writes each accepted id into the 256-slot ring of 64-byte texts at
// prefetch_queue_pos. update_prefetch_queue, called repeatedly, takes the first nonempty slot from
// prefetch_queue_pos_process onward, at most one per 50 time units. It hands that id to
// prefetch_bbs_cart_2, which builds the URL and starts the download. A zero first byte marks a
// free slot.
char prefetch_queue[256][64];
int32_t prefetch_queue_pos = 0, prefetch_queue_pos_process = 0;
uint32_t last_prefetch_item_t = 0;

namespace {

bool prefetch_queue_inited = false;

// Both entry points call this, so either may run first; the body runs once.
void init_queue() {
  if (prefetch_queue_inited) return;
  std::memset(prefetch_queue, 0, sizeof prefetch_queue);
  prefetch_queue_pos = prefetch_queue_pos_process = 0;
  prefetch_queue_inited = true;
}

// A lid whose cart file name comes back empty counts as cached, so it is never queued or fetched.
bool cached(const char* lid) {
  const char* file = get_bbs_cart_filename(lid);
  return !file[0] || vell_file_exists(file);
}

}  // namespace

void prefetch_bbs_cart(const char* lid) {
  init_queue();
  if (!bbs_lid_ok(lid) || cached(lid)) return;
  vell_copy_text(prefetch_queue[prefetch_queue_pos], 64, lid);
  prefetch_queue_pos = (prefetch_queue_pos + 1) % 256;
}

void update_prefetch_queue() {
  init_queue();
  const uint32_t now = vell_get_time();
  if (now - last_prefetch_item_t < 50) return;  // wraps safely
  if (vell_num_threads() >= app.max_prefetch_threads) return;
  int32_t slot = -1;
  for (int32_t k = 0; k < 256; k++) {
    const int32_t i = (prefetch_queue_pos_process + k) % 256;
    if (prefetch_queue[i][0]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return;
  prefetch_queue_pos_process = slot;
  last_prefetch_item_t = now;
  // Checked again because the cart may have been cached since it was queued; the slot is freed
  // either way.
  if (bbs_lid_ok(prefetch_queue[slot]) && !cached(prefetch_queue[slot])) prefetch_bbs_cart_2(prefetch_queue[slot]);
  prefetch_queue[slot][0] = 0;
}

void prefetch_bbs_cart_2(const char* lid) {
  if (!bbs_lid_ok(lid) || !bbs_cart_server_url()[0] || cached(lid)) return;
  char base[256], url[512], file[1024];
  vell_copy_text(base, sizeof base, bbs_cart_server_url());
  size_t n = std::strlen(base);
  while (n > 0 && base[n - 1] == '/') base[--n] = 0;
  std::snprintf(url, sizeof url, "%s/%s.qv.png", base, lid);
  vell_copy_text(file, sizeof file, get_bbs_cart_filename(lid));
  if (!file[0] || std::strlen(url) > size_t(VELL_WGET_MAX_URL)) return;
  // The timeout is vconfig.timeout seconds in milliseconds, or 30000 when that is not positive.
  vell_wget_with_callbacks_limited(url, file, prefetched_done, prefetched_error, BBS_CART_MAX_BYTES,
                                   vconfig.timeout > 0 ? vconfig.timeout * 1000 : 30000);
}

void prefetched_done(const char*) {}
void prefetched_error(const char*) {}
