// Worker threads over std::thread. Nothing joins a worker: its owner detaches it by destroying
// the handle, and the worker runs on to its end.
#include "vell/net/thread.h"

#include <pthread.h>

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "vell/core/vell.h"
#include "vell/core/mem.h"

struct vell_thread_handle {
  std::thread thread;  // not joinable once detached, or when it never started
};

namespace {

// Changed on the main thread only by the design, atomic so a stray caller cannot tear it.
std::atomic<int32_t> num_threads{0};

}  // namespace

vell_thread_handle* vell_create_thread_ex(vell_thread_fn fn, void* data) {
  void* block = vell_calloc(int32_t(sizeof(vell_thread_handle)));
  if (!block) return nullptr;
  auto* handle = new (block) vell_thread_handle{};
  if (!fn) return handle;
  try {
    handle->thread = std::thread([fn, data] {
#ifdef __linux__
      // Named from inside, before any work: named by the creator, a quick worker could run unnamed.
      pthread_setname_np(pthread_self(), "vell_thread");
#endif
      fn(data);
    });
  } catch (const std::system_error&) {
    vell_debug("vell_create_thread: could not start a thread\n");
    return handle;
  }
  num_threads++;
  return handle;
}

vell_thread_handle* vell_create_thread(vell_thread_fn fn) { return vell_create_thread_ex(fn, nullptr); }

void vell_destroy_thread(vell_thread_handle* handle) {
  if (!handle) return;
  if (handle->thread.joinable()) {
    handle->thread.detach();
    num_threads--;
  }
  handle->~vell_thread_handle();
  vell_free(handle);
}

int vell_thread_started(const vell_thread_handle* handle) { return handle && handle->thread.joinable() ? 1 : 0; }

int32_t vell_num_threads() { return num_threads.load(); }
