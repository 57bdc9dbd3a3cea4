// The recursive-descent parser, with the console's statement forms: one-line if/while, 'do' for
// 'then', compound assignments, the "?" print shorthand, the peek and bitwise operators, and
// positions given as a line within a code tab.
#include "lua/lparser.h"

#include <climits>
#include <cstdio>

#include "lua/lcode.h"
#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lhost.h"
#include "lua/llex.h"
#include "lua/lmem.h"
#include "lua/lopcodes.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

// statement updates this with the line of each statement as it begins; it stays -1 until the first
// statement is parsed.
int32_t mirl6_last_line_number = -1;

// MAXVARS caps active locals per function, and MAXUPVAL caps upvalues so their index fits a byte.
// UNARY_PRIORITY exceeds every binary left priority except ^ (20), so -x^2 is -(x^2) while -a*b is
// (-a)*b.
#define MAXVARS 200
#define MAXUPVAL 255
#define UNARY_PRIORITY 18
// Calls and '...' can produce a variable number of values, which adjust_assign, lastlistfield,
// funcargs, printstat and retstat handle specially.
#define hasmultret(k) ((k) == VCALL || (k) == VVARARG)

// One per open block, chained through previous. nactvar is the active-local count at entry, and
// firstlabel and firstgoto index the block's first label and pending goto. upval records that a
// local of the block is captured by a closure, and isloop makes leaveblock add a 'break' label.
struct BlockCnt {
  BlockCnt* previous;
  short firstlabel;
  short firstgoto;
  lu_byte nactvar;
  lu_byte upval;
  lu_byte isloop;
};

static void statement(LexState* ls);
static void expr(LexState* ls, expdesc* v);

static const char* intstr(LexState* ls, int v) {
  char buff[16];
  snprintf(buff, sizeof buff, "%d", v);
  return luaO_pushfstring(ls->L, "%s", buff);
}

// The message concerns meaning rather than a misplaced token, so the token is cleared before the
// common syntax-error path.
[[noreturn]] static void semerror(LexState* ls, const char* msg) {
  ls->t.token = 0;  // no "near" part
  luaX_syntaxerror(ls, msg);
}

[[noreturn]] static void error_expected(LexState* ls, int token) {
  luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

// The function is reported by its definition position; a linedefined of 0 marks the main chunk.
[[noreturn]] static void errorlimit(FuncState* fs, int limit, const char* what) {
  lua_State* L = fs->ls->L;
  int line = fs->f->linedefined;
  const char* where =
      (line == 0) ? "main function" : luaO_pushfstring(L, "function at %s", luaX_linetab(fs->ls, line));
  const char* msg = luaO_pushfstring(L, "too many %s (limit is %s) in %s", what, intstr(fs->ls, limit), where);
  luaX_syntaxerror(fs->ls, msg);
}

static void checklimit(FuncState* fs, int v, int l, const char* what) {
  if (v > l) errorlimit(fs, l, what);
}

static int testnext(LexState* ls, int c) {
  if (ls->t.token == c) {
    luaX_next(ls);
    return 1;
  }
  return 0;
}

static void check(LexState* ls, int c) {
  if (ls->t.token != c) error_expected(ls, c);
}

static void checknext(LexState* ls, int c) {
  check(ls, c);
  luaX_next(ls);
}

#define check_condition(ls, c, msg) \
  {                                 \
    if (!(c)) luaX_syntaxerror(ls, msg); \
  }

[[noreturn]] static void error_unclosed(LexState* ls, int what, int who, int where) {
  luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected (to close %s at %s)", luaX_token2str(ls, what),
                                        luaX_token2str(ls, who), luaX_linetab(ls, where)));
}

// When the opener is on the current line a plain "expected" message is given; otherwise the
// message also names the opener and its position.
static void check_match(LexState* ls, int what, int who, int where) {
  if (!testnext(ls, what)) {
    if (where == ls->linenumber) error_expected(ls, what);
    error_unclosed(ls, what, who, where);
  }
}

static TString* str_checkname(LexState* ls) {
  check(ls, TK_NAME);
  TString* ts = ls->t.seminfo.ts;
  luaX_next(ls);
  return ts;
}

static void init_exp(expdesc* e, expkind k, int i) {
  e->f = e->t = NO_JUMP;
  e->k = k;
  e->u.info = i;
}

static void codestring(LexState* ls, expdesc* e, TString* s) { init_exp(e, VK, luaK_stringK(ls->fs, s)); }

static void checkname(LexState* ls, expdesc* e) { codestring(ls, e, str_checkname(ls)); }

// Appends a debug entry for the name and returns its index. Slots created by growing the array are
// nulled before use. luaC_objbarrier records the new reference from the prototype to the string
// for the incremental collector.
static int registerlocalvar(LexState* ls, TString* varname) {
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  int oldsize = f->sizelocvars;
  luaM_growvector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, LocVar, SHRT_MAX, "local variables");
  while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
  f->locvars[fs->nlocvars].varname = varname;
  luaC_objbarrier(ls->L, f, varname);
  return fs->nlocvars++;
}

// The variable is registered in the prototype's debug list but stays inactive until
// adjustlocalvars. actvar maps its position among the function's declared locals to that debug
// index. The limit counts only this function's entries, from firstlocal on.
static void new_localvar(LexState* ls, TString* name) {
  FuncState* fs = ls->fs;
  Dyndata* dyd = ls->dyd;
  int reg = registerlocalvar(ls, name);
  checklimit(fs, dyd->actvar.n + 1 - fs->firstlocal, MAXVARS, "local variables");
  luaM_growvector(ls->L, dyd->actvar.arr, dyd->actvar.n + 1, dyd->actvar.size, Vardesc, MAX_INT, "local variables");
  dyd->actvar.arr[dyd->actvar.n++].idx = (short)reg;
}

static void new_localvarliteral_(LexState* ls, const char* name, size_t sz) {
  new_localvar(ls, luaX_newstring(ls, name, sz));
}
// The "" v concatenation accepts only a string literal, and sizeof minus one gives its length
// without the terminator.
#define new_localvarliteral(ls, v) new_localvarliteral_(ls, "" v, (sizeof(v) / sizeof(char)) - 1)

// i is a register-order index among this function's locals, translated through actvar to the
// prototype's locvars entry.
static LocVar* getlocvar(FuncState* fs, int i) {
  int idx = fs->ls->dyd->actvar.arr[fs->firstlocal + i].idx;
  return &fs->f->locvars[idx];
}

// Activates the most recently declared nvars locals and starts their debug scope at the current
// pc, after any initializing code. For example, with nactvar 2 and nvars 3, nactvar becomes 5 and
// locals 2, 3 and 4 get startpc.
static void adjustlocalvars(LexState* ls, int nvars) {
  FuncState* fs = ls->fs;
  fs->nactvar = (lu_byte)(fs->nactvar + nvars);
  for (; nvars; nvars--) getlocvar(fs, fs->nactvar - nvars)->startpc = fs->pc;
}

// Ends the scope of every local above tolevel, setting its endpc and dropping its actvar entry.
static void removevars(FuncState* fs, int tolevel) {
  fs->ls->dyd->actvar.n -= (fs->nactvar - tolevel);
  while (fs->nactvar > tolevel) getlocvar(fs, --fs->nactvar)->endpc = fs->pc;
}

