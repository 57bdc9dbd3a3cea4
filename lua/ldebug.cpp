// Run-time errors and debug information: the error messages with the variable involved, the
// line handed to the host, function and variable names traced through the code, and the debug
// interface (stack levels, function information, locals, hooks that are kept but never called).
#include "lua/ldebug.h"

#include <cstring>

#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lhost.h"
#include "lua/lobject.h"
#include "lua/lopcodes.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"
#include "lua/lvm.h"

// Line of the script frame running when luaG_runerror was called, kept for the host. It is one
// value for all states and is left unchanged when the error comes from a native frame.
int32_t mirl6_runtime_line = 0;

// A yield moves the function slot of the yielding frame (so that the resumer sees only the
// yielded values); the slot it came from is kept in 'extra'.
static StkId realfunc(lua_State* L, CallInfo* ci) {
  // Only the current frame of a yielded thread has a moved slot; every other frame uses ci->func.
  return (L->status == LUA_YIELD && ci == L->ci) ? restorestack(L, ci->extra) : ci->func;
}

// Index of the instruction a script frame is executing. A frame stopped by a forced yield points
// at the instruction it will run again.
static int currentpc(lua_State* L, CallInfo* ci) {
  Proto* p = clLvalue(realfunc(L, ci))->p;
  int pc = pcRel(ci->u.l.savedpc, p);
  // A forced stop is credited with the instruction it will rerun.
  if (L->status == LUA_YIELD && ci == L->ci) pc++;
  // The result is clamped so that it always indexes p->code.
  if (pc < 0) pc = 0;
  if (pc >= p->sizecode) pc = p->sizecode - 1;
  return pc;
}

static int currentline(lua_State* L, CallInfo* ci) {
  Proto* p = clLvalue(realfunc(L, ci))->p;
  int pc = currentpc(L, ci);
  // With no line information for that instruction, the line is 0.
  if (pc < 0 || pc >= p->sizelineinfo) return 0;
  return getfuncline(p, pc);
}

// The line part that find_tab_line gives for a host line, as a Lua number; get_mirl6_tab gives the
// tab through its out-parameter.
lua_Number get_mirl6_line(int32_t line) { return luaO_fromint(find_tab_line(line, nullptr)); }

lua_Number get_mirl6_tab(int32_t line) {
  int32_t tab = 0;
  find_tab_line(line, &tab);
  return luaO_fromint(tab);
}

// Hooks are stored for the debug interface; the engine never calls them.
void lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
  // A null function or an empty mask both clear hook and mask together.
  if (func == nullptr || mask == 0) {
    mask = 0;
    func = nullptr;
  }
  L->hook = reinterpret_cast<void*>(func);
  // The count is kept both as the base value and as the running counter.
  L->basehookcount = count;
  L->hookcount = count;
  L->hookmask = (lu_byte)mask;
}

lua_Hook lua_gethook(lua_State* L) { return reinterpret_cast<lua_Hook>(L->hook); }
int lua_gethookmask(lua_State* L) { return L->hookmask; }
int lua_gethookcount(lua_State* L) { return L->basehookcount; }

// Level 0 is the current frame, and each level steps to the previous frame. The thread's base
// frame never counts, so asking one level past the last real frame gives 0.
int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
  if (level < 0) return 0;
  CallInfo* ci;
  for (ci = L->ci; level > 0 && ci != &L->base_ci; ci = ci->previous) level--;
  if (level == 0 && ci != &L->base_ci) {
    ar->i_ci = ci;
    return 1;
  }
  return 0;
}

static const char* upvalname(const Proto* p, int uv) {
  // An index out of range or an unnamed upvalue gives "?".
  if (uv < 0 || uv >= p->sizeupvalues) return "?";
  TString* s = p->upvalues[uv].name;
  return s == nullptr ? "?" : getstr(s);
}

