// The instruction format and the 53 opcodes with their modes.
#pragma once
#include "lua/lobject.h"

// Fields: opcode bits 0-5, A bits 6-13, C bits 14-22, B bits 23-31; Bx = bits 14-31; Ax = bits 6-31.
enum OpMode { iABC, iABx, iAsBx, iAx };

// C and B take 9 bits each and A takes 8, so with the 6-bit opcode an instruction fills 32 bits (6
// + 8 + 9 + 9). Bx and Ax are merged fields, so their sizes are sums of the fields they cover: 18
// and 26.
#define SIZE_C 9
#define SIZE_B 9
#define SIZE_Bx (SIZE_C + SIZE_B)
#define SIZE_A 8
#define SIZE_Ax (SIZE_C + SIZE_B + SIZE_A)
#define SIZE_OP 6
#define POS_OP 0
// Each position is the previous field's position plus that field's size, which puts A at 6, C at
// 14 and B at 23.
#define POS_A (POS_OP + SIZE_OP)
#define POS_C (POS_A + SIZE_A)
#define POS_B (POS_C + SIZE_C)
#define POS_Bx POS_C
#define POS_Ax POS_A

#define MAXARG_Bx ((1 << SIZE_Bx) - 1)
// sBx is stored with an excess of MAXARG_sBx. With 18 bits MAXARG_Bx is 262143 and MAXARG_sBx is
// 131071, so a stored 0 reads as -131071 and a stored 131071 reads as 0.
#define MAXARG_sBx (MAXARG_Bx >> 1)
#define MAXARG_Ax ((1 << SIZE_Ax) - 1)
#define MAXARG_A ((1 << SIZE_A) - 1)
#define MAXARG_B ((1 << SIZE_B) - 1)
#define MAXARG_C ((1 << SIZE_C) - 1)

// MASK1(n, p) has n one bits starting at bit p; for example MASK1(8, 6) is 0x3FC0. MASK0 is its
// complement and clears a field before it is written.
#define MASK1(n, p) ((~((~(Instruction)0) << (n))) << (p))
#define MASK0(n, p) (~MASK1(n, p))

#define GET_OPCODE(i) ((OpCode)(((i) >> POS_OP) & MASK1(SIZE_OP, 0)))
#define SET_OPCODE(i, o) ((i) = (((i) & MASK0(SIZE_OP, POS_OP)) | ((((Instruction)(o)) << POS_OP) & MASK1(SIZE_OP, POS_OP))))
#define getarg(i, pos, size) ((int)(((i) >> (pos)) & MASK1(size, 0)))
// The new value is masked to the field width, so a value too large for the field loses its high
// bits instead of spilling into the neighbouring fields.
#define setarg(i, v, pos, size) ((i) = (((i) & MASK0(size, pos)) | ((((Instruction)(v)) << pos) & MASK1(size, pos))))
#define GETARG_A(i) getarg(i, POS_A, SIZE_A)
#define SETARG_A(i, v) setarg(i, v, POS_A, SIZE_A)
#define GETARG_B(i) getarg(i, POS_B, SIZE_B)
#define SETARG_B(i, v) setarg(i, v, POS_B, SIZE_B)
#define GETARG_C(i) getarg(i, POS_C, SIZE_C)
#define SETARG_C(i, v) setarg(i, v, POS_C, SIZE_C)
#define GETARG_Bx(i) getarg(i, POS_Bx, SIZE_Bx)
#define SETARG_Bx(i, v) setarg(i, v, POS_Bx, SIZE_Bx)
#define GETARG_Ax(i) getarg(i, POS_Ax, SIZE_Ax)
#define SETARG_Ax(i, v) setarg(i, v, POS_Ax, SIZE_Ax)
#define GETARG_sBx(i) (GETARG_Bx(i) - MAXARG_sBx)
// The excess is added before storing, so a jump offset of -1 is stored as 131070.
#define SETARG_sBx(i, b) SETARG_Bx((i), (unsigned int)((b) + MAXARG_sBx))

