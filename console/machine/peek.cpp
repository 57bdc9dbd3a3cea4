// The peek operators the engine calls for @, % and $: little-endian reads of console memory through
// the memory map. Kept apart from the allocator so that a program may bring its own peeks (the
// engine's tests do) and still use the console's allocator.
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "lua/lhost.h"

namespace {

inline uint32_t peek_byte(uint32_t addr) {
  return uint32_t(mirl6_peek(&pstate, pstate.live_cart, int32_t(addr & 0xffff)));
}

inline uint32_t address_of(lua_Number x) { return uint32_t(x >> 16) & 0xffff; }

}  // namespace

lua_Number mirl6_peek_1(lua_Number x) { return lua_Number(peek_byte(address_of(x)) << 16); }

lua_Number mirl6_peek_2(lua_Number x) {
  const uint32_t a = address_of(x);
  return lua_Number((peek_byte(a) << 16) | (peek_byte(a + 1) << 24));
}

lua_Number mirl6_peek_4(lua_Number x) {
  const uint32_t a = address_of(x);
  return lua_Number(peek_byte(a) | (peek_byte(a + 1) << 8) | (peek_byte(a + 2) << 16) | (peek_byte(a + 3) << 24));
}
