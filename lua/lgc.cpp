// The incremental tri-colour mark-and-sweep collector (with its generational mode), weak and
// ephemeron tables, and the finalizer lists. Finalizers are looked up but never called.
#include "lua/lgc.h"

#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"

#define GCSTEPSIZE ((int)(100 * kSizeTStringHeader))  // 2400 units
#define GCSWEEPCOST ((kSizeTStringHeader + 4) / 4)     // 7 units per object
#define GCSWEEPMAX ((int)((GCSTEPSIZE / GCSWEEPCOST) / 4))  // 85 objects per step
// Number of pending finalizer entries luaC_forcestep handles per step outside the pause state.
#define GCFINALIZENUM 4
// STEPMULADJ scales the debt around the multiplication by gcstepmul in incstep; PAUSEADJ divides
// the estimate in setpause, so gcpause 200 gives a threshold of twice the estimate.
#define STEPMULADJ 200
#define PAUSEADJ 100
// Cap used by setpause and incstep so their multiplications cannot overflow l_mem.
#define MAX_LMEM ((l_mem)(MAX_LUMEM >> 1))

// Clears both white bits, black and old, keeping finalized, separated and fixed bits.
#define maskcolors (~(bit2mask(BLACKBIT, OLDBIT) | WHITEBITS))
#define makewhite(g, x) (gch(x)->marked = (lu_byte)((gch(x)->marked & maskcolors) | luaC_white(g)))
#define white2gray(x) resetbits(gch(x)->marked, WHITEBITS)
#define black2gray(x) resetbit(gch(x)->marked, BLACKBIT)
// Strings hold no references, so they are turned from white straight to black-like (neither white
// nor queued gray).
#define stringmark(s) ((void)((s) && resetbits((s)->tsv.marked, WHITEBITS)))
#define isfinalized(x) testbit(gch(x)->marked, FINALIZEDBIT)
#define markvalue(g, o) \
  {                     \
    if (valiswhite(o)) reallymarkobject(g, gcvalue(o)); \
  }
#define markobject(g, t) \
  {                      \
    if ((t) && iswhite(obj2gco(t))) reallymarkobject(g, obj2gco(t)); \
  }
#define gnodelast(h) gnode(h, (size_t)sizenode(h))
#define linktable(h, p) ((h)->gclist = *(p), *(p) = obj2gco(h))
#define sweepwholelist(L, p) sweeplist(L, p, MAX_LUMEM)
#define sweepphases (bitmask(GCSsweepstring) | bitmask(GCSsweepudata) | bitmask(GCSsweep))

static void reallymarkobject(global_State* g, GCObject* o);
static GCObject** sweeplist(lua_State* L, GCObject** p, lu_mem count);

static TValue* gkeyv(Node* n) { return keyasvalue(gkey(n)); }

static void removeentry(Node* n) {
  // Only called for entries whose value is nil; a white collectable key is replaced by a dead
  // marker, while the node itself stays.
  if (valiswhite(gkeyv(n))) setdeadvalue(gkeyv(n));  // unused, unmarked key: remove it
}

// Strings are values, never weak: they are marked here instead of being cleared.
static int iscleared(global_State* g, const TValue* o) {
  // Returns 1 only for a collectable, non-string, still white value, that is, one a weak table
  // would drop.
  if (!iscollectable(o)) return 0;
  if (ttisstring(o)) {
    markobject(g, rawtsvalue(o));
    return 0;
  }
  return iswhite(gcvalue(o));
}

void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v) {
  global_State* g = G(L);
  // Forward barrier: while the invariant holds, white v is marked so black o never points to
  // white; in sweep, o is made white instead.
  if (keepinvariant(g)) reallymarkobject(g, v);
  else makewhite(g, o);  // sweep phase: avoid further barriers on o
}

void luaC_barrierback_(lua_State* L, GCObject* o) {
  global_State* g = G(L);
  // Backward barrier: o is read as a table, turned gray again and queued on grayagain so the
  // atomic phase traverses it once more.
  black2gray(o);
  gco2t(o)->gclist = g->grayagain;
  g->grayagain = o;
}

