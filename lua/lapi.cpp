// The engine interface for native code: a stack of value slots per thread addressed by index,
// and the operations that read, convert and push values, reach tables and globals, call, raise
// errors, compile and steer the collector. Numbers cross it as raw 16.16 values; counts,
// lengths, indexes and raw integer keys as plain integers.
#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"
#include "lua/lundump.h"
#include "lua/lvm.h"

// A shared read-only nil object returned for slots that do not exist. isvalid tells it apart from
// a real slot.
#define NONVALIDVALUE const_cast<TValue*>(luaO_nilobject)
#define isvalid(o) ((o) != luaO_nilobject)
#define api_incr_top(L) (L->top++)
// With LUA_MULTRET a call can leave more results than the frame's limit, so the frame's top is
// raised to cover them.
#define adjustresults(L, nres)                                         \
  {                                                                    \
    if ((nres) == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top; \
  }

// Positive indexes count from the running function, so 1 is the first argument; an index at or
// above top gives the nil sentinel. Negative indexes count down from top, so -1 is the last value.
static TValue* index2addr(lua_State* L, int idx) {
  CallInfo* ci = L->ci;
  if (idx > 0) {
    TValue* o = ci->func + idx;
    return o >= L->top ? NONVALIDVALUE : o;
  }
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
  // Pseudo-indexes below the registry address the running C closure's upvalues. For example,
  // LUA_REGISTRYINDEX - 2 becomes 2 here and yields upvalue[1].
  idx = LUA_REGISTRYINDEX - idx;
  if (!ttisCclosure(ci->func)) return NONVALIDVALUE;  // light and fast functions have no upvalues
  CClosure* func = clCvalue(ci->func);
  return (idx <= func->nupvalues) ? &func->upvalue[idx - 1] : NONVALIDVALUE;
}

// The globals table lives in the registry under the integer key LUA_RIDX_GLOBALS.
static Table* globals(lua_State* L) {
  Table* reg = hvalue(&G(L)->l_registry);
  return hvalue(luaH_getint(reg, LUA_RIDX_GLOBALS));
}

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
  lua_CFunction old = G(L)->panic;
  G(L)->panic = panicf;
  return old;
}

// With no state, returns the address of this file's own constant; otherwise returns the version
// pointer stored in the global state.
const lua_Number* lua_version(lua_State* L) {
  static const lua_Number version = LUA_VERSION_NUM;
  return L == nullptr ? &version : G(L)->version;
}

// Stack.

int lua_absindex(lua_State* L, int idx) {
  // Turns a top-relative index into a frame-relative one. With three values (top = func + 4), -1
  // becomes 4 - 1 = 3; positive and pseudo-indexes are returned unchanged.
  return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : (int)(L->top - L->ci->func) + idx;
}

int lua_gettop(lua_State* L) { return (int)(L->top - (L->ci->func + 1)); }

void lua_settop(lua_State* L, int idx) {
  StkId func = L->ci->func;
  if (idx >= 0) {
    while (L->top < (func + 1) + idx) setnilvalue(L->top++);
    L->top = (func + 1) + idx;
  } else {
    // A negative idx counts from the top: -1 keeps everything and -2 drops one value.
    L->top += idx + 1;
  }
}

void lua_remove(lua_State* L, int idx) {
  StkId p = index2addr(L, idx);
  while (++p < L->top) setobjs2s(L, p - 1, p);
  L->top--;
}

// Shifts every value from p upward by one, which uses the slot just above top, then moves the old
// top value into p. With a b c at 1..3, insert(1) gives c a b.
void lua_insert(lua_State* L, int idx) {
  StkId p = index2addr(L, idx);
  for (StkId q = L->top; q > p; q--) setobjs2s(L, q, q - 1);
  setobjs2s(L, p, L->top);
}

static void moveto(lua_State* L, TValue* fr, int idx) {
  TValue* to = index2addr(L, idx);
  setobj(to, fr);
  // Only an upvalue target lies inside a collectable closure and needs a write barrier; stack and
  // registry slots take none here.
  if (idx < LUA_REGISTRYINDEX) luaC_barrier(L, clCvalue(L->ci->func), fr);
}