static const char* findvararg(lua_State* L, CallInfo* ci, int n, StkId* pos) {
  StkId func = realfunc(L, ci);
  int nparams = clLvalue(func)->p->numparams;
  // Extra arguments lie between the fixed parameters and base. For example, with func at slot 0,
  // one parameter, two extras and base at 4, there are 4 - 0 - 1 = 3 slots, so only n = 1 and 2
  // are valid; they map to slots 2 and 3.
  if (n >= ci->u.l.base - func - nparams) return nullptr;
  *pos = func + nparams + n;
  return "(*vararg)";
}

static const char* findlocal(lua_State* L, CallInfo* ci, int n, StkId* pos) {
  const char* name = nullptr;
  StkId base;
  // Script frames look up negative n as varargs and positive n as locals active at the current
  // instruction. Native frames have no names, only temporaries.
  if (isLua(ci)) {
    if (n < 0) return findvararg(L, ci, -n, pos);
    base = ci->u.l.base;
    name = luaF_getlocalname(clLvalue(realfunc(L, ci))->p, n, currentpc(L, ci));
  } else {
    base = realfunc(L, ci) + 1;
  }
  if (name == nullptr) {
    // Unnamed slots from base up to the limit (the top for the current frame, otherwise the next
    // frame's function slot) are temporaries; n is 1-based, so n = 1 is base.
    StkId limit = (ci == L->ci) ? L->top : ci->next->func;
    if (limit - base >= n && n > 0) name = "(*temporary)";
    else return nullptr;
  }
  *pos = base + (n - 1);
  return name;
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
  const char* name;
  if (ar == nullptr) {  // parameters of the function on top
    // Only parameter names are found, because pc 0 is used, and no value is pushed.
    if (!isLfunction(L->top - 1)) return nullptr;
    return luaF_getlocalname(clLvalue(L->top - 1)->p, n, 0);
  }
  StkId pos = nullptr;
  name = findlocal(L, ar->i_ci, n, &pos);
  if (name) {
    setobj2s(L, L->top, pos);
    incr_top(L);
  }
  return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
  StkId pos = nullptr;
  const char* name = findlocal(L, ar->i_ci, n, &pos);
  // The value on top is popped even when no local matches.
  if (name) setobjs2s(L, pos, L->top - 1);
  L->top--;
  return name;
}

static void funcinfo(lua_Debug* ar, const TValue* func) {
  // A native function has no source or lines (-1), and a script function whose linedefined is 0 is
  // reported as the main chunk.
  if (!ttisLclosure(func)) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->lastlinedefined = -1;
    ar->what = "C";
  } else {
    Proto* p = clLvalue(func)->p;
    ar->source = p->source ? getstr(p->source) : "=?";
    ar->linedefined = p->linedefined;
    ar->lastlinedefined = p->lastlinedefined;
    ar->what = (ar->linedefined == 0) ? "main" : "Lua";
  }
  luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

// Pushes a table mapping each line that has code to true, or nil for a native function.
static void collectvalidlines(lua_State* L, const TValue* func) {
  if (!ttisLclosure(func)) {
    setnilvalue(L->top);
    incr_top(L);
    return;
  }
  Proto* p = clLvalue(func)->p;
  Table* t = luaH_new(L);
  sethvalue(L, L->top, t);
  incr_top(L);
  TValue v;
  setbvalue(&v, 1);
  for (int i = 0; i < p->sizelineinfo; i++) luaH_setint(L, t, p->lineinfo[i], &v);
}

