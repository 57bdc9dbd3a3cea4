// The library's lifetime: the main loop of host frames, start-up and shut-down in their fixed
// order, the skip-frame request, titles, the -perf_timing report and the scancode viewer.
#pragma once

#include <cstdint>

extern int32_t vell_argc;
extern char** vell_argv;
extern char vell_argv0[512];
extern int32_t skip_frame;
extern int32_t vell_inited;
extern int32_t vell_console;
extern uint32_t vell_start_time;

int vell_main(int argc, char** argv);
int vell_init();
int vell_exit();
void vell_skip_frame();
void vell_set_paused(int32_t word);
void vell_set_application_title(const char* text);
void vell_set_window_title(const char* text);
int vell_restart();
int vell_console_program();
void vell_set_argv0(const char* text);
uint32_t vell_reset_timer();
uint32_t vell_get_elapsed_time();

// The scancode viewer (-scancodes as the first argument): never returns.
void do_scancode_tester();
// One frame of the scancode viewer on the 800x480 32-bit back page (drawing, the "pressed" lines,
// one event step, presentation).
void vell_scancode_viewer_frame();

// The application's hooks, called by name (the application defines them).
void vell_main_init(int argc, char** argv);
void vell_main_update();
void vell_main_draw();
void vell_main_exit();
