// Saving the loaded cart under a name in the format the name selects, backups in the app-data
// "backup/" folder, and telling whether the working cart's file was changed by someone else.
#pragma once

#include <cstdint>

// 0 saved; 1 refused or failed (nothing is marked saved).
int save_working_cart(const char* name);
void do_quick_save(int to_console);
void do_quick_load();
// 0 saved; 1 the backup could not be made (see the closing note: callers stop an overwrite then).
int save_backup_ex(const char* name, int copy_file, int timestamp);
int save_backup(const char* name, int copy_file);
int save_backup_on_run();
int detect_external_changes();
int detect_unsaved_changes();
int unsaved_changes_confirmation(const char* prompt);
void debug_pattern_dat(const char* label);
// The backup file name of name (out 1024 bytes); 0, or 1 when it does not fit.
int backup_file_name(const char* name, int timestamp, char* out);