void lua_replace(lua_State* L, int idx) {
  moveto(L, L->top - 1, idx);
  L->top--;
}

void lua_copy(lua_State* L, int fromidx, int toidx) { moveto(L, index2addr(L, fromidx), toidx); }

void lua_pushvalue(lua_State* L, int idx) {
  setobj2s(L, L->top, index2addr(L, idx));
  api_incr_top(L);
}

static void growstack(lua_State* L, void* ud) { luaD_growstack(L, *static_cast<int*>(ud)); }

int lua_checkstack(lua_State* L, int size) {
  int res;
  CallInfo* ci = L->ci;
  if (size < 0) return 0;
  // Fast path when enough free slots are already allocated. Otherwise the request is refused if it
  // would pass LUAI_MAXSTACK, and the stack is grown under protection so an allocation error
  // returns 0 instead of unwinding.
  if (L->stack_last - L->top > size) {
    res = 1;
  } else {
    int inuse = (int)(L->top - L->stack) + EXTRA_STACK;
    if (inuse > LUAI_MAXSTACK - size) res = 0;
    else res = (luaD_rawrunprotected(L, growstack, &size) == LUA_OK);
  }
  // Raises the frame's limit so that the reserved slots count as usable by this call.
  if (res && ci->top < L->top + size) ci->top = L->top + size;
  return res;
}

// Pops n values from `from` and pushes them onto `to`, keeping their order.
void lua_xmove(lua_State* from, lua_State* to, int n) {
  if (from == to) return;
  from->top -= n;
  for (int i = 0; i < n; i++) setobj2s(to, to->top++, from->top + i);
}

// Reading values.

int lua_type(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  return isvalid(o) ? ttypenv(o) : LUA_TNONE;
}

const char* lua_typename(lua_State*, int t) {
  if (t < LUA_TNONE || t >= LUA_NUMTAGS) return "?";
  return ttypename(t);
}

int lua_iscfunction(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  return ttislcf(o) || ttisfcf(o) || ttisCclosure(o);
}

int lua_isnumber(lua_State* L, int idx) {
  TValue n;
  const TValue* o = index2addr(L, idx);
  return tonumber(o, &n);
}

int lua_isstring(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  // Numbers count as strings because they convert on request.
  return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(lua_State* L, int idx) {
  const TValue* o = index2addr(L, idx);
  return ttisuserdata(o) || ttislightuserdata(o);
}

int lua_rawequal(lua_State* L, int index1, int index2) {
  StkId o1 = index2addr(L, index1);
  StkId o2 = index2addr(L, index2);
  return (isvalid(o1) && isvalid(o2)) ? luaV_rawequalobj(o1, o2) : 0;
}

void lua_arith(lua_State* L, int op) {
  if (op < LUA_OPADD || op > LUA_OPUNM) {  // no such operation: 0, as luaO_arith gives
    L->top--;
    setnvalue(L->top - 1, 0);
    return;
  }
  if (op == LUA_OPUNM) {  // a second operand for the unary minus
    setobjs2s(L, L->top, L->top - 1);
    L->top++;
  }
  StkId o1 = L->top - 2;
  StkId o2 = L->top - 1;
  if (ttisnumber(o1) && ttisnumber(o2)) {
    setnvalue(o1, luaO_arith(op, nvalue(o1), nvalue(o2)));
  } else {
    // Operands that are not both numbers go through the VM, which may convert strings or call
    // metamethods.
    luaV_arith(L, o1, o1, o2, (TMS)(op - LUA_OPADD + TM_ADD));
  }
  L->top--;
}

int lua_compare(lua_State* L, int index1, int index2, int op) {
  StkId o1 = index2addr(L, index1);
  StkId o2 = index2addr(L, index2);
  if (!isvalid(o1) || !isvalid(o2)) return 0;
  switch (op) {
    case LUA_OPEQ: return equalobj(L, o1, o2);
    case LUA_OPLT: return luaV_lessthan(L, o1, o2);
    case LUA_OPLE: return luaV_lessequal(L, o1, o2);
    default: return 0;
  }
}

lua_Number lua_tonumber_from_tvalue(const TValue* o) {
  TValue n;
  return tonumber(o, &n) ? nvalue(o) : 0;
}

lua_Number lua_tonumberx(lua_State* L, int idx, int* isnum) {
  TValue n;
  const TValue* o = index2addr(L, idx);
  if (tonumber(o, &n)) {
    if (isnum) *isnum = 1;
    return nvalue(o);
  }
  if (isnum) *isnum = 0;
  return 0;
}

lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum) {
  TValue n;
  const TValue* o = index2addr(L, idx);
  if (tonumber(o, &n)) {
    if (isnum) *isnum = 1;
    // Returns the integer part of the raw 16.16 value.
    return luaO_intpart(nvalue(o));
  }
  if (isnum) *isnum = 0;
  return 0;
}

