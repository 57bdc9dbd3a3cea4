// The debug library: traceback (which carts reach as trace and __trace) and the introspection
// functions of the unopened library. Hooks are recorded but the engine never calls them.
#include <cstdio>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lualib.h"

// Registry field that holds the table mapping each thread to its hook function.
#define HOOKKEY "_HKEY"

static int db_getregistry(lua_State* L) {
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  return 1;
}

static int db_getmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  // A value without a metatable gives nil.
  if (!lua_getmetatable(L, 1)) lua_pushnil(L);
  return 1;
}

static int db_setmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  // Leaves the new metatable (or nil) on top for lua_setmetatable to pop, so the object at index 1
  // is what gets returned.
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

static int db_getuservalue(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA) lua_pushnil(L);
  else lua_getuservalue(L, 1);
  return 1;
}

static int db_setuservalue(lua_State* L) {
  // Light userdata is checked first so that it gets its own message rather than the generic type
  // error.
  if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) luaL_argerror(L, 1, "full userdata expected, got light userdata");
  luaL_checktype(L, 1, LUA_TUSERDATA);
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
  // As in db_setmetatable, the table or nil goes on top to be popped, and the userdata is
  // returned.
  lua_settop(L, 2);
  lua_setuservalue(L, 1);
  return 1;
}

// Sets field i of the table just below the pushed value; the two helpers below do the same for
// integers and booleans.
static void settabss(lua_State* L, const char* i, const char* v) {
  lua_pushstring(L, v);
  lua_setfield(L, -2, i);
}

static void settabsi(lua_State* L, const char* i, int v) {
  lua_pushinteger(L, v);
  lua_setfield(L, -2, i);
}

static void settabsb(lua_State* L, const char* i, int v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, i);
}

// A first argument that is a thread names the thread to work on.
static lua_State* getthread(lua_State* L, int* arg) {
  // When a thread comes first, arg becomes 1 and every later argument is read one slot further on.
  if (lua_isthread(L, 1)) {
    *arg = 1;
    return lua_tothread(L, 1);
  }
  *arg = 0;
  return L;
}

// lua_getinfo leaves the value on L1's stack. When L1 is L, that value sits under the result
// table, so it is copied to the top and the original is removed; from another thread it is moved
// across.
static void treatstackoption(lua_State* L, lua_State* L1, const char* fname) {
  if (L == L1) {
    lua_pushvalue(L, -2);
    lua_remove(L, -3);
  } else {
    lua_xmove(L1, L, 1);
  }
  lua_setfield(L, -2, fname);
}

static int db_getinfo(lua_State* L) {
  lua_Debug ar;
  int arg;
  lua_State* L1 = getthread(L, &arg);
  const char* options = luaL_optstring(L, arg + 2, "flnStu");
  if (lua_isnumber(L, arg + 1)) {
    // A level beyond the stack gives nil rather than an error.
    if (!lua_getstack(L1, (int)lua_tointeger(L, arg + 1), &ar)) {
      lua_pushnil(L);
      return 1;
    }
  } else if (lua_isfunction(L, arg + 1)) {
    // The '>' prefix makes lua_getinfo take the function from the top of L1; the formatted string
    // stays on L's stack, so options keeps pointing at live text.
    lua_pushfstring(L, ">%s", options);
    options = lua_tostring(L, -1);
    lua_pushvalue(L, arg + 1);
    lua_xmove(L, L1, 1);
  } else {
    return luaL_argerror(L, arg + 1, "function or level expected");
  }
  // lua_getinfo reports an unknown option letter by returning 0.
  if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
  lua_createtable(L, 0, 2);
  if (strchr(options, 'S')) {
    settabss(L, "source", ar.source);
    settabss(L, "short_src", ar.short_src);
    settabsi(L, "linedefined", ar.linedefined);
    settabsi(L, "lastlinedefined", ar.lastlinedefined);
    settabss(L, "what", ar.what);
  }
  if (strchr(options, 'l')) settabsi(L, "currentline", ar.currentline);
  if (strchr(options, 'u')) {
    settabsi(L, "nups", ar.nups);
    settabsi(L, "nparams", ar.nparams);
    settabsb(L, "isvararg", ar.isvararg);
  }
  if (strchr(options, 'n')) {
    settabss(L, "name", ar.name);
    settabss(L, "namewhat", ar.namewhat);
  }
  if (strchr(options, 't')) settabsb(L, "istailcall", ar.istailcall);
  // lua_getinfo pushes 'f' before 'L', so the lines table is on top and has to be stored first,
  // followed by the function.
  if (strchr(options, 'L')) treatstackoption(L, L1, "activelines");
  if (strchr(options, 'f')) treatstackoption(L, L1, "func");
  return 1;
}