static int searchupvalue(FuncState* fs, TString* name) {
  Upvaldesc* up = fs->f->upvalues;
  for (int i = 0; i < fs->nups; i++)
    if (luaS_eqstr(up[i].name, name)) return i;
  return -1;
}

// instack tells whether the captured variable is a local of the enclosing function, with idx its
// register, or one of that function's upvalues, with idx its upvalue index.
static int newupvalue(FuncState* fs, TString* name, expdesc* v) {
  Proto* f = fs->f;
  int oldsize = f->sizeupvalues;
  checklimit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
  luaM_growvector(fs->ls->L, f->upvalues, fs->nups, f->sizeupvalues, Upvaldesc, MAXUPVAL, "upvalues");
  while (oldsize < f->sizeupvalues) f->upvalues[oldsize++].name = nullptr;
  f->upvalues[fs->nups].instack = (v->k == VLOCAL);
  f->upvalues[fs->nups].idx = (lu_byte)(v->u.info);
  f->upvalues[fs->nups].name = name;
  luaC_objbarrier(fs->ls->L, f, name);
  return fs->nups++;
}

// Searches from the newest local down, so an inner declaration shadows an outer one of the same
// name.
static int searchvar(FuncState* fs, TString* n) {
  for (int i = (int)fs->nactvar - 1; i >= 0; i--)
    if (luaS_eqstr(n, getlocvar(fs, i)->varname)) return i;
  return -1;
}

// Walks out to the block whose entry count does not exceed level, which is the block declaring
// that local, and marks it so that leaving it closes upvalues.
static void markupval(FuncState* fs, int level) {
  BlockCnt* bl = fs->bl;
  while (bl->nactvar > level) bl = bl->previous;
  bl->upval = 1;
}

// Resolves a name by walking enclosing functions. A local of fs is returned directly and is marked
// captured when reached from an inner function (base 0). Otherwise the name becomes an upvalue of
// fs, created after the enclosing function has resolved it. VVOID means the name was found
// nowhere. For example, a local of the grandparent becomes an upvalue of the parent, then of the
// current function.
static int singlevaraux(FuncState* fs, TString* n, expdesc* var, int base) {
  if (fs == nullptr) return VVOID;
  int v = searchvar(fs, n);
  if (v >= 0) {
    init_exp(var, VLOCAL, v);
    if (!base) markupval(fs, v);
    return VLOCAL;
  }
  int idx = searchupvalue(fs, n);
  if (idx < 0) {
    if (singlevaraux(fs->prev, n, var, 0) == VVOID) return VVOID;
    idx = newupvalue(fs, n, var);
  }
  init_exp(var, VUPVAL, idx);
  return VUPVAL;
}

static void singlevarname(LexState* ls, TString* varname, expdesc* var) {
  FuncState* fs = ls->fs;
  if (singlevaraux(fs, varname, var, 1) == VVOID) {  // a global: _ENV[name]
    expdesc key;
    // The global lookup indexes _ENV, which itself resolves as a local or upvalue; mainfunc makes
    // it upvalue 0 of the main chunk.
    singlevaraux(fs, ls->envn, var, 1);
    codestring(ls, &key, varname);
    luaK_indexed(fs, var, &key);
  }
}

static void singlevar(LexState* ls, expdesc* var) { singlevarname(ls, str_checkname(ls), var); }

// Balances nvars targets against nexps values. With a call or '...' last, that expression is asked
// for the shortage plus one: 3 variables from 'a, f()' give extra 2, so f returns 2 values and one
// more register is reserved. Otherwise missing values become nil: 3 variables from 'a' load nil
// into 2 registers. Surplus values are left for the caller to drop.
static void adjust_assign(LexState* ls, int nvars, int nexps, expdesc* e) {
  FuncState* fs = ls->fs;
  int extra = nvars - nexps;
  if (hasmultret(e->k)) {
    extra++;
    if (extra < 0) extra = 0;
    luaK_setreturns(fs, e, extra);
    if (extra > 1) luaK_reserveregs(fs, extra - 1);
  } else {
    if (e->k != VVOID) luaK_exp2nextreg(fs, e);
    if (extra > 0) {
      int reg = fs->freereg;
      luaK_reserveregs(fs, extra);
      luaK_nil(fs, reg, extra);
    }
  }
}

// Nesting of statements and expressions counts against the native call depth.
static void enterlevel(LexState* ls) {
  lua_State* L = ls->L;
  ++L->nCcalls;
  checklimit(ls->fs, L->nCcalls, LUAI_MAXCCALLS, "C levels");
}
#define leavelevel(ls) ((ls)->L->nCcalls--)

// Resolves pending goto g to label. It is an error if fewer locals are active at the goto than at
// the label, since the jump would enter a local's scope. The jump is patched to the label, and the
// entry is removed by shifting later entries down.
static void closegoto(LexState* ls, int g, Labeldesc* label) {
  FuncState* fs = ls->fs;
  Labellist* gl = &ls->dyd->gt;
  Labeldesc* gt = &gl->arr[g];
  if (gt->nactvar < label->nactvar) {
    TString* vname = getlocvar(fs, gt->nactvar)->varname;
    const char* msg = luaO_pushfstring(ls->L, "<goto %s> at %s jumps into the scope of local '%s'", getstr(gt->name),
                                       luaX_linetab(ls, gt->line), getstr(vname));
    semerror(ls, msg);
  }
  luaK_patchlist(fs, gt->pc, label->pc);
  for (int i = g; i < gl->n - 1; i++) gl->arr[i] = gl->arr[i + 1];
  gl->n--;
}

// Looks for a same-named label among those of the current block. If the goto has more active
// locals than the label, its jump is also made to close upvalues down to the label's level when
// the block has captured locals or holds labels. Returns 1 when resolved.
static int findlabel(LexState* ls, int g) {
  BlockCnt* bl = ls->fs->bl;
  Dyndata* dyd = ls->dyd;
  Labeldesc* gt = &dyd->gt.arr[g];
  for (int i = bl->firstlabel; i < dyd->label.n; i++) {
    Labeldesc* lb = &dyd->label.arr[i];
    if (luaS_eqstr(lb->name, gt->name)) {
      if (gt->nactvar > lb->nactvar && (bl->upval || dyd->label.n > bl->firstlabel))
        luaK_patchclose(ls->fs, gt->pc, lb->nactvar);
      closegoto(ls, g, lb);
      return 1;
    }
  }
  return 0;
}

static int newlabelentry(LexState* ls, Labellist* l, TString* name, int line, int pc) {
  int n = l->n;
  luaM_growvector(ls->L, l->arr, n, l->size, Labeldesc, SHRT_MAX, "labels/gotos");
  l->arr[n].name = name;
  l->arr[n].line = line;
  l->arr[n].nactvar = ls->fs->nactvar;
  l->arr[n].pc = pc;
  l->n++;
  return n;
}

// Closes every pending goto of the current block that has this label's name. closegoto removes the
// entry, so i advances only on a mismatch.
static void findgotos(LexState* ls, Labeldesc* lb) {
  Labellist* gl = &ls->dyd->gt;
  int i = ls->fs->bl->firstgoto;
  while (i < gl->n) {
    if (luaS_eqstr(gl->arr[i].name, lb->name)) closegoto(ls, i, lb);
    else i++;
  }
}

