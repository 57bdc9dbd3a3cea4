// Calls (script, native and fast native functions), results, stack growth, the error path (C++
// exceptions carrying the innermost protected-run anchor), protected runs, the protected compiler
// entry, and coroutine resume and yield, including the resume of a forced yield.
#include "lua/ldo.h"

#include <cstdlib>
#include <new>

#include "lua/ldebug.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lparser.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltm.h"
#include "lua/lundump.h"
#include "lua/lvm.h"
#include "lua/lzio.h"

void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop) {
  switch (errcode) {
    case LUA_ERRMEM: setsvalue2s(L, oldtop, G(L)->memerrmsg); break;
    case LUA_ERRERR: setsvalue2s(L, oldtop, luaS_newliteral(L, "error in error handling")); break;
    default: setobjs2s(L, oldtop, L->top - 1); break;
  }
  L->top = oldtop + 1;
}

l_noret luaD_throw(lua_State* L, int errcode) {
  if (L->errorJmp) {
    L->errorJmp->status = errcode;
    throw L->errorJmp;
  }
  L->status = (lu_byte)errcode;  // no handler: the thread is dead
  lua_State* main = G(L)->mainthread;
  if (main->errorJmp) {
    setobjs2s(L, main->top++, L->top - 1);
    luaD_throw(main, errcode);
  }
  if (G(L)->panic) G(L)->panic(L);
  abort();
}

int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud) {
  unsigned short oldnCcalls = L->nCcalls;
  lua_longjmp lj;
  lj.status = LUA_OK;
  lj.previous = L->errorJmp;
  L->errorJmp = &lj;
  try {
    f(L, ud);
  } catch (lua_longjmp* to) {
    // luaD_throw set the status. An error aimed at another run (a thread without a handler hands
    // its error to the main thread's) passes through, as a jump to that run would.
    if (to != &lj) {
      L->errorJmp = lj.previous;
      L->nCcalls = oldnCcalls;
      throw;
    }
  } catch (const std::bad_alloc&) {
    lj.status = LUA_ERRMEM;
  }
  L->errorJmp = lj.previous;
  L->nCcalls = oldnCcalls;
  return lj.status;
}

// Pointers into the old stack are rebased by their slot offset.
static StkId rebase(StkId p, TValue* oldstack, TValue* newstack) {
  return newstack + ((uintptr_t)p - (uintptr_t)oldstack) / sizeof(TValue);
}

static void correctstack(lua_State* L, TValue* oldstack) {
  L->top = rebase(L->top, oldstack, L->stack);
  for (GCObject* up = L->openupval; up != nullptr; up = up->gch.next)
    gco2uv(up)->v = rebase(gco2uv(up)->v, oldstack, L->stack);
  for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous) {
    ci->top = rebase(ci->top, oldstack, L->stack);
    ci->func = rebase(ci->func, oldstack, L->stack);
    if (isLua(ci)) ci->u.l.base = rebase(ci->u.l.base, oldstack, L->stack);
  }
}

void luaD_reallocstack(lua_State* L, int newsize) {
  TValue* oldstack = L->stack;
  int lim = L->stacksize;
  L->stack = static_cast<TValue*>(luaM_reallocv(L, L->stack, (size_t)L->stacksize, (size_t)newsize, kSizeTValue));
  for (; lim < newsize; lim++) setnilvalue(L->stack + lim);
  L->stacksize = newsize;
  L->stack_last = L->stack + newsize - EXTRA_STACK;
  correctstack(L, oldstack);
}

void luaD_growstack(lua_State* L, int n) {
  int size = L->stacksize;
  if (size > LUAI_MAXSTACK) luaD_throw(L, LUA_ERRERR);  // error while handling a stack overflow
  int needed = (int)(L->top - L->stack) + n + EXTRA_STACK;
  int newsize = 2 * size;
  if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
  if (newsize < needed) newsize = needed;
  if (newsize > LUAI_MAXSTACK) {
    luaD_reallocstack(L, ERRORSTACKSIZE);
    luaG_runerror(L, "stack overflow");
  }
  luaD_reallocstack(L, newsize);
}

static int stackinuse(lua_State* L) {
  StkId lim = L->top;
  for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous)
    if (lim < ci->top) lim = ci->top;
  return (int)(lim - L->stack) + 1;
}

