// The incremental collector: colours, barriers and the collection entry points.
#pragma once
#include "lua/lstate.h"

// Collector phases.
#define GCSpropagate 0
#define GCSatomic 1
#define GCSsweepstring 2
#define GCSsweepudata 3
#define GCSsweep 4
#define GCSpause 5

// The sweep phases are the contiguous states 2 to 4.
#define issweepphase(g) (GCSsweepstring <= (g)->gcstate && (g)->gcstate <= GCSsweep)
#define isgenerational(g) ((g)->gckind == KGC_GEN)
// While this holds, black objects never point to white ones.
#define keepinvariant(g) (isgenerational(g) || (g)->gcstate <= GCSatomic)

#define resetbits(x, m) ((x) &= (lu_byte)~(m))
#define setbits(x, m) ((x) |= (m))
#define testbits(x, m) ((x) & (m))
#define bitmask(b) (1 << (b))
#define bit2mask(b1, b2) (bitmask(b1) | bitmask(b2))
#define l_setbit(x, b) setbits(x, bitmask(b))
#define resetbit(x, b) resetbits(x, bitmask(b))
#define testbit(x, b) testbits(x, bitmask(b))

// Bits of the 'marked' byte.
#define WHITE0BIT 0
#define WHITE1BIT 1
#define BLACKBIT 2
#define FINALIZEDBIT 3   // object has been separated for finalization
#define SEPARATED 4      // object is in the 'finobj' list or in 'tobefnz'
#define FIXEDBIT 5       // never collected
#define OLDBIT 6         // survived a generational collection
// Two whites alternate each cycle: currentwhite marks new and surviving objects, the other white
// marks what the sweep frees.
#define WHITEBITS bit2mask(WHITE0BIT, WHITE1BIT)

#define iswhite(x) testbits((x)->gch.marked, WHITEBITS)
#define isblack(x) testbit((x)->gch.marked, BLACKBIT)
// Gray means neither white bit nor the black bit is set.
#define isgray(x) (!testbits((x)->gch.marked, WHITEBITS | bitmask(BLACKBIT)))
#define isold(x) testbit((x)->gch.marked, OLDBIT)
#define resetoldbit(o) resetbit((o)->gch.marked, OLDBIT)
#define otherwhite(g) ((g)->currentwhite ^ WHITEBITS)
// Dead when marked carries the other white: with currentwhite WHITE0, ow is bit 1 and an object
// marked with bit 1 is dead; with currentwhite equal to WHITEBITS, ow is 0 and every object is
// dead.
#define isdeadm(ow, m) (!(((m) ^ WHITEBITS) & (ow)))
#define isdead(g, v) isdeadm(otherwhite(g), (v)->gch.marked)
// Flips both white bits, turning an object of one white into the other.
#define changewhite(x) ((x)->gch.marked ^= WHITEBITS)
#define gray2black(x) l_setbit((x)->gch.marked, BLACKBIT)
#define valiswhite(x) (iscollectable(x) && iswhite(gcvalue(x)))
#define luaC_white(g) (lu_byte)((g)->currentwhite & WHITEBITS)

void luaC_step(lua_State* L);
void luaC_forcestep(lua_State* L);
void luaC_runtilstate(lua_State* L, int statesmask);
void luaC_fullgc(lua_State* L, int isemergency);
void luaC_freeallobjects(lua_State* L);
GCObject* luaC_newobj(lua_State* L, int tt, size_t sz, GCObject** list, int offset);
void luaC_barrier_(lua_State* L, GCObject* o, GCObject* v);
void luaC_barrierback_(lua_State* L, GCObject* o);
void luaC_barrierproto_(lua_State* L, Proto* p, Closure* c);
void luaC_checkfinalizer(lua_State* L, GCObject* o, Table* mt);
void luaC_checkupvalcolor(global_State* g, UpVal* uv);
void luaC_changemode(lua_State* L, int mode);

// Runs c only while GCdebt is positive.
#define luaC_condGC(L, c) \
  {                       \
    if (G(L)->GCdebt > 0) { c; } \
  }
#define luaC_checkGC(L) luaC_condGC(L, luaC_step(L);)

// Forward barrier, only when a black object receives a white value.
#define luaC_barrier(L, p, v)                                              \
  {                                                                        \
    if (valiswhite(v) && isblack(obj2gco(p))) luaC_barrier_(L, obj2gco(p), gcvalue(v)); \
  }
// Backward barrier, with the same condition, re-graying the parent instead of marking the value.
#define luaC_barrierback(L, p, v)                                   \
  {                                                                 \
    if (valiswhite(v) && isblack(obj2gco(p))) luaC_barrierback_(L, obj2gco(p)); \
  }
#define luaC_objbarrier(L, p, o)                                                  \
  {                                                                               \
    if (iswhite(obj2gco(o)) && isblack(obj2gco(p))) luaC_barrier_(L, obj2gco(p), obj2gco(o)); \
  }
#define luaC_objbarrierback(L, p, o) \
  {                                  \
    if (iswhite(obj2gco(o)) && isblack(obj2gco(p))) luaC_barrierback_(L, obj2gco(p)); \
  }
// Fires whenever p is black, whatever the colour of c.
#define luaC_barrierproto(L, p, c) \
  {                                \
    if (isblack(obj2gco(p))) luaC_barrierproto_(L, p, c); \
  }