lua_Unsigned lua_tounsignedx(lua_State* L, int idx, int* isnum) {
  return (lua_Unsigned)lua_tointegerx(L, idx, isnum);
}

int lua_toboolean(lua_State* L, int idx) { return !l_isfalse(index2addr(L, idx)); }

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

size_t lua_rawlen(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  // A table's length is the border from luaH_getn, with no __len metamethod. Types without a
  // length give 0.
  switch (ttypenv(o)) {
    case LUA_TSTRING: return tsvalue(o)->len;
    case LUA_TUSERDATA: return uvalue(o)->len;
    case LUA_TTABLE: return (size_t)luaH_getn(hvalue(o));
    default: return 0;
  }
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  if (ttislcf(o)) return fvalue(o);
  if (ttisfcf(o)) return reinterpret_cast<lua_CFunction>(ffvalue(o));
  if (ttisCclosure(o)) return clCvalue(o)->f;
  return nullptr;
}

void* lua_touserdata(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  switch (ttypenv(o)) {
    // A full userdata's block begins right after its Udata header.
    case LUA_TUSERDATA: return rawuvalue(o) + 1;
    case LUA_TLIGHTUSERDATA: return pvalue(o);
    default: return nullptr;
  }
}

lua_State* lua_tothread(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  return !ttisthread(o) ? nullptr : thvalue(o);
}

// Gives a pointer that only identifies the object, for hashing or printing. Values that are not
// objects give null.
const void* lua_topointer(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  switch (ttype(o)) {
    case LUA_TTABLE: return hvalue(o);
    case LUA_TLCL: return clLvalue(o);
    case LUA_TCCL: return clCvalue(o);
    case LUA_TLCF: return reinterpret_cast<void*>(fvalue(o));
    case LUA_TFCF: return reinterpret_cast<void*>(ffvalue(o));
    case LUA_TTHREAD: return thvalue(o);
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return nullptr;
  }
}

// Pushing values.

void lua_pushnil(lua_State* L) {
  setnilvalue(L->top);
  api_incr_top(L);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
  setnvalue(L->top, n);
  api_incr_top(L);
}

void lua_pushinteger(lua_State* L, lua_Integer n) {
  setnvalue(L->top, luaO_fromint(n));
  api_incr_top(L);
}

void lua_pushunsigned(lua_State* L, lua_Unsigned u) {
  // Shifts the value into 16.16 form, so 3 becomes 0x30000. Bits above the low 16 are shifted out.
  setnvalue(L->top, (lua_Number)(u << 16));
  api_incr_top(L);
}

// The returned pointer is the interned string's own copy and stays valid while the string is
// reachable.
const char* lua_pushlstring(lua_State* L, const char* s, size_t len) {
  luaC_checkGC(L);
  TString* ts = luaS_newlstr(L, s, len);
  setsvalue2s(L, L->top, ts);
  api_incr_top(L);
  return getstr(ts);
}

const char* lua_pushstring(lua_State* L, const char* s) {
  if (s == nullptr) {
    lua_pushnil(L);
    return nullptr;
  }
  luaC_checkGC(L);
  TString* ts = luaS_new(L, s);
  setsvalue2s(L, L->top, ts);
  api_incr_top(L);
  return getstr(ts);
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  luaC_checkGC(L);
  return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
  luaC_checkGC(L);
  va_list argp;
  va_start(argp, fmt);
  const char* ret = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  return ret;
}

