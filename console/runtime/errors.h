// Errors, tab lines and tracebacks: chunk lines mapped back to code tabs, the reports of syntax
// errors, runtime errors and the call chain, and the runtime-error entry of host functions.
// (find_tab_line and mirl6_assert_message are the engine's host hooks in lua/lhost.h.)
#pragma once

#include <cstdint>

struct lua_State;

const char* extract_syntax_error(const char* message, int with_position);
void extract_runtime_error(const char* message);
void print_traceback(lua_State* L);
const char* get_nth_line_ex(const char* text, int32_t n, int flatten);
const char* get_nth_line(const char* text, int32_t n);
const char* get_nth_line_raw(const char* text, int32_t n);
void navigate_to_error_line(int32_t line, int32_t tab);
// The compile error report of run_program (pen colour, heading, offending line, message).
void report_syntax_error(const char* message, int command);
// The report of a runtime error that ended a resume.
void report_runtime_error(const char* message);

// Script resumes under way: host errors are raised only inside one.
extern int32_t script_call_depth;
// The thread of the native function that raised the last error (set by the API's error raiser).
extern lua_State* api_error_thread;
// Raises message as a script error on L0; returns 0 (doing nothing) while the reset glitch runs
// or when no script call is under way (then it only logs).
int mirl6_runtime_error(const char* message);
