// Tables: an array part for the integer keys 1..32767 (which never shrinks) and a hash part of
// chained scatter nodes with Brent's variation, as in the reference engine, with 16.16 keys.
#include "lua/ltable.h"

#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/lvm.h"

#define MAXBITS 30
#define MAXASIZE (1 << MAXBITS)

static const Node dummynode_ = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL, nullptr}};
#define dummynode (const_cast<Node*>(&dummynode_))
#define isdummy(n) ((n) == dummynode)

#define hashpow2(t, n) (gnode(t, lmod((n), sizenode(t))))
#define hashmod(t, n) (gnode(t, ((n) % ((sizenode(t) - 1) | 1))))
#define hashstr(t, str) hashpow2(t, (str)->tsv.hash)
#define hashboolean(t, p) hashpow2(t, (unsigned)(p))
#define hashpointer(t, p) hashmod(t, (uint32_t)(uintptr_t)(p))

static Node* hashnum(const Table* t, lua_Number n) {
  // v and -v share a position; -32768.0 (no positive twin) uses node 0.
  if (n == INT32_MIN) return gnode(t, 0);
  uint32_t m = n < 0 ? (uint32_t)(-(int64_t)n) : (uint32_t)n;
  return hashmod(t, m);
}

static Node* mainposition(const Table* t, const TValue* key) {
  switch (ttype(key)) {
    case LUA_TNUMBER: return hashnum(t, nvalue(key));
    case LUA_TLNGSTR: {
      TString* s = rawtsvalue(key);
      if (s->tsv.extra == 0) {  // hash of a long string is computed on first use
        s->tsv.hash = luaS_hash(getstr(s), s->tsv.len, s->tsv.hash);
        s->tsv.extra = 1;
      }
      return hashstr(t, rawtsvalue(key));
    }
    case LUA_TSHRSTR: return hashstr(t, rawtsvalue(key));
    case LUA_TBOOLEAN: return hashboolean(t, bvalue(key));
    case LUA_TLIGHTUSERDATA: return hashpointer(t, pvalue(key));
    case LUA_TLCF: return hashpointer(t, (void*)fvalue(key));
    case LUA_TFCF: return hashpointer(t, (void*)ffvalue(key));
    default: return hashpointer(t, gcvalue(key));
  }
}

// Array index of a key, or 0 when it is not an integer key.
static int arrayindex(const TValue* key) {
  if (ttisnumber(key) && luaH_isintkey(nvalue(key))) return nvalue(key) >> 16;
  return 0;
}

static int findindex(lua_State* L, Table* t, StkId key) {
  if (ttisnil(key)) return -1;
  int i = arrayindex(key);
  if (0 < i && i <= t->sizearray) return i - 1;
  Node* n = mainposition(t, key);
  for (;;) {
    // A key that the collector marked dead is still found by identity.
    if (luaV_rawequalobj(keyasvalue(gkey(n)), key) ||
        (ttisdeadkey(keyasvalue(gkey(n))) && iscollectable(key) && deadvalue(keyasvalue(gkey(n))) == gcvalue(key))) {
      i = (int)(n - gnode(t, 0));
      return i + t->sizearray;
    }
    n = gnext(n);
    if (n == nullptr) luaG_runerror(L, "invalid key to 'next'");
  }
}

int luaH_next(lua_State* L, Table* t, StkId key) {
  int i = findindex(L, t, key);
  for (i++; i < t->sizearray; i++) {
    if (!ttisnil(&t->array[i])) {
      setnvalue(key, luaO_fromint(i + 1));
      setobj2s(L, key + 1, &t->array[i]);
      return 1;
    }
  }
  for (i -= t->sizearray; i < sizenode(t); i++) {
    if (!ttisnil(gval(gnode(t, i)))) {
      setobj2s(L, key, keyasvalue(gkey(gnode(t, i))));
      setobj2s(L, key + 1, gval(gnode(t, i)));
      return 1;
    }
  }
  return 0;
}

static int computesizes(int nums[], int* narray) {
  int a = 0, na = 0, n = 0;
  for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2) {
    if (nums[i] > 0) {
      a += nums[i];
      if (a > twotoi / 2) {
        n = twotoi;
        na = a;
      }
    }
    if (a == *narray) break;
    if (i == MAXBITS) break;
  }
  *narray = n;
  return na;
}

static int countint(const TValue* key, int* nums) {
  int k = arrayindex(key);
  if (0 < k && k <= MAXASIZE) {
    nums[luaO_ceillog2((unsigned)k)]++;
    return 1;
  }
  return 0;
}