void luaC_barrierproto_(lua_State* L, Proto* p, Closure* c) {
  global_State* g = G(L);
  // Without a cache, the closure is marked by a forward barrier; with one, the proto goes back to
  // grayagain to be traversed again.
  if (p->cache == nullptr) {
    luaC_objbarrier(L, p, c);
  } else {
    black2gray(obj2gco(p));
    p->gclist = g->grayagain;
    g->grayagain = obj2gco(p);
  }
}

void luaC_checkupvalcolor(global_State* g, UpVal* uv) {
  GCObject* o = obj2gco(uv);
  // A gray upvalue here was open when marked; while the invariant holds it becomes black and its
  // now closed value is marked, otherwise it is made white.
  if (isgray(o)) {
    if (keepinvariant(g)) {
      resetoldbit(o);
      gray2black(o);
      markvalue(g, uv->v);
    } else {
      makewhite(g, o);
    }
  }
}

GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int offset) {
  global_State* g = G(L);
  // The GCObject begins offset bytes into the allocation; it is linked at the head of list (allgc
  // when null) and gets the current white.
  char* raw = static_cast<char*>(luaM_newobject(L, novariant(tt), sz));
  GCObject* o = reinterpret_cast<GCObject*>(raw + offset);
  if (list == nullptr) list = &g->allgc;
  gch(o)->marked = luaC_white(g);
  gch(o)->tt = (lu_byte)tt;
  gch(o)->next = *list;
  *list = o;
  return o;
}

static void reallymarkobject(global_State* g, GCObject* o) {
  lu_mem size;
  // Strings, userdata and closed upvalues become black at once; tables, closures, threads and
  // protos are queued on gray for propagatemark.
  white2gray(o);
  switch (gch(o)->tt) {
    case LUA_TSHRSTR:
    case LUA_TLNGSTR: size = sizestring(gco2ts(o)); break;
    case LUA_TUSERDATA: {
      markobject(g, gco2u(o)->metatable);
      markobject(g, gco2u(o)->env);
      size = sizeudata(gco2u(o));
      break;
    }
    case LUA_TUPVAL: {
      UpVal* uv = gco2uv(o);
      markvalue(g, uv->v);
      // An open upvalue stays gray and uncounted; remarkupvals marks its value again in the atomic
      // phase.
      if (uv->v != &uv->u.value) return;  // open upvalues stay gray
      size = kSizeUpVal;
      break;
    }
    case LUA_TLCL:
      gco2lcl(o)->gclist = g->gray;
      g->gray = o;
      return;
    case LUA_TCCL:
      gco2ccl(o)->gclist = g->gray;
      g->gray = o;
      return;
    case LUA_TTABLE: linktable(gco2t(o), &g->gray); return;
    case LUA_TTHREAD:
      gco2th(o)->gclist = g->gray;
      g->gray = o;
      return;
    case LUA_TPROTO:
      gco2p(o)->gclist = g->gray;
      g->gray = o;
      return;
    default: return;
  }
  gray2black(o);
  // GCmemtrav sums bytes traversed and serves as the measure of work done.
  g->GCmemtrav += size;
}

static void markmt(global_State* g) {
  for (int i = 0; i < LUA_NUMTAGS; i++) markobject(g, g->mt[i]);
}

static void markbeingfnz(global_State* g) {
  // Objects already waiting for finalization are kept alive: each is made white and then marked
  // again.
  for (GCObject* o = g->tobefnz; o != nullptr; o = gch(o)->next) {
    makewhite(g, o);
    reallymarkobject(g, o);
  }
}

static void remarkupvals(global_State* g) {
  for (UpVal* uv = g->uvhead.u.l.next; uv != &g->uvhead; uv = uv->u.l.next)
    if (isgray(obj2gco(uv))) markvalue(g, uv->v);
}

static void restartcollection(global_State* g) {
  // Starts a cycle by emptying the gray and weak lists and marking the roots: main thread,
  // registry, basic metatables and pending finalizations.
  g->gray = g->grayagain = nullptr;
  g->weak = g->allweak = g->ephemeron = nullptr;
  markobject(g, g->mainthread);
  markvalue(g, &g->l_registry);
  markmt(g);
  markbeingfnz(g);
}

