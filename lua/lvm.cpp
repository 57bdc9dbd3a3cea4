// The interpreter: one dispatch loop over the script frames of a thread that charges every
// instruction to the slice budget shared with the host and yields before the next instruction
// when the budget is spent; and the value operations it shares with the rest of the engine.
#include "lua/lvm.h"

#include <cstring>

#include "lua/lnum.h"
#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lhost.h"
#include "lua/lopcodes.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"

#define l_likely(x) __builtin_expect(!!(x), 1)
#define l_unlikely(x) __builtin_expect(!!(x), 0)

int32_t cpu_cycles_slice = 0;
int32_t cpu_cycles_frame = 0;
int32_t cpu_cycles_slice_max = 139810;  // 0x800000 / 60
int32_t cpu_superyield = 0;

void lua_cpu_prepare_for_resume() { cpu_superyield = 0; }
void lua_cpu_prepare_for_slice() {
  cpu_cycles_frame = (int32_t)((uint32_t)cpu_cycles_frame + (uint32_t)cpu_cycles_slice);
  cpu_cycles_slice = 0;
}
int32_t lua_get_cpu_cycles() { return (int32_t)((uint32_t)cpu_cycles_frame + (uint32_t)cpu_cycles_slice); }
void lua_add_cpu_cycles(int32_t n) { cpu_cycles_slice = (int32_t)((uint32_t)cpu_cycles_slice + (uint32_t)n); }
void lua_set_cpu_cycles_slice_max(int32_t n) { cpu_cycles_slice_max = n; }
void lua_reset_cpu_cycles() {
  cpu_cycles_frame = 0;
  cpu_cycles_slice = 0;
}
void lua_cpu_superyield() { cpu_superyield = 0x40000000; }

int32_t distance(int32_t a, int32_t b) { return (int32_t)((uint32_t)b - (uint32_t)a); }

const TValue* luaV_tonumber(const TValue* obj, TValue* n) {
  lua_Number num;
  if (ttisnumber(obj)) return obj;
  if (ttisstring(obj) && luaO_str2d(svalue(obj), tsvalue(obj)->len, &num)) {
    setnvalue(n, num);
    return n;
  }
  return nullptr;
}

int luaV_tostring(lua_State* L, StkId obj) {
  if (!ttisnumber(obj)) return 0;
  char s[32];
  int l = mirl6_fixed_to_string(s, nvalue(obj));
  setsvalue2s(L, obj, luaS_newlstr(L, s, (size_t)l));
  return 1;
}

// Collation order, segment by segment across embedded zero bytes; a proper prefix is smaller.
static int l_strcmp(const TString* ls, const TString* rs) {
  const char* l = getstr(ls);
  size_t ll = ls->tsv.len;
  const char* r = getstr(rs);
  size_t lr = rs->tsv.len;
  for (;;) {
    int temp = strcoll(l, r);
    if (temp != 0) return temp;
    size_t len = strlen(l);  // both segments end at the same zero byte
    if (len == lr) return (len == ll) ? 0 : 1;
    if (len == ll) return -1;
    len++;
    l += len;
    ll -= len;
    r += len;
    lr -= len;
  }
}

// Calls metamethod f with (p1, p2); with hasres its first result goes to p3 (a stack slot),
// otherwise p3 is a third argument.
static void callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, TValue* p3, int hasres) {
  ptrdiff_t result = savestack(L, p3);
  setobj2s(L, L->top++, f);
  setobj2s(L, L->top++, p1);
  setobj2s(L, L->top++, p2);
  if (!hasres) setobj2s(L, L->top++, p3);
  luaD_checkstack(L, 0);
  // Metamethods called from script code may yield; from native code they may not.
  luaD_call(L, L->top - (4 - hasres), hasres, isLua(L->ci));
  if (hasres) {
    p3 = restorestack(L, result);
    setobjs2s(L, p3, --L->top);
  }
}

static int call_binTM(lua_State* L, const TValue* p1, const TValue* p2, StkId res, TMS event) {
  const TValue* tm = luaT_gettmbyobj(L, p1, event);
  if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
  if (ttisnil(tm)) return 0;
  callTM(L, tm, p1, p2, res, 1);
  return 1;
}

static const TValue* get_equalTM(lua_State* L, Table* mt1, Table* mt2, TMS event) {
  const TValue* tm1 = fasttm(L, mt1, event);
  if (tm1 == nullptr) return nullptr;
  if (mt1 == mt2) return tm1;
  const TValue* tm2 = fasttm(L, mt2, event);
  if (tm2 == nullptr) return nullptr;
  if (luaV_rawequalobj(tm1, tm2)) return tm1;
  return nullptr;
}

static int call_orderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event) {
  if (!call_binTM(L, p1, p2, L->top, event)) return -1;
  return !l_isfalse(L->top);
}

int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r) {
  int res;
  if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) < nvalue(r);
  if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) < 0;
  if ((res = call_orderTM(L, l, r, TM_LT)) < 0) luaG_ordererror(L, l, r);
  return res;
}

int luaV_lessequal(lua_State* L, const TValue* l, const TValue* r) {
  int res;
  if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) <= nvalue(r);
  if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) <= 0;
  if ((res = call_orderTM(L, l, r, TM_LE)) >= 0) return res;
  if ((res = call_orderTM(L, r, l, TM_LT)) < 0) luaG_ordererror(L, l, r);
  return !res;
}

