// The part of the native interface that the compiler entry and the host's set-up use.
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/lvm.h"

#define NONVALIDVALUE const_cast<TValue*>(luaO_nilobject)

static TValue* index2addr(lua_State* L, int idx) {
  CallInfo* ci = L->ci;
  if (idx > 0) {
    TValue* o = ci->func + idx;
    return o >= L->top ? NONVALIDVALUE : o;
  }
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
  idx = LUA_REGISTRYINDEX - idx;
  if (!ttisCclosure(ci->func)) return NONVALIDVALUE;  // light and fast functions have no upvalues
  CClosure* func = clCvalue(ci->func);
  return (idx <= func->nupvalues) ? &func->upvalue[idx - 1] : NONVALIDVALUE;
}

int lua_gettop(lua_State* L) { return (int)(L->top - (L->ci->func + 1)); }

void lua_settop(lua_State* L, int idx) {
  StkId func = L->ci->func;
  if (idx >= 0) {
    while (L->top < (func + 1) + idx) setnilvalue(L->top++);
    L->top = (func + 1) + idx;
  } else {
    L->top += idx + 1;
  }
}

int lua_type(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  return (o == NONVALIDVALUE) ? LUA_TNONE : ttypenv(o);
}

const char* lua_typename(lua_State*, int t) { return ttypename(t); }

const char* lua_tolstring(lua_State* L, int idx, size_t* len) {
  StkId o = index2addr(L, idx);
  if (!ttisstring(o)) {
    if (!luaV_tostring(L, o)) {
      if (len != nullptr) *len = 0;
      return nullptr;
    }
    luaC_checkGC(L);
    o = index2addr(L, idx);  // the collector may have moved the stack
  }
  if (len != nullptr) *len = tsvalue(o)->len;
  return svalue(o);
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname, const char* mode) {
  ZIO z;
  if (!chunkname) chunkname = "?";
  luaZ_init(L, &z, reader, data);
  int status = luaD_protectedparser(L, &z, chunkname, mode);
  if (status == LUA_OK) {
    LClosure* f = clLvalue(L->top - 1);
    if (f->nupvalues == 1) {  // a chunk's only upvalue is _ENV: the globals table
      Table* reg = hvalue(&G(L)->l_registry);
      const TValue* gt = luaH_getint(reg, LUA_RIDX_GLOBALS);
      setobj(f->upvals[0]->v, gt);
      luaC_barrier(L, f->upvals[0], gt);
    }
  }
  return status;
}

int lua_gc(lua_State* L, int what, int data) {
  int res = 0;
  global_State* g = G(L);
  switch (what) {
    case LUA_GCSTOP: g->gcrunning = 0; break;
    case LUA_GCRESTART:
      luaE_setdebt(g, 0);
      g->gcrunning = 1;
      break;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); break;
    case LUA_GCCOUNT: res = (int)(gettotalbytes(g) >> 10); break;
    case LUA_GCCOUNTB: res = (int)(gettotalbytes(g) & 0x3ff); break;
    case LUA_GCSTEP: {
      if (g->gckind == KGC_GEN) {
        res = (g->GCestimate == 0);
        luaC_forcestep(L);
      } else {
        l_mem debt = (l_mem)data * 1024 - 2400;
        if (g->gcrunning) debt += g->GCdebt;
        luaE_setdebt(g, debt);
        luaC_forcestep(L);
        if (g->gcstate == GCSpause) res = 1;
      }
      break;
    }
    case LUA_GCSETPAUSE: res = g->gcpause; g->gcpause = data; break;
    case LUA_GCSETMAJORINC: res = g->gcmajorinc; g->gcmajorinc = data; break;
    case LUA_GCSETSTEPMUL: res = g->gcstepmul; g->gcstepmul = data; break;
    case LUA_GCISRUNNING: res = g->gcrunning; break;
    case LUA_GCGEN: luaC_changemode(L, KGC_GEN); break;
    case LUA_GCINC: luaC_changemode(L, KGC_NORMAL); break;
    default: res = -1;
  }
  return res;
}
