// Writer of binary chunks (the counterpart of the loader in lundump.cpp).
#include "lua/lstate.h"
#include "lua/lundump.h"

namespace {

// State shared by every Dump function during one call of luaU_dump; status keeps the first nonzero
// result returned by the writer.
struct DumpState {
  lua_State* L;
  lua_Writer writer;
  void* data;
  int strip;
  int status;
};

void DumpBlock(const void* b, size_t size, DumpState* D) {
  // Once the writer has returned nonzero, every later block is skipped, so output stops at the
  // first failure and luaU_dump returns that code.
  if (D->status == 0) D->status = D->writer(D->L, b, size, D->data);
}

void DumpChar(int y, DumpState* D) {
  char x = (char)y;
  DumpBlock(&x, 1, D);
}

void DumpInt(int x, DumpState* D) {
  // Integers are always written as 32-bit values in host byte order, whatever the width of int.
  int32_t v = x;
  DumpBlock(&v, sizeof v, D);
}

void DumpString(const TString* s, DumpState* D) {
  // A null string is written as a size of 0 alone; a real one as its length plus one followed by
  // its bytes, so an empty string is written as size 1 plus its zero byte and stays distinct from
  // null.
  if (s == nullptr) {
    uint64_t size = 0;
    DumpBlock(&size, sizeof size, D);
  } else {
    uint64_t size = s->tsv.len + 1;  // with the terminating zero
    DumpBlock(&size, sizeof size, D);
    DumpBlock(getstr(s), (size_t)size, D);
  }
}

void DumpFunction(const Proto* f, DumpState* D);

void DumpConstants(const Proto* f, DumpState* D) {
  DumpInt(f->sizek, D);
  for (int i = 0; i < f->sizek; i++) {
    const TValue* o = &f->k[i];
    // Each constant is written as its type tag and then a payload for that tag; tags without a
    // case (such as nil) write the tag alone.
    DumpChar(ttypenv(o), D);
    switch (ttypenv(o)) {
      case LUA_TBOOLEAN: DumpChar(bvalue(o), D); break;
      case LUA_TNUMBER: {
        // The number is converted to int32_t, so four bytes are written for each numeric constant.
        int32_t n = nvalue(o);
        DumpBlock(&n, sizeof n, D);
        break;
      }
      case LUA_TSTRING: DumpString(rawtsvalue(o), D); break;
      default: break;
    }
  }
  // Nested prototypes come after the constants and are dumped recursively, depth first, through
  // DumpFunction.
  DumpInt(f->sizep, D);
  for (int i = 0; i < f->sizep; i++) DumpFunction(f->p[i], D);
}

void DumpUpvalues(const Proto* f, DumpState* D) {
  DumpInt(f->sizeupvalues, D);
  for (int i = 0; i < f->sizeupvalues; i++) {
    DumpChar(f->upvalues[i].instack, D);
    DumpChar(f->upvalues[i].idx, D);
  }
}

void DumpDebug(const Proto* f, DumpState* D) {
  // With strip set, the source, line info, locals and upvalue names are written as null or zero
  // counts, so the field layout is the same either way.
  DumpString(D->strip ? nullptr : f->source, D);
  int n = D->strip ? 0 : f->sizelineinfo;
  DumpInt(n, D);
  // When stripped, n is 0 and this writes a zero-length block.
  DumpBlock(f->lineinfo, (size_t)n * sizeof(int), D);
  n = D->strip ? 0 : f->sizelocvars;
  DumpInt(n, D);
  for (int i = 0; i < n; i++) {
    DumpString(f->locvars[i].varname, D);
    DumpInt(f->locvars[i].startpc, D);
    DumpInt(f->locvars[i].endpc, D);
  }
  n = D->strip ? 0 : f->sizeupvalues;
  DumpInt(n, D);
  for (int i = 0; i < n; i++) DumpString(f->upvalues[i].name, D);
}

void DumpFunction(const Proto* f, DumpState* D) {
  DumpInt(f->linedefined, D);
  DumpInt(f->lastlinedefined, D);
  DumpChar(f->numparams, D);
  DumpChar(f->is_vararg, D);
  DumpChar(f->maxstacksize, D);
  DumpInt(f->sizecode, D);
  DumpBlock(f->code, (size_t)f->sizecode * sizeof(Instruction), D);
  DumpConstants(f, D);
  DumpUpvalues(f, D);
  // The order here (header fields, code, constants with nested protos, upvalue descriptors, debug
  // info) is the exact byte layout of each function.
  DumpDebug(f, D);
}

}  // namespace

void luaU_header(unsigned char* h) {
  static const unsigned char header[LUAC_HEADERSIZE] = {0x1b, 'L',  'u',  'a',  0x52, 0,    1,    4,    8,
                                                        4,    4,    1,    0x19, 0x93, '\r', '\n', 0x1a, '\n'};
  memcpy(h, header, sizeof header);
}

int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip) {
  // status starts at 0; only a nonzero writer result changes it.
  DumpState D{L, w, data, strip, 0};
  unsigned char h[LUAC_HEADERSIZE];
  luaU_header(h);
  DumpBlock(h, sizeof h, &D);
  DumpFunction(f, &D);
  return D.status;
}