// Symbolic execution: the last instruction before lastpc that set register reg.
static int findsetreg(const Proto* p, int lastpc, int reg) {
  // Scans linearly from instruction 0 and keeps the last writer of reg before lastpc. LOADNIL
  // writes a..a+b, TFORCALL writes a+2 and above, CALL writes a and above, and TEST is counted as
  // a write of A.
  int setreg = -1;
  for (int pc = 0; pc < lastpc; pc++) {
    Instruction i = p->code[pc];
    OpCode op = GET_OPCODE(i);
    int a = GETARG_A(i);
    switch (op) {
      case OP_LOADNIL: {
        int b = GETARG_B(i);
        if (a <= reg && reg <= a + b) setreg = pc;
        break;
      }
      case OP_TFORCALL:
        if (reg >= a + 2) setreg = pc;
        break;
      case OP_CALL:
      case OP_TAILCALL:
        if (reg >= a) setreg = pc;
        break;
      case OP_JMP: {
        int b = GETARG_sBx(i);
        int dest = pc + 1 + b;
        // A forward jump that lands at or before lastpc skips its code. For example, a JMP at pc 5
        // with sBx 3 lands at 9; pc becomes 8 and the loop's ++ makes it 9. Other jumps are
        // ignored.
        if (pc < dest && dest <= lastpc) pc += b;  // a forward jump that does not skip lastpc
        break;
      }
      case OP_TEST:
        if (reg == a) setreg = pc;
        break;
      default:
        if ((int)op < NUM_OPCODES && testAMode(op) && reg == a) setreg = pc;
        break;
    }
  }
  return setreg;
}

static const char* getobjname(const Proto* p, int lastpc, int reg, const char** name, int depth = 0);

// Name of the key of an index instruction: a string constant, else "?".
static void kname(const Proto* p, int pc, int c, const char** name, int depth) {
  // A constant key is named only when it is in range and a string. A register key is named only
  // when it traces back to a string constant, which is what the test on 'c' of "constant" checks.
  if (ISK(c)) {
    const TValue* kv = &p->k[INDEXK(c)];
    if (INDEXK(c) < p->sizek && ttisstring(kv)) {
      *name = svalue(kv);
      return;
    }
  } else {
    const char* what = getobjname(p, pc, c, name, depth + 1);
    if (what && *what == 'c') return;  // a constant
  }
  *name = "?";
}

static const char* getobjname(const Proto* p, int lastpc, int reg, const char** name, int depth) {
  *name = luaF_getlocalname(p, reg + 1, lastpc);
  if (*name) return "local";
  // The depth cap ends recursion through long chains of moves and keys.
  if (depth > 50) return nullptr;
  int pc = findsetreg(p, lastpc, reg);
  if (pc == -1) return nullptr;
  Instruction i = p->code[pc];
  OpCode op = GET_OPCODE(i);
  switch (op) {
    case OP_MOVE: {
      int b = GETARG_B(i);
      // Only a copy from a lower register is followed to its source.
      if (b < GETARG_A(i)) return getobjname(p, pc, b, name, depth + 1);
      break;
    }
    case OP_GETTABUP:
    case OP_GETTABLE: {
      int kidx = GETARG_C(i);
      int t = GETARG_B(i);
      const char* vn = (op == OP_GETTABLE) ? luaF_getlocalname(p, t + 1, pc) : upvalname(p, t);
      kname(p, pc, kidx, name, depth);
      // The table counts as a global when it is a local or upvalue named _ENV.
      return (vn && strcmp(vn, "_ENV") == 0) ? "global" : "field";
    }
    case OP_GETUPVAL: *name = upvalname(p, GETARG_B(i)); return "upvalue";
    case OP_LOADK:
    case OP_LOADKX: {
      // LOADKX takes its constant index from the Ax field of the next instruction, or -1 when
      // there is none.
      int b = (op == OP_LOADK) ? GETARG_Bx(i) : (pc + 1 < p->sizecode ? GETARG_Ax(p->code[pc + 1]) : -1);
      if (b >= 0 && b < p->sizek && ttisstring(&p->k[b])) {
        *name = svalue(&p->k[b]);
        return "constant";
      }
      break;
    }
    case OP_SELF: kname(p, pc, GETARG_C(i), name, depth); return "method";
    default: break;
  }
  return nullptr;
}