static int db_getlocal(lua_State* L) {
  int arg;
  lua_State* L1 = getthread(L, &arg);
  lua_Debug ar;
  int nvar = luaL_checkint(L, arg + 2);
  // With a function, only parameter names are given: lua_getlocal with a null record reads the
  // pushed function, and a missing name pushes nil.
  if (lua_isfunction(L, arg + 1)) {  // parameters of a function
    lua_pushvalue(L, arg + 1);
    lua_pushstring(L, lua_getlocal(L, nullptr, nvar));
    return 1;
  }
  if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
  const char* name = lua_getlocal(L1, &ar, nvar);
  if (name) {
    // The value is moved over, the name pushed, and the value copied again, so the last two
    // results are name and value.
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2;
  }
  lua_pushnil(L);
  return 1;
}

static int db_setlocal(lua_State* L) {
  int arg;
  lua_State* L1 = getthread(L, &arg);
  lua_Debug ar;
  if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
  luaL_checkany(L, arg + 3);
  // Trims the stack so that the new value is on top to be moved to L1, where lua_setlocal pops it.
  lua_settop(L, arg + 3);
  lua_xmove(L, L1, 1);
  // Gives nil when there is no local with that index.
  lua_pushstring(L, lua_setlocal(L1, &ar, luaL_checkint(L, arg + 2)));
  return 1;
}

// For get, the value is already pushed, and the name goes under it (at -2). For set,
// lua_setupvalue pops argument 3, and inserting at -1 leaves the name alone. An index with no
// upvalue returns nothing.
static int auxupvalue(lua_State* L, int get) {
  int n = luaL_checkint(L, 2);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char* name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
  if (name == nullptr) return 0;
  lua_pushstring(L, name);
  lua_insert(L, -(get + 1));
  return get + 1;
}

static int db_getupvalue(lua_State* L) { return auxupvalue(L, 1); }

static int db_setupvalue(lua_State* L) {
  luaL_checkany(L, 3);
  return auxupvalue(L, 0);
}

static int checkupval(lua_State* L, int argf, int argnup) {
  lua_Debug ar;
  int nup = luaL_checkint(L, argnup);
  luaL_checktype(L, argf, LUA_TFUNCTION);
  lua_pushvalue(L, argf);
  // The '>u' option pops the copied function and fills ar.nups.
  lua_getinfo(L, ">u", &ar);
  // Upvalue indices run from 1 to the function's upvalue count.
  luaL_argcheck(L, 1 <= nup && nup <= ar.nups, argnup, "invalid upvalue index");
  return nup;
}

static int db_upvalueid(lua_State* L) {
  int n = checkupval(L, 1, 2);
  lua_pushlightuserdata(L, lua_upvalueid(L, 1, n));
  return 1;
}

static int db_upvaluejoin(lua_State* L) {
  int n1 = checkupval(L, 1, 2);
  int n2 = checkupval(L, 3, 4);
  luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
  luaL_argcheck(L, !lua_iscfunction(L, 3), 3, "Lua function expected");
  lua_upvaluejoin(L, 1, n1, 3, n2);
  return 0;
}

// luaL_getsubtable pushes the table, creating it when missing, and returns 0 in that case.
#define gethooktable(L) luaL_getsubtable(L, LUA_REGISTRYINDEX, HOOKKEY)

// The hook the library would install; the engine never calls hooks.
static void hookf(lua_State* L, lua_Debug* ar) {
  // Indexed by the hook event code.
  static const char* const hooknames[] = {"call", "return", "line", "count", "tail call"};
  gethooktable(L);
  lua_pushthread(L);
  // The hook table is keyed by thread.
  lua_rawget(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, hooknames[ar->event]);
    if (ar->currentline >= 0) lua_pushinteger(L, ar->currentline);
    else lua_pushnil(L);
    lua_call(L, 2, 0);
  }
}

static int makemask(const char* smask, int count) {
  int mask = 0;
  if (strchr(smask, 'c')) mask |= LUA_MASKCALL;
  if (strchr(smask, 'r')) mask |= LUA_MASKRET;
  if (strchr(smask, 'l')) mask |= LUA_MASKLINE;
  // A positive count adds the count event even though no letter names it.
  if (count > 0) mask |= LUA_MASKCOUNT;
  return mask;
}

