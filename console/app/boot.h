// The boot sequence (one step per logical frame in machine mode 2), the reboot and the reset glitch.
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

void boot_init();
void move_boot();
void boot_embedded_cart();
void reboot_machine();
void update_reset_glitch();
// The data pod, the screen bitmap and the resource pod as start-up made them (null in tests that
// make none).
vell_pod* boot_data_pod();
vell_bitmap* boot_screen_bitmap();