static void traverseweakvalue(global_State* g, Table* h) {
  Node* limit = gnodelast(h);
  // Keys are marked, values are not; an array part always counts as possibly holding values to
  // clear. Tables with clears go to weak, others to grayagain.
  int hasclears = (h->sizearray > 0);
  for (Node* n = gnode(h, 0); n < limit; n++) {
    if (ttisnil(gval(n))) {
      removeentry(n);
    } else {
      markvalue(g, gkeyv(n));
      if (!hasclears && iscleared(g, gval(n))) hasclears = 1;
    }
  }
  if (hasclears) linktable(h, &g->weak);
  else linktable(h, &g->grayagain);
}

// Values are marked only when their key is reachable; array values are always marked. Returns 1
// when anything was marked, which drives convergeephemerons.
static int traverseephemeron(global_State* g, Table* h) {
  int marked = 0, hasclears = 0, prop = 0;
  Node* limit = gnodelast(h);
  for (int i = 0; i < h->sizearray; i++) {
    if (valiswhite(&h->array[i])) {
      marked = 1;
      reallymarkobject(g, gcvalue(&h->array[i]));
    }
  }
  for (Node* n = gnode(h, 0); n < limit; n++) {
    if (ttisnil(gval(n))) {
      removeentry(n);
    } else if (iscleared(g, gkeyv(n))) {
      hasclears = 1;
      // A white key with a white value may still gain a live key later, so the table goes on the
      // ephemeron list for another pass.
      if (valiswhite(gval(n))) prop = 1;
    } else if (valiswhite(gval(n))) {
      marked = 1;
      reallymarkobject(g, gcvalue(gval(n)));
    }
  }
  if (prop) linktable(h, &g->ephemeron);
  else if (hasclears) linktable(h, &g->allweak);
  else linktable(h, &g->grayagain);
  return marked;
}

static void traversestrongtable(global_State* g, Table* h) {
  Node* limit = gnodelast(h);
  for (int i = 0; i < h->sizearray; i++) markvalue(g, &h->array[i]);
  for (Node* n = gnode(h, 0); n < limit; n++) {
    if (ttisnil(gval(n))) {
      removeentry(n);
    } else {
      markvalue(g, gkeyv(n));
      markvalue(g, gval(n));
    }
  }
}

static lu_mem traversetable(global_State* g, Table* h) {
  const char *weakkey = nullptr, *weakvalue = nullptr;
  // The __mode string selects weak keys ('k') and weak values ('v'); with both, nothing is
  // traversed and the table just goes to allweak. Weak tables stay gray so the atomic phase
  // revisits them.
  const TValue* mode = gfasttm(g, h->metatable, TM_MODE);
  markobject(g, h->metatable);
  if (mode && ttisstring(mode) &&
      ((weakkey = strchr(svalue(mode), 'k')), (weakvalue = strchr(svalue(mode), 'v')), (weakkey || weakvalue))) {
    black2gray(obj2gco(h));
    if (!weakkey) traverseweakvalue(g, h);
    else if (!weakvalue) traverseephemeron(g, h);
    else linktable(h, &g->allweak);
  } else {
    traversestrongtable(g, h);
  }
  // Bytes charged for the table: header, array part and hash part.
  return kSizeTable + kSizeTValue * (size_t)h->sizearray + kSizeNode * (size_t)sizenode(h);
}

static lu_mem traverseproto(global_State* g, Proto* f) {
  // The cache is dropped only when its closure is still white.
  if (f->cache && iswhite(obj2gco(f->cache))) f->cache = nullptr;  // the cache does not keep a closure alive
  stringmark(f->source);
  for (int i = 0; i < f->sizek; i++) markvalue(g, &f->k[i]);
  for (int i = 0; i < f->sizeupvalues; i++) stringmark(f->upvalues[i].name);
  for (int i = 0; i < f->sizep; i++) markobject(g, f->p[i]);
  for (int i = 0; i < f->sizelocvars; i++) stringmark(f->locvars[i].varname);
  return kSizeProto + sizeof(Instruction) * (size_t)f->sizecode + sizeof(Proto*) * (size_t)f->sizep +
         kSizeTValue * (size_t)f->sizek + sizeof(int) * (size_t)f->sizelineinfo +
         sizeof(LocVar) * (size_t)f->sizelocvars + sizeof(Upvaldesc) * (size_t)f->sizeupvalues;
}