// Hands a leaving block's pending gotos to the enclosing block. Their local count drops to the
// block's level, with an upvalue close added when the block captured locals, and each is retried
// against the labels still visible.
static void movegotosout(FuncState* fs, BlockCnt* bl) {
  int i = bl->firstgoto;
  Labellist* gl = &fs->ls->dyd->gt;
  while (i < gl->n) {
    Labeldesc* gt = &gl->arr[i];
    if (gt->nactvar > bl->nactvar) {
      if (bl->upval) luaK_patchclose(fs, gt->pc, bl->nactvar);
      gt->nactvar = bl->nactvar;
    }
    if (!findlabel(fs->ls, i)) i++;
  }
}

static void enterblock(FuncState* fs, BlockCnt* bl, lu_byte isloop) {
  bl->isloop = isloop;
  bl->nactvar = fs->nactvar;
  bl->firstlabel = (short)fs->ls->dyd->label.n;
  bl->firstgoto = (short)fs->ls->dyd->gt.n;
  bl->upval = 0;
  bl->previous = fs->bl;
  fs->bl = bl;
}

// break is a goto to an implicit label named "break" placed at the loop's end; adding that label
// resolves every pending break inside the loop.
static void breaklabel(LexState* ls) {
  TString* n = luaS_new(ls->L, "break");
  int l = newlabelentry(ls, &ls->dyd->label, n, 0, ls->fs->pc);
  findgotos(ls, &ls->dyd->label.arr[l]);
}

// A reserved name here can only be "break", which is reported with a line from find_tab_line
// rather than luaX_linetab.
[[noreturn]] static void undefgoto(LexState* ls, Labeldesc* gt) {
  const char* msg;
  if (isreserved(gt->name)) {
    msg = luaO_pushfstring(ls->L, "<%s> at line %s not inside a loop", getstr(gt->name),
                           intstr(ls, find_tab_line(gt->line, nullptr)));
  } else {
    msg = luaO_pushfstring(ls->L, "no visible label '%s' for <goto> at %s", getstr(gt->name),
                           luaX_linetab(ls, gt->line));
  }
  semerror(ls, msg);
}

// Order matters. The close jump and the break label are emitted while the block is still current.
// Locals are removed before labels are discarded. Gotos still pending when the outermost block
// ends are errors. Resetting freereg to nactvar releases the block's temporaries.
static void leaveblock(FuncState* fs) {
  BlockCnt* bl = fs->bl;
  LexState* ls = fs->ls;
  if (bl->previous && bl->upval) {  // a jump to here closes the block's upvalues
    int j = luaK_jump(fs);
    luaK_patchclose(fs, j, bl->nactvar);
    luaK_patchtohere(fs, j);
  }
  if (bl->isloop) breaklabel(ls);
  fs->bl = bl->previous;
  removevars(fs, bl->nactvar);
  fs->freereg = fs->nactvar;
  ls->dyd->label.n = bl->firstlabel;
  if (bl->previous) movegotosout(fs, bl);
  else if (bl->firstgoto < ls->dyd->gt.n) undefgoto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
}

// Grows the child array only when it is full and nulls the fresh slots. The new prototype is
// referenced from the parent at once, which keeps it reachable while its body is parsed.
static Proto* addprototype(LexState* ls) {
  lua_State* L = ls->L;
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  if (fs->np >= f->sizep) {
    int oldsize = f->sizep;
    luaM_growvector(L, f->p, fs->np, f->sizep, Proto*, MAXARG_Bx, "functions");
    while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
  }
  Proto* clp = luaF_newproto(L);
  f->p[fs->np++] = clp;
  luaC_objbarrier(L, f, clp);
  return clp;
}

// The child function is still current, so CLOSURE is emitted in fs->prev for its newest child
// prototype, np - 1, and the result goes to a fresh register.
static void codeclosure(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs->prev;
  init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, (unsigned)(fs->np - 1)));
  luaK_exp2nextreg(fs, v);
}

// Makes fs the current function, linked to the enclosing one. firstlocal records where its entries
// start in the shared actvar list. maxstacksize starts at 2. The table h deduplicates constants
// and stays anchored on the stack until close_func pops it.
static void open_func(LexState* ls, FuncState* fs, BlockCnt* bl) {
  lua_State* L = ls->L;
  fs->prev = ls->fs;
  fs->ls = ls;
  ls->fs = fs;
  fs->pc = 0;
  fs->lasttarget = 0;
  fs->jpc = NO_JUMP;
  fs->freereg = 0;
  fs->nk = 0;
  fs->np = 0;
  fs->nups = 0;
  fs->nlocvars = 0;
  fs->nactvar = 0;
  fs->firstlocal = ls->dyd->actvar.n;
  fs->bl = nullptr;
  Proto* f = fs->f;
  f->source = ls->source;
  f->maxstacksize = 2;
  fs->h = luaH_new(L);
  sethvalue2s(L, L->top, fs->h);  // anchor the constant cache
  incr_top(L);
  enterblock(fs, bl, 0);
}

// The current token was anchored in the function just closed; it is anchored again in the
// enclosing one. A long string is not interned, so the token takes the object that is anchored
// now: the old one goes with the closed function's constant cache.
static void anchor_token(LexState* ls) {
  if (ls->fs != nullptr && (ls->t.token == TK_NAME || ls->t.token == TK_STRING)) {
    TString* ts = ls->t.seminfo.ts;
    ls->t.seminfo.ts = luaX_newstring(ls, getstr(ts), ts->tsv.len);
  }
}

// Emits the final return and ends the outer block, then shrinks each array to its used size. The
// constant table is popped only after the current token has been re-anchored, and a collection
// step may run once the prototype is complete.
static void close_func(LexState* ls) {
  lua_State* L = ls->L;
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  luaK_ret(fs, 0, 0);  // final return
  leaveblock(fs);
  luaM_reallocvector(L, f->code, f->sizecode, fs->pc, Instruction);
  f->sizecode = fs->pc;
  luaM_reallocvector(L, f->lineinfo, f->sizelineinfo, fs->pc, int);
  f->sizelineinfo = fs->pc;
  f->k = static_cast<TValue*>(luaM_reallocv(L, f->k, (size_t)f->sizek, (size_t)fs->nk, kSizeTValue));
  f->sizek = fs->nk;
  luaM_reallocvector(L, f->p, f->sizep, fs->np, Proto*);
  f->sizep = fs->np;
  luaM_reallocvector(L, f->locvars, f->sizelocvars, fs->nlocvars, LocVar);
  f->sizelocvars = fs->nlocvars;
  luaM_reallocvector(L, f->upvalues, f->sizeupvalues, fs->nups, Upvaldesc);
  f->sizeupvalues = fs->nups;
  ls->fs = fs->prev;
  anchor_token(ls);  // the current token was anchored in the finished function
  L->top--;
  luaC_checkGC(L);
}

// A statement list ends before these tokens; "<eol>" ends the body of a one-line statement.
static int block_follow(LexState* ls, int withuntil) {
  switch (ls->t.token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_EOS:
    case TK_EOL: return 1;
    case TK_UNTIL: return withuntil;
    default: return 0;
  }
}

// A return ends the list, since it must be the last statement of a block.
static void statlist(LexState* ls) {
  while (!block_follow(ls, 1)) {
    if (ls->t.token == TK_RETURN) {
      statement(ls);
      return;
    }
    statement(ls);
  }
}

