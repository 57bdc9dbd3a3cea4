// The package library of the unopened set: require with the preload, script-file and native
// searchers and the search paths. Built without dynamic loading: a native library never loads.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lualib.h"

// Separator and marker characters for splitting search paths and building file and function names;
// package.config publishes five of them, one per line, in the order directory separator, path
// separator, name mark, executable-directory mark, ignore mark.
#define LUA_PATH_SEP ";"
#define LUA_PATH_MARK "?"
#define LUA_EXEC_DIR "!"
#define LUA_IGMARK "-"
#define LUA_DIRSEP "/"
#define LUA_LSUBSEP LUA_DIRSEP
#define LUA_CSUBSEP LUA_DIRSEP
#define LUA_OFSEP "_"
#define LUA_POF "luaopen_"
#define LUA_ROOT "/usr/local/"
#define LUA_LDIR LUA_ROOT "share/lua/5.2/"
#define LUA_CDIR LUA_ROOT "lib/lua/5.2/"
// Default package.path templates, tried left to right; each "?" becomes the module name with dots
// turned into "/", so "a.b" ends by trying "./a/b.lua".
#define LUA_PATH_DEFAULT \
  LUA_LDIR "?.lua;" LUA_LDIR "?/init.lua;" LUA_CDIR "?.lua;" LUA_CDIR "?/init.lua;" "./?.lua"
#define LUA_CPATH_DEFAULT LUA_CDIR "?.so;" LUA_CDIR "loadall.so;" "./?.so"
#define LUA_PATHVERSION "LUA_PATH_5_2"
#define LUA_CPATHVERSION "LUA_CPATH_5_2"
#define CLIBS "_CLIBS"
// ERRLIB and ERRFUNC say whether opening the library or finding its entry function failed (0 is
// success); loadlib reports them to scripts as "absent" and "init".
#define LIB_FAIL "absent"
#define DLMSG "dynamic libraries not enabled; check your Lua installation"
#define ERRLIB 1
#define ERRFUNC 2
// One-byte placeholder that setpath puts where ";;" stood, before swapping it for the default
// path.
#define AUXMARK "\1"

// Every library open fails: the message stays on the stack for the caller, and the null handle
// makes ll_loadfunc return ERRLIB.
static void* ll_load(lua_State* L, const char*, int) {
  lua_pushliteral(L, DLMSG);
  return nullptr;
}

// Symbol lookup likewise always fails with the same message pushed, which ll_loadfunc turns into
// ERRFUNC.
static lua_CFunction ll_sym(lua_State* L, void*, const char*) {
  lua_pushliteral(L, DLMSG);
  return nullptr;
}

// Handle cached in the registry's _CLIBS table under the file path, or null if none; the stack is
// left as it was found.
static void* checkclib(lua_State* L, const char* path) {
  lua_getfield(L, LUA_REGISTRYINDEX, CLIBS);
  lua_getfield(L, -1, path);
  void* plib = lua_touserdata(L, -1);
  lua_pop(L, 2);
  return plib;
}

// Stores the handle twice in _CLIBS: keyed by path for checkclib, and appended to the array part
// in load order. The copy is consumed by setfield, the original by rawseti, and the table by the
// final pop.
static void addtoclib(lua_State* L, const char* path, void* plib) {
  lua_getfield(L, LUA_REGISTRYINDEX, CLIBS);
  lua_pushlightuserdata(L, plib);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, path);
  lua_rawseti(L, -2, luaL_len(L, -2) + 1);
  lua_pop(L, 1);
}

static int gctm(lua_State* L) {
  (void)luaL_len(L, 1);  // nothing to unload without dynamic libraries
  return 0;
}

// Returns 0 with the function pushed (or true when sym is "*", which only asks for the library to
// be loaded), else ERRLIB or ERRFUNC with a message pushed; a cached handle skips the open.
static int ll_loadfunc(lua_State* L, const char* path, const char* sym) {
  void* reg = checkclib(L, path);
  if (reg == nullptr) {
    reg = ll_load(L, path, *sym == '*');
    if (reg == nullptr) return ERRLIB;
    addtoclib(L, path, reg);
  }
  if (*sym == '*') {
    lua_pushboolean(L, 1);
    return 0;
  }
  lua_CFunction f = ll_sym(L, reg, sym);
  if (f == nullptr) return ERRFUNC;
  lua_pushcfunction(L, f);
  return 0;
}

