// The base library: the functions carts get under their own names (next, select, tostring, the
// raw and metatable functions, assert with the host's assert message) and the rest, which only
// the library opener installs (print, pcall, load and the others).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lhost.h"
#include "lua/lobject.h"
#include "lua/lstate.h"
#include "lua/lualib.h"

static int luaB_print(lua_State* L) {
  // The argument count is read before tostring is pushed above the arguments.
  int n = lua_gettop(L);
  // Looked up on each call, so a replaced global tostring is used.
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; i++) {
    // A fresh copy of tostring is called for each argument with one result.
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t l;
    const char* s = lua_tolstring(L, -1, &l);
    if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
    // Values are separated by tabs; the line ends with a newline and stdout is flushed.
    if (i > 1) fwrite("\t", 1, 1, stdout);
    fwrite(s, 1, l, stdout);
    lua_pop(L, 1);
  }
  fwrite("\n", 1, 1, stdout);
  fflush(stdout);
  return 0;
}

#define SPACECHARS " \f\n\r\t\v"

// With a base the digits accumulate as a plain integer into the raw value.
static int luaB_tonumber(lua_State* L) {
  if (lua_isnoneornil(L, 2)) {
    int isnum;
    lua_Number n = lua_tonumberx(L, 1, &isnum);
    if (isnum) {
      lua_pushnumber(L, n);
      return 1;
    }
    // Non-convertible values give nil, but the argument must still be present.
    luaL_checkany(L, 1);
  } else {
    size_t l;
    const char* s = luaL_checklstring(L, 1, &l);
    const char* e = s + l;
    int base = luaL_checkint(L, 2);
    int neg = 0;
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    // Leading whitespace and one sign are skipped before the digits.
    s += strspn(s, SPACECHARS);
    if (*s == '-') {
      s++;
      neg = 1;
    } else if (*s == '+') {
      s++;
    }
    if (isalnum((unsigned char)*s)) {
      uint32_t n = 0;
      do {
        // Letters count from 10, so 'A' or 'a' is 10 and 'Z' is 35.
        int digit = isdigit((unsigned char)*s) ? *s - '0' : toupper((unsigned char)*s) - 'A' + 10;
        // A digit too large for the base stops the scan; the end check then fails unless only
        // spaces follow, so "12z" in base 10 gives nil.
        if (digit >= base) break;
        // Accumulates in unsigned 32 bits; "ff" in base 16 gives 15 * 16 + 15 = 255.
        n = n * (uint32_t)base + (uint32_t)digit;
        s++;
      } while (isalnum((unsigned char)*s));
      s += strspn(s, SPACECHARS);
      // The whole string must be used, so text after trailing spaces gives nil.
      if (s == e) {
        lua_pushnumber(L, (lua_Number)(neg ? 0u - n : n));
        return 1;
      }
    }
  }
  lua_pushnil(L);
  return 1;
}