// Shrinking never fails: when the allocator refuses the smaller block (as the host allocator does
// past its hard limit), the stack keeps its size. It runs after errors and inside the collector.
void luaD_shrinkstack(lua_State* L) {
  int inuse = stackinuse(L);
  int goodsize = inuse + (inuse / 8) + 2 * EXTRA_STACK;
  if (goodsize > LUAI_MAXSTACK) goodsize = LUAI_MAXSTACK;
  if (inuse > LUAI_MAXSTACK || goodsize >= L->stacksize) return;
  global_State* g = G(L);
  size_t oldsz = (size_t)L->stacksize * kSizeTValue, newsz = (size_t)goodsize * kSizeTValue;
  TValue* oldstack = L->stack;
  TValue* ns = static_cast<TValue*>(g->frealloc(g->ud, oldstack, oldsz, newsz));
  if (ns == nullptr) return;
  g->GCdebt = (l_mem)((lu_mem)g->GCdebt + newsz - oldsz);
  L->stack = ns;
  L->stacksize = goodsize;
  L->stack_last = ns + goodsize - EXTRA_STACK;
  correctstack(L, oldstack);
}


// A value that is not a function is called through its __call metamethod, which goes in its
// place with the value as first argument.
static StkId tryfuncTM(lua_State* L, StkId func) {
  const TValue* tm = luaT_gettmbyobj(L, func, TM_CALL);
  ptrdiff_t funcr = savestack(L, func);
  if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
  for (StkId p = L->top; p > func; p--) setobjs2s(L, p, p - 1);
  incr_top(L);
  func = restorestack(L, funcr);
  setobj2s(L, func, tm);
  return func;
}

int luaD_precall(lua_State* L, StkId func, int nresults) {
  lua_CFunction f;
  for (;;) {
    switch (ttype(func)) {
      case LUA_TFCF: {
        // No call record, stack check or collector step: the function reads its arguments in
        // place and returns one number.
        L->native_nargs = (int32_t)(L->top - func - 1);
        lua_Number r = ffvalue(func)(L);
        setnvalue(func, r);
        for (int i = 1; i < nresults; i++) setnilvalue(func + i);
        L->top = func + (nresults < 0 ? 1 : nresults);
        return 1;
      }
      case LUA_TLCF: f = fvalue(func); goto Cfunc;
      case LUA_TCCL:
        f = clCvalue(func)->f;
      Cfunc : {
        L->native_nargs = (int32_t)(L->top - func - 1);
        ptrdiff_t funcr = savestack(L, func);
        luaD_checkstack(L, LUA_MINSTACK);
        CallInfo* ci = next_ci(L);
        ci->nresults = (short)nresults;
        ci->func = restorestack(L, funcr);
        ci->top = L->top + LUA_MINSTACK;
        ci->callstatus = 0;
        luaC_checkGC(L);
        int n = (*f)(L);
        if (L->status == LUA_YIELD) return 2;  // it yielded straight back to the resume
        luaD_poscall(L, L->top - n);
        return 1;
      }
      case LUA_TLCL: {
        Proto* p = clLvalue(func)->p;
        if (L->stack_last - L->top <= luaD_framesize(p)) {
          ptrdiff_t funcr = savestack(L, func);
          luaD_growstack(L, luaD_framesize(p));
          func = restorestack(L, funcr);
        }
        luaD_pushframe(L, func, p, nresults, CIST_LUA);
        luaC_checkGC(L);
        return 0;
      }
      default: func = tryfuncTM(L, func); break;
    }
  }
}

void luaD_call(lua_State* L, StkId func, int nResults, int allowyield) {
  if (++L->nCcalls >= LUAI_MAXCCALLS) {
    if (L->nCcalls == LUAI_MAXCCALLS) luaG_runerror(L, "C stack overflow");
    else if (L->nCcalls >= (LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3))) luaD_throw(L, LUA_ERRERR);
  }
  if (!allowyield) L->nny++;
  if (!luaD_precall(L, func, nResults)) luaV_execute(L);
  if (!allowyield) L->nny--;
  L->nCcalls--;
}

int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
  CallInfo* old_ci = L->ci;
  lu_byte old_allowhooks = L->allowhook;
  unsigned short old_nny = L->nny;
  ptrdiff_t old_errfunc = L->errfunc;
  L->errfunc = ef;
  int status = luaD_rawrunprotected(L, func, u);
  if (status != LUA_OK) {
    StkId oldtop = restorestack(L, old_top);
    luaF_close(L, oldtop);
    luaD_seterrorobj(L, status, oldtop);
    L->ci = old_ci;
    L->allowhook = old_allowhooks;
    L->nny = old_nny;
    luaD_shrinkstack(L);
  }
  L->errfunc = old_errfunc;
  return status;
}