// The table expression is put in a register or upvalue before the name after '.' becomes a
// constant key.
static void fieldsel(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs;
  expdesc key;
  luaK_exp2anyregup(fs, v);
  luaX_next(ls);
  checkname(ls, &key);
  luaK_indexed(fs, v, &key);
}

static void yindex(LexState* ls, expdesc* v) {
  luaX_next(ls);
  expr(ls, v);
  luaK_exp2val(ls->fs, v);
  checknext(ls, ']');
}

// State of one table constructor. v is the last list item not yet stored, t the table's
// expression, nh and na the counts of hash and array items, and tostore the number of list items
// waiting in registers for the next SETLIST.
struct ConsControl {
  expdesc v;
  expdesc* t;
  int nh;
  int na;
  int tostore;
};

// A 'name = exp' or '[exp] = exp' field is stored at once with SETTABLE. Restoring freereg lets
// later fields reuse the key and value registers.
static void recfield(LexState* ls, ConsControl* cc) {
  FuncState* fs = ls->fs;
  int reg = ls->fs->freereg;
  expdesc key, val;
  if (ls->t.token == TK_NAME) {
    checklimit(fs, cc->nh, MAX_INT, "items in a constructor");
    checkname(ls, &key);
  } else {
    yindex(ls, &key);
  }
  cc->nh++;
  checknext(ls, '=');
  int rkkey = luaK_exp2RK(fs, &key);
  expr(ls, &val);
  luaK_codeABC(fs, OP_SETTABLE, cc->t->u.info, rkkey, luaK_exp2RK(fs, &val));
  fs->freereg = (lu_byte)reg;
}

// Before each new field, the pending list item is moved into its register. Once 50 items are
// waiting they are flushed with SETLIST, which bounds the registers a long constructor needs.
static void closelistfield(FuncState* fs, ConsControl* cc) {
  if (cc->v.k == VVOID) return;
  luaK_exp2nextreg(fs, &cc->v);
  cc->v.k = VVOID;
  if (cc->tostore == LFIELDS_PER_FLUSH) {
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    cc->tostore = 0;
  }
}

