// Table functions. add, del, deli and count have the console's semantics: they ignore a first
// argument that is not a table, read positions as integer parts and charge their work to the
// virtual CPU; pack and unpack charge too. concat and sort belong to the unopened library only.
#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lhost.h"
#include "lua/lobject.h"
#include "lua/lualib.h"

// Integer part of an argument; anything that is not a number or a numeric string reads as 0.
static int intarg(lua_State* L, int idx) { return (int)luaO_intpart(lua_tonumberx(L, idx, nullptr)); }

int tinsert(lua_State* L) {
  int n = lua_gettop(L);
  if (n < 1 || lua_type(L, 1) != LUA_TTABLE) return 0;
  int e = luaL_len(L, 1) + 1;  // first empty slot
  if (n == 1) return 0;
  if (n == 2) {
    lua_pushvalue(L, 2);
    lua_rawseti(L, 1, e);
    lua_pushvalue(L, 2);
    return 1;
  }
  lua_settop(L, 3);
  if (lua_isnil(L, 3)) {
    luaL_argcheck(L, e >= 1, 3, "position out of bounds");
    spend_cpu(0);
  } else {
    int pos = intarg(L, 3);
    luaL_argcheck(L, 1 <= pos && pos <= e, 3, "position out of bounds");
    for (int k = e; k > pos; k--) {
      lua_rawgeti(L, 1, k - 1);
      lua_rawseti(L, 1, k);
    }
    spend_cpu(e - pos);
    e = pos;
  }
  lua_pushvalue(L, 2);
  lua_rawseti(L, 1, e);
  lua_pushvalue(L, 2);
  return 1;
}

// Shifts t[pos+1..n] down by one and clears t[n].
static void closegap(lua_State* L, int pos, int n) {
  for (; pos < n; pos++) {
    lua_rawgeti(L, 1, pos + 1);
    lua_rawseti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_rawseti(L, 1, n);
}

int tdel(lua_State* L) {
  if (lua_gettop(L) < 2 || lua_type(L, 1) != LUA_TTABLE) return 0;
  lua_settop(L, 2);
  int n = luaL_len(L, 1);
  for (int k = 1; k <= n; k++) {
    lua_rawgeti(L, 1, k);
    if (lua_compare(L, -1, 2, LUA_OPEQ)) {
      spend_cpu(n);
      closegap(L, k, n);
      return 1;  // the removed element
    }
    lua_pop(L, 1);
  }
  spend_cpu(n);
  return 0;
}

int tremove(lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE) return 0;
  int n = luaL_len(L, 1);
  int pos = lua_gettop(L) == 1 ? n : intarg(L, 2);
  if (pos < 1 || pos > n) return 0;
  lua_rawgeti(L, 1, pos);
  spend_cpu(n - pos);
  closegap(L, pos, n);
  return 1;
}

int tcount(lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE) return 0;
  int n = luaL_len(L, 1);
  int result;
  if (lua_gettop(L) == 1) {
    result = n;
    spend_cpu(0);
  } else if (n < 1) {
    result = 0;
    spend_cpu(0);
  } else {
    lua_settop(L, 2);
    result = 0;
    for (int k = 1; k <= n; k++) {
      lua_rawgeti(L, 1, k);
      if (lua_compare(L, -1, 2, LUA_OPEQ)) result++;
      lua_pop(L, 1);
    }
    spend_cpu(n);
  }
  lua_pushinteger(L, result);
  return 1;
}

int pack(lua_State* L) {
  int n = lua_gettop(L);
  lua_createtable(L, n, 1);
  lua_pushinteger(L, n);
  lua_setfield(L, -2, "n");
  if (n > 0) {
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_replace(L, 1);  // the table takes the first argument's slot
    for (int i = n; i >= 2; i--) lua_rawseti(L, 1, i);
  }
  spend_cpu(2 * n);
  return 1;
}