int luaV_equalobj_(lua_State* L, const TValue* t1, const TValue* t2) {
  const TValue* tm;
  switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TLCF: return fvalue(t1) == fvalue(t2);
    case LUA_TFCF: return ffvalue(t1) == ffvalue(t2);
    case LUA_TSHRSTR: return eqshrstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TUSERDATA:
      if (uvalue(t1) == uvalue(t2)) return 1;
      if (L == nullptr) return 0;
      tm = get_equalTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
      break;
    case LUA_TTABLE:
      if (hvalue(t1) == hvalue(t2)) return 1;
      if (L == nullptr) return 0;
      tm = get_equalTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
      break;
    default: return gcvalue(t1) == gcvalue(t2);
  }
  if (tm == nullptr) return 0;
  callTM(L, tm, t1, t2, L->top, 1);
  return !l_isfalse(L->top);
}

// s[key]: one byte of the string for an integer part in 1..#s (negative counts from the end);
// nil for anything else. Strings consult no metatable.
static void stringindex(lua_State* L, const TValue* s, const TValue* key, StkId val) {
  TValue tmp;
  const TValue* nk = luaV_tonumber(key, &tmp);
  if (nk == nullptr) {
    setnilvalue(val);
    return;
  }
  const int64_t len = (int64_t)tsvalue(s)->len;
  int64_t i = luaO_intpart(nvalue(nk));
  if (i < 0) i += len + 1;
  if (i < 1 || i > len) {
    setnilvalue(val);
    return;
  }
  const char c = getstr(rawtsvalue(s))[i - 1];
  ptrdiff_t vr = savestack(L, val);
  luaC_checkGC(L);  // may move the stack
  setsvalue2s(L, restorestack(L, vr), luaS_newlstr(L, &c, 1));
}

void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val) { luaV_finishget(L, t, key, val, nullptr); }

void luaV_finishget(lua_State* L, const TValue* t, TValue* key, StkId val, const TValue* tm) {
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    if (tm == nullptr) {
      if (ttistable(t)) {
        Table* h = hvalue(t);
        const TValue* res = luaH_get(h, key);
        if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
          setobj2s(L, val, res);
          return;
        }
      } else if (ttisstring(t)) {
        stringindex(L, t, key, val);
        return;
      } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX))) {
        luaG_typeerror(L, t, "index");
      }
    }
    if (ttisfunction(tm)) {
      callTM(L, tm, t, key, val, 1);
      return;
    }
    t = tm;
    tm = nullptr;
  }
  luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State* L, const TValue* t, TValue* key, const TValue* val) {
  luaV_finishset(L, t, key, val, nullptr);
}

void luaV_finishset(lua_State* L, const TValue* t, TValue* key, const TValue* val, const TValue* slot) {
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* tm;
    if (ttistable(t)) {
      Table* h = hvalue(t);
      TValue* oldval = const_cast<TValue*>(slot != nullptr ? slot : luaH_get(h, key));
      slot = nullptr;
      // A present key, or an absent one without __newindex, is a raw store.
      if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
        if (oldval == luaO_nilobject) {
          // Storing nil into an absent key creates no key, so a traversal may clear keys it
          // has not met without reshaping the table under it. A nil key still fails.
          if (ttisnil(val) && !ttisnil(key)) return;
          oldval = luaH_newkey(L, h, key);
        }
        luaV_storeslot(L, h, oldval, val);
        return;
      }
    } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX))) {
      luaG_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      callTM(L, tm, t, key, const_cast<TValue*>(val), 0);
      return;
    }
    t = tm;
  }
  luaG_runerror(L, "loop in settable");
}

// The text of a string or number operand; a number's is printed into buf (no string is made).
static inline const char* piecetext(const TValue* o, char* buf, size_t* len) {
  if (ttisstring(o)) {
    *len = tsvalue(o)->len;
    return svalue(o);
  }
  *len = (size_t)mirl6_fixed_to_string(buf, nvalue(o));
  return buf;
}

// Concatenates the top 'total' values into the lowest of them, from the top pair down. Numbers
// become their number text; each piece copied charges its length / 32 cycles. A long result is
// written straight into its string; a short one is assembled here and interned.
void luaV_concat(lua_State* L, int total) {
  do {
    StkId top = L->top;
    int n = 2;
    if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !(ttisstring(top - 1) || ttisnumber(top - 1))) {
      if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
    } else if (ttisstring(top - 1) && tsvalue(top - 1)->len == 0) {
      (void)tostring(L, top - 2);
    } else if (ttisstring(top - 2) && tsvalue(top - 2)->len == 0) {
      (void)tostring(L, top - 1);
      setobjs2s(L, top - 2, top - 1);
    } else {
      char num[32];
      size_t tl;
      (void)piecetext(top - 1, num, &tl);
      int i;
      for (i = 1; i < total && (ttisstring(top - i - 1) || ttisnumber(top - i - 1)); i++) {
        size_t l;
        (void)piecetext(top - i - 1, num, &l);
        if (l >= MAX_SIZET - tl) luaG_runerror(L, "string length overflow");
        tl += l;
      }
      char shortbuf[LUAI_MAXSHORTLEN];
      TString* ts = nullptr;
      char* buffer = shortbuf;
      if (tl > LUAI_MAXSHORTLEN) {
        ts = luaS_newlngstr(L, tl);
        buffer = getstr_mut(ts);
      }
      tl = 0;
      n = i;
      do {
        size_t l;
        const char* s = piecetext(top - i, num, &l);
        memcpy(buffer + tl, s, l);
        tl += l;
        cpu_cycles_slice = (int32_t)((uint32_t)cpu_cycles_slice + (uint32_t)(l / 32));
      } while (--i > 0);
      if (ts == nullptr) ts = luaS_newlstr(L, buffer, tl);
      setsvalue2s(L, top - n, ts);
    }
    total -= n - 1;
    L->top -= n - 1;
  } while (total > 1);
}

