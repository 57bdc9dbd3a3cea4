// Opcode names and modes (test flag, sets-A flag, B and C use, format).
#include "lua/lopcodes.h"

const char* const luaP_opnames[NUM_OPCODES + 1] = {
    "MOVE",    "LOADK",   "LOADKX",  "LOADBOOL", "LOADNIL",  "GETUPVAL", "GETTABUP", "GETTABLE", "SETTABUP",
    "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF",   "ADD",      "SUB",      "MUL",      "DIV",      "MOD",
    "POW",     "QVBAND",  "QVBOR",   "QVBXOR",   "QVSHL",    "QVSHR",    "QVLSHR",   "QVROTL",   "QVROTR",
    "QVBNOT",  "QVIDIV",  "QVPEEK",  "QVPEEK2",  "QVPEEK4",  "UNM",      "NOT",      "LEN",      "CONCAT",
    "JMP",     "EQ",      "LT",      "LE",       "TEST",     "TESTSET",  "CALL",     "TAILCALL", "RETURN",
    "FORLOOP", "FORPREP", "TFORCALL", "TFORLOOP", "SETLIST", "CLOSURE",  "VARARG",   "EXTRAARG", nullptr};

#define opmode(t, a, b, c, m) (((t) << 7) | ((a) << 6) | ((b) << 4) | ((c) << 2) | (m))

const lu_byte luaP_opmodes[NUM_OPCODES] = {
    opmode(0, 1, OpArgR, OpArgN, iABC),   // MOVE
    opmode(0, 1, OpArgK, OpArgN, iABx),   // LOADK
    opmode(0, 1, OpArgN, OpArgN, iABx),   // LOADKX
    opmode(0, 1, OpArgU, OpArgU, iABC),   // LOADBOOL
    opmode(0, 1, OpArgU, OpArgN, iABC),   // LOADNIL
    opmode(0, 1, OpArgU, OpArgN, iABC),   // GETUPVAL
    opmode(0, 1, OpArgU, OpArgK, iABC),   // GETTABUP
    opmode(0, 1, OpArgR, OpArgK, iABC),   // GETTABLE
    opmode(0, 0, OpArgK, OpArgK, iABC),   // SETTABUP
    opmode(0, 0, OpArgU, OpArgN, iABC),   // SETUPVAL
    opmode(0, 0, OpArgK, OpArgK, iABC),   // SETTABLE
    opmode(0, 1, OpArgU, OpArgU, iABC),   // NEWTABLE
    opmode(0, 1, OpArgR, OpArgK, iABC),   // SELF
    opmode(0, 1, OpArgK, OpArgK, iABC),   // ADD
    opmode(0, 1, OpArgK, OpArgK, iABC),   // SUB
    opmode(0, 1, OpArgK, OpArgK, iABC),   // MUL
    opmode(0, 1, OpArgK, OpArgK, iABC),   // DIV
    opmode(0, 1, OpArgK, OpArgK, iABC),   // MOD
    opmode(0, 1, OpArgK, OpArgK, iABC),   // POW
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVBAND
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVBOR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVBXOR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVSHL
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVSHR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVLSHR
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVROTL
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVROTR
    opmode(0, 1, OpArgR, OpArgN, iABC),   // QVBNOT
    opmode(0, 1, OpArgK, OpArgK, iABC),   // QVIDIV
    opmode(0, 1, OpArgR, OpArgN, iABC),   // QVPEEK
    opmode(0, 1, OpArgR, OpArgN, iABC),   // QVPEEK2
    opmode(0, 1, OpArgR, OpArgN, iABC),   // QVPEEK4
    opmode(0, 1, OpArgR, OpArgN, iABC),   // UNM
    opmode(0, 1, OpArgR, OpArgN, iABC),   // NOT
    opmode(0, 1, OpArgR, OpArgN, iABC),   // LEN
    opmode(0, 1, OpArgR, OpArgR, iABC),   // CONCAT
    opmode(0, 0, OpArgR, OpArgN, iAsBx),  // JMP
    opmode(1, 0, OpArgK, OpArgK, iABC),   // EQ
    opmode(1, 0, OpArgK, OpArgK, iABC),   // LT
    opmode(1, 0, OpArgK, OpArgK, iABC),   // LE
    opmode(1, 0, OpArgN, OpArgU, iABC),   // TEST
    opmode(1, 1, OpArgR, OpArgU, iABC),   // TESTSET
    opmode(0, 1, OpArgU, OpArgU, iABC),   // CALL
    opmode(0, 1, OpArgU, OpArgU, iABC),   // TAILCALL
    opmode(0, 0, OpArgU, OpArgN, iABC),   // RETURN
    opmode(0, 1, OpArgR, OpArgN, iAsBx),  // FORLOOP
    opmode(0, 1, OpArgR, OpArgN, iAsBx),  // FORPREP
    opmode(0, 0, OpArgN, OpArgU, iABC),   // TFORCALL
    opmode(0, 1, OpArgR, OpArgN, iAsBx),  // TFORLOOP
    opmode(0, 0, OpArgU, OpArgU, iABC),   // SETLIST
    opmode(0, 1, OpArgU, OpArgN, iABx),   // CLOSURE
    opmode(0, 1, OpArgU, OpArgN, iABC),   // VARARG
    opmode(0, 0, OpArgU, OpArgU, iAx),    // EXTRAARG
};
