// The replaceable clock and the process timer.
#include "vell/core/clock.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

// ---------------------------------------------------------------------------------------------
// The clock.

namespace {

// Fixed at static initialisation; steady_now_ms counts from here and wraps after 2^32 ms, about
// 49.7 days.
const auto clock_origin = std::chrono::steady_clock::now();

uint32_t steady_now_ms() {
  auto d = std::chrono::steady_clock::now() - clock_origin;
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void steady_sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Atomic, so a source installed on one thread is seen whole by callers on other threads.
std::atomic<uint32_t (*)()> now_fn{steady_now_ms};
std::atomic<void (*)(uint32_t)> sleep_fn{steady_sleep_ms};

timespec timer_t0{};

}  // namespace

void vell_set_time_source(const vell_time_source* source) {
  now_fn = (source && source->now_ms) ? source->now_ms : steady_now_ms;
  sleep_fn = (source && source->sleep_ms) ? source->sleep_ms : steady_sleep_ms;
}

uint32_t vell_get_time() { return now_fn.load()(); }

void vell_delay(uint32_t ms) { sleep_fn.load()(ms); }

void vell_timer_start() { clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &timer_t0); }

int64_t vell_timer_end() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // Before any vell_timer_start, the zeroed start makes this the whole process CPU time. A
  // negative nanosecond difference is absorbed by the seconds term: 1.9 s to 2.1 s gives 1e9 -
  // 800000000 = 200000000.
  return (int64_t(t.tv_sec) - timer_t0.tv_sec) * 1000000000 + (int64_t(t.tv_nsec) - timer_t0.tv_nsec);
}