static int luaB_error(lua_State* L) {
  // Level 1 points at the function that called error; level 0 adds no position.
  int level = luaL_optint(L, 2, 1);
  lua_settop(L, 1);
  // The prefix is added only to string or number messages.
  if (lua_isstring(L, 1) && level > 0) {
    luaL_where(L, level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int luaB_getmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  // When the field exists it is pushed above the metatable and becomes the result; otherwise
  // nothing is pushed.
  luaL_getmetafield(L, 1, "__metatable");
  return 1;  // the __metatable field, else the metatable itself
}

int luaB_setmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  // Any __metatable field blocks the change.
  if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
  // Leaves the new metatable (or nil) on top; lua_setmetatable pops it, so the table at 1 is
  // returned.
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int luaB_rawequal(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int luaB_rawlen(lua_State* L) {
  int t = lua_type(L, 1);
  luaL_argcheck(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string expected");
  lua_pushinteger(L, (lua_Integer)lua_rawlen(L, 1));
  return 1;
}

int luaB_rawget(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  // Drops extra arguments so the key is on top.
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int luaB_rawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  // lua_rawset pops key and value, leaving the table to return.
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 1;
}

static int luaB_collectgarbage(lua_State* L) {
  static const char* const opts[] = {"stop",        "restart",   "collect",      "count",       "step", "setpause",
                                     "setstepmul", "setmajorinc", "isrunning", "generational", "incremental", nullptr};
  static const int optsnum[] = {LUA_GCSTOP,        LUA_GCRESTART,  LUA_GCCOLLECT, LUA_GCCOUNT,
                                LUA_GCSTEP,        LUA_GCSETPAUSE, LUA_GCSETSTEPMUL, LUA_GCSETMAJORINC,
                                LUA_GCISRUNNING,   LUA_GCGEN,      LUA_GCINC};
  // opts and optsnum must stay in the same order; the option index selects the code. With no
  // option, "collect" is used.
  int o = optsnum[luaL_checkoption(L, 1, "collect", opts)];
  int ex = luaL_optint(L, 2, 0);
  int res = lua_gc(L, o, ex);
  switch (o) {
    case LUA_GCCOUNT: {
      // The second result comes from LUA_GCCOUNTB.
      int b = lua_gc(L, LUA_GCCOUNTB, 0);
      lua_pushnumber(L, (lua_Number)res);  // the count as a raw value
      lua_pushinteger(L, b);
      return 2;
    }
    case LUA_GCSTEP:
    // These two report their result as a boolean.
    case LUA_GCISRUNNING: lua_pushboolean(L, res); return 1;
    default: lua_pushinteger(L, res); return 1;
  }
}

int luaB_type(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushstring(L, luaL_typename(L, 1));
  return 1;
}

int luaB_next(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Setting the top to 2 turns a missing key into nil, which starts the traversal.
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  // At the end a single nil is returned.
  lua_pushnil(L);
  return 1;
}

static int pairsmeta(lua_State* L, const char* method, int iszero, lua_CFunction iter) {
  // Without a metamethod the argument must be a table and the iterator, table and start value are
  // returned.
  if (!luaL_getmetafield(L, 1, method)) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, iter);
    lua_pushvalue(L, 1);
    // ipairs starts from 0, since its iterator increments before reading; pairs starts from nil.
    if (iszero) lua_pushinteger(L, 0);
    else lua_pushnil(L);
  } else {
    lua_pushvalue(L, 1);
    // The metamethod gets the object and its three results are returned.
    lua_call(L, 1, 3);
  }
  return 3;
}

int luaB_pairs(lua_State* L) { return pairsmeta(L, "__pairs", 0, luaB_next); }

// inext: the index is taken from a number argument only (a numeric string starts at 0).
int ipairsaux(lua_State* L) {
  int i = lua_type(L, 2) == LUA_TNUMBER ? (int)lua_tointeger(L, 2) : 0;
  luaL_checktype(L, 1, LUA_TTABLE);
  i++;
  lua_pushinteger(L, i);
  lua_rawgeti(L, 1, i);
  // A nil element ends the loop: one result, the nil on top.
  return lua_isnil(L, -1) ? 1 : 2;
}

int luaB_ipairs(lua_State* L) { return pairsmeta(L, "__ipairs", 1, ipairsaux); }

static int load_aux(lua_State* L, int status, int envidx) {
  if (status == LUA_OK) {
    // The environment value becomes the chunk's first upvalue; a function without upvalues leaves
    // it on the stack, so it is popped.
    if (envidx != 0) {
      lua_pushvalue(L, envidx);
      if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
  }
  // On failure the results are nil and the message.
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// Text only unless the caller asks for binary chunks by mode: a chunk that arrives as data never
// turns into unchecked bytecode by accident.
static int luaB_loadfile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  const char* mode = luaL_optstring(L, 2, "t");
  // An explicit nil third argument still counts as an environment.
  int env = (!lua_isnone(L, 3) ? 3 : 0);
  int status = luaL_loadfilex(L, fname, mode);
  return load_aux(L, status, env);
}

#define RESERVEDSLOT 5

static const char* generic_reader(lua_State* L, void*, size_t* size) {
  // Room for the reader function and its result.
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  // Slot RESERVEDSLOT keeps the returned string alive while the loader reads it.
  lua_replace(L, RESERVEDSLOT);
  return lua_tolstring(L, RESERVEDSLOT, size);
}

static int luaB_load(lua_State* L) {
  int status;
  size_t l;
  const char* s = lua_tolstring(L, 1, &l);
  const char* mode = luaL_optstring(L, 3, "t");
  int env = (!lua_isnone(L, 4) ? 4 : 0);
  if (s != nullptr) {
    // A string chunk is named by its own text unless a name is given.
    const char* chunkname = luaL_optstring(L, 2, s);
    status = luaL_loadbufferx(L, s, l, chunkname, mode);
  } else {
    const char* chunkname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Fixing the top at RESERVEDSLOT makes that slot exist for generic_reader.
    lua_settop(L, RESERVEDSLOT);
    status = lua_load(L, generic_reader, nullptr, chunkname, mode);
  }
  return load_aux(L, status, env);
}

// Results are everything above the file name in slot 1.
static int dofilecont(lua_State* L) { return lua_gettop(L) - 1; }

static int luaB_dofile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  // Slot 1 holds the name, so the chunk's results start at slot 2.
  lua_settop(L, 1);
  if (luaL_loadfile(L, fname) != LUA_OK) return lua_error(L);
  // dofilecont also runs if the chunk yields; otherwise it is called directly below.
  lua_callk(L, 0, LUA_MULTRET, 0, dofilecont);
  return dofilecont(L);
}

// A failed assertion hands its message to the host (nothing for a message that is not text), then
// raises the message or "assertion failed!".
int luaB_assert(lua_State* L) {
  // A true first argument returns all arguments.
  if (lua_toboolean(L, 1)) return lua_gettop(L);
  if (lua_gettop(L) >= 2) {
    int t = lua_type(L, 2);
    mirl6_assert_message((t == LUA_TSTRING || t == LUA_TNUMBER) ? lua_tostring(L, 2) : nullptr);
  } else {
    mirl6_assert_message("");
  }
  // A message that is neither nil nor a string raises a bad-argument error instead.
  return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
}

int luaB_select(lua_State* L) {
  int n = lua_gettop(L);
  // select('#', ...) counts varargs in hot loops: the first argument is read in place.
  const TValue* first = L->ci->func + 1;
  // Only a string starting with '#' counts: select('#', a, b) returns 2.
  if (n >= 1 && ttisstring(first) && svalue(first)[0] == '#') {
    lua_pushinteger(L, n - 1);
    return 1;
  }
  int i = luaL_checkint(L, 1);
  // Negative indices count from the end: n = 4 and i = -1 give i = 3, so n - i = 1 value, the
  // last. An index past n returns no values.
  if (i < 0) i = n + i;
  else if (i > n) i = n;
  // Mapped indices below 1, such as -5 with n = 4, are rejected.
  luaL_argcheck(L, 1 <= i, 1, "index out of range");
  return n - i;
}

static int finishpcall(lua_State* L, int status) {
  // One free slot is needed for the status; without it all results are dropped for false and
  // "stack overflow".
  if (!lua_checkstack(L, 1)) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    lua_pushstring(L, "stack overflow");
    return 2;
  }
  lua_pushboolean(L, status);
  // The status replaces slot 1: the nil placeholder for pcall, the handler for xpcall.
  lua_replace(L, 1);
  return lua_gettop(L);
}

static int pcallcont(lua_State* L) {
  // After a yield the protected call has finished without an error, reported as LUA_YIELD.
  int status = lua_getctx(L, nullptr);
  return finishpcall(L, (status == LUA_YIELD));
}

static int luaB_pcall(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushnil(L);
  lua_insert(L, 1);  // room for the status
  // The count leaves out the placeholder and the function.
  int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, pcallcont);
  return finishpcall(L, (status == LUA_OK));
}

