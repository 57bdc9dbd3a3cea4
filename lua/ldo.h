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
// Stack slots a script function's frame needs above L->top: a vararg frame starts above the
// arguments, after the missing ones are padded and the fixed ones copied up.
inline int luaD_framesize(const Proto* p) { return p->maxstacksize + (p->is_vararg ? p->numparams : 0); }
// Enters script function p, at func with its arguments up to L->top, on a stack with
// luaD_framesize(p) free slots: pads the missing parameters with nil, moves the fixed ones of a
// vararg function above the arguments, and pushes its call record with the given status.
inline CallInfo* luaD_pushframe(lua_State* L, StkId func, const Proto* p, int nresults, lu_byte status) {
  StkId top = L->top;
  for (StkId last = func + p->numparams; top <= last; top++) setnilvalue(top);
  StkId base = func + 1;
  if (p->is_vararg) {
    base = top;
    for (int i = 0; i < p->numparams; i++) {
      setobj(top++, func + 1 + i);
      setnilvalue(func + 1 + i);
    }
  }
  CallInfo* ci = next_ci(L);
  ci->nresults = (short)nresults;
  ci->func = func;
  ci->u.l.base = base;
  ci->top = base + p->maxstacksize;
  ci->u.l.savedpc = p->code;
  ci->callstatus = status;  // also clears a re-run mark left in a reused record
  L->top = ci->top;
  return ci;
}
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_growstack(lua_State* L, int n);
void luaD_shrinkstack(lua_State* L);
l_noret luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop);
