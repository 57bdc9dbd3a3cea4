// Metamethod event names (created with the state, never collected) and metamethod lookup.
#include "lua/ltm.h"

#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

// Indexed by ttypename as tag + 1, so "no value" answers LUA_TNONE (-1), "nil" answers tag 0, and
// so on upward.
const char* const luaT_typenames_[LUA_TOTALTAGS + 1] = {
    "no value", "nil", "boolean", "userdata", "number", "string", "table",
    "function", "userdata", "thread", "proto", "upval", "deadkey"};

void luaT_init(lua_State* L) {
  static const char* const luaT_eventname[] = {
      "__index", "__newindex", "__gc",    "__mode",  "__len",    "__eq",    "__add",  "__sub",
      "__mul",   "__div",      "__mod",   "__pow",   "__and",    "__or",    "__xor",  "__shl",
      "__shr",   "__lshr",     "__rotl",  "__rotr",  "__not",    "__idiv",  "__peek", "__peek2",
      "__peek4", "__unm",      "__lt",    "__le",    "__concat", "__call"};
  // tmname[i] is looked up by event number, so these names must follow the TMS order exactly.
  static_assert(sizeof(luaT_eventname) / sizeof(luaT_eventname[0]) == TM_N);
  for (int i = 0; i < TM_N; i++) {
    G(L)->tmname[i] = luaS_new(L, luaT_eventname[i]);
    // Fixed so the collector never frees a name that tmname holds.
    luaS_fix(G(L)->tmname[i]);
  }
}

// For the cached events only: an absent entry sets the table's cache bit.
const TValue* luaT_gettm(Table* events, TMS event, TString* ename) {
  const TValue* tm = luaH_getstr(events, ename);
  if (ttisnil(tm)) {
    // Only events up to TM_EQ have a cache bit. For example, an absent __len (event 4) sets bit
    // 0x10, and gfasttm then skips the lookup until invalidateTMcache clears the flags.
    if (event <= TM_EQ) events->flags |= (lu_byte)(1u << event);
    return nullptr;
  }
  return tm;
}

const TValue* luaT_gettmbyobj(lua_State* L, const TValue* o, TMS event) {
  Table* mt;
  switch (ttypenv(o)) {
    case LUA_TTABLE: mt = hvalue(o)->metatable; break;
    case LUA_TUSERDATA: mt = uvalue(o)->metatable; break;
    // Other types share one metatable per type tag, kept in the global state.
    default: mt = G(L)->mt[ttypenv(o)];
  }
  // With no metatable this returns luaO_nilobject rather than nullptr, unlike luaT_gettm.
  return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject;
}