// On failure returns three values: nil, the message moved below it, and the stage name.
static int ll_loadlib(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  const char* init = luaL_checkstring(L, 2);
  int stat = ll_loadfunc(L, path, init);
  if (stat == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  lua_pushstring(L, (stat == ERRLIB) ? LIB_FAIL : "init");
  return 3;
}

// Existence test by opening for reading; a file that exists but cannot be opened counts as
// missing.
static int readable(const char* filename) {
  FILE* f = fopen(filename, "r");
  if (f == nullptr) return 0;
  fclose(f);
  return 1;
}

// Skips leading separators, pushes the next template and returns where it ended, so the next call
// resumes there; null once only separators remain. For "a;;b" the calls push "a", then "b", then
// return null.
static const char* pushnexttemplate(lua_State* L, const char* path) {
  while (*path == *LUA_PATH_SEP) path++;
  if (*path == '\0') return nullptr;
  const char* l = strchr(path, *LUA_PATH_SEP);
  if (l == nullptr) l = path + strlen(path);
  lua_pushlstring(L, path, (size_t)(l - path));
  return l;
}

// Tries each template with every "?" replaced by the name (after its sep characters become
// dirsep). A hit returns the file name, on top of the stack; a miss leaves one "no file" line per
// template, joined into one string, and returns null.
static const char* searchpath(lua_State* L, const char* name, const char* path, const char* sep,
                              const char* dirsep) {
  luaL_Buffer msg;
  luaL_buffinit(L, &msg);
  if (*sep != '\0') name = luaL_gsub(L, name, sep, dirsep);
  while ((path = pushnexttemplate(L, path)) != nullptr) {
    const char* filename = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, name);
    lua_remove(L, -2);
    if (readable(filename)) return filename;
    lua_pushfstring(L, "\n\tno file '%s'", filename);
    lua_remove(L, -2);
    luaL_addvalue(&msg);
  }
  luaL_pushresult(&msg);
  return nullptr;
}

static int ll_searchpath(lua_State* L) {
  const char* f = searchpath(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                             luaL_optstring(L, 4, LUA_DIRSEP));
  if (f != nullptr) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// Reads package[pname] through the searcher's upvalue on each call, so a script's later change to
// package.path or package.cpath takes effect on the next require; any other value raises an error.
// Dots in the name become dirsep.
static const char* findfile(lua_State* L, const char* name, const char* pname, const char* dirsep) {
  lua_getfield(L, lua_upvalueindex(1), pname);
  const char* path = lua_tostring(L, -1);
  if (path == nullptr) luaL_error(L, "'package.%s' must be a string", pname);
  return searchpath(L, name, path, ".", dirsep);
}

// When loading succeeded, returns the loader and the file name as the searcher's two results;
// otherwise raises an error naming the module (argument 1) and the message on top.
static int checkload(lua_State* L, int stat, const char* filename) {
  if (stat) {
    lua_pushstring(L, filename);
    return 2;
  }
  return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                    lua_tostring(L, -1));
}

// A miss returns one value, the list of tried files, which findloader adds to its message.
static int searcher_Lua(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* filename = findfile(L, name, "path", LUA_LSUBSEP);
  if (filename == nullptr) return 1;
  return checkload(L, (luaL_loadfile(L, filename) == LUA_OK), filename);
}

// Entry name is "luaopen_" plus the module name with dots as "_". With a "-", the part before it
// is tried first and only ERRFUNC moves on to the part after it: "v2-b.c" tries "luaopen_v2", then
// "luaopen_b_c".
static int loadfunc(lua_State* L, const char* filename, const char* modname) {
  modname = luaL_gsub(L, modname, ".", LUA_OFSEP);
  const char* mark = strchr(modname, *LUA_IGMARK);
  if (mark) {
    const char* funcname = lua_pushlstring(L, modname, (size_t)(mark - modname));
    funcname = lua_pushfstring(L, LUA_POF "%s", funcname);
    int stat = ll_loadfunc(L, filename, funcname);
    if (stat != ERRFUNC) return stat;
    modname = mark + 1;
  }
  const char* funcname = lua_pushfstring(L, LUA_POF "%s", modname);
  return ll_loadfunc(L, filename, funcname);
}

// With loading disabled, finding a file on cpath makes checkload raise an error rather than
// continue the search.
static int searcher_C(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* filename = findfile(L, name, "cpath", LUA_CSUBSEP);
  if (filename == nullptr) return 1;
  return checkload(L, (loadfunc(L, filename, name) == 0), filename);
}

// Searches cpath for the root name only, e.g. "a" for "a.b.c"; a name without a dot gives no
// result. A missing entry function counts as not found, other failures raise.
static int searcher_Croot(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* p = strchr(name, '.');
  if (p == nullptr) return 0;
  lua_pushlstring(L, name, (size_t)(p - name));
  const char* filename = findfile(L, lua_tostring(L, -1), "cpath", LUA_CSUBSEP);
  if (filename == nullptr) return 1;
  int stat = loadfunc(L, filename, name);
  if (stat != 0) {
    if (stat != ERRFUNC) return checkload(L, 0, filename);
    lua_pushfstring(L, "\n\tno module '%s' in file '%s'", name, filename);
    return 1;
  }
  lua_pushstring(L, filename);
  return 2;
}

// Returns the preload entry, or under it a message for findloader to collect when the entry is
// nil.
static int searcher_preload(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_getfield(L, -1, name);
  if (lua_isnil(L, -1)) lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
  return 1;
}