static lu_mem traverseCclosure(global_State* g, CClosure* cl) {
  for (int i = 0; i < cl->nupvalues; i++) markvalue(g, &cl->upvalue[i]);
  return sizeCclosure(cl->nupvalues);
}

static lu_mem traverseLclosure(global_State* g, LClosure* cl) {
  markobject(g, cl->p);
  for (int i = 0; i < cl->nupvalues; i++) markobject(g, cl->upvals[i]);
  return sizeLclosure(cl->nupvalues);
}

static lu_mem traversestack(global_State* g, lua_State* L) {
  StkId o = L->stack;
  // A stack not yet built is charged 1 unit of work.
  if (o == nullptr) return 1;  // stack not completely built yet
  for (; o < L->top; o++) markvalue(g, o);
  int n = 0;
  // In the atomic phase the slots above top are set to nil so stale values are not kept; otherwise
  // the CallInfo chain is counted for the size charged.
  if (g->gcstate == GCSatomic) {
    StkId lim = L->stack + L->stacksize;
    for (; o < lim; o++) setnilvalue(o);  // clear the dead part of the stack
  } else {
    for (CallInfo* ci = &L->base_ci; ci != L->ci; ci = ci->next) n++;
  }
  return kSizeThread + kSizeTValue * (size_t)L->stacksize + kSizeCallInfo * (size_t)n;
}

static void propagatemark(global_State* g) {
  lu_mem size;
  GCObject* o = g->gray;
  // Each object is blackened before its fields are traversed; the thread case undoes this with
  // black2gray.
  gray2black(o);
  switch (gch(o)->tt) {
    case LUA_TTABLE: {
      Table* h = gco2t(o);
      g->gray = h->gclist;
      size = traversetable(g, h);
      break;
    }
    case LUA_TLCL: {
      LClosure* cl = gco2lcl(o);
      g->gray = cl->gclist;
      size = traverseLclosure(g, cl);
      break;
    }
    case LUA_TCCL: {
      CClosure* cl = gco2ccl(o);
      g->gray = cl->gclist;
      size = traverseCclosure(g, cl);
      break;
    }
    case LUA_TTHREAD: {
      lua_State* th = gco2th(o);
      g->gray = th->gclist;
      th->gclist = g->grayagain;  // threads are always traversed again in the atomic phase
      g->grayagain = o;
      black2gray(o);
      size = traversestack(g, th);
      break;
    }
    case LUA_TPROTO: {
      Proto* p = gco2p(o);
      g->gray = p->gclist;
      size = traverseproto(g, p);
      break;
    }
    default: return;
  }
  g->GCmemtrav += size;
}

static void propagateall(global_State* g) {
  while (g->gray) propagatemark(g);
}

static void propagatelist(global_State* g, GCObject* l) {
  g->gray = l;
  propagateall(g);
}

// The three lists are saved and emptied first because traversing their tables puts them back onto
// these lists.
static void retraversegrays(global_State* g) {
  GCObject* weak = g->weak;
  GCObject* grayagain = g->grayagain;
  GCObject* ephemeron = g->ephemeron;
  g->weak = g->grayagain = g->ephemeron = nullptr;
  propagateall(g);
  propagatelist(g, grayagain);
  propagatelist(g, weak);
  propagatelist(g, ephemeron);
}

// Repeats full passes over the ephemeron tables until one marks nothing, since each mark can make
// keys in other tables reachable.
static void convergeephemerons(global_State* g) {
  int changed;
  do {
    GCObject* next = g->ephemeron;
    g->ephemeron = nullptr;
    changed = 0;
    GCObject* w;
    while ((w = next) != nullptr) {
      next = gco2t(w)->gclist;
      if (traverseephemeron(g, gco2t(w))) {
        propagateall(g);
        changed = 1;
      }
    }
  } while (changed);
}

static void clearkeys(global_State* g, GCObject* l, GCObject* f) {
  // Walks the gclist chain from l up to, but not including, f; atomic passes the list heads saved
  // earlier as f to visit only tables added since.
  for (; l != f; l = gco2t(l)->gclist) {
    Table* h = gco2t(l);
    Node* limit = gnodelast(h);
    for (Node* n = gnode(h, 0); n < limit; n++) {
      if (!ttisnil(gval(n)) && iscleared(g, gkeyv(n))) {
        setnilvalue(gval(n));
        removeentry(n);
      }
    }
  }
}

