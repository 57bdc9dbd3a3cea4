// The lexer of the console's dialect: new operators, compound assignments, "?" and the
// end-of-line token that one-line statements ask for.
#pragma once
#include "lua/lobject.h"
#include "lua/lzio.h"

#define FIRST_RESERVED 257

enum RESERVED {
  TK_AND = FIRST_RESERVED, TK_BREAK, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FALSE, TK_FOR, TK_FUNCTION,
  TK_GOTO, TK_IF, TK_IN, TK_LOCAL, TK_NIL, TK_NOT, TK_OR, TK_REPEAT, TK_RETURN, TK_THEN, TK_TRUE,
  TK_UNTIL, TK_WHILE,
  // symbols
  TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_NE2, TK_DBCOLON, TK_EOS, TK_NUMBER, TK_NAME,
  TK_STRING, TK_PRINT, TK_EOL, TK_BXOR2, TK_SHL, TK_SHR, TK_LSHR, TK_ROTL, TK_ROTR,
  // compound assignments
  TK_ADDEQ, TK_SUBEQ, TK_MULEQ, TK_DIVEQ, TK_MODEQ, TK_POWEQ, TK_IDIVEQ, TK_BANDEQ, TK_BOREQ,
  TK_BXOREQ, TK_SHLEQ, TK_SHREQ, TK_LSHREQ, TK_ROTLEQ, TK_ROTREQ, TK_CONCATEQ
};

#define NUM_RESERVED ((int)(TK_WHILE - FIRST_RESERVED + 1))
#define NUM_TOKENS ((int)(TK_CONCATEQ - FIRST_RESERVED + 1))
static_assert(NUM_TOKENS == 58);

union SemInfo {
  lua_Number r;
  TString* ts;
};

struct Token {
  int token;
  SemInfo seminfo;
};

struct FuncState;
struct Dyndata;

struct LexState {
  int current;
  int linenumber;
  int pendingeol;  // "<eol>" tokens owed to open one-line constructs
  int lastline;
  int parendepth;  // parenthesis depth of a possible one-line condition
  Token t;
  Token lookahead;
  FuncState* fs;
  lua_State* L;
  ZIO* z;
  Mbuffer* buff;
  Dyndata* dyd;
  TString* source;
  TString* envn;
  char decpoint;
};

void luaX_init(lua_State* L);
void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source, int firstchar);
TString* luaX_newstring(LexState* ls, const char* str, size_t l);
void luaX_next(LexState* ls);
int luaX_lookahead(LexState* ls);
l_noret luaX_syntaxerror(LexState* ls, const char* s);
const char* luaX_token2str(LexState* ls, int token);
// Source lines in messages: "line %d (tab %d)" through the host's tab mapping.
const char* luaX_linetab(LexState* ls, int line);
