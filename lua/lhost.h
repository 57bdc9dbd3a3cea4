// Hooks of the console that the engine calls by name. The console machine and the application
// provide them; until they land, the engine's tests supply simple versions.
#pragma once
#include "lua/lua.h"

// Console memory reads behind the unary operators @, % and $ (address = integer part of a).
lua_Number mirl6_peek_1(lua_Number a);
lua_Number mirl6_peek_2(lua_Number a);
lua_Number mirl6_peek_4(lua_Number a);

// Maps a line of the compiled chunk to a line within its code tab; writes the tab when tab != null.
int32_t find_tab_line(int32_t line, int32_t* tab);

// Charges host work to the running cart: 2 * max(n, 1) cycles for n >= 0.
void spend_cpu(int n);

// Keeps the message of a failed assertion for the host's error report (null empties it).
void mirl6_assert_message(const char* text);