void luaV_objlen(lua_State* L, StkId ra, const TValue* rb) {
  const TValue* tm;
  switch (ttypenv(rb)) {
    case LUA_TTABLE: {
      Table* h = hvalue(rb);
      tm = fasttm(L, h->metatable, TM_LEN);
      if (tm) break;
      setnvalue(ra, luaO_fromint(luaH_getn(h)));  // lengths above 32767 wrap
      return;
    }
    case LUA_TSTRING: setnvalue(ra, luaO_fromint((int32_t)(uint32_t)tsvalue(rb)->len)); return;
    default:
      tm = luaT_gettmbyobj(L, rb, TM_LEN);
      if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
      break;
  }
  callTM(L, tm, rb, rb, ra, 1);
}

void luaV_arith(lua_State* L, StkId ra, const TValue* rb, const TValue* rc, TMS op) {
  TValue tempb, tempc;
  const TValue *b, *c;
  if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
    setnvalue(ra, luaO_arith(op - TM_ADD + LUA_OPADD, nvalue(b), nvalue(c)));
  } else if (!call_binTM(L, rb, rc, ra, op)) {
    luaG_aritherror(L, rb, rc);
  }
}

// The cached closure of p when its upvalues are the ones this instance would get.
static Closure* getcached(Proto* p, UpVal** encup, StkId base) {
  Closure* c = p->cache;
  if (c != nullptr) {
    int nup = p->sizeupvalues;
    Upvaldesc* uv = p->upvalues;
    for (int i = 0; i < nup; i++) {
      TValue* v = uv[i].instack ? base + uv[i].idx : encup[uv[i].idx]->v;
      if (c->l.upvals[i]->v != v) return nullptr;
    }
  }
  return c;
}

static void pushclosure(lua_State* L, Proto* p, UpVal** encup, StkId base, StkId ra) {
  int nup = p->sizeupvalues;
  Upvaldesc* uv = p->upvalues;
  Closure* ncl = luaF_newLclosure(L, nup);
  ncl->l.p = p;
  setclLvalue(L, ra, &ncl->l);  // anchored before the upvalues are made
  for (int i = 0; i < nup; i++) {
    if (uv[i].instack) ncl->l.upvals[i] = luaF_findupval(L, base + uv[i].idx);
    else ncl->l.upvals[i] = encup[uv[i].idx];
  }
  luaC_barrierproto(L, p, ncl);
  p->cache = ncl;
}

void luaV_finishOp(lua_State* L) {
  CallInfo* ci = L->ci;
  StkId base = ci->u.l.base;
  Instruction inst = *(ci->u.l.savedpc - 1);
  OpCode op = GET_OPCODE(inst);
  switch (op) {
    case OP_GETTABUP:
    case OP_GETTABLE:
    case OP_SELF:
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_POW:
    case OP_QVBAND:
    case OP_QVBOR:
    case OP_QVBXOR:
    case OP_QVSHL:
    case OP_QVSHR:
    case OP_QVLSHR:
    case OP_QVROTL:
    case OP_QVROTR:
    case OP_QVBNOT:
    case OP_QVIDIV:
    case OP_QVPEEK:
    case OP_QVPEEK2:
    case OP_QVPEEK4:
    case OP_UNM:
    case OP_LEN: setobjs2s(L, base + GETARG_A(inst), --L->top); break;
    case OP_LE:
    case OP_LT:
    case OP_EQ: {
      int res = !l_isfalse(L->top - 1);
      L->top--;
      if (op == OP_LE) {
        // "<=" went through "not (b < a)" when neither operand has __le; either operand may be
        // a constant.
        const TValue* k = clLvalue(ci->func)->p->k;
        int b = GETARG_B(inst), c = GETARG_C(inst);
        const TValue* rb = ISK(b) ? k + INDEXK(b) : base + b;
        const TValue* rc = ISK(c) ? k + INDEXK(c) : base + c;
        if (ttisnil(luaT_gettmbyobj(L, rb, TM_LE)) && ttisnil(luaT_gettmbyobj(L, rc, TM_LE))) res = !res;
      }
      if (res != GETARG_A(inst)) ci->u.l.savedpc++;  // skip the jump
      break;
    }
    case OP_CONCAT: {
      StkId top = L->top - 1;  // top when the metamethod was called
      int b = GETARG_B(inst);
      int total = (int)(top - 1 - (base + b));  // operands still to concatenate
      setobjs2s(L, top - 2, top);
      if (total > 1) {
        L->top = top - 1;
        luaV_concat(L, total);  // may yield again
      }
      setobjs2s(L, ci->u.l.base + GETARG_A(inst), L->top - 1);
      L->top = ci->top;
      break;
    }
    case OP_TFORCALL: L->top = ci->top; break;
    case OP_CALL:
      if (GETARG_C(inst) - 1 >= 0) L->top = ci->top;
      break;
    default: break;
  }
}

// The budget is spent (or a yield was requested) at a script instruction: yield with no values,
// to fetch the same instruction again on resume. Raises the yield errors where yielding is not
// allowed.
// True when the interpreter can return straight to the resume; otherwise this unwinds.
static bool forcedyield(lua_State* L) {
  CallInfo* ci = L->ci;
  lua_yieldk(L, 0, 0, nullptr);
  ci->u.l.savedpc--;
  ci->callstatus |= CIST_RERUN;
  ci->func = L->top - 1;  // the resumer sees no values; resume puts it back
  if (L->nCcalls == L->resumeCcalls) return true;
  luaD_throw(L, LUA_YIELD);
}

// The bound the fetch compares the slice count with: the budget itself, or while a yield is
// requested one that lets through every count for which (request | count) > budget may hold.
// The budget is never negative; INT32_MAX (no budget) never fires.
static inline int32_t fetch_limit() {
  if (cpu_superyield == 0 || cpu_cycles_slice_max == INT32_MAX) return cpu_cycles_slice_max;
  return cpu_cycles_slice_max >= 0 ? -1 : INT32_MIN;
}

