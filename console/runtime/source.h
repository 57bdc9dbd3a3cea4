// Cart source assembly and compilation: the cart's script state and its threads, the prelude and
// trailer around a cart's code, the limits, the shell words, and starting the loaded cart.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

constexpr int32_t LUA_CODE_BUFFER_SIZE = 262144;
constexpr int32_t PROGRAM_CHAR_LIMIT = 65536;
constexpr int32_t PROGRAM_TOKEN_LIMIT = 8192;

// The cart's script state and its threads.
extern lua_State* L0_cart;
extern lua_State* L0_command;
extern lua_State* L0;
extern char lua_code_buffer[LUA_CODE_BUFFER_SIZE];

void run_cart();
void run_program(const char* text, int command);
lua_State* get_current_L0();
lua_State* set_lua_thread(int n);
const char* dealias(const char* word);
// The fixed texts around a cart's code.
extern const char mirl6_prelude[];
extern const char mirl6_mainloop_trailer[];
// Writes the chunk for a cart's flattened code into out (size bytes): prelude, glyph globals, the
// alias line (unless global_api), the compatibility preset, the code, the trailer. The length, or
// -1 when it does not fit.
int32_t assemble_cart_source(const char* code, int global_api, const char* lid, char* out, size_t size);
