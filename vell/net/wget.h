// Downloads: a web address into a local file, through libcurl loaded at run time or the wget tool,
// with the newest-only rule, and a ring of background jobs with callbacks.
#pragma once

#include <atomic>
#include <cstdint>

struct vell_thread_handle;

// Result codes of one request.
enum vell_wget_result : int32_t {
  VELL_WGET_OK = 0,
  VELL_WGET_REFUSED = 1,      // url too long, or the output file cannot be created
  VELL_WGET_NO_TRANSFER = 2,  // libcurl or the wget tool cannot start a transfer
  VELL_WGET_FAILED = 3,       // the transfer failed (connection, HTTP error status, short write)
  VELL_WGET_SUPERSEDED = 4,   // a newer newest-only request started meanwhile; the data was discarded
};

constexpr int32_t VELL_WGET_MAX_URL = 256;          // longest url a request accepts
constexpr int32_t VELL_WGET_PREPARED_SIZE = 1024;   // room for a prepared url (3 bytes per input byte)
constexpr int32_t VELL_WGET_JOBS = 256;
constexpr int32_t VELL_WGET_JOB_TEXT = 1024;        // url and path of a job, terminator included

using vell_wget_callback = void (*)(const char* path);

// One background job. status is written by the worker (after its callbacks) and read by the
// main thread's sweep; everything else belongs to the main thread while the job runs.
struct vell_wget_job {
  std::atomic<int32_t> status{0};  // 0 running (or never used), 1 done, 2 failed
  int32_t slot = 0;
  vell_thread_handle* worker = nullptr;
  char url[VELL_WGET_JOB_TEXT] = {};
  char path[VELL_WGET_JOB_TEXT] = {};
  vell_wget_callback on_ok = nullptr;
  vell_wget_callback on_fail = nullptr;
  int64_t max_bytes = -1;  // >= 0: fetched as vell_wget_limited with these caps
  int32_t timeout_ms = 0;
};

extern vell_wget_job dl_job[VELL_WGET_JOBS];
extern int32_t dl_job_index;

// Fetches url into path on the calling thread as a newest-only request. The file at path is
// replaced only by a complete download: the data goes to a temporary file beside it first.
int vell_wget(const char* url, const char* path);
// The same with a post-data file (sent by the wget tool only) and the choice between newest-only
// (independent 0) and independent (1) requests.
int vell_wget_ex(const char* url, const char* path, const char* post_file, int independent);
// A request to a web service: the address is sent as given (its caller escapes what it puts in),
// only http:// and https:// addresses of printable characters without blanks (also after a
// redirect, with libcurl), at most
// max_bytes of body (more fails the request and the tool is stopped), failed after timeout_ms
// (0: no limit). Same results and newest-only choice as vell_wget_ex.
int vell_wget_limited(const char* url, const char* path, int64_t max_bytes, int32_t timeout_ms, int independent);
// Starts an independent request on a worker of the job ring; on_ok(path) or on_fail(path) run on
// the worker. 0 when started; 1 when url or path does not fit the job or the ring's next job still
// runs; 2 when no thread could be started.
int vell_wget_with_callbacks(const char* url, const char* path, vell_wget_callback on_ok,
                             vell_wget_callback on_fail);
// The same as a capped request of a web service (vell_wget_limited).
int vell_wget_with_callbacks_limited(const char* url, const char* path, vell_wget_callback on_ok,
                                     vell_wget_callback on_fail, int64_t max_bytes, int32_t timeout_ms);
int vell_wget_worker(void* job);
// Detaches and frees the workers of finished jobs (the event pump calls it every frame).
void vell_sweep_wget_job_threads();

// The address as it is sent: an http:// or https:// address lower-cased, with every byte outside
// letters, digits and & - . / : = ? _ written as %xx; any other address unchanged. out holds
// VELL_WGET_PREPARED_SIZE bytes; url must be at most VELL_WGET_MAX_URL characters.
void vell_wget_prepare_url(const char* url, char* out);

// For tests: the library names tried in turn when libcurl is first needed (null-terminated list;
// null restores the usual "libcurl.so", "libcurl.so.3" .. "libcurl.so.8"). Forgets a loaded
// libcurl so the next request loads again.
void vell_wget_set_curl_names(const char* const* names);
// 1 when libcurl is loaded (or loads now) with all its entry points.
int vell_wget_curl_available();
