// Worker threads: detached, never joined, counted while their handle lives.
#pragma once

#include <cstdint>

// The body of a worker; its result is ignored.
using vell_thread_fn = int (*)(void* data);

// Holds the platform thread; made by vell_create_thread, freed by vell_destroy_thread.
struct vell_thread_handle;

// A new handle running fn(nullptr) (or fn(data)) under the thread name "vell_thread". When the
// platform cannot start a thread the handle holds none (destroying it then only frees it).
vell_thread_handle* vell_create_thread(vell_thread_fn fn);
vell_thread_handle* vell_create_thread_ex(vell_thread_fn fn, void* data);
// Detaches the thread (it runs on to its end) and frees the handle; null does nothing.
void vell_destroy_thread(vell_thread_handle* handle);
// 1 when the handle holds a thread that has not been detached.
int vell_thread_started(const vell_thread_handle* handle);
// Threads created and not yet detached.
int32_t vell_num_threads();
