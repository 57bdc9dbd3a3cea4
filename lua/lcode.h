// The code generator: registers, constants, jumps and the operator code of one prototype.
#pragma once
#include "lua/llex.h"
#include "lua/lobject.h"
#include "lua/lopcodes.h"
#include "lua/lparser.h"

// The jump-list value meaning that no jump is linked.
#define NO_JUMP (-1)

// Binary operator codes: 0-18 map onto ADD..QVPEEK4 (code + 13); 14 and 16-18 are unary only.
enum BinOpr {
  // The order of every code before OPR_CONCAT fixes the opcode it maps to, so inserting or
  // reordering one shifts all the codes after it.
  OPR_ADD, OPR_SUB, OPR_MUL, OPR_DIV, OPR_MOD, OPR_POW,
  OPR_BAND, OPR_BOR, OPR_BXOR, OPR_SHL, OPR_SHR, OPR_LSHR, OPR_ROTL, OPR_ROTR,
  OPR_BNOT_UNUSED, OPR_IDIV, OPR_PEEK_UNUSED, OPR_PEEK2_UNUSED, OPR_PEEK4_UNUSED,
  OPR_CONCAT,
  // Each comparison in the second group sits 3 after its counterpart in the first, in the same
  // order: EQ/NE, LT/GT, LE/GE.
  OPR_EQ, OPR_LT, OPR_LE,
  OPR_NE, OPR_GT, OPR_GE,
  OPR_AND, OPR_OR,
  // Equals 28, the same value as OPR_NOUNOPR, and one more than the last real binary code.
  OPR_NOBINOPR
};

// Unary operator codes share the numbering.
enum UnOpr { OPR_MINUS = 0, OPR_NOT = 1, OPR_LEN = 2, OPR_BNOT = 14, OPR_PEEK = 16, OPR_PEEK2 = 17, OPR_PEEK4 = 18, OPR_NOUNOPR = 28 };

// The instruction that an expression's u.info indexes in the prototype's code; meaningful only
// when u.info holds an instruction index.
#define getcode(fs, e) ((fs)->f->code[(e)->u.info])
// sBx is stored biased by MAXARG_sBx so that the field stays unsigned; an offset of -1 is stored
// as MAXARG_sBx - 1.
#define luaK_codeAsBx(fs, o, A, sBx) luaK_codeABx(fs, o, A, (sBx) + MAXARG_sBx)
// Asks the expression to produce however many results it has.
#define luaK_setmultret(fs, e) luaK_setreturns(fs, e, LUA_MULTRET)
// Emits a jump and patches it straight to target t.
#define luaK_jumpto(fs, t) luaK_patchlist(fs, luaK_jump(fs), t)

int luaK_codeABx(FuncState* fs, OpCode o, int A, unsigned int Bx);
int luaK_codeABC(FuncState* fs, OpCode o, int A, int B, int C);
int luaK_codek(FuncState* fs, int reg, int k);
void luaK_fixline(FuncState* fs, int line);
void luaK_nil(FuncState* fs, int from, int n);
void luaK_reserveregs(FuncState* fs, int n);
void luaK_checkstack(FuncState* fs, int n);
int luaK_stringK(FuncState* fs, TString* s);
int luaK_numberK(FuncState* fs, lua_Number r);
void luaK_dischargevars(FuncState* fs, expdesc* e);
int luaK_exp2anyreg(FuncState* fs, expdesc* e);
void luaK_exp2anyregup(FuncState* fs, expdesc* e);
void luaK_exp2nextreg(FuncState* fs, expdesc* e);
void luaK_exp2val(FuncState* fs, expdesc* e);
int luaK_exp2RK(FuncState* fs, expdesc* e);
void luaK_self(FuncState* fs, expdesc* e, expdesc* key);
void luaK_indexed(FuncState* fs, expdesc* t, expdesc* k);
void luaK_goiftrue(FuncState* fs, expdesc* e);
void luaK_goiffalse(FuncState* fs, expdesc* e);
void luaK_storevar(FuncState* fs, expdesc* var, expdesc* e);
void luaK_setreturns(FuncState* fs, expdesc* e, int nresults);
void luaK_setoneret(FuncState* fs, expdesc* e);
int luaK_jump(FuncState* fs);
void luaK_ret(FuncState* fs, int first, int nret);
void luaK_patchlist(FuncState* fs, int list, int target);
void luaK_patchtohere(FuncState* fs, int list);
void luaK_patchclose(FuncState* fs, int list, int level);
void luaK_concat(FuncState* fs, int* l1, int l2);
int luaK_getlabel(FuncState* fs);
void luaK_prefix(FuncState* fs, UnOpr op, expdesc* v, int line);
void luaK_infix(FuncState* fs, BinOpr op, expdesc* v);
void luaK_posfix(FuncState* fs, BinOpr op, expdesc* v1, expdesc* v2, int line);
void luaK_setlist(FuncState* fs, int base, int nelems, int tostore);
