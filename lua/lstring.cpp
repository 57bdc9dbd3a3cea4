// Strings: short strings (up to 40 bytes) are interned in the state's string table; long strings
// are separate objects compared by contents. Also full userdata, which share the allocation shape.
#include "lua/lstring.h"

#include "lua/lmem.h"

unsigned int luaS_hash(const char* str, size_t l, unsigned int seed) {
  unsigned int h = seed ^ (unsigned int)l;
  size_t step = (l >> 5) + 1;
  for (size_t l1 = l; l1 >= step; l1 -= step) h ^= ((h << 5) + (h >> 2) + (unsigned char)str[l1 - 1]);
  return h;
}

int luaS_eqlngstr(TString* a, TString* b) {
  size_t len = a->tsv.len;
  return (a == b) || ((len == b->tsv.len) && memcmp(getstr(a), getstr(b), len) == 0);
}

int luaS_eqstr(TString* a, TString* b) {
  return (a->tsv.tt == b->tsv.tt) && (a->tsv.tt == LUA_TSHRSTR ? eqshrstr(a, b) : luaS_eqlngstr(a, b));
}

// Moves every string of the table's chains into its bucket of 'to' (newsize buckets, all of them
// valid); 'to' may be the table's own array.
static void rehash(stringtable* tb, GCObject** to, int newsize) {
  for (int i = 0; i < tb->size; i++) {
    GCObject* p = tb->hash[i];
    tb->hash[i] = nullptr;
    while (p) {
      GCObject* next = gch(p)->next;
      unsigned int h = (unsigned int)lmod(gco2ts(p)->hash, newsize);
      gch(p)->next = to[h];
      to[h] = p;
      resetoldbit(p);
      p = next;
    }
  }
}

void luaS_resize(lua_State* L, int newsize) {
  stringtable* tb = &G(L)->strt;
  // Strings cannot move while the collector sweeps them.
  luaC_runtilstate(L, ~bitmask(GCSsweepstring));
  if (newsize > tb->size) {
    luaM_reallocvector(L, tb->hash, tb->size, newsize, GCObject*);
    for (int i = tb->size; i < newsize; i++) tb->hash[i] = nullptr;
  }
  rehash(tb, tb->hash, newsize);
  if (newsize < tb->size) luaM_reallocvector(L, tb->hash, tb->size, newsize, GCObject*);
  tb->size = newsize;
}

void luaS_shrink(lua_State* L, int newsize) {
  global_State* g = G(L);
  stringtable* tb = &g->strt;
  size_t nsz = (size_t)newsize * sizeof(GCObject*);
  GCObject** nh = static_cast<GCObject**>(g->frealloc(g->ud, nullptr, MEMKIND_OTHER, nsz));
  if (nh == nullptr) return;
  for (int i = 0; i < newsize; i++) nh[i] = nullptr;
  rehash(tb, nh, newsize);
  size_t osz = (size_t)tb->size * sizeof(GCObject*);
  g->frealloc(g->ud, tb->hash, osz, 0);
  g->GCdebt = (l_mem)((lu_mem)g->GCdebt + nsz - osz);
  tb->hash = nh;
  tb->size = newsize;
}

// A string object of l bytes with its terminator; the caller writes the text.
static TString* createstrobj(lua_State* L, size_t l, int tag, unsigned int h, GCObject** list) {
  size_t totalsize = kSizeTStringHeader + (l + 1);
  TString* ts = &luaC_newobj(L, tag, totalsize, list, 0)->ts;
  ts->tsv.len = l;
  ts->tsv.hash = h;
  ts->tsv.extra = 0;
  getstr_mut(ts)[l] = '\0';
  return ts;
}

static TString* newshrstr(lua_State* L, const char* str, size_t l, unsigned int h) {
  stringtable* tb = &G(L)->strt;
  if (tb->nuse >= (uint32_t)tb->size && tb->size <= MAX_INT / 2) luaS_resize(L, tb->size * 2);
  GCObject** list = &tb->hash[lmod(h, tb->size)];
  TString* s = createstrobj(L, l, LUA_TSHRSTR, h, list);
  memcpy(getstr_mut(s), str, l);
  tb->nuse++;
  return s;
}

static TString* internshrstr(lua_State* L, const char* str, size_t l) {
  global_State* g = G(L);
  unsigned int h = luaS_hash(str, l, g->seed);
  for (GCObject* o = g->strt.hash[lmod(h, g->strt.size)]; o != nullptr; o = gch(o)->next) {
    TString* ts = rawgco2ts(o);
    if (h == ts->tsv.hash && l == ts->tsv.len && memcmp(str, getstr(ts), l) == 0) {
      if (isdead(g, o)) changewhite(o);  // dead but not yet collected: revive it
      return ts;
    }
  }
  return newshrstr(L, str, l, h);
}

TString* luaS_newlstr(lua_State* L, const char* str, size_t l) {
  if (l <= LUAI_MAXSHORTLEN) return internshrstr(L, str, l);
  TString* ts = luaS_newlngstr(L, l);
  memcpy(getstr_mut(ts), str, l);
  return ts;
}

TString* luaS_newlngstr(lua_State* L, size_t l) {
  if (l + 1 > MAX_SIZET - kSizeTStringHeader) luaM_toobig(L);
  return createstrobj(L, l, LUA_TLNGSTR, G(L)->seed, nullptr);
}

TString* luaS_new(lua_State* L, const char* str) { return luaS_newlstr(L, str, strlen(str)); }

Udata* luaS_newudata(lua_State* L, size_t s, Table* e) {
  if (s > MAX_SIZET - kSizeUdataHeader) luaM_toobig(L);
  Udata* u = &luaC_newobj(L, LUA_TUSERDATA, kSizeUdataHeader + s, nullptr, 0)->u;
  u->uv.len = s;
  u->uv.metatable = nullptr;
  u->uv.env = e;
  return u;
}