// An open call or '...' as the last list item stores all its values. na is then lowered by one,
// since that item's count is unknown here and na only feeds the size hint.
static void lastlistfield(FuncState* fs, ConsControl* cc) {
  if (cc->tostore == 0) return;
  if (hasmultret(cc->v.k)) {
    luaK_setmultret(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
    cc->na--;
  } else {
    if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
  }
}

static void listfield(LexState* ls, ConsControl* cc) {
  expr(ls, &cc->v);
  checklimit(ls->fs, cc->na, MAX_INT, "items in a constructor");
  cc->na++;
  cc->tostore++;
}

// A name followed by '=' starts a record field, while a lone name is a list value; telling them
// apart needs one token of lookahead.
static void field(LexState* ls, ConsControl* cc) {
  switch (ls->t.token) {
    case TK_NAME:
      if (luaX_lookahead(ls) != '=') listfield(ls, cc);
      else recfield(ls, cc);
      break;
    case '[': recfield(ls, cc); break;
    default: listfield(ls, cc); break;
  }
}

// NEWTABLE is emitted first with zero sizes. It is patched at the end with the array and hash
// counts in luaO_int2fb's encoding. Fields may be separated by ',' or ';'.
static void constructor(LexState* ls, expdesc* t) {
  FuncState* fs = ls->fs;
  int line = ls->linenumber;
  int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
  ConsControl cc;
  cc.na = cc.nh = cc.tostore = 0;
  cc.t = t;
  init_exp(t, VRELOCABLE, pc);
  init_exp(&cc.v, VVOID, 0);
  luaK_exp2nextreg(ls->fs, t);
  checknext(ls, '{');
  do {
    if (ls->t.token == '}') break;
    closelistfield(fs, &cc);
    field(ls, &cc);
  } while (testnext(ls, ',') || testnext(ls, ';'));
  check_match(ls, '}', '{', line);
  lastlistfield(fs, &cc);
  SETARG_B(fs->f->code[pc], luaO_int2fb((unsigned)cc.na));
  SETARG_C(fs->f->code[pc], luaO_int2fb((unsigned)cc.nh));
}

// Parameters become locals in order and occupy the first registers. '...' must come last, so the
// loop stops once it is seen.
static void parlist(LexState* ls) {
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  int nparams = 0;
  f->is_vararg = 0;
  if (ls->t.token != ')') {
    do {
      switch (ls->t.token) {
        case TK_NAME:
          new_localvar(ls, str_checkname(ls));
          nparams++;
          break;
        case TK_DOTS:
          luaX_next(ls);
          f->is_vararg = 1;
          break;
        default: luaX_syntaxerror(ls, "<name> or '...' expected");
      }
    } while (!f->is_vararg && testnext(ls, ','));
  }
  adjustlocalvars(ls, nparams);
  f->numparams = fs->nactvar;
  luaK_reserveregs(fs, fs->nactvar);
}

// A method gets "self" as an implicit first local before the listed parameters. lastlinedefined is
// taken before 'end' is consumed. CLOSURE is emitted while the child is still current, because
// codeclosure addresses the parent through fs->prev.
static void body(LexState* ls, expdesc* e, int ismethod, int line) {
  FuncState new_fs;
  BlockCnt bl;
  new_fs.f = addprototype(ls);
  new_fs.f->linedefined = line;
  open_func(ls, &new_fs, &bl);
  if (ismethod) {
    new_localvarliteral(ls, "self");
    adjustlocalvars(ls, 1);
  }
  checknext(ls, '(');
  parlist(ls);
  checknext(ls, ')');
  statlist(ls);
  new_fs.f->lastlinedefined = ls->linenumber;
  check_match(ls, TK_END, TK_FUNCTION, line);
  codeclosure(ls, e);
  close_func(ls);
}

// Every expression but the last is forced into the next register. The last is left in v so that
// callers can adjust how many values it yields. Returns the count of expressions.
static int explist(LexState* ls, expdesc* v) {
  int n = 1;
  expr(ls, v);
  while (testnext(ls, ',')) {
    luaK_exp2nextreg(ls->fs, v);
    expr(ls, v);
    n++;
  }
  return n;
}

// The function sits in register base with its arguments after it. B is the argument count plus
// one, or 0 when the last argument is open; C is 2, meaning one result. For f(a, b) with f in
// register 5, freereg is 8, nparams is 2 and B is 3. Afterwards only the result register stays in
// use.
static void funcargs(LexState* ls, expdesc* f, int line) {
  FuncState* fs = ls->fs;
  expdesc args;
  switch (ls->t.token) {
    case '(': {
      luaX_next(ls);
      if (ls->t.token == ')') {
        args.k = VVOID;
      } else {
        explist(ls, &args);
        luaK_setmultret(fs, &args);
      }
      check_match(ls, ')', '(', line);
      break;
    }
    case '{': constructor(ls, &args); break;
    case TK_STRING:
      codestring(ls, &args, ls->t.seminfo.ts);
      luaX_next(ls);
      break;
    default: luaX_syntaxerror(ls, "function arguments expected");
  }
  int base = f->u.info;
  int nparams;
  if (hasmultret(args.k)) {
    nparams = LUA_MULTRET;
  } else {
    if (args.k != VVOID) luaK_exp2nextreg(fs, &args);
    nparams = fs->freereg - (base + 1);
  }
  init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
  luaK_fixline(fs, line);
  fs->freereg = (lu_byte)(base + 1);
}

// A parenthesized expression is discharged, so a call or '...' inside it yields exactly one value.
static void primaryexp(LexState* ls, expdesc* v) {
  switch (ls->t.token) {
    case '(': {
      int line = ls->linenumber;
      luaX_next(ls);
      expr(ls, v);
      check_match(ls, ')', '(', line);
      luaK_dischargevars(ls->fs, v);
      return;
    }
    case TK_NAME: singlevar(ls, v); return;
    default: luaX_syntaxerror(ls, "unexpected symbol");
  }
}

// Applies field access, indexing, method calls and calls from left to right. line is the start of
// the whole expression and is used for every call in the chain.
static void suffixedexp(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs;
  int line = ls->linenumber;
  primaryexp(ls, v);
  for (;;) {
    switch (ls->t.token) {
      case '.': fieldsel(ls, v); break;
      case '[': {
        expdesc key;
        luaK_exp2anyregup(fs, v);
        yindex(ls, &key);
        luaK_indexed(fs, v, &key);
        break;
      }
      case ':': {
        expdesc key;
        luaX_next(ls);
        checkname(ls, &key);
        luaK_self(fs, v, &key);
        funcargs(ls, v, line);
        break;
      }
      case '(':
      case TK_STRING:
      case '{':
        luaK_exp2nextreg(fs, v);
        funcargs(ls, v, line);
        break;
      default: return;
    }
  }
}

// The print shorthand: "?" explist up to the end of the line calls print with one result.
static void printstat(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs;
  int line = ls->linenumber;
  luaX_next(ls);  // skip '?'
  singlevarname(ls, luaX_newstring(ls, "print", 5), v);
  luaK_exp2nextreg(fs, v);
  int base = v->u.info;
  int nparams = 0;
  // Arguments are parsed only when the line does not end right after '?'; otherwise print is
  // called with no arguments.
  if (ls->t.token != TK_EOL && ls->t.token != TK_EOS) {
    expdesc args;
    explist(ls, &args);
    if (hasmultret(args.k)) {
      luaK_setmultret(fs, &args);
      nparams = LUA_MULTRET;
    } else {
      luaK_exp2nextreg(fs, &args);
      nparams = fs->freereg - (base + 1);
    }
  }
  // The end of line is consumed here, while an end of input is left for the enclosing parser.
  if (ls->t.token == TK_EOL || ls->t.token == TK_EOS) {
    if (ls->t.token == TK_EOL) luaX_next(ls);
  } else if (line == ls->linenumber) {
    error_expected(ls, TK_EOL);
  } else {
    error_unclosed(ls, TK_EOL, TK_PRINT, line);
  }
  init_exp(v, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
  luaK_fixline(fs, line);
  fs->freereg = (lu_byte)(base + 1);
  luaK_setoneret(fs, v);  // the value of "?" is the call's first result, in the base register
}

// Literal tokens fall through to the final luaX_next. The constructor, function, print and
// suffixed forms consume their own tokens and return.
static void simpleexp(LexState* ls, expdesc* v) {
  switch (ls->t.token) {
    case TK_NUMBER:
      init_exp(v, VKNUM, 0);
      v->u.nval = ls->t.seminfo.r;
      break;
    case TK_STRING: codestring(ls, v, ls->t.seminfo.ts); break;
    case TK_NIL: init_exp(v, VNIL, 0); break;
    case TK_TRUE: init_exp(v, VTRUE, 0); break;
    case TK_FALSE: init_exp(v, VFALSE, 0); break;
    case TK_DOTS: {
      FuncState* fs = ls->fs;
      check_condition(ls, fs->f->is_vararg, "cannot use '...' outside a vararg function");
      // B is 1, asking for one value; luaK_setreturns or luaK_setmultret may adjust it later.
      init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
      break;
    }
    case '{': constructor(ls, v); return;
    case TK_FUNCTION:
      luaX_next(ls);
      body(ls, v, 0, ls->linenumber);
      return;
    case TK_PRINT: printstat(ls, v); return;
    default: suffixedexp(ls, v); return;
  }
  luaX_next(ls);
}

// Beyond the standard unary operators, '~' is bitwise not, and '@', '%' and '$' are the three peek
// operators.
static UnOpr getunopr(int op) {
  switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    case '#': return OPR_LEN;
    case '~': return OPR_BNOT;
    case '@': return OPR_PEEK;
    case '%': return OPR_PEEK2;
    case '$': return OPR_PEEK4;
    default: return OPR_NOUNOPR;
  }
}

// '%' is modulo when binary but a peek when unary, and '~' is xor when binary. Both not-equal
// tokens map to OPR_NE.
static BinOpr getbinopr(int op) {
  switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MUL;
    case '/': return OPR_DIV;
    case '%': return OPR_MOD;
    case '^': return OPR_POW;
    case '&': return OPR_BAND;
    case '|': return OPR_BOR;
    case '~':
    case TK_BXOR2: return OPR_BXOR;
    case TK_SHL: return OPR_SHL;
    case TK_SHR: return OPR_SHR;
    case TK_LSHR: return OPR_LSHR;
    case TK_ROTL: return OPR_ROTL;
    case TK_ROTR: return OPR_ROTR;
    case '\\': return OPR_IDIV;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_NE:
    case TK_NE2: return OPR_NE;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
  }
}

// Indexed by BinOpr, so the entries must follow its order. A right priority below the left one, as
// for ^ and .., makes the operator right-associative: a..b..c parses as a..(b..c).
static const struct {
  lu_byte left;
  lu_byte right;
} priority[] = {
    {16, 16}, {16, 16}, {17, 17}, {17, 17}, {17, 17}, {20, 19},  // + - * / % ^
    {8, 8},   {6, 6},   {7, 7},                                  // & | ^^
    {9, 9},   {9, 9},   {9, 9},   {9, 9},   {9, 9},              // << >> >>> <<> >><
    {5, 5},   {17, 17},                                          // (bitwise not) backslash
    {40, 40}, {40, 40}, {40, 40},                                // (peeks)
    {15, 14},                                                    // ..
    {3, 3},   {3, 3},   {3, 3},   {3, 3},   {3, 3},   {3, 3},    // == < <= ~= > >=
    {2, 2},   {1, 1},                                            // and or
};

// Precedence climbing. It reads a unary or simple operand, then absorbs binary operators whose
// left priority exceeds limit, parsing each right operand at that operator's right priority. It
// returns the first operator too weak to take. For a+b*c at limit 0, + (16) is taken, and its
// right side, at limit 16, takes * (17), so b*c groups first.
static BinOpr subexpr(LexState* ls, expdesc* v, int limit) {
  enterlevel(ls);
  UnOpr uop = getunopr(ls->t.token);
  if (uop != OPR_NOUNOPR) {
    int line = ls->linenumber;
    luaX_next(ls);
    subexpr(ls, v, UNARY_PRIORITY);
    luaK_prefix(ls->fs, uop, v, line);
  } else {
    simpleexp(ls, v);
  }
  BinOpr op = getbinopr(ls->t.token);
  while (op != OPR_NOBINOPR && priority[op].left > limit) {
    expdesc v2;
    int line = ls->linenumber;
    luaX_next(ls);
    luaK_infix(ls->fs, op, v);
    BinOpr nextop = subexpr(ls, &v2, priority[op].right);
    luaK_posfix(ls->fs, op, v, &v2, line);
    op = nextop;
  }
  leavelevel(ls);
  return op;
}

