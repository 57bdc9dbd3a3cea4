// Listing of compiled functions (used by the code generator's tests).
#include "lua/ldisasm.h"

#include <cstdio>

#include "lua/lopcodes.h"
#include "lua/lstate.h"

// Returns "K?" for an index outside the constant table or a constant of another type. Strings are
// copied with their stored length, so embedded zero bytes stay in the text.
static std::string constant_text(const Proto* p, int k) {
  if (k < 0 || k >= p->sizek) return "K?";
  const TValue* o = &p->k[k];
  switch (ttype(o)) {
    case LUA_TNIL: return "Knil";
    case LUA_TBOOLEAN: return bvalue(o) ? "Ktrue" : "Kfalse";
    case LUA_TNUMBER: {
      char b[32];
      mirl6_fixed_to_string(b, nvalue(o));
      return std::string("K") + b;
    }
    case LUA_TSHRSTR:
    case LUA_TLNGSTR: return "K\"" + std::string(svalue(o), tsvalue(o)->len) + "\"";
    default: return "K?";
  }
}

// An operand with the constant bit set is shown as that constant's text; any other operand is
// shown as a register number.
static std::string rk_text(const Proto* p, int x) {
  if (ISK(x)) return constant_text(p, INDEXK(x));
  return std::to_string(x);
}

// Appends a blank and a field.
static void add(std::string& line, const std::string& field) {
  line += ' ';
  line += field;
}

static void list_one(const Proto* p, std::string& out) {
  for (int pc = 0; pc < p->sizecode; pc++) {
    Instruction i = p->code[pc];
    OpCode o = GET_OPCODE(i);
    // An opcode byte past the table of names gets a bare "?" line, so a damaged instruction cannot
    // index past luaP_opnames.
    if ((int)o >= NUM_OPCODES) {
      out += "?\n";
      continue;
    }
    std::string line = luaP_opnames[o];
    int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
    switch (getOpMode(o)) {
      case iABC: {
        add(line, std::to_string(a));
        if (getBMode(o) != OpArgN) add(line, (getBMode(o) == OpArgK ? rk_text(p, b) : std::to_string(b)));
        if (getCMode(o) != OpArgN) add(line, (getCMode(o) == OpArgK ? rk_text(p, c) : std::to_string(c)));
        // These four opcodes get one more field: C again, read as a register or a constant.
        if (o == OP_QVBNOT || o == OP_QVPEEK || o == OP_QVPEEK2 || o == OP_QVPEEK4) add(line, rk_text(p, c));
        break;
      }
      case iABx:
        add(line, std::to_string(a));
        // LOADKX takes its constant index from the Ax of the next instruction; as the last
        // instruction it shows only A.
        if (o == OP_LOADK) add(line, constant_text(p, GETARG_Bx(i)));
        else if (o == OP_LOADKX && pc + 1 < p->sizecode) add(line, constant_text(p, GETARG_Ax(p->code[pc + 1])));
        else if (o != OP_LOADKX) add(line, std::to_string(GETARG_Bx(i)));
        break;
      case iAsBx:
        // A jump with A equal to 0 omits A. The target is pc+1+sBx, so pc 4 with sBx -3 shows
        // "->2".
        if (o != OP_JMP || a != 0) add(line, std::to_string(a));
        line += " ->";
        line += std::to_string(pc + 1 + GETARG_sBx(i));
        break;
      case iAx: add(line, std::to_string(GETARG_Ax(i))); break;
    }
    out += line;
    out += '\n';
  }
}

std::string mirl6_disassemble(const Proto* p, bool nested) {
  std::string out;
  list_one(p, out);
  // Recurses depth-first: each child's header carries its linedefined, then its own listing and
  // children.
  if (nested) {
    for (int i = 0; i < p->sizep; i++) {
      out += "function " + std::to_string(p->p[i]->linedefined) + "\n";
      out += mirl6_disassemble(p->p[i], true);
    }
  }
  return out;
}