static int luaB_xpcall(lua_State* L) {
  int n = lua_gettop(L);
  luaL_argcheck(L, n >= 2, 2, "value expected");
  lua_pushvalue(L, 1);
  // Swaps the function and the handler, so the handler is in slot 1 (the message handler index)
  // and the function in slot 2.
  lua_copy(L, 2, 1);
  lua_replace(L, 2);
  int status = lua_pcallk(L, n - 2, LUA_MULTRET, 1, 0, pcallcont);
  return finishpcall(L, (status == LUA_OK));
}

int luaB_tostring(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_tolstring(L, 1, nullptr);
  return 1;
}

static const luaL_Reg base_funcs[] = {{"assert", luaB_assert},
                                      {"collectgarbage", luaB_collectgarbage},
                                      {"dofile", luaB_dofile},
                                      {"error", luaB_error},
                                      {"getmetatable", luaB_getmetatable},
                                      {"ipairs", luaB_ipairs},
                                      {"loadfile", luaB_loadfile},
                                      {"load", luaB_load},
                                      {"next", luaB_next},
                                      {"pairs", luaB_pairs},
                                      {"pcall", luaB_pcall},
                                      {"print", luaB_print},
                                      {"rawequal", luaB_rawequal},
                                      {"rawlen", luaB_rawlen},
                                      {"rawget", luaB_rawget},
                                      {"rawset", luaB_rawset},
                                      {"select", luaB_select},
                                      {"setmetatable", luaB_setmetatable},
                                      {"tonumber", luaB_tonumber},
                                      {"tostring", luaB_tostring},
                                      {"type", luaB_type},
                                      {"xpcall", luaB_xpcall},
                                      {nullptr, nullptr}};

int luaopen_base(lua_State* L) {
  lua_pushglobaltable(L);
  // _G is the globals table itself.
  lua_pushglobaltable(L);
  lua_setfield(L, -2, "_G");
  // The base functions are set directly on the globals table.
  luaL_setfuncs(L, base_funcs, 0);
  lua_pushliteral(L, "Lua 5.2");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}