// Three encodings. LUA_FASTCALL gives a fast function, n <= 0 gives a light function without
// upvalues (index2addr then finds none), and n > 0 gives a closure that captures and pops the top
// n values.
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
  if (n == LUA_FASTCALL) {
    setffvalue(L->top, reinterpret_cast<lua_FastFunction>(fn));
  } else if (n <= 0) {
    setfvalue(L->top, fn);
  } else {
    luaC_checkGC(L);
    Closure* cl = luaF_newCclosure(L, n);
    cl->c.f = fn;
    // For n = 2, top drops by 2, upvalue[1] takes top+1 and upvalue[0] takes top. The closure is
    // then written over the first captured slot.
    L->top -= n;
    while (n--) setobj2n(L, &cl->c.upvalue[n], L->top + n);
    setclCvalue(L, L->top, &cl->c);
  }
  api_incr_top(L);
}

void lua_pushfastfunction(lua_State* L, lua_FastFunction fn) {
  setffvalue(L->top, fn);
  api_incr_top(L);
}

void lua_pushboolean(lua_State* L, int b) {
  setbvalue(L->top, (b != 0));
  api_incr_top(L);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
  setpvalue(L->top, p);
  api_incr_top(L);
}

int lua_pushthread(lua_State* L) {
  setthvalue(L, L->top, L);
  api_incr_top(L);
  // Returns 1 only for the state's main thread.
  return (G(L)->mainthread == L);
}

// Tables and globals.

void lua_getglobal(lua_State* L, const char* var) {
  TValue gt;
  sethvalue(L, &gt, globals(L));
  // The key is kept on the stack so the collector sees it; gettable then overwrites it with the
  // result, a net push of one.
  setsvalue2s(L, L->top++, luaS_new(L, var));
  luaV_gettable(L, &gt, L->top - 1, L->top - 1);
}