// Unlike setarg, the CREATE macros do not mask their arguments, so each value must already fit its
// field.
#define CREATE_ABC(o, a, b, c) \
  ((((Instruction)(o)) << POS_OP) | (((Instruction)(a)) << POS_A) | (((Instruction)(b)) << POS_B) | (((Instruction)(c)) << POS_C))
#define CREATE_ABx(o, a, bc) ((((Instruction)(o)) << POS_OP) | (((Instruction)(a)) << POS_A) | (((Instruction)(bc)) << POS_Bx))
#define CREATE_Ax(o, a) ((((Instruction)(o)) << POS_OP) | (((Instruction)(a)) << POS_Ax))

// RK operands: bit 8 set names a constant.
#define BITRK (1 << (SIZE_B - 1))
// BITRK is 256, the top bit of a 9-bit B or C field. Values 0-255 name a register and 256-511 name
// constant INDEXK(x), so constants up to index MAXINDEXRK, 255, are reachable this way.
#define ISK(x) ((x) & BITRK)
#define INDEXK(r) ((int)(r) & ~BITRK)
#define MAXINDEXRK (BITRK - 1)
#define RKASK(x) ((x) | BITRK)
// NO_REG is 255, the largest A value, and serves as a register number that names no register.
#define NO_REG MAXARG_A

enum OpCode {
  OP_MOVE,
  OP_LOADK,
  OP_LOADKX,
  OP_LOADBOOL,
  OP_LOADNIL,
  OP_GETUPVAL,
  OP_GETTABUP,
  OP_GETTABLE,
  OP_SETTABUP,
  OP_SETUPVAL,
  OP_SETTABLE,
  OP_NEWTABLE,
  OP_SELF,
  OP_ADD,
  OP_SUB,
  OP_MUL,
  OP_DIV,
  OP_MOD,
  OP_POW,
  OP_QVBAND,
  OP_QVBOR,
  OP_QVBXOR,
  OP_QVSHL,
  OP_QVSHR,
  OP_QVLSHR,
  OP_QVROTL,
  OP_QVROTR,
  OP_QVBNOT,
  OP_QVIDIV,
  OP_QVPEEK,
  OP_QVPEEK2,
  OP_QVPEEK4,
  OP_UNM,
  OP_NOT,
  OP_LEN,
  OP_CONCAT,
  OP_JMP,
  OP_EQ,
  OP_LT,
  OP_LE,
  OP_TEST,
  OP_TESTSET,
  OP_CALL,
  OP_TAILCALL,
  OP_RETURN,
  OP_FORLOOP,
  OP_FORPREP,
  OP_TFORCALL,
  OP_TFORLOOP,
  OP_SETLIST,
  OP_CLOSURE,
  OP_VARARG,
  OP_EXTRAARG
};
// The opcode tables are indexed by these values, so their entries must follow this enum's order.
#define NUM_OPCODES ((int)OP_EXTRAARG + 1)

// N means the operand is unused, U that it is used as given, R that it is a register or jump
// offset, and K that it is an RK operand that may name a constant.
enum OpArgMask { OpArgN, OpArgU, OpArgR, OpArgK };

extern const lu_byte luaP_opmodes[NUM_OPCODES];
extern const char* const luaP_opnames[NUM_OPCODES + 1];

// Each mode byte packs, from bit 7 down: the test flag, the sets-A flag, two bits of B mode, two
// bits of C mode and two bits of format. For LOADK, opmode(0, 1, OpArgK, OpArgN, iABx) gives 64 +
// 48 + 0 + 1 = 0x71.
#define getOpMode(m) ((OpMode)(luaP_opmodes[m] & 3))
#define getBMode(m) ((OpArgMask)((luaP_opmodes[m] >> 4) & 3))
#define getCMode(m) ((OpArgMask)((luaP_opmodes[m] >> 2) & 3))
#define testAMode(m) (luaP_opmodes[m] & (1 << 6))
// In the table the T flag is set only for EQ, LT, LE, TEST and TESTSET.
#define testTMode(m) (luaP_opmodes[m] & (1 << 7))

// List items accumulated before a SETLIST.
#define LFIELDS_PER_FLUSH 50
