// The library's settings: defaults, the command-line options and config.txt, read into and written
// from vconfig (vell/core/vell.h).
#pragma once

#include <cstdint>
#include <cstdio>

struct vell_file;

// ---------------------------------------------------------------------------------------------
// Settings and command-line options.
void vell_config_default();
void vell_process_arguments(int argc, char** argv);

// ---------------------------------------------------------------------------------------------
// config.txt.
using vell_load_config_fn = int (*)(const char* line);
using vell_save_config_fn = int (*)(vell_file* file);

extern int32_t vell_config_loaded;  // set once the file was found; cleared by every start-up

void vell_config_load();
void vell_config_save();
void vell_set_load_config_func(vell_load_config_fn fn);
void vell_set_save_config_func(vell_save_config_fn fn);
// Reads the lines of an open config.txt into vconfig (the body of vell_config_load; also fuzzed).
void vell_config_read_lines(vell_file* file);
// Writes the library's section of config.txt (the body of vell_config_save before the app's part).
void vell_config_write_library_section(FILE* out);