#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RKB(i) (ISK(GETARG_B(i)) ? k + INDEXK(GETARG_B(i)) : base + GETARG_B(i))
#define RKC(i) (ISK(GETARG_C(i)) ? k + INDEXK(GETARG_C(i)) : base + GETARG_C(i))

// The budget counters live in locals while script code runs; they go back to the globals before
// anything that can run host code, metamethods or the collector, and come back after it.
#define savestate() (ci->u.l.savedpc = pc, cpu_cycles_slice = (int32_t)cyc)
#define loadstate() (base = ci->u.l.base, cyc = (uint32_t)cpu_cycles_slice, lim = fetch_limit())
#define Protect(x) \
  {                \
    savestate();   \
    x;             \
    loadstate();   \
  }
#define vmcheckGC(c)              \
  luaC_condGC(L, {                \
    L->top = (c); /* live values */ \
    luaC_step(L);                 \
    L->top = ci->top;             \
  })

#define dojump(i, e)                             \
  {                                              \
    int a_ = GETARG_A(i);                        \
    if (a_ > 0) luaF_close(L, base + a_ - 1);    \
    pc += GETARG_sBx(i) + (e);                   \
  }
#define donextjump() \
  {                  \
    Instruction ni_ = *pc; \
    dojump(ni_, 1);  \
  }

// Fetch with the budget test: (request | slice count) > budget fires it. The slice count alone
// is compared with fetch_limit() first, which lets every count that can fire through.
#define vmfetch()                                                                       \
  {                                                                                     \
    i = *pc++;                                                                          \
    if (l_unlikely((int32_t)cyc > lim) &&                                               \
        (int32_t)((uint32_t)cpu_superyield | cyc) > cpu_cycles_slice_max) {             \
      if (L->nny == 0 || (int32_t)cyc > cpu_cycles_slice_max) {                         \
        L->yielded_to_escape_slice = 1;                                                 \
        if (ci->callstatus & CIST_RERUN) {                                              \
          ci->callstatus &= (lu_byte)~CIST_RERUN;                                       \
        } else {                                                                        \
          ci->u.l.savedpc = pc;                                                         \
          cpu_cycles_slice = (int32_t)cyc;                                              \
          if (forcedyield(L)) return;                                                   \
        }                                                                               \
      } else { /* a request where no yield is possible, with budget left: dropped */     \
        cpu_superyield = 0;                                                             \
        lim = fetch_limit();                                                            \
      }                                                                                 \
    }                                                                                   \
    ra = RA(i);                                                                         \
  }
#define vmdispatch() goto* disptab[GET_OPCODE(i)]
#define vmbreak   \
  {               \
    vmfetch();    \
    vmdispatch(); \
  }
#define vmcase(o) L_##o:

// Arithmetic with both operands numbers stays here; otherwise strings and metamethods.
#define arith_op(op, tm, cost, expr)                           \
  vmcase(op) {                                                 \
    cyc += (cost);                                             \
    const TValue* rb = RKB(i);                                 \
    const TValue* rc = RKC(i);                                 \
    if (ttisnumber(rb) && ttisnumber(rc)) {                    \
      const lua_Number nb = nvalue(rb), nc = nvalue(rc);       \
      (void)nb;                                                \
      (void)nc;                                                \
      setnvalue(ra, (expr));                                   \
    } else {                                                   \
      Protect(luaV_arith(L, ra, rb, rc, tm));                  \
    }                                                          \
    vmbreak;                                                   \
  }
// The same for routines that may charge cycles or read console memory through the host.
#define arith_host_op(op, tm, cost, expr)                      \
  vmcase(op) {                                                 \
    cyc += (cost);                                             \
    const TValue* rb = RKB(i);                                 \
    const TValue* rc = RKC(i);                                 \
    if (ttisnumber(rb) && ttisnumber(rc)) {                    \
      const lua_Number nb = nvalue(rb), nc = nvalue(rc);       \
      (void)nc;                                                \
      savestate();                                             \
      lua_Number r_ = (expr);                                  \
      loadstate();                                             \
      setnvalue(base + GETARG_A(i), r_);                       \
    } else {                                                   \
      Protect(luaV_arith(L, ra, rb, rc, tm));                  \
    }                                                          \
    vmbreak;                                                   \
  }

// After a miss in a table whose metatable has __index tm, a short-string key is looked up along
// a short chain of __index tables (classes and their bases) and the value read into ra. Handler
// functions and longer chains leave here for luaV_finishget, which starts again from tm.
#define index_chain(tm, key)                                                    \
  if (ttisshrstring(key)) {                                                     \
    const TValue* up_ = (tm);                                                   \
    for (int n_ = 0; n_ < 4 && ttistable(up_); n_++) {                          \
      Table* u_ = hvalue(up_);                                                  \
      const TValue* res_ = luaH_getstr(u_, rawtsvalue(key));                    \
      if (!ttisnil(res_) || (up_ = fasttm(L, u_->metatable, TM_INDEX)) == nullptr) { \
        setobj2s(L, ra, res_);                                                  \
        vmbreak;                                                                \
      }                                                                         \
    }                                                                           \
  }

// t[key] into ra for a short-string key (globals, fields, methods): a present value, a table
// without __index or a chain of __index tables is read here; the rest carries on from what the
// lookup found.
#define get_by_short_string(t, key)                                             \
  do {                                                                          \
    const TValue* tm = nullptr;                                                 \
    if (ttistable(t) && ttisshrstring(key)) {                                   \
      Table* h = hvalue(t);                                                     \
      const TValue* res = luaH_getstr(h, rawtsvalue(key));                      \
      if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) { \
        setobj2s(L, ra, res);                                                   \
        vmbreak;                                                                \
      }                                                                         \
      index_chain(tm, key)                                                      \
    }                                                                           \
    Protect(luaV_finishget(L, t, key, ra, tm));                                 \
    vmbreak;                                                                    \
  } while (0)

