// BBS downloads: cache names, request addresses, the foreground job and its worker, cart records.
#include "console/browse/download.h"

#include <lodepng.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "console/machine/app_state.h"
#include "console/machine/runner_state.h"
#include "console/browse/browse.h"
#include "console/machine/state.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/string_table.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "console/carts/cart_image.h"
#include "console/machine/notice.h"
#include "console/runtime/run_chain.h"

// The one foreground job: its status and number are shared with the workers, and every other field
// is written only by the main thread.
download_job bbs_download;
// Set to 1 by check_cart_update_nfo when the cached cart is another version of the working file;
// nothing in this file sets it back to 0.
int32_t bbs_update_available = 0;

namespace {

// Sent as the version parameter of list and record addresses, followed directly by the one
// character from get_platform_char.
constexpr const char* kVersion = "000207";

// Returned by the cache-name functions, so each call overwrites the previous name;
// download_bbs_cart copies it out before starting a job.
char bbl_filename[1024];
// Holds the cart address built by get_bbs_cart_url; download_bbs_cart hands this buffer to
// start_job, which copies it under the lock.
char bbr_filename[1024];
char strip_lid_version_buffer[256];
// Shared by bbs_list_url, bbs_record_url and bbs_thread_url, so a call to any of them overwrites
// the address the others returned.
char url_buffer[1024];
char last_message[64];

// Starts, cancels and the worker's final store take this lock, so a store lands only on the job
// that started it. The worker holds it for one comparison and one store.
std::mutex job_mutex;
// Counts workers created and not yet finished, including those of cancelled jobs. start_job adds
// before the thread exists, so a fast worker's decrement can never come first.
std::atomic<int32_t> workers_running{0};

// What a worker needs, copied at the start: it never reads the job's texts.
struct worker_task {
  // The job number taken at the start. The worker compares it with bbs_download.number to learn
  // whether its job is still the current one.
  uint32_t number;
  int64_t max_bytes;
  int32_t timeout_ms;
  char url[1024];
  char file[1024];
};

// Picks the byte cap by a case-insensitive match anywhere in the file name, in this order.
// "temp_x.pip.png" gets the 4 MiB page cap, "temp-abc.nfo" the 64 KiB record cap, and anything
// else the 1 MiB cart cap.
int64_t cap_for_file(const char* file) {
  if (vell_strcasestr(file, ".pip")) return BBS_PAGE_MAX_BYTES;
  if (vell_strcasestr(file, ".nfo")) return BBS_RECORD_MAX_BYTES;
  return BBS_CART_MAX_BYTES;
}

// The timeout setting in seconds, turned into milliseconds. Zero or negative falls back to 30 s
// (30000 ms). Anything over an hour is held at 3600000 ms, which also keeps s * 1000 inside int32.
int32_t fetch_timeout_ms() {
  const int32_t s = vconfig.timeout > 0 ? vconfig.timeout : 30;
  return s > 3600 ? 3600 * 1000 : s * 1000;
}

// A base address from the settings without its trailing '/'.
const char* trimmed_address(const char* text, char* out, int32_t size) {
  vell_copy_text(out, size, text);
  size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == '/') out[--n] = 0;
  return out;
}

// Drops the stored handle and nulls it, so the next call finds nothing to release. It is called
// before a new handle is stored and on every reset.
void destroy_job_thread() {
  vell_destroy_thread(bbs_download.thread);
  bbs_download.thread = nullptr;
}