static void clearvalues(global_State* g, GCObject* l, GCObject* f) {
  for (; l != f; l = gco2t(l)->gclist) {
    Table* h = gco2t(l);
    Node* limit = gnodelast(h);
    for (int i = 0; i < h->sizearray; i++) {
      TValue* o = &h->array[i];
      if (iscleared(g, o)) setnilvalue(o);
    }
    for (Node* n = gnode(h, 0); n < limit; n++) {
      if (!ttisnil(gval(n)) && iscleared(g, gval(n))) {
        setnilvalue(gval(n));
        removeentry(n);
      }
    }
  }
}

static void freeobj(lua_State* L, GCObject* o) {
  switch (gch(o)->tt) {
    case LUA_TPROTO: luaF_freeproto(L, gco2p(o)); break;
    case LUA_TLCL: luaM_freemem(L, o, sizeLclosure(gco2lcl(o)->nupvalues)); break;
    case LUA_TCCL: luaM_freemem(L, o, sizeCclosure(gco2ccl(o)->nupvalues)); break;
    case LUA_TUPVAL: luaF_freeupval(L, gco2uv(o)); break;
    case LUA_TTABLE: luaH_free(L, gco2t(o)); break;
    case LUA_TTHREAD: luaE_freethread(L, gco2th(o)); break;
    case LUA_TUSERDATA: luaM_freemem(L, o, sizeudata(gco2u(o))); break;
    case LUA_TSHRSTR:
      // Freeing a short string also lowers the string table's use count.
      G(L)->strt.nuse--;
      luaM_freemem(L, o, sizestring(gco2ts(o)));
      break;
    case LUA_TLNGSTR: luaM_freemem(L, o, sizestring(gco2ts(o))); break;
    default: break;
  }
}

static void sweepthread(lua_State* L, lua_State* L1) {
  if (L1->stack == nullptr) return;
  sweepwholelist(L, &L1->openupval);
  luaE_freeCI(L1);
  // The stack is not shrunk during an emergency collection.
  if (G(L)->gckind != KGC_EMERGENCY) luaD_shrinkstack(L1);
}

// Frees objects carrying the other white and re-whitens survivors, at most count objects. In
// generational mode survivors keep their colours, gain OLDBIT, and the first old object ends the
// sweep. Returns null at list end or stop, else where to resume.
static GCObject** sweeplist(lua_State* L, GCObject** p, lu_mem count) {
  global_State* g = G(L);
  int ow = otherwhite(g);
  int toclear, toset, tostop;
  if (isgenerational(g)) {
    toclear = ~0;
    toset = bitmask(OLDBIT);
    tostop = bitmask(OLDBIT);  // do not sweep the old generation
  } else {
    toclear = maskcolors;
    toset = luaC_white(g);
    tostop = 0;
  }
  while (*p != nullptr && count-- > 0) {
    GCObject* curr = *p;
    int marked = gch(curr)->marked;
    if (isdeadm(ow, marked)) {
      *p = gch(curr)->next;
      freeobj(L, curr);
    } else {
      if (testbits(marked, tostop)) return nullptr;
      if (gch(curr)->tt == LUA_TTHREAD) sweepthread(L, gco2th(curr));
      gch(curr)->marked = (lu_byte)((marked & toclear) | toset);
      p = &gch(curr)->next;
    }
  }
  return (*p == nullptr) ? nullptr : p;
}

// Sweeps a list until a live object, so that the position kept is never removed.
static GCObject** sweeptolive(lua_State* L, GCObject** p, int* n) {
  GCObject** old = p;
  int i = 0;
  do {
    i++;
    // sweeplist with count 1 returns p unchanged while it frees a dead head object, so the loop
    // ends at the first live one; i counts objects visited, added to *n as work.
    p = sweeplist(L, p, 1);
  } while (p == old);
  if (n) *n += i;
  return p;
}

static void checkSizes(lua_State* L) {
  global_State* g = G(L);
  if (g->gckind != KGC_EMERGENCY) {
    // The string table is halved when under half full, e.g. size 512 with 200 used becomes 256.
    int hs = g->strt.size / 2;
    if (g->strt.nuse < (uint32_t)hs) luaS_shrink(L, hs);
    luaZ_freebuffer(L, &g->buff);
  }
}

