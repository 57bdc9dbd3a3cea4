// The calls the runtime makes into the rooms above it: the script API's registration into a fresh
// state, the config command of the shell words and the browser's animation restart. The
// application fills the table before main (console/app/hooks.cpp); until then each entry does
// nothing.
#pragma once

struct lua_State;

struct runtime_hooks {
  // The API's main set into a fresh state (which also fills the tokenizer's API-name list), and its
  // system set before each compile.
  void (*register_api)(lua_State* L);
  void (*register_system_api)(lua_State* L);
  // The shell word "config" with the text after it.
  void (*run_config)(const char* text);
  // Restarts the cart browser's label animation (a stopped cart returns to it).
  void (*reset_browse_animation)();
};

extern runtime_hooks runtime_hook;