// Ordering tests: two numbers compare here; anything else goes through strings and metamethods.
#define order_op(op, cmp, slow)                                \
  vmcase(op) {                                                 \
    cyc += 2;                                                  \
    TValue* rb = RKB(i);                                       \
    TValue* rc = RKC(i);                                       \
    int res;                                                   \
    if (ttisnumber(rb) && ttisnumber(rc)) {                    \
      res = nvalue(rb) cmp nvalue(rc);                         \
    } else {                                                   \
      savestate();                                             \
      res = slow(L, rb, rc);                                   \
      loadstate();                                             \
    }                                                          \
    if (res != GETARG_A(i)) pc++;                              \
    else donextjump();                                         \
    vmbreak;                                                   \
  }

#define wrapadd(a, b) ((lua_Number)((uint32_t)(a) + (uint32_t)(b)))
#define wrapsub(a, b) ((lua_Number)((uint32_t)(a) - (uint32_t)(b)))

void luaV_execute(lua_State* L) {
  static const void* const disptab[64] = {
      &&L_OP_MOVE,     &&L_OP_LOADK,    &&L_OP_LOADKX,   &&L_OP_LOADBOOL, &&L_OP_LOADNIL,  &&L_OP_GETUPVAL,
      &&L_OP_GETTABUP, &&L_OP_GETTABLE, &&L_OP_SETTABUP, &&L_OP_SETUPVAL, &&L_OP_SETTABLE, &&L_OP_NEWTABLE,
      &&L_OP_SELF,     &&L_OP_ADD,      &&L_OP_SUB,      &&L_OP_MUL,      &&L_OP_DIV,      &&L_OP_MOD,
      &&L_OP_POW,      &&L_OP_QVBAND,   &&L_OP_QVBOR,    &&L_OP_QVBXOR,   &&L_OP_QVSHL,    &&L_OP_QVSHR,
      &&L_OP_QVLSHR,   &&L_OP_QVROTL,   &&L_OP_QVROTR,   &&L_OP_QVBNOT,   &&L_OP_QVIDIV,   &&L_OP_QVPEEK,
      &&L_OP_QVPEEK2,  &&L_OP_QVPEEK4,  &&L_OP_UNM,      &&L_OP_NOT,      &&L_OP_LEN,      &&L_OP_CONCAT,
      &&L_OP_JMP,      &&L_OP_EQ,       &&L_OP_LT,       &&L_OP_LE,       &&L_OP_TEST,     &&L_OP_TESTSET,
      &&L_OP_CALL,     &&L_OP_TAILCALL, &&L_OP_RETURN,   &&L_OP_FORLOOP,  &&L_OP_FORPREP,  &&L_OP_TFORCALL,
      &&L_OP_TFORLOOP, &&L_OP_SETLIST,  &&L_OP_CLOSURE,  &&L_OP_VARARG,   &&L_OP_EXTRAARG, &&L_OP_EXTRAARG,
      &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG,
      &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG, &&L_OP_EXTRAARG};
  static_assert(NUM_OPCODES == 53);
  CallInfo* ci = L->ci;
  LClosure* cl;
  TValue* k;
  StkId base;
  StkId ra;
  const Instruction* pc;
  Instruction i;
  uint32_t cyc;
  int32_t lim;  // fetch_limit()
newframe:
  cl = clLvalue(ci->func);
  k = cl->p->k;
  pc = ci->u.l.savedpc;
  loadstate();
  vmbreak;

  vmcase(OP_MOVE) {
    cyc += 1;
    setobjs2s(L, ra, RB(i));
    vmbreak;
  }
  vmcase(OP_LOADK) {
    cyc += 1;
    setobj2s(L, ra, k + GETARG_Bx(i));
    vmbreak;
  }
  vmcase(OP_LOADKX) {
    cyc += 2;
    setobj2s(L, ra, k + GETARG_Ax(*pc));
    pc++;
    vmbreak;
  }
  vmcase(OP_LOADBOOL) {
    cyc += 2;
    setbvalue(ra, GETARG_B(i));
    if (GETARG_C(i)) pc++;
    vmbreak;
  }
  vmcase(OP_LOADNIL) {
    cyc += 2;
    int b = GETARG_B(i);
    do {
      setnilvalue(ra++);
    } while (b--);
    vmbreak;
  }
  vmcase(OP_GETUPVAL) {
    cyc += 2;
    setobj2s(L, ra, cl->upvals[GETARG_B(i)]->v);
    vmbreak;
  }
  vmcase(OP_GETTABUP) {
    cyc += 2;
    const TValue* upv = cl->upvals[GETARG_B(i)]->v;
    TValue* rc = RKC(i);
    get_by_short_string(upv, rc);
  }
  vmcase(OP_GETTABLE) {
    cyc += 2;
    StkId rb = RB(i);
    TValue* rc = RKC(i);
    const TValue* tm = nullptr;
    if (ttistable(rb)) {
      Table* h = hvalue(rb);
      const TValue* res;
      lua_Number n;
      if (ttisnumber(rc) && ((n = nvalue(rc)) & 0xffff) == 0 &&
          (uint32_t)(n >> 16) - 1u < (uint32_t)h->sizearray) {
        res = &h->array[(n >> 16) - 1];
      } else if (ttisshrstring(rc)) {
        res = luaH_getstr(h, rawtsvalue(rc));
      } else {
        res = luaH_get(h, rc);
      }
      if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
        setobj2s(L, ra, res);
        vmbreak;
      }
      index_chain(tm, rc)
    }
    Protect(luaV_finishget(L, rb, rc, ra, tm));
    vmbreak;
  }
  vmcase(OP_SETTABUP) {
    cyc += 2;
    const TValue* upv = cl->upvals[GETARG_A(i)]->v;
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    TValue* slot = nullptr;
    if (ttistable(upv) && ttisshrstring(rb)) {
      Table* h = hvalue(upv);
      slot = const_cast<TValue*>(luaH_getstr(h, rawtsvalue(rb)));
      if (!ttisnil(slot)) {
        luaV_storeslot(L, h, slot, rc);
        vmbreak;
      }
    }
    Protect(luaV_finishset(L, upv, rb, rc, slot));
    vmbreak;
  }
  vmcase(OP_SETUPVAL) {
    cyc += 2;
    UpVal* uv = cl->upvals[GETARG_B(i)];
    setobj(uv->v, ra);
    luaC_barrier(L, uv, ra);
    vmbreak;
  }
  vmcase(OP_SETTABLE) {
    cyc += 2;
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    TValue* slot = nullptr;
    if (ttistable(ra)) {
      Table* h = hvalue(ra);
      lua_Number n;
      if (ttisnumber(rb) && ((n = nvalue(rb)) & 0xffff) == 0 &&
          (uint32_t)(n >> 16) - 1u < (uint32_t)h->sizearray) {
        slot = &h->array[(n >> 16) - 1];
        if (!ttisnil(slot) || h->metatable == nullptr) {
          luaV_storeslot(L, h, slot, rc);
          vmbreak;
        }
      } else if (ttisshrstring(rb)) {
        slot = const_cast<TValue*>(luaH_getstr(h, rawtsvalue(rb)));
        if (!ttisnil(slot)) {  // a present key: a raw store whatever the metatable
          luaV_storeslot(L, h, slot, rc);
          vmbreak;
        }
      }
    }
    Protect(luaV_finishset(L, ra, rb, rc, slot));
    vmbreak;
  }
  vmcase(OP_NEWTABLE) {
    cyc += 2;
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    savestate();
    Table* t = luaH_new(L);
    sethvalue(L, ra, t);
    if (b != 0 || c != 0) luaH_resize(L, t, luaO_fb2int(b), luaO_fb2int(c));
    vmcheckGC(ra + 1);
    loadstate();
    vmbreak;
  }
  vmcase(OP_SELF) {
    cyc += 2;
    StkId rb = RB(i);
    TValue* rc = RKC(i);
    setobjs2s(L, ra + 1, rb);
    get_by_short_string(rb, rc);
  }
  arith_op(OP_ADD, TM_ADD, 1, wrapadd(nb, nc))
  arith_op(OP_SUB, TM_SUB, 1, wrapsub(nb, nc))
  // The multiply routine inline; divide and modulo inline where the routine reduces to the plain
  // integer operation (whole positive divisor; non-negative dividend and positive divisor).
  arith_op(OP_MUL, TM_MUL, 2, (lua_Number)(uint32_t)(uint64_t)(((int64_t)nb * (int64_t)nc) >> 16))
  arith_op(OP_DIV, TM_DIV, 2, ((nc & 0xffff) == 0 && nc >= 0x10000) ? nb / (nc >> 16) : qv_fdiv(nb, nc))
  arith_op(OP_MOD, TM_MOD, 2, (nb >= 0 && nc > 0) ? nb % nc : qv_fmod(nb, nc))
  arith_host_op(OP_POW, TM_POW, 2, qv_fpow(nb, nc))
  arith_op(OP_QVBAND, TM_AND, 1, (lua_Number)((uint32_t)nb & (uint32_t)nc))
  arith_op(OP_QVBOR, TM_OR, 1, (lua_Number)((uint32_t)nb | (uint32_t)nc))
  arith_op(OP_QVBXOR, TM_XOR, 1, (lua_Number)((uint32_t)nb ^ (uint32_t)nc))
  arith_op(OP_QVSHL, TM_SHL, 1, mirl6_shl(nb, nc))
  arith_op(OP_QVSHR, TM_SHR, 1, mirl6_ashr(nb, nc))
  arith_op(OP_QVLSHR, TM_LSHR, 1, mirl6_lshr(nb, nc))
  arith_op(OP_QVROTL, TM_ROTL, 1, mirl6_rotl(nb, nc))
  arith_op(OP_QVROTR, TM_ROTR, 1, mirl6_rotr(nb, nc))
  arith_op(OP_QVBNOT, TM_NOT, 1, (lua_Number)~(uint32_t)nb)
  arith_op(OP_QVIDIV, TM_IDIV, 2, (lua_Number)((uint32_t)qv_fdiv(nb, nc) & 0xffff0000u))
  arith_host_op(OP_QVPEEK, TM_PEEK, 1, mirl6_peek_1(nb))
  arith_host_op(OP_QVPEEK2, TM_PEEK2, 1, mirl6_peek_2(nb))
  arith_host_op(OP_QVPEEK4, TM_PEEK4, 1, mirl6_peek_4(nb))
  vmcase(OP_UNM) {
    cyc += 1;
    StkId rb = RB(i);
    if (ttisnumber(rb)) {
      setnvalue(ra, (lua_Number)(0u - (uint32_t)nvalue(rb)));
    } else {
      Protect(luaV_arith(L, ra, rb, rb, TM_UNM));
    }
    vmbreak;
  }
  vmcase(OP_NOT) {
    cyc += 2;
    int res = l_isfalse(RB(i));
    setbvalue(ra, res);
    vmbreak;
  }
  vmcase(OP_LEN) {
    cyc += 2;
    StkId rb = RB(i);
    // A string, or a table without a metatable, is measured here (nothing runs that could move
    // the stack); the rest goes through __len.
    if (ttisstring(rb)) {
      setnvalue(ra, luaO_fromint((int32_t)(uint32_t)tsvalue(rb)->len));
    } else if (ttistable(rb) && hvalue(rb)->metatable == nullptr) {
      setnvalue(ra, luaO_fromint(luaH_getn(hvalue(rb))));  // lengths above 32767 wrap
    } else {
      Protect(luaV_objlen(L, ra, rb));
    }
    vmbreak;
  }
  vmcase(OP_CONCAT) {
    cyc += 2;
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    L->top = base + c + 1;  // end of the operands
    savestate();
    luaV_concat(L, c - b + 1);
    base = ci->u.l.base;
    ra = RA(i);  // metamethods may have moved the stack
    StkId rb = base + b;
    setobjs2s(L, ra, rb);
    vmcheckGC(ra >= rb ? ra + 1 : rb);
    L->top = ci->top;
    loadstate();
    vmbreak;
  }
  vmcase(OP_JMP) {
    cyc += 2;
    dojump(i, 0);
    vmbreak;
  }
  vmcase(OP_EQ) {
    cyc += 2;
    TValue* rb = RKB(i);
    TValue* rc = RKC(i);
    int res;
    if (!ttisequal(rb, rc)) {
      res = 0;
    } else if (ttisnumber(rb)) {
      res = nvalue(rb) == nvalue(rc);
    } else {
      savestate();
      res = luaV_equalobj_(L, rb, rc);
      loadstate();
    }
    if (res != GETARG_A(i)) pc++;
    else donextjump();
    vmbreak;
  }
  order_op(OP_LT, <, luaV_lessthan)
  order_op(OP_LE, <=, luaV_lessequal)
  vmcase(OP_TEST) {
    cyc += 2;
    if (GETARG_C(i) ? l_isfalse(ra) : !l_isfalse(ra)) pc++;
    else donextjump();
    vmbreak;
  }
  vmcase(OP_TESTSET) {
    cyc += 2;
    StkId rb = RB(i);
    if (GETARG_C(i) ? l_isfalse(rb) : !l_isfalse(rb)) {
      pc++;
    } else {
      setobjs2s(L, ra, rb);
      donextjump();
    }
    vmbreak;
  }
  vmcase(OP_CALL) {
    cyc += 2;
    int b = GETARG_B(i);
    int nresults = GETARG_C(i) - 1;
    if (b != 0) L->top = ra + b;  // else the previous instruction set the top
    if (ttisfcf(ra)) {
      // Fast native function: no call record; one numeric result in the function slot.
      L->native_nargs = (int32_t)(L->top - ra - 1);
      savestate();
      lua_Number r = ffvalue(ra)(L);
      loadstate();
      ra = RA(i);
      setnvalue(ra, r);
      if (nresults < 0) {
        L->top = ra + 1;
      } else {
        for (int j = 1; j < nresults; j++) setnilvalue(ra + j);
        L->top = ci->top;
      }
      vmbreak;
    }
    if (ttisLclosure(ra)) {
      // A script function: its frame is entered here, and the interpreter's state comes from
      // what is at hand rather than from the new call record. The budget counters go back to
      // the globals only where something else may run.
      ci->u.l.savedpc = pc;
      cl = clLvalue(ra);
      Proto* p = cl->p;
      if (l_unlikely(L->stack_last - L->top <= luaD_framesize(p))) {
        savestate();
        ptrdiff_t r = savestack(L, ra);
        luaD_growstack(L, luaD_framesize(p));
        ra = restorestack(L, r);
      }
      ci = luaD_pushframe(L, ra, p, nresults, CIST_LUA | CIST_REENTRY);
      k = p->k;
      pc = p->code;
      base = ci->u.l.base;
      if (l_unlikely(G(L)->GCdebt > 0)) {
        savestate();
        luaC_step(L);  // may move the stack
        loadstate();
      }
      vmbreak;
    }
    savestate();
    int pr = luaD_precall(L, ra, nresults);
    if (pr == 1) {
      if (nresults >= 0) L->top = ci->top;
      loadstate();
      vmbreak;
    }
    if (pr == 2) return;  // a native function yielded back to the resume
    ci = L->ci;
    ci->callstatus |= CIST_REENTRY;
    goto newframe;
  }
  vmcase(OP_TAILCALL) {
    cyc += 2;
    int b = GETARG_B(i);
    if (b != 0) L->top = ra + b;
    savestate();
    int pr = luaD_precall(L, ra, LUA_MULTRET);
    if (pr == 1) {
      loadstate();
      vmbreak;
    }
    if (pr == 2) return;
    // Put the called frame in place of the caller's.
    CallInfo* nci = L->ci;
    CallInfo* oci = nci->previous;
    StkId nfunc = nci->func;
    StkId ofunc = oci->func;
    StkId lim_ = nci->u.l.base + getproto(nfunc)->numparams;  // last slot filled by precall
    if (cl->p->sizep > 0) luaF_close(L, oci->u.l.base);
    for (int aux = 0; nfunc + aux < lim_; aux++) setobjs2s(L, ofunc + aux, nfunc + aux);
    oci->u.l.base = ofunc + (nci->u.l.base - nfunc);
    oci->top = L->top = ofunc + (L->top - nfunc);
    oci->u.l.savedpc = nci->u.l.savedpc;
    oci->callstatus = (lu_byte)((oci->callstatus & ~CIST_RERUN) | CIST_TAIL);  // a new frame
    ci = L->ci = oci;
    goto newframe;
  }
  vmcase(OP_RETURN) {
    cyc += 2;
    int b = GETARG_B(i);
    if (cl->p->sizep > 0) luaF_close(L, base);
    if (!(ci->callstatus & CIST_REENTRY)) {  // entered by a new invocation
      if (b != 0) L->top = ra + b - 1;
      savestate();
      luaD_poscall(L, ra);
      return;
    }
    // Back to the calling script frame: nothing outside the interpreter ran, so the budget
    // counters are still the ones in hand.
    int wanted = ci->nresults;
    if (b != 0 && wanted >= 0) {  // counts fixed on both sides: the results are moved here
      StkId res = ci->func;
      int j = 0;
      for (; j < wanted && j < b - 1; j++) setobjs2s(L, res + j, ra + j);
      for (; j < wanted; j++) setnilvalue(res + j);
      ci = L->ci = ci->previous;
      L->top = ci->top;
    } else {
      if (b != 0) L->top = ra + b - 1;
      b = luaD_poscall(L, ra);
      ci = L->ci;
      if (b) L->top = ci->top;
    }
    cl = clLvalue(ci->func);
    k = cl->p->k;
    pc = ci->u.l.savedpc;
    base = ci->u.l.base;
    vmbreak;
  }
  vmcase(OP_FORLOOP) {
    cyc += 2;
    const lua_Number step = nvalue(ra + 2);
    const lua_Number idx = wrapadd(nvalue(ra), step);
    const lua_Number limit = nvalue(ra + 1);
    // A step that would carry the index past the number range is zeroed: the loop ends at the
    // next test instead of wrapping around.
    if (step > 0) {
      if (idx <= limit) {
        pc += GETARG_sBx(i);
        setnvalue(ra, idx);
        setnvalue(ra + 3, idx);
        if (idx >= 0 && (int64_t)INT32_MAX - idx <= step) setnvalue(ra + 2, 0);
      }
    } else if (step < 0) {
      if (idx >= limit) {
        pc += GETARG_sBx(i);
        setnvalue(ra, idx);
        setnvalue(ra + 3, idx);
        if (idx < 0 && (int64_t)step < (int64_t)INT32_MIN - idx) setnvalue(ra + 2, 0);
      }
    }
    vmbreak;
  }
  vmcase(OP_FORPREP) {
    cyc += 2;
    const TValue* init = ra;
    const TValue* plimit = ra + 1;
    const TValue* pstep = ra + 2;
    savestate();
    if (!tonumber(init, ra)) luaG_runerror(L, "'for' initial value must be a number");
    if (!tonumber(plimit, ra + 1)) luaG_runerror(L, "'for' limit must be a number");
    if (!tonumber(pstep, ra + 2)) luaG_runerror(L, "'for' step must be a number");
    setnvalue(ra, wrapsub(nvalue(init), nvalue(pstep)));
    setnvalue(ra + 1, nvalue(plimit));
    setnvalue(ra + 2, nvalue(pstep));
    pc += GETARG_sBx(i);
    vmbreak;
  }
  vmcase(OP_TFORCALL) {
    cyc += 2;
    StkId cb = ra + 3;  // call base
    setobjs2s(L, cb + 2, ra + 2);
    setobjs2s(L, cb + 1, ra + 1);
    setobjs2s(L, cb, ra);
    L->top = cb + 3;  // function and two arguments
    Protect(luaD_call(L, cb, GETARG_C(i), 1));
    L->top = ci->top;
    i = *pc++;  // the TFORLOOP that follows runs at once
    ra = RA(i);
    goto l_tforloop;
  }
  vmcase(OP_TFORLOOP) {
    cyc += 2;
  l_tforloop:
    if (!ttisnil(ra + 1)) {
      setobjs2s(L, ra, ra + 1);
      pc += GETARG_sBx(i);
    }
    vmbreak;
  }
  vmcase(OP_SETLIST) {
    cyc += 2;
    int n = GETARG_B(i);
    int c = GETARG_C(i);
    if (n == 0) n = (int)(L->top - ra) - 1;
    if (c == 0) c = GETARG_Ax(*pc++);
    savestate();
    if (l_unlikely(!ttistable(ra))) luaG_runerror(L, "table expected");
    Table* h = hvalue(ra);
    int64_t last = (int64_t)(c - 1) * LFIELDS_PER_FLUSH + n;
    if (last > INT32_MAX / 2) luaG_runerror(L, "table overflow");
    if (last > h->sizearray) luaH_resizearray(L, h, (int)last);
    for (; n > 0; n--) {
      TValue* val = ra + n;
      luaH_setint(L, h, (int)last--, val);
      luaC_barrierback(L, h, val);
    }
    L->top = ci->top;  // in case of an open call before
    loadstate();
    vmbreak;
  }
  vmcase(OP_CLOSURE) {
    cyc += 2;
    Proto* p = cl->p->p[GETARG_Bx(i)];
    savestate();
    Closure* ncl = getcached(p, cl->upvals, base);
    if (ncl == nullptr) pushclosure(L, p, cl->upvals, base, ra);
    else setclLvalue(L, ra, &ncl->l);
    vmcheckGC(ra + 1);
    loadstate();
    vmbreak;
  }
  vmcase(OP_VARARG) {
    cyc += 2;
    int b = GETARG_B(i) - 1;
    int n = (int)(base - ci->func) - cl->p->numparams - 1;
    if (b < 0) {  // all of them
      b = n;
      if (l_unlikely(L->stack_last - L->top <= n)) {
        Protect(luaD_growstack(L, n));
        ra = RA(i);
      }
      L->top = ra + n;
    }
    for (int j = 0; j < b; j++) {
      if (j < n) {
        setobjs2s(L, ra + j, base - n + j);
      } else {
        setnilvalue(ra + j);
      }
    }
    vmbreak;
  }
  vmcase(OP_EXTRAARG) {  // reached directly, or an unknown opcode: nothing but the charge
    cyc += 2;
    vmbreak;
  }
}