// At most three letters and a terminator are written, which fits the five-byte buffer in
// db_gethook.
static char* unmakemask(int mask, char* smask) {
  int i = 0;
  if (mask & LUA_MASKCALL) smask[i++] = 'c';
  if (mask & LUA_MASKRET) smask[i++] = 'r';
  if (mask & LUA_MASKLINE) smask[i++] = 'l';
  smask[i] = '\0';
  return smask;
}

static int db_sethook(lua_State* L) {
  int arg, mask, count;
  lua_Hook func;
  lua_State* L1 = getthread(L, &arg);
  if (lua_isnoneornil(L, arg + 1)) {
    // With no function, the stack is trimmed so that nil sits at arg + 1 and is stored, clearing
    // this thread's entry.
    lua_settop(L, arg + 1);
    func = nullptr;
    mask = 0;
    count = 0;
  } else {
    const char* smask = luaL_checkstring(L, arg + 2);
    luaL_checktype(L, arg + 1, LUA_TFUNCTION);
    count = luaL_optint(L, arg + 3, 0);
    func = hookf;
    mask = makemask(smask, count);
  }
  // A new hook table is its own metatable with weak keys.
  if (gethooktable(L) == 0) {  // a new hook table has weak keys
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
  }
  // The thread value is pushed on L1 and moved to L, so the key is the target thread even when it
  // is not L.
  lua_pushthread(L1);
  lua_xmove(L1, L, 1);
  lua_pushvalue(L, arg + 1);
  lua_rawset(L, -3);
  // lua_sethook only records the hook.
  lua_sethook(L1, func, mask, count);
  return 0;
}

static int db_gethook(lua_State* L) {
  int arg;
  lua_State* L1 = getthread(L, &arg);
  char buff[5];
  int mask = lua_gethookmask(L1);
  lua_Hook hook = lua_gethook(L1);
  // A hook not set through this library is reported by a string instead of a function.
  if (hook != nullptr && hook != hookf) {
    lua_pushliteral(L, "external hook");
  } else {
    gethooktable(L);
    lua_pushthread(L1);
    lua_xmove(L1, L, 1);
    lua_rawget(L, -2);
    // Drops the hook table, leaving the function or nil.
    lua_remove(L, -2);
  }
  lua_pushstring(L, unmakemask(mask, buff));
  lua_pushinteger(L, lua_gethookcount(L1));
  return 3;
}

// Reads lines from standard input and runs each as a chunk until end of input or a line that is
// exactly cont. A line longer than 249 characters arrives in pieces, errors are printed, and the
// stack is cleared each round.
static int db_debug(lua_State* L) {
  for (;;) {
    char buffer[250];
    fprintf(stderr, "%s", "lua_debug> ");
    fflush(stderr);
    if (fgets(buffer, sizeof(buffer), stdin) == nullptr || strcmp(buffer, "cont\n") == 0) return 0;
    if (luaL_loadbuffer(L, buffer, strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
      fprintf(stderr, "%s\n", lua_tostring(L, -1));
      fflush(stderr);
    }
    lua_settop(L, 0);
  }
}

// trace([thread], [message], [level]): a message that is not text comes back unchanged.
int db_traceback(lua_State* L) {
  int arg;
  lua_State* L1 = getthread(L, &arg);
  // Numbers convert to text here; a missing or nil message gives msg == nullptr and a traceback
  // without a message.
  const char* msg = lua_tostring(L, arg + 1);
  if (msg == nullptr && !lua_isnoneornil(L, arg + 1)) {
    lua_pushvalue(L, arg + 1);
  } else {
    // Level 1 skips the traceback call's own frame on the running thread; for another thread the
    // walk starts at level 0.
    int level = luaL_optint(L, arg + 2, (L == L1) ? 1 : 0);
    luaL_traceback(L, L1, msg, level);
  }
  return 1;
}

static const luaL_Reg dblib[] = {{"debug", db_debug},
                                 {"getuservalue", db_getuservalue},
                                 {"gethook", db_gethook},
                                 {"getinfo", db_getinfo},
                                 {"getlocal", db_getlocal},
                                 {"getregistry", db_getregistry},
                                 {"getmetatable", db_getmetatable},
                                 {"getupvalue", db_getupvalue},
                                 {"upvaluejoin", db_upvaluejoin},
                                 {"upvalueid", db_upvalueid},
                                 {"setuservalue", db_setuservalue},
                                 {"sethook", db_sethook},
                                 {"setlocal", db_setlocal},
                                 {"setmetatable", db_setmetatable},
                                 {"setupvalue", db_setupvalue},
                                 {"traceback", db_traceback},
                                 {nullptr, nullptr}};

int luaopen_debug(lua_State* L) {
  luaL_newlib(L, dblib);
  return 1;
}
