// BBS downloads: the one foreground download job and its worker, the cache file names under bbs/,
// the request addresses and the cart records (.nfo).
#pragma once

#include <atomic>
#include <cstdint>

struct vell_thread_handle;
struct vell_stable;
struct browse_item;

enum download_status : int32_t {
  DOWNLOAD_IDLE = 0,
  DOWNLOAD_RUNNING = 1,
  DOWNLOAD_DONE = 2,
  DOWNLOAD_FAILED = 3,
  DOWNLOAD_BACKGROUND = -1,
};

// The foreground download. status is shared with the worker: the main thread writes 0, 1 and -1,
// the worker 2 or 3, and only while its number is still the job's (a cancelled or restarted job's
// worker stores nothing). Everything else belongs to the main thread; the worker has its own copy
// of the address and file.
struct download_job {
  vell_thread_handle* thread;
  std::atomic<int32_t> status;
  int32_t start_time;        // vell_get_time ms
  int32_t kind;              // 0 cart, page or record of a load by id; 1 update check; 2 favourite
  char url[1024];
  char local_file[1024];
  char list_file[1024];
  std::atomic<uint32_t> number;  // taken by each start
};
extern download_job bbs_download;
// The job's status, read with acquire order (0 when idle).
inline int32_t load_download_status() { return bbs_download.status.load(std::memory_order_acquire); }

// Caps of one fetch, by what it fetches.
constexpr int64_t BBS_PAGE_MAX_BYTES = 4 << 20;
constexpr int64_t BBS_CART_MAX_BYTES = 1 << 20;
constexpr int64_t BBS_RECORD_MAX_BYTES = 64 << 10;

// ---- Cache names and addresses (static buffers: the next call overwrites) ----------------------

const char* get_bbs_cart_filename(const char* lid);
const char* get_bbs_cart_filename_nfo(const char* lid);
const char* get_bbs_cart_filename_ex(const char* lid, int record);
const char* get_bbs_cart_filename_legacy(int32_t n, int record);
const char* get_bbs_cart_url(const char* base, const char* lid);
const char* strip_lid_version(const char* lid);

// The settings bbs_url and bbs_cart_server (empty: no address, every starter refuses).
const char* bbs_base_url();
const char* bbs_cart_server_url();
// Text as it may travel inside a query value: every byte but letters, digits, '-', '.', '_' as
// %XX. False when it does not fit out (size bytes).
bool bbs_escape_query(const char* text, char* out, int32_t size);
// The address of a list page, a record, a thread page; empty when there is no base or id.
const char* bbs_list_url(int32_t start_index, const char* request);
const char* bbs_record_url(const char* lid);
const char* bbs_thread_url(const char* lid);

// ---- Starting, cancelling, checking -------------------------------------------------------------

void download_bbs_cart(const char* lid);
void download_list(const char* name, const char* request, int32_t start_index);
void download_file(const char* url, const char* local_file, int32_t kind);
void cancel_download(const char* message);
void reset_download();
// Marks the running job as a background one (no time-out of the poll); nothing when idle.
void download_set_background();
int check_bbs_file_ok(const char* path);
// Workers still fetching (a cancelled job's worker runs on to its end).
int32_t download_workers_running();
int download_worker(void* data);
void dl_on_load(const char* path);
void dl_on_error(const char* path);

// A message-bar notice of the browser and BBS client; the last one is kept for tests.
void bbs_show_message(const char* text, int32_t ms);
const char* bbs_last_message();
void bbs_clear_last_message();

// ---- Cart records -------------------------------------------------------------------------------

void set_item_from_nfo(browse_item* item, const vell_stable* record);
void set_running_item_from_nfo(const vell_stable* record);
int check_cart_update_nfo(const char* path);
// The update-available flag the pause menu shows.
extern int32_t bbs_update_available;

// Reads a PNG file's size from its header without decoding: 1 with *width and *height, 0 when the
// file is missing, too big (over 4 MiB) or no PNG. With decode, 1 only when it also decodes whole
// and has at most 1024 x 1024 pixels. Safe on a worker thread (plain stdio, no virtual disk).
int bbs_png_size(const char* path, int32_t* width, int32_t* height, int decode);
