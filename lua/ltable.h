// Tables: array part for the integer keys 1..32767, hash part for everything else.
#pragma once
#include "lua/lobject.h"
#include "lua/lstate.h"

#define gnode(t, i) (&(t)->node[i])
#define gkey(n) (&(n)->i_key)
#define gval(n) (&(n)->i_val)
#define gnext(n) ((n)->i_key.next)
#define invalidateTMcache(t) ((t)->flags = 0)

// A key slot read as a value (same leading layout).
inline TValue* keyasvalue(TKey* k) { return reinterpret_cast<TValue*>(k); }
inline const TValue* keyasvalue(const TKey* k) { return reinterpret_cast<const TValue*>(k); }

// Integer keys live in 1..32767: a whole number whose raw value is 0x10000..0x7fff0000.
inline bool luaH_isintkey(lua_Number n) { return (n & 0xffff) == 0 && n >= 0x10000; }

const TValue* luaH_getint(Table* t, int key);
void luaH_setint(lua_State* L, Table* t, int key, TValue* value);
// A short string key: interned, so found by identity in its chain.
inline const TValue* luaH_getstr(Table* t, TString* key) {
  Node* n = gnode(t, lmod(key->tsv.hash, sizenode(t)));
  do {
    const TValue* k = keyasvalue(gkey(n));
    if (ttisshrstring(k) && rawtsvalue(k) == key) return gval(n);
    n = gnext(n);
  } while (n);
  return luaO_nilobject;
}
const TValue* luaH_get(Table* t, const TValue* key);
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key);
TValue* luaH_set(lua_State* L, Table* t, const TValue* key);
Table* luaH_new(lua_State* L);
void luaH_resize(lua_State* L, Table* t, int nasize, int nhsize);
void luaH_resizearray(lua_State* L, Table* t, int nasize);
void luaH_free(lua_State* L, Table* t);
int luaH_next(lua_State* L, Table* t, StkId key);
int luaH_getn(Table* t);
// The key of the node holding a value slot returned by luaH_get/luaH_set.
inline const TValue* luaH_keyofval(const TValue* v) {
  return keyasvalue(&reinterpret_cast<const Node*>(v)->i_key);
}