int unpack(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = luaL_optint(L, 2, 1);
  int e = luaL_opt(L, luaL_checkint, 3, luaL_len(L, 1));
  if (i > e) return 0;
  int n = e - i + 1;
  if (n <= 0 || !lua_checkstack(L, n)) return luaL_error(L, "too many results to unpack");
  lua_rawgeti(L, 1, i);
  while (i++ < e) lua_rawgeti(L, 1, i);
  spend_cpu(2 * n);
  return n;
}

static void addfield(lua_State* L, luaL_Buffer* b, int i) {
  lua_rawgeti(L, 1, i);
  if (!lua_isstring(L, -1))
    luaL_error(L, "invalid value (at index %d) in table for 'concat'", (int)luaO_fromint(i));
  luaL_addvalue(b);
}

static int tconcat(lua_State* L) {
  luaL_Buffer b;
  size_t lsep;
  const char* sep = luaL_optlstring(L, 2, "", &lsep);
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = luaL_optint(L, 3, 1);
  int last = luaL_opt(L, luaL_checkint, 4, luaL_len(L, 1));
  luaL_buffinit(L, &b);
  for (; i < last; i++) {
    addfield(L, &b, i);
    luaL_addlstring(&b, sep, lsep);
  }
  if (i == last) addfield(L, &b, i);
  luaL_pushresult(&b);
  return 1;
}

// Quicksort with a median of three, on the raw elements, by '<' or by the given function.

static void set2(lua_State* L, int i, int j) {
  lua_rawseti(L, 1, i);
  lua_rawseti(L, 1, j);
}

static int sort_comp(lua_State* L, int a, int b) {
  if (!lua_isnil(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);  // the function moved the indexes down
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    int res = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
  }
  return lua_compare(L, a, b, LUA_OPLT);
}

static void auxsort(lua_State* L, int l, int u) {
  while (l < u) {
    lua_rawgeti(L, 1, l);
    lua_rawgeti(L, 1, u);
    if (sort_comp(L, -1, -2)) set2(L, l, u);  // a[u] < a[l]
    else lua_pop(L, 2);
    if (u - l == 1) break;
    int i = (l + u) / 2;
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, l);
    if (sort_comp(L, -2, -1)) {  // a[i] < a[l]
      set2(L, i, l);
    } else {
      lua_pop(L, 1);
      lua_rawgeti(L, 1, u);
      if (sort_comp(L, -1, -2)) set2(L, i, u);  // a[u] < a[i]
      else lua_pop(L, 2);
    }
    if (u - l == 2) break;
    lua_rawgeti(L, 1, i);  // the pivot
    lua_pushvalue(L, -1);
    lua_rawgeti(L, 1, u - 1);
    set2(L, i, u - 1);
    // a[l] <= P == a[u-1] <= a[u]: sort l+1 .. u-2
    i = l;
    int j = u - 1;
    for (;;) {
      while (lua_rawgeti(L, 1, ++i), sort_comp(L, -1, -2)) {
        if (i >= u) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_rawgeti(L, 1, --j), sort_comp(L, -3, -1)) {
        if (j <= l) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 3);
        break;
      }
      set2(L, i, j);
    }
    lua_rawgeti(L, 1, u - 1);
    lua_rawgeti(L, 1, i);
    set2(L, u - 1, i);
    // Recurse into the smaller half, loop on the larger.
    if (i - l < u - i) {
      j = l;
      i = i - 1;
      l = i + 2;
    } else {
      j = i + 1;
      i = u;
      u = j - 2;
    }
    auxsort(L, j, i);
  }
}

static int sort(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = luaL_len(L, 1);
  luaL_checkstack(L, 40, "");
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  auxsort(L, 1, n);
  return 0;
}

static const luaL_Reg tab_funcs[] = {{"concat", tconcat}, {"insert", tinsert}, {"pack", pack},
                                     {"unpack", unpack},  {"remove", tremove}, {"sort", sort},
                                     {nullptr, nullptr}};

int luaopen_table(lua_State* L) {
  luaL_newlib(L, tab_funcs);
  return 1;
}
