// A real console and script state for the API tests: the machine of tests/console/machine.h, a
// script state on the console's allocator with every native registered, and a runner that resumes
// the script a slice at a time under the frame budget, collecting what printh writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lua/lua.h"

struct api_run {
  int status = LUA_OK;
  std::string out;    // what the script wrote to standard output (printh)
  std::string error;  // the error message when status is not LUA_OK
  int slices = 0;
};

class ApiHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs source as a cart: a slice per frame (0x800000 / 30 cycles) until it ends, fails or
  // max_slices have run.
  api_run run(const std::string& source, int max_slices = 2000);
  // The printh output of source, with "error: <message>" appended when it failed.
  std::string output(const std::string& source);
  lua_State* L = nullptr;
};

// Shared by the cart runner test and the fuzz target: a console and a state, set up and torn down.
void api_host_start(lua_State** L);
void api_host_stop(lua_State** L);
api_run api_host_run(lua_State* L, const std::string& source, int max_slices);
// FNV-1a over the 8 KiB of screen memory 0x6000-0x7fff, as 16 hex digits.
std::string api_screen_hash();