// Calls each searcher in turn with the name and stops at the first that returns a function,
// leaving it and its second result on top. String results join the message; others are dropped.
// Index 3 is the searchers table because ll_require left the name at 1 and _LOADED at 2. A nil
// entry ends the list and raises "module not found" with every collected message.
static void findloader(lua_State* L, const char* name) {
  luaL_Buffer msg;
  luaL_buffinit(L, &msg);
  lua_getfield(L, lua_upvalueindex(1), "searchers");
  if (!lua_istable(L, 3)) luaL_error(L, "'package.searchers' must be a table");
  for (int i = 1;; i++) {
    lua_rawgeti(L, 3, i);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      luaL_pushresult(&msg);
      luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -1));
    }
    lua_pushstring(L, name);
    lua_call(L, 1, 2);
    if (lua_isfunction(L, -2)) return;
    if (lua_isstring(L, -2)) {
      lua_pop(L, 1);
      luaL_addvalue(&msg);
    } else {
      lua_pop(L, 2);
    }
  }
}

// A truthy package.loaded[name] is returned as is. Otherwise the loader runs as loader(name,
// extra); a non-nil result is stored, and if loaded[name] is still nil afterwards true is stored
// and returned, so a module that returns nothing is not run again.
static int ll_require(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_getfield(L, 2, name);
  if (lua_toboolean(L, -1)) return 1;
  lua_pop(L, 1);
  findloader(L, name);
  lua_pushstring(L, name);
  lua_insert(L, -2);
  lua_call(L, 2, 1);
  if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
  lua_getfield(L, 2, name);
  if (lua_isnil(L, -1)) {
    lua_pushboolean(L, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, 2, name);
  }
  return 1;
}

// A truthy registry LUA_NOENV makes setpath ignore the environment.
static int noenv(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
  int b = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return b;
}

// Takes envname1, else envname2, else def; def also when noenv is set. In an environment value
// ";;" becomes the default, so "x;;" turns into "x;" followed by def and ";". The result is stored
// in the table just below it.
static void setpath(lua_State* L, const char* fieldname, const char* envname1, const char* envname2,
                    const char* def) {
  const char* path = getenv(envname1);
  if (path == nullptr) path = getenv(envname2);
  if (path == nullptr || noenv(L)) {
    lua_pushstring(L, def);
  } else {  // ";;" stands for the default path
    path = luaL_gsub(L, path, LUA_PATH_SEP LUA_PATH_SEP, LUA_PATH_SEP AUXMARK LUA_PATH_SEP);
    luaL_gsub(L, path, AUXMARK, def);
    lua_remove(L, -2);
  }
  lua_setfield(L, -2, fieldname);
}

// loadlib and searchpath go into the package table; require goes into the global table.
static const luaL_Reg pk_funcs[] = {{"loadlib", ll_loadlib}, {"searchpath", ll_searchpath}, {nullptr, nullptr}};
static const luaL_Reg ll_funcs[] = {{"require", ll_require}, {nullptr, nullptr}};

// Searchers run in the order preload, script file, native, native root; package must be on top on
// entry, and the new table is left above it.
static void createsearcherstable(lua_State* L) {
  static const lua_CFunction searchers[] = {searcher_preload, searcher_Lua, searcher_C, searcher_Croot, nullptr};
  lua_createtable(L, (int)(sizeof(searchers) / sizeof(searchers[0])) - 1, 0);
  for (int i = 0; searchers[i] != nullptr; i++) {
    lua_pushvalue(L, -2);  // 'package' is every searcher's upvalue
    lua_pushcclosure(L, searchers[i], 1);
    lua_rawseti(L, -2, i + 1);
  }
}

// Leaves _CLIBS and the package table on the stack and returns the latter. package.loaded and
// package.preload are the registry's _LOADED and _PRELOAD tables themselves, so require and the
// preload searcher see a script's changes to them. require gets package as its only upvalue, which
// findloader reads.
int luaopen_package(lua_State* L) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, CLIBS);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, gctm);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  luaL_newlib(L, pk_funcs);
  createsearcherstable(L);
  lua_setfield(L, -2, "searchers");
  setpath(L, "path", LUA_PATHVERSION, "LUA_PATH", LUA_PATH_DEFAULT);
  setpath(L, "cpath", LUA_CPATHVERSION, "LUA_CPATH", LUA_CPATH_DEFAULT);
  lua_pushliteral(L, LUA_DIRSEP "\n" LUA_PATH_SEP "\n" LUA_PATH_MARK "\n" LUA_EXEC_DIR "\n" LUA_IGMARK "\n");
  lua_setfield(L, -2, "config");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_setfield(L, -2, "loaded");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_setfield(L, -2, "preload");
  lua_pushglobaltable(L);
  lua_pushvalue(L, -2);
  luaL_setfuncs(L, ll_funcs, 1);
  lua_pop(L, 1);
  return 1;
}