// The common start: dropped while a job runs; otherwise a new number, the texts, status 1.
void start_job(const char* url, const char* local_file, int32_t kind) {
  // An empty address or file starts nothing and leaves the status as it was.
  if (!url[0] || !local_file[0]) return;
  // Allocated before taking the lock. It is deleted here when the start is dropped; once the
  // thread starts, the worker owns it and deletes it.
  auto* task = new worker_task{};
  {
    std::lock_guard<std::mutex> lock(job_mutex);
    // Any status other than idle blocks a start, including DONE, FAILED and BACKGROUND, so a
    // finished job must be reset before the next one.
    if (bbs_download.status.load() != DOWNLOAD_IDLE) {
      delete task;
      return;
    }
    // fetch_add returns the old value, so a counter at 0 gives the first task number 1. The
    // increment happens under the lock, so a worker's comparison sees either the old number or the
    // new one.
    task->number = bbs_download.number.fetch_add(1) + 1;
    task->max_bytes = cap_for_file(local_file);
    task->timeout_ms = fetch_timeout_ms();
    vell_copy_text(task->url, sizeof task->url, url);
    vell_copy_text(task->file, sizeof task->file, local_file);
    vell_copy_text(bbs_download.url, sizeof bbs_download.url, url);
    vell_copy_text(bbs_download.local_file, sizeof bbs_download.local_file, local_file);
    bbs_download.start_time = int32_t(vell_get_time());
    bbs_download.kind = kind;
    // RUNNING is stored last inside the lock, after the texts, kind and start time are in place.
    bbs_download.status.store(DOWNLOAD_RUNNING);
  }
  // The previous worker's handle is released outside the lock, before the new thread is created.
  destroy_job_thread();
  const uint32_t number = task->number;
  workers_running.fetch_add(1);
  vell_thread_handle* handle = vell_create_thread_ex(download_worker, task);
  if (!vell_thread_started(handle)) {
    workers_running.fetch_sub(1);
    // No worker: the task was never handed over; the job fails as a fetch would.
    vell_destroy_thread(handle);
    delete task;
    std::lock_guard<std::mutex> lock(job_mutex);
    // Fails the job only if no reset or newer start came in between; after a reset the status
    // stays IDLE.
    if (bbs_download.number.load() == number && bbs_download.status.load() != DOWNLOAD_IDLE)
      bbs_download.status.store(DOWNLOAD_FAILED);
    return;
  }
  // Stored only when the thread started; on failure the handle stays null, because
  // destroy_job_thread has already cleared it.
  bbs_download.thread = handle;
}

