// Console output: the host's own lines on the console screen (colour 6 unless given; standard
// output in a headless run's console view or an export), the cursor's line feed and the screen
// scroll that the print engine shares.
#pragma once

#include <cstdint>

// Scratch of the formatted lines (mirl_print_2).
extern char global_str[4096];
void mirl_print(const char* text);
void mirl_print_col(const char* text, int32_t colour);
// As mirl_print_col, and on standard error as well when the line goes to the screen.
void error_mirl_print_col(const char* text, int32_t colour);
void mirl_print_2(const char* format, int32_t a, int32_t b);
void mirl_print_2_col(const char* format, int32_t a, int32_t b, int32_t colour);
// Moves the print cursor down by line_height, scrolling the screen past the bottom.
void cursor_cr();
// Scrolls the draw target up by n rows for the print engine (moves cursor_y with it).
void scroll_immediate_mode_screen(int32_t n);