static Udata* udata2finalize(global_State* g) {
  GCObject* o = g->tobefnz;
  // The object moves back to allgc and loses SEPARATED, but FINALIZEDBIT stays so
  // luaC_checkfinalizer never separates it again.
  g->tobefnz = gch(o)->next;
  gch(o)->next = g->allgc;  // back into the list of all objects
  g->allgc = o;
  resetbit(gch(o)->marked, SEPARATED);
  if (!keepinvariant(g)) makewhite(g, o);
  return rawgco2u(o);
}

// The console never runs finalizers: the object goes back to the list of all objects, its
// __gc entry is looked up, and nothing is called; a later cycle frees it.
static void GCTM(lua_State* L) {
  global_State* g = G(L);
  TValue v;
  setgcovalue(&v, obj2gco(udata2finalize(g)));
  if (g->tmname[TM_GC] != nullptr) (void)luaT_gettmbyobj(L, &v, TM_GC);
}

// Moves white objects from finobj (every object when all is set) to the tail of tobefnz, keeping
// their order and setting FINALIZEDBIT.
static void separatetobefnz(lua_State* L, int all) {
  global_State* g = G(L);
  GCObject** p = &g->finobj;
  GCObject** lastnext = &g->tobefnz;
  while (*lastnext != nullptr) lastnext = &gch(*lastnext)->next;
  GCObject* curr;
  while ((curr = *p) != nullptr) {
    if (!(iswhite(curr) || all)) {
      p = &gch(curr)->next;
    } else {
      l_setbit(gch(curr)->marked, FINALIZEDBIT);
      *p = gch(curr)->next;
      gch(curr)->next = *lastnext;
      *lastnext = curr;
      lastnext = &gch(curr)->next;
    }
  }
}

void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt) {
  global_State* g = G(L);
  if (testbit(gch(o)->marked, SEPARATED) || isfinalized(o) || gfasttm(g, mt, TM_GC) == nullptr) return;
  GCheader* ho = gch(o);
  // If the sweep is about to read o's next field, it is first moved past o so it does not follow o
  // after the unlink; then o is found in allgc by a linear walk.
  if (g->sweepgc == &ho->next) g->sweepgc = sweeptolive(L, g->sweepgc, nullptr);
  GCObject** p;
  for (p = &g->allgc; *p != o; p = &gch(*p)->next) {
  }
  *p = ho->next;
  ho->next = g->finobj;
  g->finobj = o;
  l_setbit(ho->marked, SEPARATED);
  if (!keepinvariant(g)) makewhite(g, o);
  else resetoldbit(o);
}

static void setpause(global_State* g, l_mem estimate) {
  estimate = estimate / PAUSEADJ;
  if (estimate < 1) estimate = 1;
  // The threshold is estimate/100 times gcpause, capped at MAX_LMEM; e.g. estimate 100000 and
  // gcpause 200 give 200000, so with 100000 bytes in use the debt is -100000.
  l_mem threshold = (g->gcpause < MAX_LMEM / estimate) ? estimate * g->gcpause : MAX_LMEM;
  l_mem debt = (l_mem)gettotalbytes(g) - threshold;
  luaE_setdebt(g, debt);
}

static int entersweep(lua_State* L) {
  global_State* g = G(L);
  int n = 0;
  g->gcstate = GCSsweepstring;
  g->sweepstrgc = 0;
  g->sweepfin = sweeptolive(L, &g->finobj, &n);
  g->sweepgc = sweeptolive(L, &g->allgc, &n);
  // Returns the number of objects visited while positioning the sweep, charged as work.
  return n;
}

static void callallpendingfinalizers(lua_State* L) {
  global_State* g = G(L);
  while (g->tobefnz) {
    resetoldbit(g->tobefnz);
    GCTM(L);
  }
}

void luaC_freeallobjects(lua_State* L) {
  global_State* g = G(L);
  separatetobefnz(L, 1);
  callallpendingfinalizers(L);
  g->currentwhite = WHITEBITS;  // this white makes every object look dead
  g->gckind = KGC_NORMAL;
  sweepwholelist(L, &g->finobj);
  sweepwholelist(L, &g->allgc);
  // The string table buckets are swept last.
  for (int i = 0; i < g->strt.size; i++) sweepwholelist(L, &g->strt.hash[i]);
}