// Only ASCII digits count; null and empty texts are not numeric.
bool is_numeric_text(const char* s) {
  if (!s || !s[0]) return false;
  for (; *s; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lids and names.

int bbs_lid_numeric(const char* lid) { return is_numeric_text(lid) ? 1 : 0; }

// An id has 2 to 63 letters, digits, '_' or '-'. strnlen stops at 64, so longer texts fail. An
// all-digit id may have at most 9 digits, which keeps strtol within int32: "123456789" passes,
// "1234567890" does not.
int bbs_lid_ok(const char* lid) {
  if (!lid) return 0;
  const size_t n = strnlen(lid, 64);
  if (n < 2 || n > 63) return 0;
  for (size_t i = 0; i < n; i++) {
    const char c = lid[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return 0;
  }
  if (is_numeric_text(lid) && n > 9) return 0;
  return 1;
}

// The numeric layout groups files by n / 10000. Cart 123456 lands in bbs/12/123456.qv.png and its
// record in bbs/12/temp-123456.nfo; both folders are created first.
const char* get_bbs_cart_filename_legacy(int32_t n, int record) {
  char folder[1024], sub[64];
  vell_prefix_with_appdata_path("bbs", folder);
  vell_mkdir(folder);
  std::snprintf(sub, sizeof sub, "bbs/%d/", n / 10000);
  vell_prefix_with_appdata_path(sub, folder);
  vell_mkdir(folder);
  char name[1024 + 32];
  std::snprintf(name, sizeof name, record ? "%stemp-%d.nfo" : "%s%d.qv.png", folder, n);
  bbl_filename[0] = 0;
  // A name that does not fit bbl_filename leaves the result empty rather than cut short.
  if (std::strlen(name) < sizeof bbl_filename) vell_copy_text(bbl_filename, sizeof bbl_filename, name);
  return bbl_filename;
}

const char* get_bbs_cart_filename_ex(const char* lid, int record) {
  bbl_filename[0] = 0;
  if (!bbs_lid_ok(lid)) return bbl_filename;
  // All-digit ids keep the numeric folder layout; bbs_lid_ok has already limited them to 9 digits.
  if (is_numeric_text(lid)) return get_bbs_cart_filename_legacy(int32_t(std::strtol(lid, nullptr, 10)), record);
  char folder[1024];
  vell_prefix_with_appdata_path("bbs", folder);
  vell_mkdir(folder);
  // Other ids all share bbs/carts: "abc-2" becomes bbs/carts/abc-2.qv.png, or
  // bbs/carts/temp-abc-2.nfo for a record.
  vell_prefix_with_appdata_path("bbs/carts", folder);
  vell_mkdir(folder);
  char name[1024 + 80];
  std::snprintf(name, sizeof name, record ? "%s/temp-%s.nfo" : "%s/%s.qv.png", folder, lid);
  if (std::strlen(name) < sizeof bbl_filename) vell_copy_text(bbl_filename, sizeof bbl_filename, name);
  return bbl_filename;
}

const char* get_bbs_cart_filename(const char* lid) { return get_bbs_cart_filename_ex(lid, 0); }
const char* get_bbs_cart_filename_nfo(const char* lid) { return get_bbs_cart_filename_ex(lid, 1); }

// Cuts at the first '-': "abc-2" gives "abc", text without a dash is returned unchanged, and null
// gives "".
const char* strip_lid_version(const char* lid) {
  vell_copy_text(strip_lid_version_buffer, sizeof strip_lid_version_buffer, lid ? lid : "");
  if (char* dash = std::strchr(strip_lid_version_buffer, '-')) *dash = 0;
  return strip_lid_version_buffer;
}

const char* bbs_base_url() { return app.bbs_url; }
const char* bbs_cart_server_url() { return app.bbs_cart_server; }

bool bbs_escape_query(const char* text, char* out, int32_t size) {
  static const char hex[] = "0123456789ABCDEF";
  int32_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    const unsigned char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_';
    // Each byte needs 1 or 3 characters, and one more must stay free for the terminator. With size
    // 4, "a b" writes "a", then ' ' needs 1 + 3 >= 4, so out is emptied and false returned rather
    // than leaving a partial text.
    if (n + (plain ? 1 : 3) >= size) {
      if (size > 0) out[0] = 0;
      return false;
    }
    if (plain) {
      out[n++] = char(c);
    } else {
      out[n++] = '%';
      // High nibble, then low nibble: ' ' (0x20) becomes "%20".
      out[n++] = hex[c >> 4];
      out[n++] = hex[c & 15];
    }
  }
  out[n] = 0;
  return true;
}

const char* get_bbs_cart_url(const char* base, const char* lid) {
  bbr_filename[0] = 0;
  // No base or a bad id gives an empty address. The base is trimmed into a 256-byte buffer before
  // play_src and the id are appended.
  if (!base || !base[0] || !bbs_lid_ok(lid)) return bbr_filename;
  char b[256];
  std::snprintf(bbr_filename, sizeof bbr_filename, "%s/bbs/get_cart.php?cat=7&play_src=%d&lid=%s",
                trimmed_address(base, b, sizeof b), app.play_src, lid);
  return bbr_filename;
}

const char* bbs_list_url(int32_t start_index, const char* request) {
  url_buffer[0] = 0;
  if (!bbs_base_url()[0] || !request) return url_buffer;
  char b[256];
  // request is inserted as it is between '&' separators, so callers pass ready key=value text with
  // its values already escaped (bbs_escape_query).
  std::snprintf(url_buffer, sizeof url_buffer,
                "%s/bbs/cpost_lister3.php?max=32&start_index=%d&%s&version=%s%c&cfil=%d",
                trimmed_address(bbs_base_url(), b, sizeof b), start_index, request, kVersion, get_platform_char(),
                app.browse_filter);
  return url_buffer;
}

const char* bbs_record_url(const char* lid) {
  url_buffer[0] = 0;
  if (!bbs_base_url()[0] || !bbs_lid_ok(lid)) return url_buffer;
  char b[256];
  std::snprintf(url_buffer, sizeof url_buffer, "%s/bbs/cpost_lister3.php?nfo=1&version=%s%c&lid=%s",
                trimmed_address(bbs_base_url(), b, sizeof b), kVersion, get_platform_char(), lid);
  return url_buffer;
}

const char* bbs_thread_url(const char* lid) {
  url_buffer[0] = 0;
  if (!bbs_base_url()[0] || !bbs_lid_ok(lid)) return url_buffer;
  char b[256];
  trimmed_address(bbs_base_url(), b, sizeof b);
  // The thread page opens in the desktop browser: always the https form.
  const char* rest = std::strncmp(b, "http://", 7) == 0 ? b + 7 : std::strncmp(b, "https://", 8) == 0 ? b + 8 : b;
  std::snprintf(url_buffer, sizeof url_buffer, "https://%s/bbs/?pid=%s", rest, lid);
  return url_buffer;
}

// ---------------------------------------------------------------------------------------------
// PNG checks (worker-safe).

int bbs_png_size(const char* path, int32_t* width, int32_t* height, int decode) {
  if (!path || !path[0]) return 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  std::vector<unsigned char> data;
  unsigned char buf[65536];
  size_t got;
  bool too_big = false;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // The total is checked before appending, so a file of exactly 4 MiB passes and one byte more
    // is refused.
    if (data.size() + got > size_t(BBS_PAGE_MAX_BYTES)) {
      too_big = true;
      break;
    }
    data.insert(data.end(), buf, buf + got);
    // A single read normally brings up to 65536 bytes, so without decode the loop ends after the
    // first piece.
    if (!decode && data.size() >= 64) break;  // the header is all a size check needs
  }
  std::fclose(f);
  if (too_big || data.empty()) return 0;
  unsigned w = 0, h = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned error = lodepng_inspect(&w, &h, &state, data.data(), data.size());
  lodepng_state_cleanup(&state);
  // The 16384 limit on each side applies even when nothing is decoded.
  if (error || w == 0 || h == 0 || w > 16384 || h > 16384) return 0;
  if (decode) {
    // Large images are refused before any pixel memory is allocated: 1024 x 1024 passes, 1025 x
    // 1024 does not. The decoded pixels are freed at once, because only success matters.
    if (uint64_t(w) * h > 1024u * 1024u) return 0;
    unsigned char* rgba = nullptr;
    unsigned dw = 0, dh = 0;
    error = lodepng_decode_memory(&rgba, &dw, &dh, data.data(), data.size(), LCT_RGBA, 8);
    std::free(rgba);
    if (error) return 0;
  }
  if (width) *width = int32_t(w);
  if (height) *height = int32_t(h);
  return 1;
}

// Any existing regular file passes unless its name contains ".png"; such files must also decode
// within the limits of bbs_png_size.
int check_bbs_file_ok(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // The name decides the check; a staged fetch is checked as the file it becomes.
  std::string name(path);
  const std::string staged = ".fetched";
  // "x.qv.png.fetched" is judged as "x.qv.png", so a staged cart or list page gets the PNG check
  // before it is renamed into place.
  if (name.size() > staged.size() && name.compare(name.size() - staged.size(), staged.size(), staged) == 0)
    name.resize(name.size() - staged.size());
  if (vell_strcasestr(name.c_str(), ".png")) return bbs_png_size(path, nullptr, nullptr, 1);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The worker and the starters.

int download_worker(void* data) {
  auto* task = static_cast<worker_task*>(data);
  // Fetched beside the target and checked there: a failed or bad fetch never replaces an older
  // file of the same name, and fails even where one lies.
  std::string staged = std::string(task->file) + ".fetched";
  const int fetched = vell_wget_limited(task->url, staged.c_str(), task->max_bytes, task->timeout_ms, 0);
  int32_t result = DOWNLOAD_FAILED;
  if (fetched == VELL_WGET_OK && check_bbs_file_ok(staged.c_str())) result = DOWNLOAD_DONE;
  // A superseded fetch changes no status at all.
  if (fetched != VELL_WGET_SUPERSEDED) {
    std::lock_guard<std::mutex> lock(job_mutex);
    // The job is current only if no start has taken a new number and no reset has set it to idle
    // since this worker began.
    const bool current = bbs_download.number.load() == task->number && bbs_download.status.load() != DOWNLOAD_IDLE;
    // Only the job's own worker puts its file in place, and only a good one.
    if (result == DOWNLOAD_DONE && (!current || std::rename(staged.c_str(), task->file) != 0)) result = DOWNLOAD_FAILED;
    if (current) bbs_download.status.store(result);
  }
  // Runs on every path. After a successful rename the staged name no longer exists, and remove
  // only returns an error.
  std::remove(staged.c_str());
  delete task;
  // Decremented last, after the task is freed, so a count of 0 means no worker still touches the
  // job or its files.
  workers_running.fetch_sub(1);
  return 0;
}

int32_t download_workers_running() { return workers_running.load(); }

// Neither callback checks the job number. While the job is idle nothing changes, so a late
// callback cannot revive a reset job.
void dl_on_load(const char*) {
  std::lock_guard<std::mutex> lock(job_mutex);
  if (bbs_download.status.load() != DOWNLOAD_IDLE) bbs_download.status.store(DOWNLOAD_DONE);
}

void dl_on_error(const char*) {
  std::lock_guard<std::mutex> lock(job_mutex);
  if (bbs_download.status.load() != DOWNLOAD_IDLE) bbs_download.status.store(DOWNLOAD_FAILED);
}

// Null is refused here because start_job reads url[0] and local_file[0] without a check.
void download_file(const char* url, const char* local_file, int32_t kind) {
  if (!url || !local_file) return;
  start_job(url, local_file, kind);
}

void download_bbs_cart(const char* lid) {
  const char* file = get_bbs_cart_filename(lid);
  // A refused cart resets any job in progress, shows a notice and clears hold_counter.
  if (!bbs_lid_ok(lid) || !file[0] || !get_bbs_cart_url(bbs_base_url(), lid)[0]) {
    reset_download();
    bbs_show_message("download failed", 1500);
    runner.hold_counter = 0;
    return;
  }
  char local[1024];
  // Copied out of the shared name buffer, which any later cache-name call would overwrite.
  vell_copy_text(local, sizeof local, file);
  start_job(bbr_filename, local, 0);
}

void download_list(const char* name, const char* request, int32_t start_index) {
  if (!name || !request) return;
  char rel[256], local[1024];
  // Only a start sets the list file: a dropped request must not re-aim the running page's copy.
  std::snprintf(rel, sizeof rel, start_index == 0 ? "bbs/temp_%s.pip.png" : "bbs/temp_%s__.pip.png", name);
  vell_prefix_with_appdata_path(rel, local);
  const char* url = bbs_list_url(start_index, request);
  // Checked before creating the folder, so a busy job or an address that cannot be built leaves
  // everything untouched.
  if (!url[0] || bbs_download.status.load() != DOWNLOAD_IDLE) return;
  char folder[1024];
  vell_prefix_with_appdata_path("bbs", folder);
  vell_mkdir(folder);
  char list_file[1024] = {};
  if (start_index == 0) {
    // Only the first page gets a list file, bbs/<name>.pip.png; later pages store an empty
    // list_file.
    std::snprintf(rel, sizeof rel, "bbs/%s.pip.png", name);
    vell_prefix_with_appdata_path(rel, list_file);
  }
  char u[1024];
  vell_copy_text(u, sizeof u, url);
  start_job(u, local, 0);
  // Set only when this call's start took effect: the job is not idle and its local file is the one
  // passed here.
  if (bbs_download.status.load() != DOWNLOAD_IDLE && std::strcmp(bbs_download.local_file, local) == 0)
    vell_copy_text(bbs_download.list_file, sizeof bbs_download.list_file, list_file);
}

void cancel_download(const char* message) {
  reset_download();
  if (message) bbs_show_message(message, 1500);
  runner.hold_counter = 0;
}

void reset_download() {
  {
    std::lock_guard<std::mutex> lock(job_mutex);
    // With the status IDLE, a running worker's later check fails, so it stores nothing and renames
    // nothing.
    bbs_download.status.store(DOWNLOAD_IDLE);
  }
  destroy_job_thread();
}

void download_set_background() {
  std::lock_guard<std::mutex> lock(job_mutex);
  if (bbs_download.status.load() != DOWNLOAD_IDLE) bbs_download.status.store(DOWNLOAD_BACKGROUND);
}

void bbs_show_message(const char* text, int32_t ms) {
  // Null text is kept as "" before the notice is shown.
  vell_copy_text(last_message, sizeof last_message, text ? text : "");
  show_message(text, ms);
}

const char* bbs_last_message() { return last_message; }
void bbs_clear_last_message() { last_message[0] = 0; }

// ---------------------------------------------------------------------------------------------
// Cart records.

void set_item_from_nfo(browse_item* item, const vell_stable* record) {
  if (!item || !record) return;
  const char* lid = vell_sts(record, "lid", 0);
  // A record with no id, or one shorter than 2 characters after vell_trim, leaves the item
  // untouched.
  if (!lid || std::strlen(vell_trim(lid)) < 2) return;
  vell_bitmap* label = item->label;
  // Every other field is cleared, so values the record lacks end up empty or 0; only the label
  // pointer survives.
  std::memset(item, 0, sizeof *item);
  item->label = label;  // the entry keeps its own picture
  vell_copy_text(item->title, BROWSE_TEXT, vell_sts(record, "title", 0));
  vell_copy_text(item->author, BROWSE_TEXT, vell_sts(record, "author", 0));
  vell_copy_text(item->lid, BROWSE_TEXT, vell_sts(record, "lid", 0));
  vell_copy_text(item->mid, BROWSE_TEXT, vell_sts(record, "mid", 0));
  int v = 0;
  // catsub changes only when the text parses as a number; otherwise it stays 0 from the memset.
  if (std::sscanf(vell_sts(record, "catsub", 0), " %d", &v) == 1) item->catsub = v;
  item->kind = BROWSE_CART;
  sanitise_browse_item(item);
  item->icon = get_icon_for_item(item);
}

// Works on a copy with its label nulled, so running_item ends without a label even when the record
// is refused and its other fields stay the same.
void set_running_item_from_nfo(const vell_stable* record) {
  if (!record) return;
  browse_item copy = running_item;
  copy.label = nullptr;
  set_item_from_nfo(&copy, record);
  copy.label = nullptr;
  running_item = copy;
}

int check_cart_update_nfo(const char* path) {
  vell_stable* record = path ? vell_load_stable_config(path) : nullptr;
  if (!record) return 0;
  char lid[BROWSE_TEXT];
  vell_copy_text(lid, sizeof lid, vell_sts(record, "lid", 0));
  trim_trailing_space(lid);
  char cache[1024];
  vell_copy_text(cache, sizeof cache, get_bbs_cart_filename(lid));
  int result = 0;
  // An update is looked for only with a usable id and cache name, a console submode other than 0
  // and an empty run-chain label.
  if (bbs_lid_ok(lid) && cache[0] && get_console_submode() != 0 && !get_run_chain_label()[0]) {
    browse_list_record* list = current_browse_list();
    // With no current list, dummy_browse_item stands in, and the favourite is mended from the
    // record as well.
    browse_item* item = list ? get_browse_item(list, list->selection) : &dummy_browse_item;
    if (!item->author[0] || item == &dummy_browse_item) mend_local_bbs_favourite_from_nfo(path);
    if (std::strcmp(cache, pstate.working_file) != 0) {
      // The same cart of another version: equal up to the last '-' of the cache file's own name
      // (a '-' of the folders above it says nothing).
      const char* slash = std::strrchr(cache, '/');
      // For cache ".../bbs/carts/abc-3.qv.png", n covers ".../bbs/carts/abc", so a working file
      // ".../bbs/carts/abc-2.qv.png" matches. A file name without '-' gives n = 0 and never counts
      // as an update.
      const char* dash = std::strrchr(slash ? slash + 1 : cache, '-');
      const size_t n = dash ? size_t(dash - cache) : 0;
      if (n > 0 && std::strncmp(cache, pstate.working_file, n) == 0) {
        bbs_update_available = 1;
        result = 1;
      }
    }
  }
  // The loaded record is destroyed on every path past the load.
  vell_destroy_stable(record);
  return result;
}
