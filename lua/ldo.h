// The call machinery: calls of script, native and fast native functions, results, stack growth,
// errors and protected runs (C++ exceptions carrying the protected-run anchor, never longjmp),
// and coroutine resume and yield.
#pragma once
#include "lua/lstate.h"
#include "lua/lzio.h"

#define luaD_checkstack(L, n) \
  if (L->stack_last - L->top <= (n)) luaD_growstack(L, n);
#define incr_top(L) \
  {                 \
    L->top++;       \
    luaD_checkstack(L, 0); \
  }
#define savestack(L, p) ((char*)(p) - (char*)L->stack)
#define restorestack(L, n) ((TValue*)((char*)L->stack + (n)))

// Stack limit reported as "stack overflow"; the handler gets a little more.
#define ERRORSTACKSIZE (LUAI_MAXSTACK + 200)

typedef void (*Pfunc)(lua_State* L, void* ud);

// A protected run's anchor; luaD_throw throws a pointer to the innermost one.
struct lua_longjmp {
  lua_longjmp* previous;
  volatile int status;
};

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name, const char* mode);
// 1: a native function ran (results in place); 0: a script frame was entered; 2: a native
// function yielded straight back to the resume (only where no native frame lies in between).
int luaD_precall(lua_State* L, StkId func, int nresults);
// A complete call; without allowyield the callee may not yield.
void luaD_call(lua_State* L, StkId func, int nresults, int allowyield);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
// Moves the results of the finished call into place, pads them with nil to the count wanted and
// pops the call record; 0 when all results were wanted.
inline int luaD_poscall(lua_State* L, StkId firstResult) {
  CallInfo* ci = L->ci;
  StkId res = ci->func;
  int wanted = ci->nresults;
  L->ci = ci->previous;
  int i;
  for (i = wanted; i != 0 && firstResult < L->top; i--) *res++ = *firstResult++;
  while (i-- > 0) setnilvalue(res++);
  L->top = res;
  return wanted - LUA_MULTRET;
}
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_growstack(lua_State* L, int n);
void luaD_shrinkstack(lua_State* L);
l_noret luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop);
