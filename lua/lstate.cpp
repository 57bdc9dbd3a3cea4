// Creating and closing script states and threads, and the list of call records.
#include "lua/lstate.h"

#include <ctime>

#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/llex.h"
#include "lua/lmem.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"

// Collector tuning defaults, copied into gcpause, gcmajorinc and gcstepmul by lua_newstate.
#define LUAI_GCPAUSE 200
#define LUAI_GCMAJOR 200
#define LUAI_GCMUL 200
// Interned by f_luaopen and fixed there, so the message already exists when an allocation later
// fails.
#define MEMERRMSG "not enough memory"

// The main thread and the global state live in one block.
struct LG {
  lua_State l;
  global_State g;
};
// The allocator in lua_newstate and the release in close_state both use kSizeStateBlock, so the
// combined thread and global state must fit in it.
static_assert(sizeof(LG) <= kSizeStateBlock);

// Mixes the clock with four addresses (the state, a stack local, the nil object, a function) and
// hashes them with the time as seed; the result becomes g->seed, so it varies with run time and
// address layout.
static unsigned int makeseed(lua_State* L) {
  char buff[4 * sizeof(size_t)];
  unsigned int h = (unsigned int)time(nullptr);
  int p = 0;
  size_t addrs[4] = {(size_t)L, (size_t)&h, (size_t)luaO_nilobject, (size_t)&lua_newstate};
  for (size_t a : addrs) {
    memcpy(buff + p, &a, sizeof(a));
    p += (int)sizeof(a);
  }
  return luaS_hash(buff, (size_t)p, h);
}

// Keeps gettotalbytes (totalbytes + GCdebt) unchanged while moving the debt: with totalbytes 1000
// and debt 50 (sum 1050), setting debt -200 gives totalbytes 1000 - (-250) = 1250, and 1250 - 200
// is still 1050.
void luaE_setdebt(global_State* g, l_mem debt) {
  g->totalbytes = (lu_mem)((l_mem)g->totalbytes - (debt - g->GCdebt));
  g->GCdebt = debt;
}

// Links a fresh record after the current one but does not make it current; next_ci does that.
CallInfo* luaE_extendCI(lua_State* L) {
  CallInfo* ci = static_cast<CallInfo*>(luaM_malloc(L, kSizeCallInfo));
  L->ci->next = ci;
  ci->previous = L->ci;
  ci->next = nullptr;
  return ci;
}

// Frees every record after the current one; the current record and earlier ones stay.
void luaE_freeCI(lua_State* L) {
  CallInfo* ci = L->ci;
  CallInfo* next = ci->next;
  ci->next = nullptr;
  while ((ci = next) != nullptr) {
    next = ci->next;
    luaM_free(L, ci, kSizeCallInfo);
  }
}

// Memory comes from L while the stack belongs to L1. Slots are nil-filled, stack_last keeps
// EXTRA_STACK slack, and base_ci gets a nil function slot at stack[0] plus LUA_MINSTACK slots.
static void stack_init(lua_State* L1, lua_State* L) {
  L1->stack = luaM_newvector(L, BASIC_STACK_SIZE, TValue, kSizeTValue);
  L1->stacksize = BASIC_STACK_SIZE;
  for (int i = 0; i < BASIC_STACK_SIZE; i++) setnilvalue(L1->stack + i);
  L1->top = L1->stack;
  L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
  CallInfo* ci = &L1->base_ci;
  ci->next = ci->previous = nullptr;
  ci->callstatus = 0;
  ci->func = L1->top;
  setnilvalue(L1->top++);
  ci->top = L1->top + LUA_MINSTACK;
  L1->ci = ci;
}

// Handles a thread whose stack was never built; resetting ci to base_ci lets luaE_freeCI release
// every extended record.
static void freestack(lua_State* L) {
  if (L->stack == nullptr) return;
  L->ci = &L->base_ci;
  luaE_freeCI(L);
  luaM_freearray(L, L->stack, (size_t)L->stacksize, kSizeTValue);
}

static void init_registry(lua_State* L, global_State* g) {
  Table* registry = luaH_new(L);
  sethvalue(L, &g->l_registry, registry);
  luaH_resize(L, registry, LUA_RIDX_LAST, 0);
  TValue mt;
  setthvalue(L, &mt, L);
  luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &mt);
  sethvalue(L, &mt, luaH_new(L));
  luaH_setint(L, registry, LUA_RIDX_GLOBALS, &mt);
}