static l_mem atomic(lua_State* L) {
  global_State* g = G(L);
  // Returns bytes traversed in atomic, excluding the retraversal of the saved gray lists and the
  // marking of objects being finalized.
  l_mem work = -(l_mem)g->GCmemtrav;
  markobject(g, L);
  markvalue(g, &g->l_registry);
  markmt(g);
  remarkupvals(g);
  propagateall(g);
  work += (l_mem)g->GCmemtrav;
  retraversegrays(g);
  work -= (l_mem)g->GCmemtrav;
  convergeephemerons(g);
  clearvalues(g, g->weak, nullptr);
  clearvalues(g, g->allweak, nullptr);
  GCObject* origweak = g->weak;
  GCObject* origall = g->allweak;
  work += (l_mem)g->GCmemtrav;
  separatetobefnz(L, 0);
  markbeingfnz(g);
  propagateall(g);
  work -= (l_mem)g->GCmemtrav;
  convergeephemerons(g);
  clearkeys(g, g->ephemeron, nullptr);
  clearkeys(g, g->allweak, nullptr);
  clearvalues(g, g->weak, origweak);
  clearvalues(g, g->allweak, origall);
  // Flipping the white makes everything still bearing the old white count as dead for the sweep.
  g->currentwhite = (lu_byte)otherwhite(g);
  work += (l_mem)g->GCmemtrav;
  return work;
}

static lu_mem singlestep(lua_State* L) {
  global_State* g = G(L);
  switch (g->gcstate) {
    case GCSpause: {
      // Starting a cycle is charged as the string table size times a pointer size.
      g->GCmemtrav = (lu_mem)g->strt.size * sizeof(GCObject*);
      restartcollection(g);
      g->gcstate = GCSpropagate;
      return g->GCmemtrav;
    }
    case GCSpropagate: {
      if (g->gray) {
        lu_mem oldtrav = g->GCmemtrav;
        propagatemark(g);
        return g->GCmemtrav - oldtrav;
      }
      g->gcstate = GCSatomic;
      // GCestimate starts as the bytes traversed during propagation; atomic's work is added next.
      g->GCestimate = g->GCmemtrav;
      lu_mem work = (lu_mem)atomic(L);
      g->GCestimate += work;
      int sw = entersweep(L);
      return work + (lu_mem)sw * GCSWEEPCOST;
    }
    case GCSsweepstring: {
      int i;
      // Sweeps at most GCSWEEPMAX string table buckets per step.
      for (i = 0; i < GCSWEEPMAX && g->sweepstrgc + i < g->strt.size; i++)
        sweepwholelist(L, &g->strt.hash[g->sweepstrgc + i]);
      g->sweepstrgc += i;
      if (g->sweepstrgc >= g->strt.size) g->gcstate = GCSsweepudata;
      return (lu_mem)i * GCSWEEPCOST;
    }
    case GCSsweepudata: {
      if (g->sweepfin) {
        g->sweepfin = sweeplist(L, g->sweepfin, GCSWEEPMAX);
        return GCSWEEPMAX * GCSWEEPCOST;
      }
      g->gcstate = GCSsweep;
      return 0;
    }
    case GCSsweep: {
      if (g->sweepgc) {
        g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
        return GCSWEEPMAX * GCSWEEPCOST;
      }
      // The main thread is swept on its own as one object, so its colour and stack are updated
      // like other survivors.
      GCObject* mt = obj2gco(g->mainthread);
      sweeplist(L, &mt, 1);
      checkSizes(L);
      g->gcstate = GCSpause;
      return GCSWEEPCOST;
    }
    default: return 0;
  }
}

// Runs whole steps until the state is one of statesmask; the collector's own work never starts
// an emergency collection.
void luaC_runtilstate(lua_State* L, int statesmask) {
  global_State* g = G(L);
  int inside = g->gcinside;
  g->gcinside = 1;
  while (!testbit(statesmask, g->gcstate)) singlestep(L);
  g->gcinside = inside;
}

