// Downloads through libcurl (loaded with dlopen, never linked) or the wget tool (started with an
// argument vector, never through a shell). A download lands in a temporary file beside its target
// and is renamed over it only when complete, so a failed or superseded one leaves nothing behind.
#include "vell/net/wget.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vell/net/thread.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"

extern char** environ;

vell_wget_job dl_job[VELL_WGET_JOBS];
int32_t dl_job_index = 0;

namespace {
// Jobs with a worker handle not yet destroyed (main thread): the sweep every host frame then
// walks the 256 jobs only while there is something to find.
int32_t workers_alive = 0;
}  // namespace

// ---------------------------------------------------------------------------------------------
// libcurl, loaded on first use. The option numbers and codes are libcurl's stable ABI.

namespace {

using curl_easy_init_fn = void* (*)();
using curl_easy_setopt_fn = int (*)(void* handle, int option, ...);
using curl_easy_perform_fn = int (*)(void* handle);
using curl_easy_cleanup_fn = void (*)(void* handle);
using curl_easy_strerror_fn = const char* (*)(int code);
using curl_global_init_fn = int (*)(long flags);

constexpr int CURLOPT_WRITEDATA = 10001;
constexpr int CURLOPT_URL = 10002;
constexpr int CURLOPT_WRITEFUNCTION = 20011;
constexpr int CURLOPT_NOPROGRESS = 43;
constexpr int CURLOPT_FAILONERROR = 45;
constexpr int CURLOPT_FOLLOWLOCATION = 52;
constexpr int CURLOPT_XFERINFODATA = 10057;
constexpr int CURLOPT_NOSIGNAL = 99;
constexpr int CURLOPT_XFERINFOFUNCTION = 20219;
constexpr int CURLOPT_MAXREDIRS = 68;
constexpr int CURLOPT_TIMEOUT_MS = 155;
constexpr int CURLOPT_PROTOCOLS = 181;
constexpr int CURLOPT_REDIR_PROTOCOLS = 182;
constexpr long CURLPROTO_HTTP_HTTPS = 1 | 2;
constexpr long CURL_GLOBAL_DEFAULT = 3;

// Loading, and the entry points below, change only under this lock; a request reads them after
// taking it once, so a worker never sees a half-loaded library.
std::mutex curl_mutex;
void* curl_handle = nullptr;
curl_easy_init_fn dl_curl_easy_init = nullptr;
curl_easy_setopt_fn dl_curl_easy_setopt = nullptr;
curl_easy_perform_fn dl_curl_easy_perform = nullptr;
curl_easy_cleanup_fn dl_curl_easy_cleanup = nullptr;
curl_easy_strerror_fn dl_curl_easy_strerror = nullptr;

const char* const default_curl_names[] = {"libcurl.so",   "libcurl.so.3", "libcurl.so.4", "libcurl.so.5",
                                          "libcurl.so.6", "libcurl.so.7", "libcurl.so.8", nullptr};
const char* const* curl_names = default_curl_names;

// Under curl_mutex. True when libcurl is (now) loaded with all five entry points.
bool load_curl_locked() {
  if (curl_handle) return true;
  void* lib = nullptr;
  for (const char* const* name = curl_names; *name && !lib; name++) {
    lib = dlopen(*name, RTLD_NOW | RTLD_LOCAL);
    if (lib) vell_debugf("found %s\n", *name);
  }
  if (!lib) {
    vell_debug("failed to find libcurl.so -> dropping down to wget\n");
    return false;
  }
  const char* symbols[5] = {"curl_easy_init", "curl_easy_setopt", "curl_easy_perform", "curl_easy_cleanup",
                            "curl_easy_strerror"};
  void* found[5] = {};
  bool complete = true;
  for (int i = 0; i < 5; i++) {
    dlerror();
    found[i] = dlsym(lib, symbols[i]);
    if (!found[i]) {
      const char* why = dlerror();
      vell_debugf("libcurl loading error (%d): %s\n", i + 1, why ? why : "");
      complete = false;
    }
  }
  if (!complete) {
    dlclose(lib);
    return false;
  }
  // curl_easy_init would run the global set-up itself, which is not safe on two threads at once.
  if (auto global_init = reinterpret_cast<curl_global_init_fn>(dlsym(lib, "curl_global_init")))
    global_init(CURL_GLOBAL_DEFAULT);
  curl_handle = lib;
  dl_curl_easy_init = reinterpret_cast<curl_easy_init_fn>(found[0]);
  dl_curl_easy_setopt = reinterpret_cast<curl_easy_setopt_fn>(found[1]);
  dl_curl_easy_perform = reinterpret_cast<curl_easy_perform_fn>(found[2]);
  dl_curl_easy_cleanup = reinterpret_cast<curl_easy_cleanup_fn>(found[3]);
  dl_curl_easy_strerror = reinterpret_cast<curl_easy_strerror_fn>(found[4]);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The newest-only rule. Ids only grow; a newest-only request becomes the newest unless a later
// one already has, so two requests starting together cannot leave the older one as the newest.

std::atomic<int32_t> next_curl_req_id{1};
std::atomic<int32_t> current_single_curl_req_id{-1};

struct curl_request {
  int32_t id = 0;
  void* handle = nullptr;
  int fd = -1;  // the temporary output file
  int32_t single = 0;
  int64_t written = 0;
  int64_t max_bytes = -1;  // -1: no cap
  bool over = false;       // the body ran past max_bytes
};

// The caps of one transfer: bytes (-1 none) and milliseconds from the start (0 none).
struct transfer_limits {
  int64_t max_bytes = -1;
  int32_t timeout_ms = 0;
};

void start_request(curl_request& req, bool single) {
  req.id = next_curl_req_id.fetch_add(1);
  req.single = single ? 1 : 0;
  if (!single) return;
  int32_t cur = current_single_curl_req_id.load();
  while (cur < req.id && !current_single_curl_req_id.compare_exchange_weak(cur, req.id)) {
  }
}

bool superseded(const curl_request& req) { return req.single && current_single_curl_req_id.load() != req.id; }

void report_discard(const char* url) {
  std::printf("[vell] requested completed but not newest so discard: %s\n", url);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// The temporary file beside the target: same folder, so the final rename stays on one file system;
// a name of its own, so a target name near the length limit still leaves room for it.

std::atomic<uint32_t> part_counter{0};

int open_part_file(const char* path, std::string& part) {
  const char* slash = std::strrchr(path, '/');
  std::string folder(path, slash ? size_t(slash - path + 1) : 0);
  for (int attempt = 0; attempt < 100; attempt++) {
    part = folder + ".download-" + std::to_string(getpid()) + "-" + std::to_string(part_counter.fetch_add(1)) +
           ".part";
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Renames the finished part over the target; 0, or 1 when that fails (the part is removed).
int finish_part_file(const std::string& part, const char* path) {
  if (std::rename(part.c_str(), path) == 0) return VELL_WGET_OK;
  vell_debugf("download: could not write %s\n", path);
  unlink(part.c_str());
  return VELL_WGET_REFUSED;
}

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

// The transfer's write function: data of a request that is no longer the newest is refused, which
// makes libcurl abort the transfer.
static size_t curl_file_write(char* data, size_t size, size_t count, void* request) {
  auto* req = static_cast<curl_request*>(request);
  if (superseded(*req)) return 0;
  size_t n = size * count;
  if (req->max_bytes >= 0 && req->written + int64_t(n) > req->max_bytes) {
    req->over = true;
    return 0;
  }
  req->written += int64_t(n);
  return write_all(req->fd, data, n) ? count : 0;
}

// Ends a superseded transfer while it waits for data, not only when the next bytes arrive.
static int curl_progress(void* request, int64_t, int64_t, int64_t, int64_t) {
  return superseded(*static_cast<curl_request*>(request)) ? 1 : 0;
}

namespace {

int curl_transfer(const char* url, const char* prepared, const char* path, bool single, transfer_limits limits) {
  curl_request req;
  req.max_bytes = limits.max_bytes;
  start_request(req, single);
  std::string part;
  req.fd = open_part_file(path, part);
  if (req.fd < 0) return VELL_WGET_REFUSED;
  req.handle = dl_curl_easy_init();
  if (!req.handle) {
    close(req.fd);
    unlink(part.c_str());
    return VELL_WGET_NO_TRANSFER;
  }
  dl_curl_easy_setopt(req.handle, CURLOPT_URL, prepared);
  dl_curl_easy_setopt(req.handle, CURLOPT_FOLLOWLOCATION, 1L);
  dl_curl_easy_setopt(req.handle, CURLOPT_NOSIGNAL, 1L);  // workers: no signals for name look-ups
  dl_curl_easy_setopt(req.handle, CURLOPT_FAILONERROR, 1L);  // an error page is not the file asked for
  dl_curl_easy_setopt(req.handle, CURLOPT_NOPROGRESS, 0L);
  dl_curl_easy_setopt(req.handle, CURLOPT_XFERINFOFUNCTION, curl_progress);
  dl_curl_easy_setopt(req.handle, CURLOPT_XFERINFODATA, &req);
  dl_curl_easy_setopt(req.handle, CURLOPT_WRITEFUNCTION, curl_file_write);
  dl_curl_easy_setopt(req.handle, CURLOPT_WRITEDATA, &req);
  if (limits.timeout_ms > 0) dl_curl_easy_setopt(req.handle, CURLOPT_TIMEOUT_MS, long(limits.timeout_ms));
  if (limits.max_bytes >= 0) {
    // A capped request is one of ours to a web service: a redirect stays on http/https.
    dl_curl_easy_setopt(req.handle, CURLOPT_PROTOCOLS, CURLPROTO_HTTP_HTTPS);
    dl_curl_easy_setopt(req.handle, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP_HTTPS);
    dl_curl_easy_setopt(req.handle, CURLOPT_MAXREDIRS, 5L);
  }
  int code = dl_curl_easy_perform(req.handle);
  int result = VELL_WGET_OK;
  if (code != 0) {
    result = VELL_WGET_FAILED;
    vell_debugf("curl_easy_perform() failed: %s\n", req.over ? "over the size cap" : dl_curl_easy_strerror(code));
  }
  dl_curl_easy_cleanup(req.handle);
  if (close(req.fd) != 0 && result == VELL_WGET_OK) result = VELL_WGET_FAILED;
  if (superseded(req)) {
    report_discard(url);
    unlink(part.c_str());
    return VELL_WGET_SUPERSEDED;
  }
  if (result != VELL_WGET_OK) {
    unlink(part.c_str());
    return result;
  }
  return finish_part_file(part, path);
}

// The wget tool writes to its standard output, which is the temporary file; the address comes
// after "--" so that nothing in it can read as an option.
int wget_transfer(const char* url, const char* prepared, const char* path, const char* post_file, bool single,
                  transfer_limits limits) {
  curl_request req;
  start_request(req, single);
  std::string part;
  int fd = open_part_file(path, part);
  if (fd < 0) return VELL_WGET_REFUSED;

  std::string post = post_file ? std::string("--post-file=") + post_file : std::string();
  // One try, as with libcurl: a failure is reported at once, not after wget's own retries.
  std::vector<char*> argv = {const_cast<char*>("wget"), const_cast<char*>("-q"), const_cast<char*>("--tries=1"),
                             const_cast<char*>("-O"), const_cast<char*>("-")};
  if (post_file) argv.push_back(post.data());
  argv.push_back(const_cast<char*>("--"));
  argv.push_back(const_cast<char*>(prepared));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, "wget", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (err != 0) {
    vell_debugf("could not start wget: %s\n", std::strerror(err));
    unlink(part.c_str());
    return VELL_WGET_NO_TRANSFER;
  }

  // Poll rather than block, so that a newer request, the size cap or the time-out can end this one
  // at once.
  int status = 0;
  bool dropped = false;
  bool stopped = false;  // over the cap or out of time
  int waited_after_term = 0;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (!dropped && !stopped) {
      struct stat st {};
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (limits.max_bytes >= 0 && stat(part.c_str(), &st) == 0 && int64_t(st.st_size) > limits.max_bytes) {
        vell_debug("wget stopped: over the size cap\n");
        stopped = true;
      } else if (limits.timeout_ms > 0 && ms.count() > limits.timeout_ms) {
        vell_debug("wget stopped: timed out\n");
        stopped = true;
      }
      if (stopped) kill(pid, SIGTERM);
    }
    if (!dropped && !stopped && superseded(req)) {
      kill(pid, SIGTERM);
      dropped = true;
    } else if ((dropped || stopped) && ++waited_after_term == 200) {
      kill(pid, SIGKILL);  // two seconds after being asked to stop
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (dropped || superseded(req)) {
    report_discard(url);
    unlink(part.c_str());
    return VELL_WGET_SUPERSEDED;
  }
  if (stopped) {
    unlink(part.c_str());
    return VELL_WGET_FAILED;
  }
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (status != -1 && WIFEXITED(status)) {
      vell_debugf("wget failed (exit status %d)\n", WEXITSTATUS(status));
      // posix_spawnp may only learn after the fork that the program is missing.
      if (WEXITSTATUS(status) == 127) {
        unlink(part.c_str());
        return VELL_WGET_NO_TRANSFER;
      }
    } else {
      vell_debug("wget failed\n");
    }
    unlink(part.c_str());
    return VELL_WGET_FAILED;
  }
  return finish_part_file(part, path);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Requests.

void vell_wget_prepare_url(const char* url, char* out) {
  if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) {
    vell_copy_text(out, VELL_WGET_PREPARED_SIZE, url);
    return;
  }
  int32_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p && n < VELL_WGET_PREPARED_SIZE - 4;
       p++) {
    const unsigned char c = *p >= 'A' && *p <= 'Z' ? uint8_t(*p - 'A' + 'a') : *p;
    n += vell_url_escape_byte(c, out + n);
  }
  out[n] = 0;
}

namespace {

int wget_request(const char* url, const char* path, const char* post_file, int independent, transfer_limits limits,
                 bool escaped) {
  if (!url || !path || std::strlen(url) > size_t(VELL_WGET_MAX_URL)) return VELL_WGET_REFUSED;
  char prepared[VELL_WGET_PREPARED_SIZE];
  if (escaped)
    vell_copy_text(prepared, sizeof prepared, url);
  else
    vell_wget_prepare_url(url, prepared);
  bool single = independent == 0;
  if (!vconfig.use_wget) {
    bool have_curl;
    {
      std::lock_guard<std::mutex> lock(curl_mutex);
      have_curl = load_curl_locked();
    }
    if (have_curl) return curl_transfer(url, prepared, path, single, limits);
  }
  return wget_transfer(url, prepared, path, post_file, single, limits);
}

}  // namespace

int vell_wget_ex(const char* url, const char* path, const char* post_file, int independent) {
  return wget_request(url, path, post_file, independent, transfer_limits{}, false);
}

int vell_wget_limited(const char* url, const char* path, int64_t max_bytes, int32_t timeout_ms, int independent) {
  if (!url || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0))
    return VELL_WGET_REFUSED;
  for (const char* p = url; *p; p++)
    if (uint8_t(*p) <= ' ' || uint8_t(*p) >= 0x7f) return VELL_WGET_REFUSED;
  transfer_limits limits;
  limits.max_bytes = max_bytes < 0 ? 0 : max_bytes;
  limits.timeout_ms = timeout_ms;
  return wget_request(url, path, nullptr, independent, limits, true);
}

int vell_wget(const char* url, const char* path) { return vell_wget_ex(url, path, nullptr, 0); }

// ---------------------------------------------------------------------------------------------
// The job ring.

int vell_wget_worker(void* data) {
  auto* job = static_cast<vell_wget_job*>(data);
  // Each refuses a url too long itself.
  const int result = job->max_bytes >= 0 ? vell_wget_limited(job->url, job->path, job->max_bytes, job->timeout_ms, 1)
                                         : vell_wget_ex(job->url, job->path, nullptr, 1);
  if (result == VELL_WGET_OK) {
    if (job->on_ok) job->on_ok(job->path);
    job->status.store(1, std::memory_order_release);
  } else {
    if (job->on_fail) job->on_fail(job->path);
    job->status.store(2, std::memory_order_release);
  }
  // The job belongs to the main thread again from here on.
  return 0;
}

int vell_wget_with_callbacks(const char* url, const char* path, vell_wget_callback on_ok,
                             vell_wget_callback on_fail) {
  return vell_wget_with_callbacks_limited(url, path, on_ok, on_fail, -1, 0);
}

int vell_wget_with_callbacks_limited(const char* url, const char* path, vell_wget_callback on_ok,
                                     vell_wget_callback on_fail, int64_t max_bytes, int32_t timeout_ms) {
  if (!url || !path || std::strlen(url) >= size_t(VELL_WGET_JOB_TEXT) ||
      std::strlen(path) >= size_t(VELL_WGET_JOB_TEXT)) {
    vell_debug("download refused: address or path too long\n");
    return 1;
  }
  int32_t slot = dl_job_index;
  vell_wget_job* job = &dl_job[slot];
  if (job->worker) {
    // The ring wrapped onto a job whose worker still reads it.
    if (job->status.load(std::memory_order_acquire) == 0) {
      vell_debug("download refused: every job of the ring is running\n");
      return 1;
    }
    vell_destroy_thread(job->worker);
    job->worker = nullptr;
    workers_alive--;
  }
  dl_job_index = (dl_job_index + 1) % VELL_WGET_JOBS;
  job->status.store(0);
  job->slot = slot;
  vell_copy_text(job->url, sizeof job->url, url);
  vell_copy_text(job->path, sizeof job->path, path);
  job->on_ok = on_ok;
  job->on_fail = on_fail;
  job->max_bytes = max_bytes;
  job->timeout_ms = timeout_ms;
  vell_thread_handle* worker = vell_create_thread_ex(vell_wget_worker, job);
  if (!vell_thread_started(worker)) {
    vell_destroy_thread(worker);
    job->status.store(2);
    return 2;
  }
  job->worker = worker;
  workers_alive++;
  return 0;
}

void vell_sweep_wget_job_threads() {
  if (workers_alive <= 0) return;
  for (vell_wget_job& job : dl_job) {
    if (job.worker && job.status.load(std::memory_order_acquire) != 0) {
      vell_destroy_thread(job.worker);
      job.worker = nullptr;
      workers_alive--;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Test seams.

void vell_wget_set_curl_names(const char* const* names) {
  std::lock_guard<std::mutex> lock(curl_mutex);
  curl_names = names ? names : default_curl_names;
  // Kept mapped: a library that ran its global set-up is not safe to unload.
  curl_handle = nullptr;
}

int vell_wget_curl_available() {
  std::lock_guard<std::mutex> lock(curl_mutex);
  return load_curl_locked() ? 1 : 0;
}