// How the function running in ci was called, from the caller's instruction.
static const char* getfuncname(lua_State* L, CallInfo* ci, const char** name) {
  // Reads the caller's current instruction. A call names the register that held the function; the
  // other listed opcodes give the name of the metamethod event they can trigger, so OP_ADD gives
  // the name stored for TM_ADD.
  Proto* p = clLvalue(realfunc(L, ci))->p;
  int pc = currentpc(L, ci);
  Instruction i = p->code[pc];
  TMS tm;
  switch (GET_OPCODE(i)) {
    case OP_CALL:
    case OP_TAILCALL: return getobjname(p, pc, GETARG_A(i), name);
    case OP_TFORCALL: *name = "for iterator"; return "for iterator";
    case OP_SELF:
    case OP_GETTABUP:
    case OP_GETTABLE: tm = TM_INDEX; break;
    case OP_SETTABUP:
    case OP_SETTABLE: tm = TM_NEWINDEX; break;
    case OP_EQ: tm = TM_EQ; break;
    case OP_ADD: tm = TM_ADD; break;
    case OP_SUB: tm = TM_SUB; break;
    case OP_MUL: tm = TM_MUL; break;
    case OP_DIV: tm = TM_DIV; break;
    case OP_MOD: tm = TM_MOD; break;
    case OP_POW: tm = TM_POW; break;
    case OP_QVBAND: tm = TM_AND; break;
    case OP_QVBOR: tm = TM_OR; break;
    case OP_QVBXOR: tm = TM_XOR; break;
    case OP_QVSHL: tm = TM_SHL; break;
    case OP_QVSHR: tm = TM_SHR; break;
    case OP_QVLSHR: tm = TM_LSHR; break;
    case OP_QVROTL: tm = TM_ROTL; break;
    case OP_QVROTR: tm = TM_ROTR; break;
    case OP_QVBNOT: tm = TM_NOT; break;
    case OP_QVIDIV: tm = TM_IDIV; break;
    case OP_QVPEEK: tm = TM_PEEK; break;
    case OP_QVPEEK2: tm = TM_PEEK2; break;
    case OP_QVPEEK4: tm = TM_PEEK4; break;
    case OP_UNM: tm = TM_UNM; break;
    case OP_LEN: tm = TM_LEN; break;
    case OP_LT: tm = TM_LT; break;
    case OP_LE: tm = TM_LE; break;
    case OP_CONCAT: tm = TM_CONCAT; break;
    default: return nullptr;
  }
  *name = getstr(G(L)->tmname[tm]);
  return "metamethod";
}

static int auxgetinfo(lua_State* L, const char* what, lua_Debug* ar, const TValue* func, CallInfo* ci) {
  int status = 1;
  // An unknown letter sets the status to 0, but the other letters are still filled in. Without a
  // frame (the '>' form), 'l' gives -1, 't' gives 0 and 'n' gives an empty kind.
  for (; *what; what++) {
    switch (*what) {
      case 'S': funcinfo(ar, func); break;
      case 'l': ar->currentline = (ci && isLua(ci)) ? currentline(L, ci) : -1; break;
      case 'u':
        if (ttisLclosure(func)) {
          ar->nups = clLvalue(func)->nupvalues;
          ar->isvararg = (char)clLvalue(func)->p->is_vararg;
          ar->nparams = clLvalue(func)->p->numparams;
        } else {
          ar->nups = ttisCclosure(func) ? clCvalue(func)->nupvalues : 0;
          ar->isvararg = 1;
          ar->nparams = 0;
        }
        break;
      case 't': ar->istailcall = (ci) ? (char)(ci->callstatus & CIST_TAIL) : 0; break;
      case 'n':
        // A name is found only for a call that is not a tail call and whose caller is a script
        // frame.
        if (ci && !(ci->callstatus & CIST_TAIL) && ci->previous && isLua(ci->previous))
          ar->namewhat = getfuncname(L, ci->previous, &ar->name);
        else
          ar->namewhat = nullptr;
        if (ar->namewhat == nullptr) {
          ar->namewhat = "";
          ar->name = nullptr;
        }
        break;
      case 'L':
      case 'f': break;  // handled by lua_getinfo
      default: status = 0;
    }
  }
  return status;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
  CallInfo* ci;
  StkId func;
  TValue fv;
  if (*what == '>') {
    ci = nullptr;
    // The function is copied before being popped, so that 'f' and 'L' can still push it.
    setobj(&fv, L->top - 1);
    what++;
    L->top--;
  } else {
    ci = ar->i_ci;
    setobj(&fv, realfunc(L, ci));
  }
  func = &fv;
  int status = auxgetinfo(L, what, ar, func, ci);
  // 'f' is pushed before 'L', so the lines table ends up on top.
  if (strchr(what, 'f')) {
    setobj2s(L, L->top, func);
    incr_top(L);
  }
  if (strchr(what, 'L')) collectvalidlines(L, func);
  return status;
}

