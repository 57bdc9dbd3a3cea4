// Coroutine functions: create, status, resume and yield (which carts reach as cocreate, costatus,
// coresume and yield; a cart's coresume also resumes again what the budget stopped), and running
// and wrap of the unopened library.
#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lstate.h"
#include "lua/lualib.h"

// The values of the running native function's frame, and their count.
static inline StkId args(lua_State* L) { return L->ci->func + 1; }
static inline int nargs(lua_State* L) { return (int)(L->top - args(L)); }

static lua_State* getco(lua_State* L) {
  StkId o = args(L);
  if (o < L->top && ttisthread(o)) return thvalue(o);
  luaL_argerror(L, 1, "coroutine expected");
  return nullptr;
}

// Room for n more values on L's stack (and in its current frame), as lua_checkstack gives it,
// without the call when the stack already has it.
static inline bool room(lua_State* L, int n) {
  if (L->stack_last - L->top > n) {
    if (L->ci->top < L->top + n) L->ci->top = L->top + n;
    return true;
  }
  return lua_checkstack(L, n) != 0;
}

// Copies n values from the stack of one thread to another (the values are on a stack already:
// no barrier is needed).
static inline void movevalues(StkId to, const TValue* from, int n) {
  for (int i = 0; i < n; i++) setobj2s(nullptr, to + i, from + i);
}

// A refused resume: false and the message on top of L.
[[gnu::noinline]] static int refused(lua_State* L, const char* msg) {
  lua_pushboolean(L, 0);
  lua_pushstring(L, msg);
  return 2;
}

// Resumes co with the narg values on top of L. The values go over to co; in their place L gets
// true and co's results (their count + 1 is returned), or false and a message or the error value.
static inline int auxresume(lua_State* L, lua_State* co, int narg) {
  if (__builtin_expect(!room(co, narg), 0)) return refused(L, "corolib: too many arguments to resume");
  if (__builtin_expect(co->status == LUA_OK && co->top == co->ci->func + 1, 0))
    return refused(L, "corolib: cannot resume dead coroutine");
  L->top -= narg;
  movevalues(co->top, L->top, narg);
  co->top += narg;
  const int status = lua_resume(co, L, narg);
  StkId first = co->ci->func + 1;  // the results (or the error value) are co's frame values
  if (__builtin_expect(status != LUA_OK && status != LUA_YIELD, 0)) {
    TValue err = *--co->top;  // co may be L itself, refusing to resume itself
    setbvalue(L->top, 0);
    setobj2s(L, L->top + 1, &err);
    L->top += 2;
    return 2;
  }
  const int nres = (int)(co->top - first);
  if (__builtin_expect(!room(L, nres + 1), 0)) {
    co->top = first;
    return refused(L, "corolib: too many results to resume");
  }
  setbvalue(L->top, 1);
  movevalues(L->top + 1, first, nres);
  L->top += nres + 1;
  co->top = first;
  return nres + 1;
}

int luaB_coresume(lua_State* L) {
  lua_State* co = getco(L);
  return auxresume(L, co, nargs(L) - 1);
}

static int coresume_k(lua_State* L);

// The cart's resume: a coroutine that the budget stopped (not its own yield) comes back as a
// forced yield of the resumer too, and is resumed again when the resumer is, so the caller gets
// exactly the values a run without a budget gives (trailing nils included). The coroutine's mark
// is cleared before each resume, so a voluntary yield is never taken for a forced one.
int luaB_coresume_cart(lua_State* L) {
  lua_State* co = getco(L);
  co->yielded_to_escape_slice = 0;
  int n = auxresume(L, co, nargs(L) - 1);
  if (n == 1 && co->yielded_to_escape_slice && co->status == LUA_YIELD) {
    lua_settop(L, 1);
    L->yielded_to_escape_slice = 1;  // this thread's resumer sees a forced yield in turn
    return lua_yieldk(L, 0, 0, coresume_k);
  }
  return n;
}

static int coresume_k(lua_State* L) {
  lua_settop(L, 1);  // values passed to this resume have no receiver
  return luaB_coresume_cart(L);
}

static int luaB_auxwrap(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = auxresume(L, co, nargs(L));
  if (!lua_toboolean(L, -r)) {  // false and the error value
    if (lua_isstring(L, -1)) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    return lua_error(L);
  }
  return r - 1;  // the results, without the leading true
}

int luaB_cocreate(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* NL = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, NL, 1);
  return 1;
}

static int luaB_cowrap(lua_State* L) {
  luaB_cocreate(L);
  lua_pushcclosure(L, luaB_auxwrap, 1);
  return 1;
}

int luaB_yield(lua_State* L) { return lua_yield(L, nargs(L)); }

int luaB_costatus(lua_State* L) {
  lua_State* co = getco(L);
  if (L == co) {
    lua_pushliteral(L, "running");
    return 1;
  }
  switch (lua_status(co)) {
    case LUA_YIELD: lua_pushliteral(L, "suspended"); break;
    case LUA_OK: {
      lua_Debug ar;
      if (lua_getstack(co, 0, &ar) > 0) lua_pushliteral(L, "normal");  // it resumed another
      else if (lua_gettop(co) == 0) lua_pushliteral(L, "dead");
      else lua_pushliteral(L, "suspended");  // not started
      break;
    }
    default: lua_pushliteral(L, "dead"); break;
  }
  return 1;
}

static int luaB_corunning(lua_State* L) {
  int ismain = lua_pushthread(L);
  lua_pushboolean(L, ismain);
  return 2;
}

static const luaL_Reg co_funcs[] = {{"create", luaB_cocreate}, {"resume", luaB_coresume},
                                    {"running", luaB_corunning}, {"status", luaB_costatus},
                                    {"wrap", luaB_cowrap},       {"yield", luaB_yield},
                                    {nullptr, nullptr}};

int luaopen_coroutine(lua_State* L) {
  luaL_newlib(L, co_funcs);
  return 1;
}