static void generationalcollection(lua_State* L) {
  global_State* g = G(L);
  // A zero GCestimate forces a full collection; otherwise a minor one runs to pause and stops in
  // propagate. If memory exceeds estimate/100 times gcmajorinc (1000000 and 200 give 2000000), the
  // next one is full.
  if (g->GCestimate == 0) {
    luaC_fullgc(L, 0);
    g->GCestimate = gettotalbytes(g);
  } else {
    lu_mem estimate = g->GCestimate;
    luaC_runtilstate(L, bitmask(GCSpause));
    g->gcstate = GCSpropagate;  // generational mode stays in propagate between cycles
    if (gettotalbytes(g) > (estimate / 100) * (lu_mem)g->gcmajorinc) g->GCestimate = 0;
    else g->GCestimate = estimate;
  }
  setpause(g, (l_mem)gettotalbytes(g));
}

static void incstep(lua_State* L) {
  global_State* g = G(L);
  l_mem debt = g->GCdebt;
  int stepmul = g->gcstepmul;
  if (stepmul < 40) stepmul = 40;
  // The debt becomes work units: debt 10000, stepmul 200 gives (10000/200+1)*200 = 10200; steps
  // run until that falls below -GCSTEPSIZE or the cycle reaches pause.
  debt = (debt / STEPMULADJ) + 1;
  debt = (debt < MAX_LMEM / stepmul) ? debt * stepmul : MAX_LMEM;
  int inside = g->gcinside;
  g->gcinside = 1;
  do {
    lu_mem work = singlestep(L);
    debt -= (l_mem)work;
  } while (debt > -GCSTEPSIZE && g->gcstate != GCSpause);
  g->gcinside = inside;
  if (g->gcstate == GCSpause) {
    setpause(g, (l_mem)g->GCestimate);
  } else {
    // Leftover work is turned back into a debt; e.g. -2500 work gives (-2500/200)*200 = -2400.
    debt = (debt / stepmul) * STEPMULADJ;
    luaE_setdebt(g, debt);
  }
}

void luaC_forcestep(lua_State* L) {
  global_State* g = G(L);
  if (isgenerational(g)) generationalcollection(L);
  else incstep(L);
  // At most GCFINALIZENUM pending entries per step, but every one of them once the cycle has
  // reached pause.
  for (int i = 0; g->tobefnz && (i < GCFINALIZENUM || g->gcstate == GCSpause); i++) GCTM(L);
}

void luaC_step(lua_State* L) {
  global_State* g = G(L);
  if (g->gcrunning) luaC_forcestep(L);
  else luaE_setdebt(g, -GCSTEPSIZE);  // stopped: only push the next check away
}

void luaC_fullgc(lua_State* L, int isemergency) {
  global_State* g = G(L);
  int origkind = g->gckind;
  if (isemergency) {
    g->gckind = KGC_EMERGENCY;
  } else {
    g->gckind = KGC_NORMAL;
    callallpendingfinalizers(L);
  }
  if (keepinvariant(g)) entersweep(L);  // whiten black objects first
  // These three runs finish the current cycle, leave pause to start a new one, and run it to
  // pause, giving one full collection.
  luaC_runtilstate(L, bitmask(GCSpause));
  luaC_runtilstate(L, ~bitmask(GCSpause));
  luaC_runtilstate(L, bitmask(GCSpause));
  // A generational state is restored in propagate, where that mode rests between cycles.
  if (origkind == KGC_GEN) luaC_runtilstate(L, bitmask(GCSpropagate));
  g->gckind = (lu_byte)origkind;
  setpause(g, (l_mem)gettotalbytes(g));
  if (!isemergency) callallpendingfinalizers(L);
}

void luaC_changemode(lua_State* L, int mode) {
  global_State* g = G(L);
  if (mode == g->gckind) return;
  if (mode == KGC_GEN) {
    // Entering generational mode stops in propagate and records the current total as the estimate.
    luaC_runtilstate(L, bitmask(GCSpropagate));
    g->GCestimate = gettotalbytes(g);
    g->gckind = KGC_GEN;
  } else {
    g->gckind = KGC_NORMAL;
    // Leaving it sweeps every list to clear old marks and runs until the sweep phases are over.
    entersweep(L);
    luaC_runtilstate(L, ~sweepphases);
  }
}
