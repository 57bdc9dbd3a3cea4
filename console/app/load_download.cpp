// The load-by-id step: watches the foreground BBS download once per logical frame, enforces its
// time-out and the cancel keys, and acts on what arrived: a cart record (load the cached cart or
// fetch it) or the PNG cart (load and run it).
#include <cstdio>
#include <cstring>

#include "console/browse/browse.h"
#include "console/browse/download.h"
#include "console/app/app.h"
#include "console/app/frames.h"
#include "console/machine/runner_state.h"
#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/machine/buttons.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/files/string_table.h"
#include "vell/input/keys.h"
#include "vell/core/clock.h"
#include "console/app/load_download.h"
#include "console/machine/notice.h"
#include "console/print/console_out.h"
#include "console/runtime/run_chain.h"

namespace {

// The escape scancode, polled directly each frame.
constexpr int32_t SC_ESCAPE = 41;

// Moves the print cursor up one 6-pixel line first, so the text overwrites the line printed just
// before.
void print_over_previous(const char* text) {
  pstate.draw_state.cursor_y -= 6;
  mirl_print_2(text, 0, 0);
}

// While a cart runs, the text shows as a 1500 ms notice; otherwise it is printed as a console
// line.
void report(const char* text) {
  if (runner.cart_running) show_message(text, 1500);
  else mirl_print_2(text, 0, 0);
}

// Stops the download and drops any pending run-chain step.
void cancel_all() {
  cancel_download(nullptr);
  run_chain_cancel_pending();
}

// The loaded cart runs now (a running cart) or is announced on the console.
void loaded(const char* title, const char* lid) {
  // A running windowed cart gets a run request with a hold of 20 and no console output; headless
  // or idle runs print the result.
  if (runner.cart_running && !runner.headless) {
    run_chain_confirm_pending();
    runner.pending_request = REQUEST_RUN;
    runner.hold_counter = 20;
    return;
  }
  print_over_previous("downloading.. ok");
  mirl_print_col(title, 14);
  cart_record* cart = loaded_cart();
  // strnlen is bounded by CART_CODE_BUFFER, so a code buffer with no terminator still gives a
  // count.
  const int32_t chars = cart && cart->code ? int32_t(strnlen(cart->code, CART_CODE_BUFFER)) : 0;
  char line[400];
  std::snprintf(line, sizeof line, "loaded #%.255s (%d chars)", lid, int(chars));
  mirl_print_2(line, 0, 0);
}

// The record's key as text (a missing key reads as one blank), cut to fit out.
void key(const vell_stable* record, const char* name, char* out, size_t size) {
  const char* v = vell_sts(record, name, 0);
  std::snprintf(out, size, "%s", v ? v : " ");
}

// The cache name is the temp path with its last "/temp-" cut down to "/", so "a/temp-x.nfo"
// becomes "a/x.nfo".
void record_step(const char* temp) {
  vell_stable* record = vell_load_stable_config(temp);
  char cache_name[1024];
  std::snprintf(cache_name, sizeof cache_name, "%s", temp);
  if (char* at = std::strstr(cache_name, "/temp-")) {
    for (char* next; (next = std::strstr(at + 1, "/temp-"));) at = next;
    std::memmove(at + 1, at + 6, std::strlen(at + 6) + 1);
  }
  char lid[256] = "", catsub[64] = "";
  if (record) {
    key(record, "lid", lid, sizeof lid);
    key(record, "catsub", catsub, sizeof catsub);
  }
  // A record whose lid has two or more characters is fresh and replaces the cache. A missing
  // record, or one whose catsub is not "0", falls back to the cached record. Catsub "0" with a
  // short lid falls through as "not found".
  if (record && std::strlen(lid) >= 2) {
    // Replaces the cached record only once the copy is whole (a full disk keeps the old one).
    if (vell_file* fetched = vell_load_file(temp)) {
      vell_save_file_safely(cache_name, fetched->data, fetched->size);
      vell_fclose(fetched);
    }
  } else if (!record || std::strcmp(catsub, "0") != 0) {
    vell_destroy_stable(record);
    record = vell_load_stable_config(cache_name);
    // With no cached record either, the result is -3.
    if (!record) {
      if (!runner.cart_running) mirl_print_2("could not connect to bbs", 0, 0);
      run_chain_cancel_pending();
      pstate.download_load_result = -3;
      return;
    }
    key(record, "lid", lid, sizeof lid);
    key(record, "catsub", catsub, sizeof catsub);
  }
  // A lid that breaks the id rule (it could name another file or address) counts as no cart at all.
  const bool named = std::strlen(lid) >= 2 && bbs_lid_ok(lid);
  if (!named) {
    // Result -1 means no such cart and -2 means it could not be fetched.
    if (std::strlen(lid) < 2 && std::strcmp(catsub, "0") == 0) {
      if (!runner.cart_running) mirl_print_2("could not find cart", 0, 0);
      pstate.download_load_result = -1;
    } else {
      report("could not fetch cart");
      pstate.download_load_result = -2;
    }
    run_chain_cancel_pending();
    // The hold and busy counts are cleared so nothing keeps waiting for a cart.
    runner.hold_counter = 0;
    frames.busy_frame_count = 0;
    vell_destroy_stable(record);
    return;
  }
  char title[1024];
  key(record, "title", title, sizeof title);
  sanitise_title_string(title);
  const char* cached = get_bbs_cart_filename(lid);
  // A cached cart file that loads gives result 5 and goes straight to loaded. Otherwise a cart
  // download starts, and its title waits in app.bbs_title for cart_step.
  if (cached && cached[0] && load_working_cart(cached) == 0) {
    set_running_item_from_nfo(record);
    pstate.download_load_result = 5;
    loaded(title, lid);
  } else {
    set_running_item_from_nfo(record);
    download_bbs_cart(lid);
    std::snprintf(app.bbs_title, sizeof app.bbs_title, "%s", title);
  }
  vell_destroy_stable(record);
  frames.busy_frame_count = 0;
}

void cart_step(const char* file) {
  // Downloads of kind 3 are not loaded here.
  if (bbs_download.kind == 3) return;
  cart_record* cart = load_mirl6_cart_png(file);
  if (!cart) {
    const int32_t r = png_cart_status;
    // Status r maps to -10 - r, so status 2 gives -12 with "could not load"; statuses outside 1-4
    // set the code but show no message.
    pstate.download_load_result = -10 - r;
    static constexpr const char* kMessages[5] = {nullptr, "could not connect to bbs", "could not load",
                                                 "future version. please update!", "cartridge data is corrupted"};
    if (r >= 1 && r <= 4) show_message(kMessages[r], 1500);
    return;
  }
  prepare_loaded_cart(cart, file);
  pstate.download_load_result = 6;
  const char* lid = get_lid_from_filename(file);
  loaded(app.bbs_title, lid ? lid : "");
}

}  // namespace

