// Stand-ins for the services of console/services.h that the frames, boot and screen code call,
// until their owners land: the least that keeps the frames sane.
#include "console/services.h"

#include "console/app/runner.h"

void update_punycode_encoding() {}

// ---- The BBS download code replaces these: nothing is fetched, a start is refused -------------

download_job bbs_download;
void download_bbs_cart(const char*) {
  bbs_download.status.store(0, std::memory_order_release);
  show_message("download failed", 1500);
}
void cancel_download(const char* message) {
  bbs_download.status.store(0, std::memory_order_release);
  if (message) show_message(message, 1500);
  runner.hold_counter = 0;
}
const char* get_bbs_cart_filename(const char*) { return ""; }
void set_running_item_from_nfo(vell_stable*) {}
int check_cart_update_nfo(const char*) { return 0; }
void mend_local_bbs_favourite_from_nfo(const char*) {}
void sanitise_title_string(char* title) {
  for (char* c = title; c && *c; c++) {
    const auto u = static_cast<unsigned char>(*c);
    if (u >= 'A' && u <= 'Z') *c = char(u - 'A' + 'a');
    else if (u < 32 || u > 126) *c = ' ';
    else if (u == '|') *c = '_';
  }
}
void browse_init() {}
void browse_enter() {}
void browse_update() {}
void browse_draw() {}
void update_audio_moment_cache() {}
