// The program's clock and the process timer.
#pragma once

#include <cstdint>

// The clock. Every part of the program reads time through vell_get_time and sleeps through
// vell_delay; tests install their own source to make frame timing exact.
struct vell_time_source {
  uint32_t (*now_ms)();          // milliseconds since the platform started
  void (*sleep_ms)(uint32_t ms);
};
// NULL (or a source with null entries) restores the steady clock.
void vell_set_time_source(const vell_time_source* source);
uint32_t vell_get_time();
void vell_delay(uint32_t ms);
// Process CPU time since vell_timer_start, in nanoseconds (the -perf_timing report).
void vell_timer_start();
int64_t vell_timer_end();
