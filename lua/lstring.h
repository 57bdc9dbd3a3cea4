// Strings: interning of short strings, long strings, and full userdata.
#pragma once
#include "lua/lgc.h"
#include "lua/lstate.h"

#define sizestring(s) (kSizeTStringHeader + ((s)->len + 1))
#define sizeudata(u) (kSizeUdataHeader + (u)->len)
#define luaS_newliteral(L, s) (luaS_newlstr(L, "" s, (sizeof(s) / sizeof(char)) - 1))
#define luaS_fix(s) l_setbit((s)->tsv.marked, FIXEDBIT)
#define isreserved(s) ((s)->tsv.tt == LUA_TSHRSTR && (s)->tsv.extra > 0)
#define eqshrstr(a, b) ((a) == (b))

unsigned int luaS_hash(const char* str, size_t l, unsigned int seed);
int luaS_eqlngstr(TString* a, TString* b);
int luaS_eqstr(TString* a, TString* b);
void luaS_resize(lua_State* L, int newsize);
// Shrinks the string table from inside the collector: a refused block leaves the table as it is
// instead of raising a memory error.
void luaS_shrink(lua_State* L, int newsize);
Udata* luaS_newudata(lua_State* L, size_t s, Table* e);
TString* luaS_newlstr(lua_State* L, const char* str, size_t l);
// A long string (l above the short-string limit) whose l bytes of text the caller writes before
// anything else can allocate.
TString* luaS_newlngstr(lua_State* L, size_t l);
TString* luaS_new(lua_State* L, const char* str);
