// Thread, call record and global state of a script state, and the collectable-object union.
#pragma once
#include "lua/lobject.h"
#include "lua/ltm.h"
#include "lua/lzio.h"

struct lua_longjmp;  // protected-run anchor (ldo.cpp)

// The state's table of interned short strings: chains by hash, their count and the chain count.
struct stringtable {
  GCObject** hash;
  uint32_t nuse;
  int size;
};

// Call status bits.
#define CIST_LUA (1 << 0)     // script frame
#define CIST_HOOKED (1 << 1)  // running a debug hook (never set)
#define CIST_REENTRY (1 << 2) // script frame entered without a new interpreter invocation
#define CIST_YIELDED (1 << 3) // native frame resumed after a yield
#define CIST_YPCALL (1 << 4)  // inside a yieldable protected call
#define CIST_STAT (1 << 5)    // the protected call ended with an error status
#define CIST_TAIL (1 << 6)    // entered by a tail call
#define CIST_RERUN (1 << 7)   // forced yield: re-run the stepped-back instruction

struct CallInfo {
  StkId func;
  StkId top;
  CallInfo* previous;
  CallInfo* next;
  short nresults;
  lu_byte callstatus;
  ptrdiff_t extra;
  union {
    struct {
      StkId base;
      const Instruction* savedpc;
    } l;
    struct {
      int ctx;
      lua_CFunction k;
      ptrdiff_t old_errfunc;
      lu_byte old_allowhook;
      lu_byte status;
    } c;
  } u;
};
static_assert(sizeof(CallInfo) == kSizeCallInfo);

#define isLua(ci) ((ci)->callstatus & CIST_LUA)

// Collector kinds.
#define KGC_NORMAL 0
#define KGC_EMERGENCY 1
#define KGC_GEN 2

struct global_State {
  lua_Alloc frealloc;
  void* ud;
  lu_mem totalbytes;  // allocated bytes minus GCdebt
  l_mem GCdebt;
  lu_mem GCmemtrav;   // memory traversed in the current cycle
  lu_mem GCestimate;  // estimate of live memory
  stringtable strt;
  TValue l_registry;
  unsigned int seed;
  lu_byte currentwhite;
  lu_byte gcstate;
  lu_byte gckind;
  lu_byte gcrunning;
  int sweepstrgc;  // position of the string sweep
  int gcinside;    // a collector step is running: no emergency collection inside it
  GCObject* allgc;
  GCObject* finobj;  // objects with a __gc metamethod
  GCObject** sweepgc;
  GCObject** sweepfin;
  GCObject* gray;
  GCObject* grayagain;
  GCObject* weak;
  GCObject* ephemeron;
  GCObject* allweak;
  GCObject* tobefnz;
  UpVal uvhead;  // ring of open upvalues of every thread
  Mbuffer buff;  // concatenation buffer
  int gcpause;
  int gcmajorinc;
  int gcstepmul;
  lua_CFunction panic;
  lua_State* mainthread;
  const lua_Number* version;
  TString* memerrmsg;
  TString* tmname[TM_N];
  Table* mt[LUA_NUMTAGS];
};

struct lua_State {
  CommonHeader;
  lu_byte status;
  // Native depth at which the running resume entered this thread: a yield made there (no native
  // frame in between) returns to the resume instead of unwinding.
  unsigned short resumeCcalls;
  StkId top;
  global_State* l_G;
  CallInfo* ci;
  const Instruction* oldpc;
  StkId stack_last;
  StkId stack;
  int stacksize;
  unsigned short nny;      // non-yieldable calls in the stack
  unsigned short nCcalls;  // nested native calls
  lu_byte hookmask;
  lu_byte allowhook;
  int basehookcount;
  int hookcount;
  void* hook;
  GCObject* openupval;
  GCObject* gclist;
  lua_longjmp* errorJmp;
  ptrdiff_t errfunc;
  CallInfo base_ci;
  // The console's fields: argument count of the native function being called, and the
  // forced-yield mark read and cleared by scripts.
  int32_t native_nargs;
  int32_t yielded_to_escape_slice;
};
static_assert(sizeof(lua_State) == kSizeThread);
static_assert(sizeof(lua_State) + sizeof(global_State) <= kSizeStateBlock);

#define G(L) (L->l_G)

union GCObject {
  GCheader gch;
  TString ts;
  Udata u;
  Closure cl;
  Table h;
  Proto p;
  UpVal uv;
  lua_State th;
};

#define gch(o) (&(o)->gch)
#define rawgco2ts(o) (&((o)->ts))
#define gco2ts(o) (&rawgco2ts(o)->tsv)
#define rawgco2u(o) (&((o)->u))
#define gco2u(o) (&rawgco2u(o)->uv)
#define gco2lcl(o) (&((o)->cl.l))
#define gco2ccl(o) (&((o)->cl.c))
#define gco2cl(o) (&((o)->cl))
#define gco2t(o) (&((o)->h))
#define gco2p(o) (&((o)->p))
#define gco2uv(o) (&((o)->uv))
#define gco2th(o) (&((o)->th))
#define obj2gco(v) (reinterpret_cast<GCObject*>(v))

#define gettotalbytes(g) ((g)->totalbytes + (g)->GCdebt)

void luaE_setdebt(global_State* g, l_mem debt);
void luaE_freethread(lua_State* L, lua_State* L1);
CallInfo* luaE_extendCI(lua_State* L);
void luaE_freeCI(lua_State* L);

inline CallInfo* next_ci(lua_State* L) { return L->ci->next ? (L->ci = L->ci->next) : (L->ci = luaE_extendCI(L)); }

// Setters of collectable values: the tag comes from the object itself.
inline void setgcovalue(TValue* o, GCObject* gc) { o->value_.gc = gc; o->tt_ = ctb(gc->gch.tt); }
inline void setsvalue(lua_State*, TValue* o, TString* s) { setgcovalue(o, obj2gco(s)); }
inline void sethvalue(lua_State*, TValue* o, Table* t) { setgcovalue(o, obj2gco(t)); }
inline void setthvalue(lua_State*, TValue* o, lua_State* th) { setgcovalue(o, obj2gco(th)); }
inline void setclLvalue(lua_State*, TValue* o, LClosure* cl) { setgcovalue(o, obj2gco(cl)); }
inline void setclCvalue(lua_State*, TValue* o, CClosure* cl) { setgcovalue(o, obj2gco(cl)); }
inline void setuvalue(lua_State*, TValue* o, Udata* u) { setgcovalue(o, obj2gco(u)); }
#define setsvalue2s setsvalue
#define setsvalue2n setsvalue
#define sethvalue2s sethvalue