static void expr(LexState* ls, expdesc* v) { subexpr(ls, v, 0); }

static void block(LexState* ls) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, 0);
  statlist(ls);
  leaveblock(fs);
}

// Assignment targets form a list on the C stack, one per recursive assignment call, newest first.
struct LHS_assign {
  LHS_assign* prev;
  expdesc v;
};

// A later target that is a local or upvalue may be the table or key of an earlier indexed target.
// The stores come after every value is evaluated, so that variable is copied into a fresh register
// and the earlier target is redirected to the copy. This way 'a[i], i = 1, 2' indexes with the old
// i.
static void check_conflict(LexState* ls, LHS_assign* lh, expdesc* v) {
  FuncState* fs = ls->fs;
  int extra = fs->freereg;
  int conflict = 0;
  for (; lh; lh = lh->prev) {
    if (lh->v.k == VINDEXED) {
      if (lh->v.u.ind.vt == v->k && lh->v.u.ind.t == v->u.info) {
        conflict = 1;
        lh->v.u.ind.vt = VLOCAL;
        lh->v.u.ind.t = (lu_byte)extra;
      }
      if (v->k == VLOCAL && lh->v.u.ind.idx == v->u.info) {
        conflict = 1;
        lh->v.u.ind.idx = (short)extra;
      }
    }
  }
  if (conflict) {
    OpCode op = (v->k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
    luaK_codeABC(fs, op, extra, v->u.info, 0);
    luaK_reserveregs(fs, 1);
  }
}

// Collects targets by recursion, one per comma. When the counts match, the last value is stored
// straight into the last target. Otherwise the values are adjusted into consecutive registers and
// surplus ones dropped. Each level then stores the top register as the recursion unwinds, so
// targets are assigned right to left.
static void assignment(LexState* ls, LHS_assign* lh, int nvars) {
  expdesc e;
  check_condition(ls, vkisvar(lh->v.k), "syntax error");
  if (testnext(ls, ',')) {
    LHS_assign nv;
    nv.prev = lh;
    suffixedexp(ls, &nv.v);
    if (nv.v.k != VINDEXED) check_conflict(ls, lh, &nv.v);
    // The recursion depth is charged against the C-level limit.
    checklimit(ls->fs, nvars + ls->L->nCcalls, LUAI_MAXCCALLS, "C levels");
    assignment(ls, &nv, nvars + 1);
  } else {
    checknext(ls, '=');
    int nexps = explist(ls, &e);
    if (nexps != nvars) {
      adjust_assign(ls, nvars, nexps, &e);
      if (nexps > nvars) ls->fs->freereg = (lu_byte)(ls->fs->freereg - (nexps - nvars));
    } else {
      luaK_setoneret(ls->fs, &e);
      luaK_storevar(ls->fs, &lh->v, &e);
      return;
    }
  }
  init_exp(&e, VNONRELOC, ls->fs->freereg - 1);
  luaK_storevar(ls->fs, &lh->v, &e);
}

static BinOpr compoundopr(int token) {
  switch (token) {
    case TK_ADDEQ: return OPR_ADD;
    case TK_SUBEQ: return OPR_SUB;
    case TK_MULEQ: return OPR_MUL;
    case TK_DIVEQ: return OPR_DIV;
    case TK_MODEQ: return OPR_MOD;
    case TK_POWEQ: return OPR_POW;
    case TK_IDIVEQ: return OPR_IDIV;
    case TK_BANDEQ: return OPR_BAND;
    case TK_BOREQ: return OPR_BOR;
    case TK_BXOREQ: return OPR_BXOR;
    case TK_SHLEQ: return OPR_SHL;
    case TK_SHREQ: return OPR_SHR;
    case TK_LSHREQ: return OPR_LSHR;
    case TK_ROTLEQ: return OPR_ROTL;
    case TK_ROTREQ: return OPR_ROTR;
    case TK_CONCATEQ: return OPR_CONCAT;
    default: return OPR_NOBINOPR;
  }
}

// target op= value: the registers that hold the target's table and key become hidden locals, so
// both are evaluated once and serve the read and the store.
static void compoundassignment(LexState* ls, expdesc* target) {
  FuncState* fs = ls->fs;
  check_condition(ls, vkisvar(target->k), "syntax error");
  BinOpr op = compoundopr(ls->t.token);
  expdesc left = *target;
  // For t[i+1] with t local, the register holding i+1 is the one hidden local. The hidden locals
  // stay active until the enclosing block is left.
  int hidden = fs->freereg - fs->nactvar;
  for (int i = 0; i < hidden; i++) new_localvarliteral(ls, "(for compound)");
  adjustlocalvars(ls, hidden);
  int line = ls->linenumber;
  luaX_next(ls);
  enterlevel(ls);
  // The target is read through its copy in left and combined with the right side like a binary
  // operation. The result is then stored back through the original target.
  luaK_infix(fs, op, &left);
  expdesc right;
  expr(ls, &right);
  luaK_posfix(fs, op, &left, &right, line);
  leavelevel(ls);
  luaK_storevar(fs, target, &left);
}

// nil is turned into false so both constant forms are handled alike by luaK_goiftrue. Returns the
// jump list taken when the condition is false.
static int cond(LexState* ls) {
  expdesc v;
  expr(ls, &v);
  if (v.k == VNIL) v.k = VFALSE;
  luaK_goiftrue(ls->fs, &v);
  return v.f;
}

// Both break and goto become a pending goto entry for the jump at pc, with break aiming at the
// implicit "break" label. findlabel resolves it at once only if a matching label is visible in the
// current block.
static void gotostat(LexState* ls, int pc) {
  int line = ls->linenumber;
  TString* label;
  if (testnext(ls, TK_GOTO)) {
    label = str_checkname(ls);
  } else {
    luaX_next(ls);
    label = luaS_new(ls->L, "break");
  }
  int g = newlabelentry(ls, &ls->dyd->gt, label, line, pc);
  findlabel(ls, g);
}

static void checkrepeated(FuncState* fs, Labellist* ll, TString* label) {
  for (int i = fs->bl->firstlabel; i < ll->n; i++) {
    if (luaS_eqstr(label, ll->arr[i].name)) {
      const char* msg = luaO_pushfstring(fs->ls->L, "label '%s' already defined on %s", getstr(label),
                                         luaX_linetab(fs->ls, ll->arr[i].line));
      semerror(fs->ls, msg);
    }
  }
}

// Skips empty statements and further labels, so a label followed only by these before a block end
// still counts as standing at the end of the block.
static void skipnoopstat(LexState* ls) {
  while (ls->t.token == ';' || ls->t.token == TK_DBCOLON) statement(ls);
}

static void labelstat(LexState* ls, TString* label, int line) {
  FuncState* fs = ls->fs;
  Labellist* ll = &ls->dyd->label;
  checkrepeated(fs, ll, label);
  checknext(ls, TK_DBCOLON);
  int l = newlabelentry(ls, ll, label, line, fs->pc);
  skipnoopstat(ls);
  if (block_follow(ls, 0)) ll->arr[l].nactvar = fs->bl->nactvar;  // locals are already out of scope
  findgotos(ls, &ll->arr[l]);
}

// Ends a one-line body: the "<eol>" it is owed, or a block-ending token left for the enclosing
// statement (the owed "<eol>" is then cancelled).
static void endoneline(LexState* ls, int who, int line) {
  if (ls->t.token == TK_EOL || ls->t.token == TK_EOS) {
    luaX_next(ls);
  } else if (block_follow(ls, 1)) {
    ls->pendingeol--;
  } else if (line == ls->linenumber) {
    error_expected(ls, TK_EOL);
  } else {
    error_unclosed(ls, TK_EOL, who, line);
  }
}

// The condition is parsed before the form is chosen. parendepth is seeded with 1 for a leading '('
// and -1 otherwise, and must be 0 afterwards. If neither 'do' nor end of input follows on the same
// line, the body runs to the end of the line instead of 'end'. The false exit is patched to after
// the loop.
static void whilestat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls);
  ls->parendepth = (ls->t.token == '(') ? 1 : -1;
  int whileinit = luaK_getlabel(fs);
  int condexit = cond(ls);
  enterblock(fs, &bl, 1);
  if (ls->t.token != TK_DO && ls->t.token != TK_EOS && ls->parendepth == 0 && ls->linenumber == line) {
    ls->pendingeol++;
    block(ls);
    luaK_jumpto(fs, whileinit);
    endoneline(ls, TK_WHILE, line);
  } else {
    checknext(ls, TK_DO);
    block(ls);
    luaK_jumpto(fs, whileinit);
    check_match(ls, TK_END, TK_WHILE, line);
  }
  leaveblock(fs);
  luaK_patchtohere(fs, condexit);
}

