// The event pump and the event step around it. The pump (vell_handle_system_messages) is
// platform-free: it samples keys, runs key repeat, hot keys, the key queue, mouse and window
// notices from the input source (vell/platform/input_source.h).
#pragma once

#include <cstdint>

// One pump: sleep, key sample and repeat, all pending events, download reaping. Returns 0.
int vell_handle_system_messages();

// Pump timers, visible for tests.
extern uint32_t next_press_t, last_ctrl_keypress_t, last_inactive_time;

// The application's next frame is `ms` from now: the next host frame may sleep until then
// instead of the foreground sleep (an idle window wakes once a frame, not every few ms). The pump
// takes what is left of it once (vell_take_idle_wait: 0 when none was given or it has passed).
void vell_set_idle_wait(int32_t ms);
int32_t vell_take_idle_wait();

// What the pump needs of the library's lifetime above it: the shut-down sequence that runs before
// a quit ends the process. The lifetime installs it when the library starts; until then nothing
// has started that needs shutting down, so a null entry (the default) only ends the process.
struct vell_pump_hooks {
  int (*shut_down)();
};
// Null puts the default back.
void vell_set_pump_hooks(const vell_pump_hooks* hooks);

// The program ends now (quit event, ctrl+q, alt+F4): the shut-down sequence, then exit status 0.
[[noreturn]] void vell_end_process();

// ---------------------------------------------------------------------------------------------
// The event step: the pump, the GUI pass, the mouse and the music fade. The main loop takes one
// each host frame; code that waits outside it (the key wait, the exporter) takes its own.
extern int32_t vell_processing_gui;  // re-entry guard around the GUI pass
// The mouse in back-page pixels as the last event step read it.
extern int32_t vell_last_mouse_x, vell_last_mouse_y;

// Returns the pump's result.
int vell_handle_messages();
