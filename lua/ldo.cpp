// Stack growth, the error path (C++ exceptions carrying the innermost protected-run anchor) and
// the protected runs, among them the protected compiler entry.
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
#include "lua/lundump.h"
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
  } catch (lua_longjmp*) {
    // status already set by luaD_throw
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