// Errors.

static const char* getupvalname(CallInfo* ci, const TValue* o, const char** name) {
  LClosure* c = ci_func(ci);
  for (int i = 0; i < c->nupvalues; i++) {
    // An upvalue matches when its value pointer is o itself.
    if (c->upvals[i] && c->upvals[i]->v == o) {
      *name = upvalname(c->p, i);
      return "upvalue";
    }
  }
  return nullptr;
}

static int isinstack(CallInfo* ci, const TValue* o) {
  return o >= ci->u.l.base && o < ci->top;
}

// The kind and name of the variable holding o in the running script frame, when known.
static const char* varinfo(lua_State* L, const TValue* o, const char** name) {
  CallInfo* ci = L->ci;
  if (!isLua(ci)) return nullptr;
  const char* kind = getupvalname(ci, o, name);
  if (!kind && isinstack(ci, o))
    kind = getobjname(ci_func(ci)->p, currentpc(L, ci), (int)(o - ci->u.l.base), name);
  return kind;
}

l_noret luaG_typeerror(lua_State* L, const TValue* o, const char* op) {
  const char* t = objtypename(o);
  const char* name = nullptr;
  const char* kind = varinfo(L, o, &name);
  // Without a known variable, the generic message is used; luaG_runerror never returns, so the
  // lines below run only when kind is set.
  if (kind == nullptr) luaG_runerror(L, "attempt to %s a %s value", op, t);
  // Using "index" on a string variable gets the message that strings are immutable.
  if (strcmp(op, "index") == 0 && strcmp(t, "string") == 0)
    luaG_runerror(L, "attempt to modify %s '%s' (strings are immutable)", kind, name);
  luaG_runerror(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
}

l_noret luaG_concaterror(lua_State* L, StkId p1, StkId p2) {
  // Blames p1 unless it is a string or number, in which case p2 is blamed.
  if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
  luaG_typeerror(L, p1, "concatenate");
}

l_noret luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2) {
  TValue temp;
  // Blames the first operand that does not convert to a number, otherwise the second.
  if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1;
  luaG_typeerror(L, p2, "perform arithmetic on");
}

l_noret luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
  const char* t1 = objtypename(p1);
  const char* t2 = objtypename(p2);
  // The two type names are compared as pointers, not as text.
  if (t1 == t2) luaG_runerror(L, "attempt to compare two %s values", t1);
  luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

l_noret luaG_errormsg(lua_State* L) {
  // The message is moved up and the handler is put under it, then called with one result that
  // replaces the message. A handler that is not a function raises LUA_ERRERR instead.
  if (L->errfunc != 0) {  // a message handler is set
    StkId errfunc = restorestack(L, L->errfunc);
    if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
    setobjs2s(L, L->top, L->top - 1);  // the message becomes the argument
    setobjs2s(L, L->top - 1, errfunc);
    incr_top(L);
    luaD_call(L, L->top - 2, 1, 0);
  }
  luaD_throw(L, LUA_ERRRUN);
}

l_noret luaG_runerror(lua_State* L, const char* fmt, ...) {
  CallInfo* ci = L->ci;
  va_list argp;
  va_start(argp, fmt);
  luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  // No position prefix: the host reports the line itself.
  if (ci && isLua(ci)) mirl6_runtime_line = currentline(L, ci);
  luaG_errormsg(L);
}