static int numusearray(const Table* t, int* nums) {
  int ause = 0;
  int i = 1;
  unsigned ttlg = 1;
  for (int lg = 0; lg <= MAXBITS; lg++, ttlg *= 2) {
    int lc = 0;
    int lim = ttlg > (unsigned)INT32_MAX ? INT32_MAX : (int)ttlg;
    if (lim > t->sizearray) {
      lim = t->sizearray;
      if (i > lim) break;
    }
    for (; i <= lim; i++)
      if (!ttisnil(&t->array[i - 1])) lc++;
    nums[lg] += lc;
    ause += lc;
  }
  return ause;
}

static int numusehash(const Table* t, int* nums, int* pnasize) {
  int totaluse = 0, ause = 0;
  int i = sizenode(t);
  while (i--) {
    Node* n = &t->node[i];
    if (!ttisnil(gval(n))) {
      ause += countint(keyasvalue(gkey(n)), nums);
      totaluse++;
    }
  }
  *pnasize += ause;
  return totaluse;
}

static void setarrayvector(lua_State* L, Table* t, int size) {
  t->array = static_cast<TValue*>(luaM_reallocv(L, t->array, (size_t)t->sizearray, (size_t)size, kSizeTValue));
  for (int i = t->sizearray; i < size; i++) setnilvalue(&t->array[i]);
  t->sizearray = size;
}

static void setnodevector(lua_State* L, Table* t, int size) {
  int lsize;
  if (size == 0) {
    t->node = dummynode;
    lsize = 0;
  } else {
    lsize = luaO_ceillog2((unsigned)size);
    if (lsize > MAXBITS) luaG_runerror(L, "table overflow");
    size = twoto(lsize);
    t->node = static_cast<Node*>(luaM_reallocv(L, nullptr, 0, (size_t)size, kSizeNode));
    for (int i = 0; i < size; i++) {
      Node* n = gnode(t, i);
      gnext(n) = nullptr;
      setnilvalue(keyasvalue(gkey(n)));
      setnilvalue(gval(n));
    }
  }
  t->lsizenode = (lu_byte)lsize;
  t->lastfree = gnode(t, size);
}

void luaH_resize(lua_State* L, Table* t, int nasize, int nhsize) {
  int oldhsize = t->lsizenode;
  Node* nold = t->node;
  // The array part only grows: a smaller computed size keeps the slots and their values.
  if (nasize > t->sizearray) setarrayvector(L, t, nasize);
  setnodevector(L, t, nhsize);
  for (int i = twoto(oldhsize) - 1; i >= 0; i--) {
    Node* old = nold + i;
    if (!ttisnil(gval(old))) setobj2t(L, luaH_set(L, t, keyasvalue(gkey(old))), gval(old));
  }
  if (!isdummy(nold)) luaM_freearray(L, nold, (size_t)twoto(oldhsize), kSizeNode);
}

void luaH_resizearray(lua_State* L, Table* t, int nasize) {
  int nsize = isdummy(t->node) ? 0 : sizenode(t);
  luaH_resize(L, t, nasize, nsize);
}

static void rehash(lua_State* L, Table* t, const TValue* ek) {
  int nums[MAXBITS + 1] = {};
  int nasize = numusearray(t, nums);
  int totaluse = nasize;
  totaluse += numusehash(t, nums, &nasize);
  nasize += countint(ek, nums);
  totaluse++;
  int na = computesizes(nums, &nasize);
  luaH_resize(L, t, nasize, totaluse - na);
}

Table* luaH_new(lua_State* L) {
  Table* t = &luaC_newobj(L, LUA_TTABLE, kSizeTable, nullptr, 0)->h;
  t->metatable = nullptr;
  t->flags = (lu_byte)(~0);
  t->array = nullptr;
  t->sizearray = 0;
  setnodevector(L, t, 0);
  return t;
}

void luaH_free(lua_State* L, Table* t) {
  if (!isdummy(t->node)) luaM_freearray(L, t->node, (size_t)sizenode(t), kSizeNode);
  luaM_freearray(L, t->array, (size_t)t->sizearray, kSizeTValue);
  luaM_free(L, t, kSizeTable);
}

static Node* getfreepos(Table* t) {
  while (t->lastfree > t->node) {
    t->lastfree--;
    if (ttisnil(keyasvalue(gkey(t->lastfree)))) return t->lastfree;
  }
  return nullptr;
}

