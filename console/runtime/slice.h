// Slices, the CPU budget and the frame rate: one resume of the cart per logical frame under the
// memory limit, the host's frame-rate control, and the run-state resets. (spend_cpu, the charge of
// host work, is the engine's host hook in lua/lhost.h.)
#pragma once

#include <cstdint>

constexpr int32_t MEMORY_LIMIT = 0x204000;

void run_slice();
void spend_cpu_8MHz(int n);
int32_t get_cpu_cycles_since_flip(int which);
int32_t cycles_2_frame_capacity(int32_t n);
void mirl6_register_cycles_spent_in_skipped_frames(int32_t n);
void update_frame_rate();
void suspend_program();
void continue_program();
void reset_runtime_state();
void reset_lua_machine();
void reset_rate_limits();