// Status 0 means idle, 1 in progress, 2 done and 3 failed.
void update_load_download() {
  int32_t status = bbs_download.status.load(std::memory_order_acquire);
  if (status == 0) return;
  const uint32_t now = vell_get_time();
  if (status == 1) {
    // The limit is vconfig.timeout seconds; a zero or negative timeout gives a limit of 0, so any
    // positive elapsed time cancels.
    const int64_t limit_ms = int64_t(vconfig.timeout > 0 ? vconfig.timeout : 0) * 1000;
    // The difference is taken as a signed 32-bit value so a clock wrap still yields the elapsed
    // time: a start of 0xFFFFFF00 and now 0x100 gives 512 ms.
    if (int64_t(int32_t(now - uint32_t(bbs_download.start_time))) > limit_ms) {
      cancel_all();
      if (!runner.cart_running) print_over_previous("download timed out");
    }
    // The status is read again because cancel_all may have changed it.
    status = bbs_download.status.load(std::memory_order_acquire);
    if (status == 0) return;
  }
  // Escape, or player 1's button 6 while a cart runs, cancels the download. The button is then
  // cleared and blocked so the same press does not also reach the cart.
  if (vell_get_key_state(SC_ESCAPE) || (runner.cart_running && pstate.button_state[0][6])) {
    cancel_all();
    if (!runner.cart_running) print_over_previous("downloading.. cancelled");
    pstate.button_state[0][6] = 0;
    pstate.button_blocked[0][6] = 1;
    return;
  }
  if (status == 3) {
    // The status is set back to 0 before handling, so a later frame does not act on the same
    // result twice.
    bbs_download.status.store(0, std::memory_order_release);
    pstate.download_load_result = -3;
    run_chain_cancel_pending();
    report("download failed");
    return;
  }
  if (status != 2) return;
  bbs_download.status.store(0, std::memory_order_release);
  char file[1024];
  // A copy keeps the name fixed while the handlers run, and one of them starts a new download.
  std::snprintf(file, sizeof file, "%s", bbs_download.local_file);
  // A name containing ".nfo" is a record, and the kind picks the handler: 1 an update check, 2 a
  // favourite mend, 0 a load by id. Any other file is treated as a PNG cart.
  if (std::strstr(file, ".nfo")) {
    if (bbs_download.kind == 1) check_cart_update_nfo(file);
    else if (bbs_download.kind == 2) mend_local_bbs_favourite_from_nfo(file);
    else if (bbs_download.kind == 0) record_step(file);
    return;
  }
  cart_step(file);
}
