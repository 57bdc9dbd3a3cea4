// The boot sequence (one step per logical frame in machine mode 2), the reboot, the reset glitch
// and the runtime-error entry of host functions.
#pragma once

#include <cstdint>

struct lua_State;
struct vell_pod;
struct vell_bitmap;

// The text that request 4 prints on the console.
extern char mirl6_error_string[256];
// Resets done by the glitch test (each corrupts more).
extern int32_t glitch_test_count;
// Frames spent on the sound-off notice of the current boot.
extern int32_t boot_sub_counter;
// Script resumes under way: host errors are raised only inside one.
extern int32_t script_call_depth;

void boot_init();
void move_boot();
void boot_embedded_cart();
void reboot_machine();
void update_reset_glitch();
// Raises message as a script error on L0; returns 0 (doing nothing) while the reset glitch runs
// or when no script call is under way (then it only logs).
int mirl6_runtime_error(const char* message);
// The data pod, the screen bitmap and the resource pod as start-up made them (null in tests that
// make none).
vell_pod* boot_data_pod();
vell_bitmap* boot_screen_bitmap();