void lua_gettable(lua_State* L, int idx) {
  StkId t = index2addr(L, idx);
  luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_getfield(lua_State* L, int idx, const char* k) {
  StkId t = index2addr(L, idx);  // creating the key never moves the stack
  setsvalue2s(L, L->top, luaS_new(L, k));
  api_incr_top(L);
  luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_rawget(lua_State* L, int idx) {
  StkId t = index2addr(L, idx);
  // Replaces the key at the top with the value, without metamethods. The target must be a table.
  setobj2s(L, L->top - 1, luaH_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n) {
  StkId t = index2addr(L, idx);
  setobj2s(L, L->top, luaH_getint(hvalue(t), n));
  api_incr_top(L);
}

void lua_rawgetp(lua_State* L, int idx, const void* p) {
  StkId t = index2addr(L, idx);
  TValue k;
  setpvalue(&k, const_cast<void*>(p));
  setobj2s(L, L->top, luaH_get(hvalue(t), &k));
  api_incr_top(L);
}

void lua_createtable(lua_State* L, int narray, int nrec) {
  luaC_checkGC(L);
  Table* t = luaH_new(L);
  sethvalue(L, L->top, t);
  api_incr_top(L);
  // Preallocates the array and hash parts only when a size is asked for.
  if (narray > 0 || nrec > 0) luaH_resize(L, t, narray, nrec);
}

int lua_getmetatable(lua_State* L, int objindex) {
  const TValue* obj = index2addr(L, objindex);
  Table* mt;
  switch (ttypenv(obj)) {
    case LUA_TTABLE: mt = hvalue(obj)->metatable; break;
    case LUA_TUSERDATA: mt = uvalue(obj)->metatable; break;
    // Types other than tables and full userdata share one metatable per type, held in the global
    // state.
    default: mt = G(L)->mt[ttypenv(obj)]; break;
  }
  if (mt == nullptr) return 0;
  sethvalue(L, L->top, mt);
  api_incr_top(L);
  return 1;
}

void lua_getuservalue(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  if (ttisuserdata(o) && uvalue(o)->env) {
    sethvalue(L, L->top, uvalue(o)->env);
  } else {
    setnilvalue(L->top);
  }
  api_incr_top(L);
}

void lua_setglobal(lua_State* L, const char* var) {
  TValue gt;
  sethvalue(L, &gt, globals(L));
  // The key goes above the value, so settable takes key = top-1 and value = top-2, and both are
  // popped.
  setsvalue2s(L, L->top++, luaS_new(L, var));
  luaV_settable(L, &gt, L->top - 1, L->top - 2);
  L->top -= 2;
}

void lua_settable(lua_State* L, int idx) {
  StkId t = index2addr(L, idx);
  luaV_settable(L, t, L->top - 2, L->top - 1);
  L->top -= 2;
}

void lua_setfield(lua_State* L, int idx, const char* k) {
  StkId t = index2addr(L, idx);
  setsvalue2s(L, L->top++, luaS_new(L, k));
  luaV_settable(L, t, L->top - 1, L->top - 2);
  L->top -= 2;
}

void lua_rawset(lua_State* L, int idx) {
  StkId t = index2addr(L, idx);
  if (ttisnil(L->top - 1) && !ttisnil(L->top - 2) && luaH_get(hvalue(t), L->top - 2) == luaO_nilobject) {
    L->top -= 2;  // nil into an absent key: no key is created
    return;
  }
  // luaH_set finds or creates the key's slot, and storeslot writes the value into it.
  luaV_storeslot(L, hvalue(t), luaH_set(L, hvalue(t), L->top - 2), L->top - 1);
  L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
  StkId t = index2addr(L, idx);
  luaH_setint(L, hvalue(t), n, L->top - 1);
  // A back barrier is needed because the table may already be marked while the new value is not.
  luaC_barrierback(L, hvalue(t), L->top - 1);
  L->top--;
}

void lua_rawsetp(lua_State* L, int idx, const void* p) {
  StkId t = index2addr(L, idx);
  TValue k;
  setpvalue(&k, const_cast<void*>(p));
  setobj2t(L, luaH_set(L, hvalue(t), &k), L->top - 1);
  luaC_barrierback(L, hvalue(t), L->top - 1);
  L->top--;
}

int lua_setmetatable(lua_State* L, int objindex) {
  TValue* obj = index2addr(L, objindex);
  // A nil at the top clears the metatable; any other value is read as a table.
  Table* mt = ttisnil(L->top - 1) ? nullptr : hvalue(L->top - 1);
  switch (ttypenv(obj)) {
    case LUA_TTABLE:
      hvalue(obj)->metatable = mt;
      if (mt) {
        luaC_objbarrierback(L, hvalue(obj), mt);
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    case LUA_TUSERDATA:
      uvalue(obj)->metatable = mt;
      if (mt) {
        luaC_objbarrier(L, rawuvalue(obj), mt);
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    // Setting a metatable for another type changes it for every value of that type.
    default: G(L)->mt[ttypenv(obj)] = mt; break;
  }
  L->top--;
  return 1;
}

void lua_setuservalue(lua_State* L, int idx) {
  StkId o = index2addr(L, idx);
  // For a value that is not userdata, the top value is popped and nothing else changes.
  if (ttisuserdata(o)) {
    if (ttisnil(L->top - 1)) {
      uvalue(o)->env = nullptr;
    } else {
      uvalue(o)->env = hvalue(L->top - 1);
      luaC_objbarrier(L, gcvalue(o), hvalue(L->top - 1));
    }
  }
  L->top--;
}

// Calls.

void lua_callk(lua_State* L, int nargs, int nresults, int ctx, lua_CFunction k) {
  // Arguments sit above the function, so func lies nargs + 1 below top.
  StkId func = L->top - (nargs + 1);
  if (k != nullptr && L->nny == 0) {  // a continuation makes the call yieldable
    // The continuation and its context are kept in the current frame so a yield can resume there;
    // the last argument of luaD_call allows yielding.
    L->ci->u.c.k = k;
    L->ci->u.c.ctx = ctx;
    luaD_call(L, func, nresults, 1);
  } else {
    luaD_call(L, func, nresults, 0);
  }
  adjustresults(L, nresults);
}

int lua_getctx(lua_State* L, int* ctx) {
  if (L->ci->callstatus & CIST_YIELDED) {
    if (ctx) *ctx = L->ci->u.c.ctx;
    return L->ci->u.c.status;
  }
  return LUA_OK;
}

struct CallS {
  StkId func;
  int nresults;
};

static void f_call(lua_State* L, void* ud) {
  CallS* c = static_cast<CallS*>(ud);
  luaD_call(L, c->func, c->nresults, 0);
}

int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k) {
  CallS c;
  int status;
  ptrdiff_t func = 0;
  // The handler is kept as a stack offset, since the stack may be reallocated during the call.
  if (errfunc != 0) func = savestack(L, index2addr(L, errfunc));
  c.func = L->top - (nargs + 1);
  if (k == nullptr || L->nny > 0) {  // a conventional protected call
    c.nresults = nresults;
    status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
  } else {  // the coroutine's resume protects it; errors come back through the continuation
    CallInfo* ci = L->ci;
    ci->u.c.k = k;
    ci->u.c.ctx = ctx;
    // The function's offset and the saved hook and handler settings let the resume's error
    // recovery restore this frame and run k.
    ci->extra = savestack(L, c.func);
    ci->u.c.old_allowhook = L->allowhook;
    ci->u.c.old_errfunc = L->errfunc;
    L->errfunc = func;
    ci->callstatus |= CIST_YPCALL;
    luaD_call(L, c.func, nresults, 1);
    // On a normal return the mark and the caller's handler are restored. Errors never reach this
    // line.
    ci->callstatus &= (lu_byte)~CIST_YPCALL;
    L->errfunc = ci->u.c.old_errfunc;
    status = LUA_OK;
  }
  adjustresults(L, nresults);
  return status;
}

int lua_cpcall(lua_State* L, lua_CFunction f, void* ud) {
  // Calls f with ud as its only argument and no results.
  lua_pushcclosure(L, f, 0);
  lua_pushlightuserdata(L, ud);
  return lua_pcallk(L, 1, 0, 0, 0, nullptr);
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
      // Points the chunk's upvalue at the globals; the barrier covers an upvalue the collector may
      // already have marked.
      setobj(f->upvals[0]->v, gt);
      luaC_barrier(L, f->upvals[0], gt);
    }
  }
  return status;
}

int lua_dump(lua_State* L, lua_Writer writer, void* data) {
  TValue* o = L->top - 1;
  // Returns 1 without writing when the top value is not a Lua function.
  if (isLfunction(o)) return luaU_dump(L, getproto(o), writer, data, 0);
  return 1;
}

int lua_status(lua_State* L) { return L->status; }

void lua_reset_call_state_mirl6(lua_State* L) {
  // Closures made by the interrupted run keep their values instead of seeing the slots reused.
  if (L->stack) luaF_close(L, L->stack);
  // Returns the thread to its base frame with no error handler set, and raises the frame's limit
  // to the current top.
  L->status = LUA_OK;
  L->ci = &L->base_ci;
  L->errfunc = 0;
  if (L->ci->top < L->top) L->ci->top = L->top;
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
    // Total bytes in KB, with the remainder from LUA_GCCOUNTB: 5000 bytes give 4 and 904.
    case LUA_GCCOUNT: res = (int)(gettotalbytes(g) >> 10); break;
    case LUA_GCCOUNTB: res = (int)(gettotalbytes(g) & 0x3ff); break;
    case LUA_GCSTEP: {
      if (g->gckind == KGC_GEN) {
        res = (g->GCestimate == 0);
        luaC_forcestep(L);
      } else {
        // Asks for about data KB of work: data 4 gives 4096 - 2400 = 1696, plus the current debt
        // when the collector runs. The result is 1 when the step finished a cycle.
        l_mem debt = (l_mem)data * 1024 - 2400;
        if (g->gcrunning) debt += g->GCdebt;
        luaE_setdebt(g, debt);
        luaC_forcestep(L);
        if (g->gcstate == GCSpause) res = 1;
      }
      break;
    }
    // Each setter returns the previous value.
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

// Miscellaneous.

int lua_error(lua_State* L) { luaG_errormsg(L); }

int lua_next(lua_State* L, int idx) {
  StkId t = index2addr(L, idx);
  // luaH_next replaces the key at the top with the next key and writes its value above it; at the
  // end the key is popped and 0 returned.
  int more = luaH_next(L, hvalue(t), L->top - 1);
  if (more) api_incr_top(L);
  else L->top -= 1;
  return more;
}

void lua_concat(lua_State* L, int n) {
  if (n >= 2) {
    luaC_checkGC(L);
    luaV_concat(L, n);
  } else if (n == 0) {
    setsvalue2s(L, L->top, luaS_newlstr(L, "", 0));
    api_incr_top(L);
  }
}

void lua_len(lua_State* L, int idx) {
  StkId t = index2addr(L, idx);
  // The result slot is pushed first so that luaV_objlen, which may call __len, writes into it.
  api_incr_top(L);
  luaV_objlen(L, L->top - 1, t);
}

lua_Alloc lua_getallocf(lua_State* L, void** ud) {
  if (ud) *ud = G(L)->ud;
  return G(L)->frealloc;
}

void lua_setallocf(lua_State* L, lua_Alloc f, void* ud) {
  G(L)->ud = ud;
  G(L)->frealloc = f;
}

void* lua_newuserdata(lua_State* L, size_t size) {
  luaC_checkGC(L);
  Udata* u = luaS_newudata(L, size, nullptr);
  setuvalue(L, L->top, u);
  api_incr_top(L);
  // The user's block begins right after the Udata header.
  return u + 1;
}

static const char* aux_upvalue(StkId fi, int n, TValue** val, GCObject** owner) {
  switch (ttype(fi)) {
    case LUA_TCCL: {
      CClosure* f = clCvalue(fi);
      if (!(1 <= n && n <= f->nupvalues)) return nullptr;
      *val = &f->upvalue[n - 1];
      if (owner) *owner = obj2gco(f);
      // C closure upvalues have no names, so "" marks success.
      return "";
    }
    case LUA_TLCL: {
      LClosure* f = clLvalue(fi);
      Proto* p = f->p;
      if (!(1 <= n && n <= p->sizeupvalues) || n > f->nupvalues || f->upvals[n - 1] == nullptr) return nullptr;
      *val = f->upvals[n - 1]->v;
      if (owner) *owner = obj2gco(f->upvals[n - 1]);
      TString* name = p->upvalues[n - 1].name;
      // A missing name gives "" rather than null, so the caller still sees success.
      return (name == nullptr) ? "" : getstr(name);
    }
    default: return nullptr;
  }
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
  TValue* val = nullptr;
  const char* name = aux_upvalue(index2addr(L, funcindex), n, &val, nullptr);
  if (name) {
    setobj2s(L, L->top, val);
    api_incr_top(L);
  }
  return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
  TValue* val = nullptr;
  GCObject* owner = nullptr;
  StkId fi = index2addr(L, funcindex);
  const char* name = aux_upvalue(fi, n, &val, &owner);
  if (name) {
    L->top--;
    setobj(val, L->top);
    luaC_barrier(L, owner, L->top);
  }
  return name;
}

// Only Lua closures qualify, with n inside both the prototype's and the closure's upvalue counts.
static UpVal** getupvalref(lua_State* L, int fidx, int n, LClosure** pf) {
  StkId fi = index2addr(L, fidx);
  if (!ttisLclosure(fi)) return nullptr;
  LClosure* f = clLvalue(fi);
  if (!(1 <= n && n <= f->p->sizeupvalues && n <= f->nupvalues)) return nullptr;
  if (pf) *pf = f;
  return &f->upvals[n - 1];
}

// The result identifies the upvalue; two Lua closures sharing one variable give the same UpVal
// pointer.
void* lua_upvalueid(lua_State* L, int fidx, int n) {
  StkId fi = index2addr(L, fidx);
  switch (ttype(fi)) {
    case LUA_TLCL: {
      UpVal** r = getupvalref(L, fidx, n, nullptr);
      return r ? *r : nullptr;
    }
    case LUA_TCCL: {
      CClosure* f = clCvalue(fi);
      if (!(1 <= n && n <= f->nupvalues)) return nullptr;
      return &f->upvalue[n - 1];
    }
    default: return nullptr;
  }
}

void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2) {
  LClosure* f1 = nullptr;
  UpVal** up1 = getupvalref(L, fidx1, n1, &f1);
  UpVal** up2 = getupvalref(L, fidx2, n2, nullptr);
  // Either reference being invalid leaves both closures unchanged.
  if (up1 == nullptr || up2 == nullptr) return;
  *up1 = *up2;
  // f1 now shares f2's UpVal; the barrier covers f1 if the collector has already marked it.
  luaC_objbarrier(L, f1, *up2);
}