// Coroutines.

// Finishes a native frame that a yield interrupted: its pending call, then its continuation.
static void finishCcall(lua_State* L) {
  CallInfo* ci = L->ci;
  if (ci->callstatus & CIST_YPCALL) {  // inside a yieldable protected call
    ci->callstatus &= (lu_byte)~CIST_YPCALL;
    L->errfunc = ci->u.c.old_errfunc;
  }
  if (ci->nresults == LUA_MULTRET && ci->top < L->top) ci->top = L->top;
  if (!(ci->callstatus & CIST_STAT)) ci->u.c.status = LUA_YIELD;
  ci->callstatus = (lu_byte)((ci->callstatus & ~(CIST_YPCALL | CIST_STAT)) | CIST_YIELDED);
  int n = (*ci->u.c.k)(L);
  if (L->status == LUA_YIELD) return;
  luaD_poscall(L, L->top - n);
}

// Finishes every interrupted frame above the base, innermost first.
static void unroll(lua_State* L, void*) {
  for (;;) {
    if (L->status == LUA_YIELD || L->ci == &L->base_ci) return;
    if (!isLua(L->ci)) {
      finishCcall(L);
    } else {
      luaV_finishOp(L);
      luaV_execute(L);
    }
  }
}

static CallInfo* findpcall(lua_State* L) {
  for (CallInfo* ci = L->ci; ci != nullptr; ci = ci->previous)
    if (ci->callstatus & CIST_YPCALL) return ci;
  return nullptr;
}

// An error inside a coroutine ends at its innermost yieldable protected call, if any.
static int recover(lua_State* L, int status) {
  CallInfo* ci = findpcall(L);
  if (ci == nullptr) return 0;
  StkId oldtop = restorestack(L, ci->extra);
  luaF_close(L, oldtop);
  luaD_seterrorobj(L, status, oldtop);
  L->ci = ci;
  L->allowhook = ci->u.c.old_allowhook;
  L->nny = 0;
  luaD_shrinkstack(L);
  L->errfunc = ci->u.c.old_errfunc;
  ci->callstatus |= CIST_STAT;
  ci->u.c.status = (lu_byte)status;
  return 1;
}

static void pushrefusal(lua_State* L, void* ud) {
  luaD_checkstack(L, 1);
  setsvalue2s(L, L->top, luaS_new(L, static_cast<const char*>(ud)));
  L->top++;
}

// A refused resume: the message replaces the arguments and the coroutine stays as it was, also
// when there is no memory left for the message (the thread may be running, or waiting for the
// one it resumed).
static int refuse(lua_State* L, const char* msg, int nargs) {
  L->top -= nargs;
  if (luaD_rawrunprotected(L, pushrefusal, const_cast<char*>(msg)) == LUA_OK) return LUA_ERRRUN;
  setsvalue2s(L, L->top, G(L)->memerrmsg);  // the stack keeps spare slots past its end
  L->top++;
  return LUA_ERRMEM;
}

static void resume(lua_State* L, void* ud) {
  StkId firstArg = static_cast<StkId>(ud);
  CallInfo* ci = L->ci;
  if (L->status == LUA_OK) {  // a coroutine not yet started
    if (luaD_precall(L, firstArg - 1, LUA_MULTRET) == 0) luaV_execute(L);
    return;
  }
  L->status = LUA_OK;
  ci->func = restorestack(L, ci->extra);
  if (isLua(ci)) {
    // A forced yield: the interpreter fetches the interrupted instruction again. Values passed
    // by this resume have no receiver; left on the stack they would join a pending list of
    // multiple results.
    L->top = firstArg;
    luaV_execute(L);
  } else {
    if (ci->u.c.k != nullptr) {
      ci->u.c.status = LUA_YIELD;
      ci->callstatus |= CIST_YIELDED;
      int n = (*ci->u.c.k)(L);
      if (L->status == LUA_YIELD) return;
      firstArg = L->top - n;
    }
    luaD_poscall(L, firstArg);  // the resume's values are the yield's results
  }
  unroll(L, nullptr);
}