// Inserts a new key. A colliding node that is not in its main position moves to a free node; the
// new key takes its place. Without a free node the table is rehashed.
TValue* luaH_newkey(lua_State* L, Table* t, const TValue* key) {
  if (ttisnil(key)) luaG_runerror(L, "table index is nil");
  Node* mp = mainposition(t, key);
  if (!ttisnil(gval(mp)) || isdummy(mp)) {
    Node* n = getfreepos(t);
    if (n == nullptr) {
      rehash(L, t, key);
      return luaH_set(L, t, key);
    }
    Node* othern = mainposition(t, keyasvalue(gkey(mp)));
    if (othern != mp) {
      while (gnext(othern) != mp) othern = gnext(othern);
      gnext(othern) = n;
      *n = *mp;
      gnext(mp) = nullptr;
      setnilvalue(gval(mp));
    } else {
      gnext(n) = gnext(mp);
      gnext(mp) = n;
      mp = n;
    }
  }
  mp->i_key.value_ = key->value_;
  mp->i_key.tt_ = key->tt_;
  luaC_barrierback(L, t, key);
  return gval(mp);
}

// A number key in the hash part.
static const TValue* getnum(Table* t, lua_Number k) {
  Node* n = hashnum(t, k);
  do {
    if (ttisnumber(keyasvalue(gkey(n))) && nvalue(keyasvalue(gkey(n))) == k) return gval(n);
    n = gnext(n);
  } while (n);
  return luaO_nilobject;
}

// k is a plain integer: slot k of the array, else the hash key whose number is k << 16 (wrapping).
const TValue* luaH_getint(Table* t, int key) {
  if ((unsigned int)key - 1u < (unsigned int)t->sizearray) return &t->array[key - 1];
  return getnum(t, luaO_fromint(key));
}

const TValue* luaH_get(Table* t, const TValue* key) {
  switch (ttype(key)) {
    case LUA_TSHRSTR: return luaH_getstr(t, rawtsvalue(key));
    case LUA_TNIL: return luaO_nilobject;
    case LUA_TNUMBER: {
      lua_Number n = nvalue(key);
      if (luaH_isintkey(n)) return luaH_getint(t, n >> 16);
      return getnum(t, n);
    }
    default: {
      Node* n = mainposition(t, key);
      do {
        if (luaV_rawequalobj(keyasvalue(gkey(n)), key)) return gval(n);
        n = gnext(n);
      } while (n);
      return luaO_nilobject;
    }
  }
}

TValue* luaH_set(lua_State* L, Table* t, const TValue* key) {
  const TValue* p = luaH_get(t, key);
  if (p != luaO_nilobject) return const_cast<TValue*>(p);
  return luaH_newkey(L, t, key);
}

void luaH_setint(lua_State* L, Table* t, int key, TValue* value) {
  const TValue* p = luaH_getint(t, key);
  TValue* cell;
  if (p != luaO_nilobject) {
    cell = const_cast<TValue*>(p);
  } else {
    if (ttisnil(value)) return;  // nil into an absent key creates no key
    TValue k;
    setnvalue(&k, luaO_fromint(key));
    cell = luaH_newkey(L, t, &k);
  }
  setobj2t(L, cell, value);
}

static int unbound_search(Table* t, unsigned int j) {
  unsigned int i = j;
  j++;
  while (!ttisnil(luaH_getint(t, (int)j))) {
    i = j;
    j *= 2;
    if (j > (unsigned int)MAX_INT) {
      // Keys above 32767 wrap every 65536 slots: a table that holds all of 1..65536 this way holds
      // every key, so the linear search stops there instead of running forever.
      i = 1;
      while (i <= 65536 && !ttisnil(luaH_getint(t, (int)i))) i++;
      return (int)(i - 1);
    }
  }
  while (j - i > 1) {
    unsigned int m = (i + j) / 2;
    if (ttisnil(luaH_getint(t, (int)m))) j = m;
    else i = m;
  }
  return (int)i;
}

int luaH_getn(Table* t) {
  unsigned int j = (unsigned int)t->sizearray;
  if (j > 0 && ttisnil(&t->array[j - 1])) {
    unsigned int i = 0;
    while (j - i > 1) {  // written to compile without branches: the probes are unpredictable
      unsigned int m = (i + j) / 2;
      const bool empty = ttisnil(&t->array[m - 1]);
      j = empty ? m : j;
      i = empty ? i : m;
    }
    return (int)i;
  }
  if (isdummy(t->node)) return (int)j;
  return unbound_search(t, j);
}
