// Prototypes, script and native closures, and upvalues (open ones point into a thread's stack).
#include "lua/lfunc.h"

#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"

Closure* luaF_newCclosure(lua_State* L, int n) {
  // Only the count is set; the upvalue values are stored inline after the closure and are filled
  // in by the caller.
  Closure* c = &luaC_newobj(L, LUA_TCCL, sizeCclosure(n), nullptr, 0)->cl;
  c->c.nupvalues = (lu_byte)n;
  return c;
}

Closure* luaF_newLclosure(lua_State* L, int n) {
  Closure* c = &luaC_newobj(L, LUA_TLCL, sizeLclosure(n), nullptr, 0)->cl;
  // The prototype and every upvalue slot start null; markobject in the collector skips null
  // pointers, so a closure traversed before it is filled in is handled.
  c->l.p = nullptr;
  c->l.nupvalues = (lu_byte)n;
  while (n--) c->l.upvals[n] = nullptr;
  return c;
}

UpVal* luaF_newupval(lua_State* L) {
  UpVal* uv = &luaC_newobj(L, LUA_TUPVAL, kSizeUpVal, nullptr, 0)->uv;
  // A fresh upvalue is closed: v points at its own value slot, which is how luaF_freeupval and
  // reallymarkobject tell closed from open.
  uv->v = &uv->u.value;
  setnilvalue(uv->v);
  return uv;
}

// openupval is kept sorted by stack level, highest first; the walk stops at the first entry below
// level, so an existing upvalue for that slot is found and shared instead of duplicated.
UpVal* luaF_findupval(lua_State* L, StkId level) {
  global_State* g = G(L);
  GCObject** pp = &L->openupval;
  UpVal* p;
  while (*pp != nullptr && (p = gco2uv(*pp))->v >= level) {
    GCObject* o = obj2gco(p);
    if (p->v == level) {
      // A dead but not yet swept upvalue is about to be reused, so flipping its white stops the
      // sweep from freeing it.
      if (isdead(g, o)) changewhite(o);
      return p;
    }
    pp = &p->next;
  }
  // Inserting at pp keeps openupval sorted; the upvalue is also linked into the global doubly
  // linked uvhead list that remarkupvals walks.
  UpVal* uv = &luaC_newobj(L, LUA_TUPVAL, kSizeUpVal, pp, 0)->uv;
  uv->v = level;
  uv->u.l.prev = &g->uvhead;
  uv->u.l.next = g->uvhead.u.l.next;
  uv->u.l.next->u.l.prev = uv;
  g->uvhead.u.l.next = uv;
  return uv;
}

static void unlinkupval(UpVal* uv) {
  uv->u.l.next->u.l.prev = uv->u.l.prev;
  uv->u.l.prev->u.l.next = uv->u.l.next;
}

void luaF_freeupval(lua_State* L, UpVal* uv) {
  // Only open upvalues are in the uvhead list, so only they need unlinking.
  if (uv->v != &uv->u.value) unlinkupval(uv);
  luaM_free(L, uv, kSizeUpVal);
}

void luaF_close(lua_State* L, StkId level) {
  global_State* g = G(L);
  UpVal* uv;
  // Every open upvalue at or above level is closed: its stack value is copied into its own slot
  // and it moves from openupval to allgc.
  while (L->openupval != nullptr && (uv = gco2uv(L->openupval))->v >= level) {
    GCObject* o = obj2gco(uv);
    L->openupval = uv->next;
    if (isdead(g, o)) {
      luaF_freeupval(L, uv);
    } else {
      unlinkupval(uv);
      setobj(&uv->u.value, uv->v);
      uv->v = &uv->u.value;
      // Once on allgc it is swept like any other object; luaC_checkupvalcolor then fixes the gray
      // colour it may have kept while open.
      gch(o)->next = g->allgc;
      g->allgc = o;
      luaC_checkupvalcolor(g, uv);
    }
  }
}

Proto* luaF_newproto(lua_State* L) {
  Proto* f = &luaC_newobj(L, LUA_TPROTO, kSizeProto, nullptr, 0)->p;
  f->k = nullptr;
  f->sizek = 0;
  f->p = nullptr;
  f->sizep = 0;
  f->code = nullptr;
  f->cache = nullptr;
  f->sizecode = 0;
  f->lineinfo = nullptr;
  f->sizelineinfo = 0;
  f->upvalues = nullptr;
  f->sizeupvalues = 0;
  f->numparams = 0;
  f->is_vararg = 0;
  f->maxstacksize = 0;
  f->locvars = nullptr;
  f->sizelocvars = 0;
  f->linedefined = 0;
  f->lastlinedefined = 0;
  f->source = nullptr;
  f->gclist = nullptr;
  return f;
}

void luaF_freeproto(lua_State* L, Proto* f) {
  luaM_freearray(L, f->code, (size_t)f->sizecode, sizeof(Instruction));
  luaM_freearray(L, f->p, (size_t)f->sizep, sizeof(Proto*));
  luaM_freearray(L, f->k, (size_t)f->sizek, kSizeTValue);
  luaM_freearray(L, f->lineinfo, (size_t)f->sizelineinfo, sizeof(int));
  luaM_freearray(L, f->locvars, (size_t)f->sizelocvars, sizeof(LocVar));
  luaM_freearray(L, f->upvalues, (size_t)f->sizeupvalues, sizeof(Upvaldesc));
  luaM_free(L, f, kSizeProto);
}

// local_number is 1-based and counts only locals live at pc (startpc <= pc < endpc); the loop
// stops at the first local starting after pc. Example: a [0,10), b [2,5), c [6,9), pc 7,
// local_number 2: a counts 1, b is skipped, c counts 2 and is returned.
const char* luaF_getlocalname(const Proto* f, int local_number, int pc) {
  for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) {
      local_number--;
      if (local_number == 0) return getstr(f->locvars[i].varname);
    }
  }
  return nullptr;
}
