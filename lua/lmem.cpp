// Every engine allocation goes through the host allocator given to the state; a refused block
// triggers an emergency collection (when the collector runs) and then the memory error.
#include "lua/lmem.h"

#include <cstdio>

#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lstate.h"

#define MINSIZEARRAY 4

void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elems, int limit, const char* what) {
  int newsize;
  if (*size >= limit / 2) {
    if (*size >= limit) {
      char lim[16];
      snprintf(lim, sizeof lim, "%d", limit);
      luaG_runerror(L, "too many %s (limit is %s)", what, lim);
    }
    newsize = limit;
  } else {
    newsize = (*size) * 2;
    if (newsize < MINSIZEARRAY) newsize = MINSIZEARRAY;
  }
  void* newblock = luaM_reallocv(L, block, (size_t)*size, (size_t)newsize, size_elems);
  *size = newsize;
  return newblock;
}

l_noret luaM_toobig(lua_State* L) { luaG_runerror(L, "memory allocation error: block too big"); }

void* luaM_realloc_(lua_State* L, void* block, size_t osize, size_t nsize) {
  global_State* g = G(L);
  size_t realosize = block ? osize : 0;
  void* newblock = g->frealloc(g->ud, block, osize, nsize);
  if (newblock == nullptr && nsize > 0) {
    if (g->gcrunning && !g->gcinside) {
      luaC_fullgc(L, 1);
      newblock = g->frealloc(g->ud, block, osize, nsize);
    }
    if (newblock == nullptr) luaD_throw(L, LUA_ERRMEM);
  }
  g->GCdebt = (l_mem)((lu_mem)g->GCdebt + nsize - realosize);
  return newblock;
}