// Run protected so a failed allocation returns an error status; collection is enabled only once
// everything is built.
static void f_luaopen(lua_State* L, void*) {
  global_State* g = G(L);
  stack_init(L, L);
  init_registry(L, g);
  luaS_resize(L, MINSTRTABSIZE);
  luaT_init(L);
  luaX_init(L);
  g->memerrmsg = luaS_newliteral(L, MEMERRMSG);
  luaS_fix(g->memerrmsg);
  g->gcrunning = 1;
  g->version = lua_version(nullptr);
}

static void preinit_state(lua_State* L, global_State* g) {
  G(L) = g;
  L->stack = nullptr;
  L->ci = nullptr;
  L->stacksize = 0;
  L->errorJmp = nullptr;
  L->nCcalls = 0;
  L->resumeCcalls = 0;
  L->hook = nullptr;
  L->hookmask = 0;
  L->basehookcount = 0;
  L->allowhook = 1;
  L->hookcount = 0;
  L->openupval = nullptr;
  L->nny = 1;
  L->status = LUA_OK;
  L->errfunc = 0;
  L->oldpc = nullptr;
  L->gclist = nullptr;
  L->native_nargs = 0;
  L->yielded_to_escape_slice = 0;
}

// Open upvalues on the stack are closed before all objects are freed; the whole block is then
// released with size 0.
static void close_state(lua_State* L) {
  global_State* g = G(L);
  if (L->stack) luaF_close(L, L->stack);
  luaC_freeallobjects(L);
  luaM_freearray(L, g->strt.hash, (size_t)g->strt.size, sizeof(GCObject*));
  luaZ_freebuffer(L, &g->buff);
  freestack(L);
  g->frealloc(g->ud, L, kSizeStateBlock, 0);
}

// The new thread is pushed on L's stack before its own stack exists, and copies L's hook settings.
lua_State* lua_newthread(lua_State* L) {
  luaC_checkGC(L);
  lua_State* L1 = &luaC_newobj(L, LUA_TTHREAD, kSizeThread, nullptr, 0)->th;
  setthvalue(L, L->top, L1);
  L->top++;
  preinit_state(L1, G(L));
  L1->hookmask = L->hookmask;
  L1->basehookcount = L->basehookcount;
  L1->hook = L->hook;
  stack_init(L1, L);
  return L1;
}

void luaE_freethread(lua_State* L, lua_State* L1) {
  if (L1->stack) luaF_close(L1, L1->stack);
  freestack(L1);
  luaM_free(L, L1, kSizeThread);
}

lua_State* lua_newstate(lua_Alloc f, void* ud) {
  // With a null block, the old-size argument carries the object kind, here LUA_TTHREAD.
  LG* l = static_cast<LG*>(f(ud, nullptr, LUA_TTHREAD, kSizeStateBlock));
  if (l == nullptr) return nullptr;
  lua_State* L = &l->l;
  global_State* g = &l->g;
  L->next = nullptr;
  L->tt = LUA_TTHREAD;
  g->currentwhite = bit2mask(WHITE0BIT, FIXEDBIT);
  L->marked = luaC_white(g);
  g->gckind = KGC_NORMAL;
  preinit_state(L, g);
  g->frealloc = f;
  g->ud = ud;
  g->mainthread = L;
  g->seed = makeseed(L);
  g->uvhead.u.l.prev = &g->uvhead;
  g->uvhead.u.l.next = &g->uvhead;
  g->gcrunning = 0;  // no collection while the state is being built
  g->GCestimate = 0;
  g->GCmemtrav = 0;
  g->strt.size = 0;
  g->strt.nuse = 0;
  g->strt.hash = nullptr;
  setnilvalue(&g->l_registry);
  luaZ_initbuffer(L, &g->buff);
  g->panic = nullptr;
  g->version = nullptr;
  g->gcstate = GCSpause;
  g->sweepstrgc = 0;
  g->gcinside = 0;
  g->allgc = nullptr;
  g->finobj = nullptr;
  g->tobefnz = nullptr;
  g->sweepgc = g->sweepfin = nullptr;
  g->gray = g->grayagain = nullptr;
  g->weak = g->ephemeron = g->allweak = nullptr;
  g->totalbytes = kSizeStateBlock;
  g->GCdebt = 0;
  g->gcpause = LUAI_GCPAUSE;
  g->gcmajorinc = LUAI_GCMAJOR;
  g->gcstepmul = LUAI_GCMUL;
  g->memerrmsg = nullptr;
  for (int i = 0; i < TM_N; i++) g->tmname[i] = nullptr;
  for (int i = 0; i < LUA_NUMTAGS; i++) g->mt[i] = nullptr;
  // On failure close_state frees whatever was built and null is returned.
  if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
    close_state(L);
    L = nullptr;
  }
  return L;
}

void lua_close(lua_State* L) {
  // Any thread may be passed; closing always starts from the main thread.
  L = G(L)->mainthread;
  close_state(L);
}
