// Code tabs: a cart's code held as up to 16 text fields, split at and joined with "\n-->8\n".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t CODE_TAB_CAPACITY = 0x10002;  // characters a tab can be created with

void split_code_to_tabs();
void merge_code_from_tabs();
int32_t count_visible_tabs();
// Creates (or recreates) the 16 code tabs with the tab-width setting.
void create_code_tabs(int32_t tab_width_setting);
// Joins the tabs into out (size bytes) by the used-tab rule; -1 when the join does not fit.
int32_t join_code_tabs(char* out, size_t size);
// Copies the puny-font setting into the code tabs.
void update_punycode_encoding();
