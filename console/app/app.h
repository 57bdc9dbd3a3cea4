// The application: the start-up, update, draw and exit hooks' helpers, the command-line options and
// the config.txt section over its record `app` (console/machine/app_state.h).
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "console/machine/app_state.h"

struct vell_file;


// The settings in config.txt: the library hands every line that is not its own to the reader.
int mirl6_load_config(const char* line);
int mirl6_save_config(vell_file* file);
// The writer's body over a stdio stream (what mirl6_save_config writes into the file's stream).
void mirl6_write_config_section(FILE* out);
// The config command: shows or changes one setting (typed, or from a cart's one-line program).
void run_config(const char* text);
// Zeroes the record and sets the non-zero defaults.
void set_default_app_config();

// The application's command-line options (the library reads its own first).
void process_arguments(int argc, char** argv);

// Paths and working file.
void init_path();
void set_untitled_filename();
void init_editor_state();


// The command-line cart's absolute path into out (1024 bytes; the name as given when it can not
// be made absolute).
void command_line_cart_path(char* out);
// The command-line cart at path did not load (null: none was named): why, in the log and on
// standard error, where a user at a terminal looks. The console line is the caller's.
void report_cart_not_loaded(const char* path);

// The headless run's exit status: 0 the program ended, 1 no cart or data.pod, 2 a failed compile,
// runtime error or out of memory, 128 + n on signal n.
extern int32_t mirl6_exit_status;
// The signal that asked the run to stop (0 none); its handler only sets this.
extern volatile std::sig_atomic_t mirl6_stop_signal;
void install_stop_signal_handlers();

// The headless run has ended with this status (the first reason wins): the program quits.
void end_headless_run(int32_t status);