// The outer block is the loop and holds the break label. The inner block holds the body so the
// until condition can see the body's locals. If those locals are captured, the false exit must
// close them before jumping back.
static void repeatstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  int repeat_init = luaK_getlabel(fs);
  BlockCnt bl1, bl2;
  enterblock(fs, &bl1, 1);
  enterblock(fs, &bl2, 0);
  luaX_next(ls);
  statlist(ls);
  check_match(ls, TK_UNTIL, TK_REPEAT, line);
  int condexit = cond(ls);
  if (bl2.upval) luaK_patchclose(fs, condexit, bl2.nactvar);
  leaveblock(fs);
  luaK_patchlist(fs, condexit, repeat_init);
  leaveblock(fs);
}

// Forces a for-loop control expression into the next register, so the three values land
// consecutively.
static int exp1(LexState* ls) {
  expdesc e;
  expr(ls, &e);
  luaK_exp2nextreg(ls->fs, &e);
  return e.u.info;
}

// Activates the three hidden control locals, then the loop variables in an inner block. FORPREP,
// or a plain jump for the generic form, goes to the loop test after the body. FORLOOP or TFORLOOP
// jumps back to the body start at prep + 1 while iteration continues.
static void forbody(LexState* ls, int base, int line, int nvars, int isnum) {
  BlockCnt bl;
  FuncState* fs = ls->fs;
  adjustlocalvars(ls, 3);
  checknext(ls, TK_DO);
  int prep = isnum ? luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : luaK_jump(fs);
  enterblock(fs, &bl, 0);
  adjustlocalvars(ls, nvars);
  luaK_reserveregs(fs, nvars);
  block(ls);
  leaveblock(fs);
  luaK_patchtohere(fs, prep);
  int endfor;
  if (isnum) {
    endfor = luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP);
  } else {
    luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
    luaK_fixline(fs, line);
    endfor = luaK_codeAsBx(fs, OP_TFORLOOP, base + 2, NO_JUMP);
  }
  luaK_patchlist(fs, endfor, prep + 1);
  luaK_fixline(fs, line);
}

// Registers base, base+1 and base+2 hold start, limit and step, and base+3 holds the visible
// variable.
static void fornum(LexState* ls, TString* varname, int line) {
  FuncState* fs = ls->fs;
  int base = fs->freereg;
  new_localvarliteral(ls, "(for index)");
  new_localvarliteral(ls, "(for limit)");
  new_localvarliteral(ls, "(for step)");
  new_localvar(ls, varname);
  checknext(ls, '=');
  exp1(ls);
  checknext(ls, ',');
  exp1(ls);
  if (testnext(ls, ',')) {
    exp1(ls);
  } else {
    luaK_codek(fs, fs->freereg, luaK_numberK(fs, 0x10000));  // default step 1
    luaK_reserveregs(fs, 1);
  }
  forbody(ls, base, line, 1, 1);
}

// nvars counts the three hidden locals plus the names. The explist is adjusted to exactly three
// values for generator, state and control, and luaK_checkstack ensures room for three more
// registers.
static void forlist(LexState* ls, TString* indexname) {
  FuncState* fs = ls->fs;
  expdesc e;
  int nvars = 4;
  int base = fs->freereg;
  new_localvarliteral(ls, "(for generator)");
  new_localvarliteral(ls, "(for state)");
  new_localvarliteral(ls, "(for control)");
  new_localvar(ls, indexname);
  while (testnext(ls, ',')) {
    new_localvar(ls, str_checkname(ls));
    nvars++;
  }
  checknext(ls, TK_IN);
  int line = ls->linenumber;
  adjust_assign(ls, 3, explist(ls, &e), &e);
  luaK_checkstack(fs, 3);
  forbody(ls, base, line, nvars - 3, 0);
}

// The outer loop block holds the hidden locals and the break label. The token after the name
// chooses between the numeric and the generic form.
static void forstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, 1);
  luaX_next(ls);
  TString* varname = str_checkname(ls);
  switch (ls->t.token) {
    case '=': fornum(ls, varname, line); break;
    case ',':
    case TK_IN: forlist(ls, varname); break;
    default: luaX_syntaxerror(ls, "'=' or 'in' expected");
  }
  check_match(ls, TK_END, TK_FOR, line);
  leaveblock(fs);
}

// Condition and block of 'if' and 'elseif'; returns whether the one-line form was taken.
static int test_then_block(LexState* ls, int* escapelist) {
  BlockCnt bl;
  FuncState* fs = ls->fs;
  expdesc v;
  int jf;
  int line = ls->linenumber;
  int keyword = ls->t.token;
  luaX_next(ls);
  ls->parendepth = (ls->t.token == '(') ? 1 : -1;
  expr(ls, &v);
  int oneline = 0;
  // The one-line form applies only to 'if', never 'elseif', under the same parenthesis and
  // same-line tests as while.
  if (ls->t.token != TK_THEN && ls->t.token != TK_DO && ls->t.token != TK_EOS && ls->parendepth == 0 &&
      ls->linenumber == line && keyword == TK_IF) {
    oneline = 1;
    ls->pendingeol++;
  } else if (!testnext(ls, TK_DO)) {
    checknext(ls, TK_THEN);
  }
  // A body that starts with goto or break jumps straight out when the condition is true. If
  // nothing else follows in the block, no jump over the body is needed.
  if (ls->t.token == TK_GOTO || ls->t.token == TK_BREAK) {
    luaK_goiffalse(ls->fs, &v);
    enterblock(fs, &bl, 0);
    gotostat(ls, v.t);
    skipnoopstat(ls);
    if (block_follow(ls, 0)) {
      leaveblock(fs);
      return oneline;
    }
    jf = luaK_jump(fs);
  } else {
    luaK_goiftrue(ls->fs, &v);
    enterblock(fs, &bl, 0);
    jf = v.f;
  }
  statlist(ls);
  leaveblock(fs);
  if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
  luaK_patchtohere(fs, jf);
  return oneline;
}

