// The installers of the demo carts (data item 3) and the preloaded BBS carts (data item 6): each
// set is a pod nested in data.pod, one cart file per item, copied onto the disk.
#include <cstdio>
#include <cstring>

#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/machine/state.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"
#include "vell/platform/host.h"
#include "console/print/console_out.h"

const char* const demo_fn[13] = {"hello.qv",  "api.qv",   "automata.qv", "bounce.qv", "cast.qv",
                                 "collide.qv", "dots3d.qv", "drippy.qv",  "lanterns.qv", "sort.qv",
                                 "wander.qv",  "waves.qv", nullptr};
const char* const bbsc_lid[9] = {"", "31407", "31522", "32019", "32264", "33108", "33471", "34095", nullptr};
const char* const game_name[8] = {"",           "moss garden", "tin rocket", "pebble golf",
                                  "lantern keep", "frog ferry", "quill dash", "snow owl"};
const char* const game_fn[8] = {"",
                                "moss_garden.qv.png",
                                "tin_rocket.qv.png",
                                "pebble_golf.qv.png",
                                "lantern_keep.qv.png",
                                "frog_ferry.qv.png",
                                "quill_dash.qv.png",
                                "snow_owl.qv.png"};

namespace {

// The nested pod of a data item, or null when the item is missing or is no pod.
vell_pod* cart_set(int32_t item) {
  if (!pstate.data_pod) return nullptr;
  auto* f = static_cast<vell_file*>(vpod_get_item(pstate.data_pod, item, VPOD_FILE));
  if (!f) return nullptr;
  f->position = 0;
  return vell_load_pod_file("", f);
}

// The bytes of cart k of a set, or null.
const vell_file* cart_bytes(vell_pod* set, int32_t k) {
  auto* f = static_cast<vell_file*>(vpod_get_item(set, k, VPOD_FILE));
  if (!f || f->kind != VELL_FILE_MEMORY || !f->data || f->size <= 0) return nullptr;
  return f;
}

// Writes beside the target and renames when whole: a failed write leaves any old file as it was.
bool write_cart(const char* path, const vell_file* cart) {
  if (vell_save_file_safely(path, cart->data, cart->size) == 0) return true;
  mirl_print_col("could not write to disk", 8);
  return false;
}

}  // namespace

void install_demo_carts() {
  vell_pod* set = cart_set(3);
  if (!set) return;
  mirl_print_col("installing demo carts to /demos/", 14);
  char folder[2048];
  std::snprintf(folder, sizeof folder, "%sdemos", pstate.root_path);
  vell_mkdir(folder);
  for (int32_t k = 0; demo_fn[k]; k++) {
    const vell_file* cart = cart_bytes(set, k);
    if (!cart) break;
    char path[2100];
    std::snprintf(path, sizeof path, "%s/%s", folder, demo_fn[k]);
    if (!write_cart(path, cart)) break;
    mirl_print_col(demo_fn[k], 6);
  }
  vell_destroy_pod(set);
}

void install_preloaded_bbs_carts() {
  vell_pod* set = cart_set(6);
  if (!set) return;
  // The favourites are saved before and read back after; a run without a boot reads them first,
  // so that saving never writes an empty list over the file.
  if (!browse_inited) browse_init();
  save_browse_favourites();
  char games[2048];
  std::snprintf(games, sizeof games, "%sgames", pstate.root_path);
  for (int32_t k = 1; bbsc_lid[k]; k++) {
    const vell_file* cart = cart_bytes(set, k);
    if (!cart) break;
    char path[2100];
    vell_copy_text(path, sizeof path, get_bbs_cart_filename(bbsc_lid[k]));
    if (!path[0] || !write_cart(path, cart)) break;
    mirl_print_col(game_name[k], 6);
    vell_mkdir(games);
    std::snprintf(path, sizeof path, "%s/%s", games, game_fn[k]);
    if (!write_cart(path, cart)) break;
  }
  vell_destroy_pod(set);
  reload_favourites();
}
