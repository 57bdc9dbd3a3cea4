// Auxiliary functions over the native interface: compiling texts, checking and converting
// arguments (16.16 numbers, integer parts), errors with a position prefix, tracebacks, text of
// any value, string buffers and the helpers the libraries are built with.
#pragma once
#include <cstdio>

#include "lua/lua.h"

// Status of a file that could not be opened or read.
#define LUA_ERRFILE (LUA_ERRERR + 1)
// References.
#define LUA_NOREF (-2)
#define LUA_REFNIL (-1)

struct luaL_Reg {
  const char* name;
  lua_CFunction func;
};

void luaL_checkversion_(lua_State* L, lua_Number ver);
#define luaL_checkversion(L) luaL_checkversion_(L, LUA_VERSION_NUM)

int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
const char* luaL_tolstring(lua_State* L, int idx, size_t* len);
[[noreturn]] int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
// Raw 16.16 values.
lua_Number luaL_checknumber(lua_State* L, int numArg);
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def);
// Integer parts (arithmetic shift right by 16).
lua_Integer luaL_checkinteger(lua_State* L, int numArg);
lua_Integer luaL_optinteger(lua_State* L, int nArg, lua_Integer def);
lua_Unsigned luaL_checkunsigned(lua_State* L, int numArg);
lua_Unsigned luaL_optunsigned(lua_State* L, int numArg, lua_Unsigned def);

void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);

int luaL_newmetatable(lua_State* L, const char* tname);
void luaL_setmetatable(lua_State* L, const char* tname);
void* luaL_testudata(lua_State* L, int ud, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);

// Pushes "source:line: " of the function at that level (and keeps the line for the host).
void luaL_where(lua_State* L, int lvl);
[[noreturn]] int luaL_error(lua_State* L, const char* fmt, ...);

int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]);

int luaL_fileresult(lua_State* L, int stat, const char* fname);
int luaL_execresult(lua_State* L, int stat);

int luaL_ref(lua_State* L, int t);
void luaL_unref(lua_State* L, int t, int ref);

int luaL_loadfilex(lua_State* L, const char* filename, const char* mode);
int luaL_loadbufferx(lua_State* L, const char* buff, size_t sz, const char* name, const char* mode);
// Compiles a zero-terminated text, named by itself. Binary chunks are refused: text loaders never
// run bytecode; only an explicit mode "b" (luaL_loadbufferx, lua_load) reads them.
int luaL_loadstring(lua_State* L, const char* s);
// Text chunks only, like luaL_loadstring.
#define luaL_loadfile(L, f) luaL_loadfilex(L, f, "t")
#define luaL_loadbuffer(L, s, sz, n) luaL_loadbufferx(L, s, sz, n, "t")

// A state on the C library's allocator with a panic function that reports to stderr.
lua_State* luaL_newstate();

// Length with __len honoured, as a plain integer (integer part of the result).
int luaL_len(lua_State* L, int idx);

const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r);
void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup);
int luaL_getsubtable(lua_State* L, int idx, const char* fname);
void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level);
void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb);

#define luaL_newlibtable(L, l) lua_createtable(L, 0, sizeof(l) / sizeof((l)[0]) - 1)
#define luaL_newlib(L, l) (luaL_newlibtable(L, l), luaL_setfuncs(L, l, 0))
#define luaL_argcheck(L, cond, numarg, extramsg) ((void)((cond) || (luaL_argerror(L, (numarg), (extramsg)), 0)))
#define luaL_checkstring(L, n) (luaL_checklstring(L, (n), nullptr))
#define luaL_optstring(L, n, d) (luaL_optlstring(L, (n), (d), nullptr))
#define luaL_checkint(L, n) ((int)luaL_checkinteger(L, (n)))
#define luaL_optint(L, n, d) ((int)luaL_optinteger(L, (n), (d)))
#define luaL_checklong(L, n) ((long)luaL_checkinteger(L, (n)))
#define luaL_optlong(L, n, d) ((long)luaL_optinteger(L, (n), (d)))
#define luaL_typename(L, i) lua_typename(L, lua_type(L, (i)))
#define luaL_dofile(L, fn) (luaL_loadfile(L, fn) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_dostring(L, s) (luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_getmetatable(L, n) (lua_getfield(L, LUA_REGISTRYINDEX, (n)))
#define luaL_opt(L, f, n, d) (lua_isnoneornil(L, (n)) ? (d) : f(L, (n)))

// String buffers: 8192 bytes in the record, then a userdata on the stack that doubles.
#define LUAL_BUFFERSIZE 8192
struct luaL_Buffer {
  char* b;
  size_t size;
  size_t n;
  lua_State* L;
  char initb[LUAL_BUFFERSIZE];
};

#define luaL_addchar(B, c) ((void)((B)->n < (B)->size || luaL_prepbuffsize((B), 1)), ((B)->b[(B)->n++] = (c)))
#define luaL_addsize(B, s) ((B)->n += (s))

void luaL_buffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);
void luaL_pushresultsize(luaL_Buffer* B, size_t sz);
char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz);
#define luaL_prepbuffer(B) luaL_prepbuffsize(B, LUAL_BUFFERSIZE)