// escapelist collects the jumps from the end of each branch to after the whole statement. Only the
// first test decides whether the statement ends at the end of line or needs 'end'.
static void ifstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  int escapelist = NO_JUMP;
  int oneline = test_then_block(ls, &escapelist);
  while (ls->t.token == TK_ELSEIF) test_then_block(ls, &escapelist);
  if (testnext(ls, TK_ELSE)) block(ls);
  if (oneline) endoneline(ls, TK_IF, line);
  else check_match(ls, TK_END, TK_IF, line);
  luaK_patchtohere(fs, escapelist);
}

// The name is active before the body is parsed, so the function can refer to itself. startpc is
// reset after the closure is stored, so the debug scope starts there.
static void localfunc(LexState* ls) {
  expdesc b;
  FuncState* fs = ls->fs;
  new_localvar(ls, str_checkname(ls));
  adjustlocalvars(ls, 1);
  body(ls, &b, 0, ls->linenumber);
  getlocvar(fs, b.u.info)->startpc = fs->pc;
}

// Locals are activated only after their values are evaluated, so 'local x = x' reads the outer x.
static void localstat(LexState* ls) {
  int nvars = 0;
  int nexps;
  expdesc e;
  do {
    new_localvar(ls, str_checkname(ls));
    nvars++;
  } while (testnext(ls, ','));
  if (testnext(ls, '=')) {
    nexps = explist(ls, &e);
  } else {
    e.k = VVOID;
    nexps = 0;
  }
  adjust_assign(ls, nvars, nexps, &e);
  adjustlocalvars(ls, nvars);
}

// Walks a.b.c. A ':' adds one final field and marks a method, which gives the body an implicit
// self.
static int funcname(LexState* ls, expdesc* v) {
  int ismethod = 0;
  singlevar(ls, v);
  while (ls->t.token == '.') fieldsel(ls, v);
  if (ls->t.token == ':') {
    ismethod = 1;
    fieldsel(ls, v);
  }
  return ismethod;
}

static void funcstat(LexState* ls, int line) {
  expdesc v, b;
  luaX_next(ls);
  int ismethod = funcname(ls, &v);
  body(ls, &b, ismethod, line);
  luaK_storevar(ls->fs, &v, &b);
  luaK_fixline(ls->fs, line);
}

// A suffixed expression used as a statement is either a compound assignment or a plain assignment;
// otherwise it must be a call.
static void exprstat(LexState* ls) {
  FuncState* fs = ls->fs;
  LHS_assign v;
  suffixedexp(ls, &v.v);
  if (compoundopr(ls->t.token) != OPR_NOBINOPR) {
    compoundassignment(ls, &v.v);
  } else if (ls->t.token == '=' || ls->t.token == ',') {
    v.prev = nullptr;
    assignment(ls, &v, 1);
  } else {
    check_condition(ls, v.v.k == VCALL, "syntax error");
    SETARG_C(getcode(fs, &v.v), 1);  // a call statement keeps no results
  }
}

// A single open call becomes a tail call. Open results start at the first register above the
// locals. A single value is returned from whatever register holds it, and several values are
// placed consecutively from nactvar.
static void retstat(LexState* ls) {
  FuncState* fs = ls->fs;
  expdesc e;
  int first, nret;
  if (block_follow(ls, 1) || ls->t.token == ';') {
    first = nret = 0;
  } else {
    nret = explist(ls, &e);
    if (hasmultret(e.k)) {
      luaK_setmultret(fs, &e);
      if (e.k == VCALL && nret == 1) {  // a tail call
        SET_OPCODE(getcode(fs, &e), OP_TAILCALL);
      }
      first = fs->nactvar;
      nret = LUA_MULTRET;
    } else if (nret == 1) {
      first = luaK_exp2anyreg(fs, &e);
    } else {
      luaK_exp2nextreg(fs, &e);
      first = fs->nactvar;
    }
  }
  luaK_ret(fs, first, nret);
  testnext(ls, ';');
}

static void statement(LexState* ls) {
  int line = ls->linenumber;
  mirl6_last_line_number = line;
  enterlevel(ls);
  switch (ls->t.token) {
    case ';': luaX_next(ls); break;
    case TK_IF: ifstat(ls, line); break;
    case TK_WHILE: whilestat(ls, line); break;
    case TK_DO:
      luaX_next(ls);
      block(ls);
      check_match(ls, TK_END, TK_DO, line);
      break;
    case TK_FOR: forstat(ls, line); break;
    case TK_REPEAT: repeatstat(ls, line); break;
    case TK_FUNCTION: funcstat(ls, line); break;
    case TK_LOCAL:
      luaX_next(ls);
      if (testnext(ls, TK_FUNCTION)) localfunc(ls);
      else localstat(ls);
      break;
    case TK_DBCOLON:
      luaX_next(ls);
      labelstat(ls, str_checkname(ls), line);
      break;
    case TK_RETURN:
      luaX_next(ls);
      retstat(ls);
      break;
    case TK_BREAK:
    case TK_GOTO: gotostat(ls, luaK_jump(ls->fs)); break;
    case TK_PRINT: {
      expdesc v;
      printstat(ls, &v);  // keeps its one result, like the expression form
      break;
    }
    default: exprstat(ls); break;
  }
  // Each statement releases its temporaries, leaving only the active locals' registers in use.
  ls->fs->freereg = ls->fs->nactvar;
  leavelevel(ls);
}

// The main chunk is vararg and gets _ENV as upvalue 0, described as local 0 of the enclosing
// level. luaX_next reads the first token, and the chunk must end at TK_EOS.
static void mainfunc(LexState* ls, FuncState* fs) {
  BlockCnt bl;
  expdesc v;
  open_func(ls, fs, &bl);
  fs->f->is_vararg = 1;
  init_exp(&v, VLOCAL, 0);
  newupvalue(fs, ls->envn, &v);
  luaX_next(ls);
  statlist(ls);
  check(ls, TK_EOS);
  close_func(ls);
}

// Creates the main closure with one upvalue slot and anchors it on the stack, where it is still
// held when the function returns. The shared Dyndata lists are reset before parsing.
Closure* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, Dyndata* dyd, const char* name, int firstchar) {
  LexState lexstate;
  FuncState funcstate;
  Closure* cl = luaF_newLclosure(L, 1);
  setclLvalue(L, L->top, &cl->l);  // anchor the main closure
  incr_top(L);
  funcstate.f = cl->l.p = luaF_newproto(L);
  funcstate.f->source = luaS_new(L, name);
  lexstate.buff = buff;
  lexstate.dyd = dyd;
  dyd->actvar.n = dyd->gt.n = dyd->label.n = 0;
  luaX_setinput(L, &lexstate, z, funcstate.f->source, firstchar);
  mainfunc(&lexstate, &funcstate);
  return cl;
}
