// The registration table: its size, fast rows, the API-name list, and the globals a state gets.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/api/api.h"
#include "tests/app/app_fixture.h"
#include "console/runtime/tokenizer.h"

namespace {

// Each row must carry the pointer its kind calls: a fast row its fast entry, and every other row
// its ordinary function. Adding up `listed` over the whole table gives the size of the API-name
// list.
TEST_F(App, RegistrationTableHasItsRowsFastFunctionsAndNameList) {
  int fast = 0, listed = 0;
  for (const c_function_row& r : c_function_table) {
    if (r.kind == api_kind::fast) {
      fast++;
      EXPECT_NE(r.fast, nullptr) << r.name;
    } else {
      EXPECT_NE(r.func, nullptr) << r.name;
    }
    listed += r.listed;
  }
  // Adding or removing a fast row or a listed row changes these counts, so they must be updated
  // along with the table.
  EXPECT_EQ(fast, 28);
  EXPECT_EQ(listed, 110);
  std::set<std::string> main_names;
  for (const c_function_row& r : c_function_table) main_names.insert(r.name);
  // The system table may repeat names from the main table. Only the names it alone defines are
  // gathered here, and the expected set pins them down.
  std::set<std::string> only_system;
  for (const c_function_row& r : c_function_table_system) {
    // Every system row is ordinary and unlisted, so none of them reaches the API-name list or the
    // fast binding.
    EXPECT_EQ(r.kind, api_kind::ordinary);
    EXPECT_EQ(r.listed, 0);
    if (!main_names.count(r.name)) only_system.insert(r.name);
  }
  EXPECT_EQ(only_system, (std::set<std::string>{"__stop", "__tostring__", "tostring", "__type", "__select",
                                                 "__coresume", "__yielded_to_escape_slice", "login"}));
}

// Three resets in a row leave the count at 110 rather than three times that. This shows the name
// list is rebuilt on each registration, not appended to.
TEST_F(App, EveryRegistrationRebuildsTheNameListAndBindsFastFunctions) {
  for (int i = 0; i < 3; i++) reset_lua_machine();
  EXPECT_EQ(api_function_names, 110);
  EXPECT_STREQ(api_function_name[0], "deli");
  EXPECT_STREQ(api_function_name[109], "select");
  lua_State* L = L0;
  // Every main-table name is bound as a Lua global function, fast rows included. The system table
  // is added separately below, which is what makes `login` a function.
  for (const c_function_row& r : c_function_table) {
    lua_getglobal(L, r.name);
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION) << r.name;
    lua_pop(L, 1);
  }
  add_c_functions_system(L);
  lua_getglobal(L, "login");
  EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
  lua_pop(L, 1);
}

TEST_F(App, ArgumentConventions) {
  lua_State* L = L0;
  lua_settop(L, 0);
  // Arguments are 16.16 fixed-point, so api_arg_int floors -0.5 to -1 rather than rounding toward
  // 0.
  lua_pushnumber(L, -0x8000);  // -0.5
  lua_pushstring(L, "12");
  lua_pushboolean(L, 1);
  lua_pushstring(L, "x");
  EXPECT_EQ(api_arg_int(L, 1), -1);
  EXPECT_EQ(api_arg_int(L, 2), 12);
  // A boolean, a non-numeric string and an absent argument (index 9) each read as 0.
  EXPECT_EQ(api_arg_number(L, 3), 0);
  EXPECT_EQ(api_arg_number(L, 4), 0);
  EXPECT_EQ(api_arg_number(L, 9), 0);
  // The third argument is a length limit: the one-character "x" is refused (nullptr) under limit 0
  // and returned under limit 1. A boolean gives nullptr whatever the limit.
  EXPECT_EQ(lua_tostring_max(L, 4, 0), nullptr);
  EXPECT_STREQ(lua_tostring_max(L, 4, 1), "x");
  EXPECT_EQ(lua_tostring_max(L, 3, 10), nullptr);
  lua_settop(L, 0);
  // pset(1, 2, 0x1000.5a5a) with 0x5f34 = 1: pen 0 and pattern 0x5a5a; with 0 only the pen.
  pstate.memory[0x5f34] = 1;
  lua_pushnumber(L, 1 << 16);
  lua_pushnumber(L, 2 << 16);
  lua_pushnumber(L, int32_t(0x10005a5a));
  // The fill pattern is preset to a different value so the check below proves getp_col overwrote
  // it with the argument's low bits.
  pstate.draw_state.fill_pattern = 0x30000;
  EXPECT_EQ(getp_col(L, 3, 0), 0);
  EXPECT_EQ(pstate.draw_state.fill_pattern, 0x5a5au);
  pstate.memory[0x5f34] = 0;
  // Cleared first, so any pattern written while 0x5f34 is 0 would show as a change.
  pstate.draw_state.fill_pattern = 0;
  getp_col(L, 3, 0);
  EXPECT_EQ(pstate.draw_state.fill_pattern, 0u);
  lua_settop(L, 0);
  // A colour given as a numeric string still reads as its number.
  lua_pushstring(L, "8");
  EXPECT_EQ(getp_col(L, 1, 0), 8);
  lua_settop(L, 0);
  EXPECT_STREQ(escape_string("a\"b"), "a\\\"b");
}

}  // namespace