// Yields come back to this resume either by return, when no native frame lies between (the
// common case, and cheap), or by unwinding.
int lua_resume(lua_State* L, lua_State* from, int nargs) {
  const unsigned short nccalls = (from) ? (unsigned short)(from->nCcalls + 1) : 1;
  // Refusals leave the thread alone: it may be running, or waiting for the one it resumed.
  if (nccalls >= LUAI_MAXCCALLS) return refuse(L, "C stack overflow", nargs);
  if (L->status == LUA_OK && L->ci != &L->base_ci) return refuse(L, "cannot resume non-suspended coroutine", nargs);
  if (L->status != LUA_OK && L->status != LUA_YIELD) return refuse(L, "cannot resume dead coroutine", nargs);
  unsigned short oldnny = L->nny;
  unsigned short oldbase = L->resumeCcalls;
  L->nCcalls = nccalls;
  L->resumeCcalls = L->nCcalls;
  L->nny = 0;  // yieldable while it runs
  int status = luaD_rawrunprotected(L, resume, L->top - nargs);
  while (status != LUA_OK && status != LUA_YIELD) {
    if (recover(L, status)) {
      status = luaD_rawrunprotected(L, unroll, nullptr);
    } else {
      L->status = (lu_byte)status;  // dead
      luaD_seterrorobj(L, status, L->top);
      L->ci->top = L->top;
      break;
    }
  }
  if (status == LUA_OK && L->status == LUA_YIELD) status = LUA_YIELD;
  L->resumeCcalls = oldbase;
  L->nny = oldnny;
  L->nCcalls--;
  return status;
}

int lua_yieldk(lua_State* L, int nresults, int ctx, lua_CFunction k) {
  CallInfo* ci = L->ci;
  if (L->nny > 0) {
    if (L != G(L)->mainthread) luaG_runerror(L, "attempt to yield across a C-call boundary");
    luaG_runerror(L, "attempt to yield from outside a coroutine");
  }
  L->status = LUA_YIELD;
  ci->extra = savestack(L, ci->func);
  if (isLua(ci)) return 0;  // the interpreter's forced yield finishes the job
  if ((ci->u.c.k = k) != nullptr) ci->u.c.ctx = ctx;
  ci->func = L->top - nresults - 1;  // the results are the top values
  if (L->nCcalls == L->resumeCcalls) return -1;  // the caller returns this; nothing to unwind
  luaD_throw(L, LUA_YIELD);
}

struct SParser {
  ZIO* z;
  Mbuffer buff;
  Dyndata dyd;
  const char* mode;
  const char* name;
};

static void checkmode(lua_State* L, const char* mode, const char* x) {
  if (mode && strchr(mode, x[0]) == nullptr) {
    luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", x, mode);
    luaD_throw(L, LUA_ERRSYNTAX);
  }
}

static void f_parser(lua_State* L, void* ud) {
  SParser* p = static_cast<SParser*>(ud);
  int c = zgetc(p->z);
  Closure* cl;
  if (c == LUA_SIGNATURE[0]) {
    checkmode(L, p->mode, "binary");
    cl = luaU_undump(L, p->z, &p->buff, p->name);
  } else {
    checkmode(L, p->mode, "text");
    cl = luaY_parser(L, p->z, &p->buff, &p->dyd, p->name, c);
  }
  for (int i = 0; i < cl->l.nupvalues; i++) {
    UpVal* up = luaF_newupval(L);
    cl->l.upvals[i] = up;
    luaC_objbarrier(L, cl, up);
  }
}

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name, const char* mode) {
  SParser p;
  L->nny++;  // cannot yield while compiling
  p.z = z;
  p.name = name;
  p.mode = mode;
  p.dyd.actvar.arr = nullptr;
  p.dyd.actvar.size = 0;
  p.dyd.gt.arr = nullptr;
  p.dyd.gt.size = 0;
  p.dyd.label.arr = nullptr;
  p.dyd.label.size = 0;
  luaZ_initbuffer(L, &p.buff);
  int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
  luaZ_freebuffer(L, &p.buff);
  luaM_freearray(L, p.dyd.actvar.arr, (size_t)p.dyd.actvar.size, sizeof(Vardesc));
  luaM_freearray(L, p.dyd.gt.arr, (size_t)p.dyd.gt.size, sizeof(Labeldesc));
  luaM_freearray(L, p.dyd.label.arr, (size_t)p.dyd.label.size, sizeof(Labeldesc));
  L->nny--;
  return status;
}
