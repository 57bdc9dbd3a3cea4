// The parser: scopes, locals, upvalues, labels and gotos, and the console's statement forms.
#pragma once
#include "lua/llex.h"
#include "lua/lobject.h"
#include "lua/lzio.h"

enum expkind {
  VVOID,      // no value
  VNIL,
  VTRUE,
  VFALSE,
  VK,         // info = index of constant
  VKNUM,      // nval = numeric value
  VNONRELOC,  // info = result register
  VLOCAL,     // info = local register
  VUPVAL,     // info = index of upvalue
  VINDEXED,   // ind.t = table register or upvalue, ind.idx = key RK, ind.vt = VLOCAL or VUPVAL
  VJMP,       // info = instruction pc
  VRELOCABLE, // info = instruction pc
  VCALL,      // info = instruction pc
  VVARARG     // info = instruction pc
};

#define vkisvar(k) (VLOCAL <= (k) && (k) <= VINDEXED)
#define vkisinreg(k) ((k) == VNONRELOC || (k) == VLOCAL)

struct expdesc {
  expkind k;
  union {
    struct {
      short idx;
      lu_byte t;
      lu_byte vt;
    } ind;
    int info;
    lua_Number nval;
  } u;
  int t;  // patch list of 'exit when true'
  int f;  // patch list of 'exit when false'
};

struct Vardesc {
  short idx;
};

struct Labeldesc {
  TString* name;
  int pc;
  int line;
  lu_byte nactvar;
};

struct Labellist {
  Labeldesc* arr;
  int n;
  int size;
};

struct Dyndata {
  struct {
    Vardesc* arr;
    int n;
    int size;
  } actvar;
  Labellist gt;
  Labellist label;
};

struct BlockCnt;

struct FuncState {
  Proto* f;
  Table* h;  // constant cache
  FuncState* prev;
  LexState* ls;
  BlockCnt* bl;
  int pc;
  int lasttarget;
  int jpc;
  int nk;
  int np;
  int firstlocal;
  short nlocvars;
  lu_byte nactvar;
  lu_byte nups;
  lu_byte freereg;
};

Closure* luaY_parser(lua_State* L, ZIO* z, Mbuffer* buff, Dyndata* dyd, const char* name, int firstchar);
