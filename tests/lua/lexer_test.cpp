// Token streams of the dialect's lexer: new operators, compound assignments, comments, escapes,
// numerals, name bytes, the owed end-of-line tokens, and the exact lexical errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/ldo.h"
#include "lua/llex.h"
#include "lua/lmem.h"
#include "lua/lparser.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "tests/lua/test_host.h"

namespace {

// Per-run state shared by reader and lexall. src is fed from pos onward, and pendingeol seeds the
// lexer's field before the first token. tokens collects the rendered stream, and buff is the
// lexer's scratch buffer, set up and freed by lex().
struct LexRun {
  std::string src;
  int pendingeol = 0;
  std::string tokens;
  size_t pos = 0;
  Mbuffer buff;
};

const char* reader(lua_State*, void* ud, size_t* size) {
  LexRun* r = static_cast<LexRun*>(ud);
  // Returning nullptr tells the stream that the input is over.
  if (r->pos >= r->src.size()) return nullptr;
  // Hand the text over in small pieces to exercise the stream refills.
  size_t n = std::min<size_t>(3, r->src.size() - r->pos);
  *size = n;
  const char* p = r->src.data() + r->pos;
  r->pos += n;
  return p;
}

// Renders the current token. Names and strings show their bytes, with bytes below 32 shown as a
// backslash and a decimal code, so a newline appears as \10. Numbers show as '#' plus the
// fixed-point text, and every other token goes through luaX_token2str.
std::string describe(LexState* ls) {
  const Token& t = ls->t;
  switch (t.token) {
    case TK_NAME: return "N(" + std::string(getstr(t.seminfo.ts), t.seminfo.ts->tsv.len) + ")";
    case TK_STRING: {
      std::string s;
      for (size_t i = 0; i < t.seminfo.ts->tsv.len; i++) {
        unsigned char c = (unsigned char)getstr(t.seminfo.ts)[i];
        if (c < 32) {
          s += '\\';
          s += std::to_string(c);
        } else {
          s += (char)c;
        }
      }
      return "S(" + s + ")";
    }
    case TK_NUMBER: {
      char b[32];
      mirl6_fixed_to_string(b, t.seminfo.r);
      return std::string("#") + b;
    }
    default: return luaX_token2str(ls, t.token);
  }
}

// Runs inside luaD_rawrunprotected, so a lexical error unwinds out of it and leaves its message on
// L's stack.
void lexall(lua_State* L, void* ud) {
  LexRun* r = static_cast<LexRun*>(ud);
  ZIO z;
  luaZ_init(L, &z, reader, r);
  Dyndata dyd{};
  FuncState fs{};
  // fs.h is pushed so the table survives any collection during lexing.
  fs.h = luaH_new(L);
  sethvalue2s(L, L->top, fs.h);
  incr_top(L);
  LexState ls;
  ls.buff = &r->buff;
  ls.dyd = &dyd;
  TString* source = luaS_new(L, "=lex");
  setsvalue2s(L, L->top, source);  // anchored like a chunk's source name
  incr_top(L);
  luaX_setinput(L, &ls, &z, source, zgetc(&z));
  // ls.fs and ls.pendingeol are assigned after luaX_setinput, so these are the values in force
  // when the first token is read.
  ls.fs = &fs;
  ls.pendingeol = r->pendingeol;
  // Tokens are separated by spaces, and the final <eof> is included, so every successful stream
  // ends with it.
  do {
    luaX_next(&ls);
    if (!r->tokens.empty()) r->tokens += " ";
    r->tokens += describe(&ls);
  } while (ls.t.token != TK_EOS);
}

// The token stream of a text, or the error message.
std::string lex(const std::string& src, int pendingeol = 0) {
  lua_State* L = new_test_state();
  LexRun r;
  r.src = src;
  r.pendingeol = pendingeol;
  luaZ_initbuffer(L, &r.buff);
  int status = luaD_rawrunprotected(L, lexall, &r);
  // On error the message is copied off L's stack before the state closes. The buffer is freed on
  // both paths.
  std::string out = status == LUA_OK ? r.tokens : std::string("error: ") + lua_tostring(L, -1);
  luaZ_freebuffer(L, &r.buff);
  lua_close(L);
  return out;
}

}  // namespace

TEST(Lexer, OperatorsAndCompoundTokens) {
  struct Case {
    const char* src;
    const char* tokens;
  } cases[] = {
      {"a=1 // note", "N(a) '=' #1 <eof>"},
      {"a//=2", "N(a) <eof>"},
      {"x>>>=1", "N(x) >>>= #1 <eof>"},
      {"x>>>1", "N(x) '>>>' #1 <eof>"},
      {"x>><y", "N(x) '>><' N(y) <eof>"},
      {"x<<>y", "N(x) '<<>' N(y) <eof>"},
      {"a..=b", "N(a) ..= N(b) <eof>"},
      {"a...=b", "N(a) '...' '=' N(b) <eof>"},
      {"+= -= *= /= %= ^= \\= &= |= ^^= <<= >>= >>>= <<>= >><= ..=",
       "+= -= *= /= %= ^= \\= &= |= ^^= <<= >>= >>>= <<>= >><= ..= <eof>"},
      {"!= ~= == <= >= < > ^^ ^ << >> :: : ! ~ @ $ % & | \\ / # .. . ...",
       "'!=' '~=' '==' '<=' '>=' '<' '>' '^^' '^' '<<' '>>' '::' ':' '!' '~' '@' '$' '%' '&' '|' '\\' '/' '#' "
       "'..' '.' '...' <eof>"},
      {"if x then goto l end", "'if' N(x) 'then' 'goto' N(l) 'end' <eof>"},
      {"-- comment\n--[==[ long\ncomment ]==] x", "N(x) <eof>"},
  };
  // Each source is lexed in full. '//' starts a comment to the end of the line, so "a//=2" yields
  // only a name. "a...=b" shows that the longest operator '...' is taken before '='.
  for (const Case& c : cases) EXPECT_EQ(lex(c.src), c.tokens) << c.src;
}

TEST(Lexer, Numerals) {
  // 1e5 and 0x1p4 stop at the letter because the lexer takes no exponent, so e5 and p4 come out as
  // names. 0x1f.8 is 31.5, and 0xb1 is hexadecimal 177, not binary.
  EXPECT_EQ(lex("0b1010 0x1f.8 0xb1 1e5 12abc .5 0x1p4 3.25"),
            "#10 #31.5 #177 #1 N(e5) #12 N(abc) #0.5 #1 N(p4) #3.25 <eof>");
  EXPECT_EQ(lex("0B11 0X10 0b1.1"), "#3 #16 #1.5 <eof>");
  // Two dots after digits make a malformed number rather than a concatenation. A prefix with no
  // valid digit after it is reported with just the prefix.
  EXPECT_EQ(lex("x = 1..2"), "error: lex:1: malformed number near '1..2'");
  EXPECT_EQ(lex("x = 0x"), "error: lex:1: malformed number near '0x'");
  EXPECT_EQ(lex("x = 0b2"), "error: lex:1: malformed number near '0b'");
}

TEST(Lexer, StringEscapes) {
  // The escapes \* \# \- \| \+ \^ stand for bytes 1 to 6, in that order.
  EXPECT_EQ(lex("'\\*\\#\\-\\|\\+\\^'"), "S(\\1\\2\\3\\4\\5\\6) <eof>");
  EXPECT_EQ(lex("'\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\''"), "S(\\7\\8\\12\\10\\13\\9\\11\\\"') <eof>");
  // \x41 and the decimal \65 both give A, and \z drops the spaces and the newline that follow it.
  EXPECT_EQ(lex("\"\\x41\\65\\z  \n  B\""), "S(AAB) <eof>");
  EXPECT_EQ(lex("\"a\\\nb\""), "S(a\\10b) <eof>");
  // A long string drops its first newline and turns \r\n into a single newline.
  EXPECT_EQ(lex("[[\nfirst\r\nsecond]]"), "S(first\\10second) <eof>");
  EXPECT_EQ(lex("[==[a]]b]==]"), "S(a]]b) <eof>");
}

TEST(Lexer, NameBytes) {
  // Bytes from 0x80 up, and the control bytes 0x1e and 0x1f, are accepted as name characters.
  EXPECT_EQ(lex("\x80\xff\x1e\x1f_a1"), "N(\x80\xff\x1e\x1f_a1) <eof>");
  EXPECT_EQ(lex("abc"), "N(abc) <eof>");
  EXPECT_EQ(lex("a\xe9"), "N(a\xe9) <eof>");
}

TEST(Lexer, EndOfLineTokensOnRequest) {
  // With pendingeol at 0, newlines yield no tokens; the later cases show where owed <eol> tokens
  // appear.
  EXPECT_EQ(lex("a\nb"), "N(a) N(b) <eof>");
  EXPECT_EQ(lex("a\nb\nc", 1), "N(a) <eol> N(b) N(c) <eof>");
  EXPECT_EQ(lex("a\nb\nc", 2), "N(a) <eol> <eol> N(b) N(c) <eof>");
  EXPECT_EQ(lex("a \nb\nc", 2), "N(a) <eol> N(b) <eol> N(c) <eof>");
  EXPECT_EQ(lex("a -- note\nb\nc", 2), "N(a) <eol> N(b) <eol> N(c) <eof>");
  EXPECT_EQ(lex("? x\ny"), "'?' N(x) <eol> N(y) <eof>");
  // Two '?' owe two <eol> tokens, and both are emitted at the first newline.
  EXPECT_EQ(lex("? ?\nx\ny"), "'?' '?' <eol> <eol> N(x) N(y) <eof>");
  // Newlines inside a long comment or a long string do not pay the owed <eol>; it comes at the
  // next newline outside them.
  EXPECT_EQ(lex("? --[[\n]] x [[\n]]\ny"), "'?' N(x) S() <eol> N(y) <eof>");
  EXPECT_EQ(lex("? 'a\\\nb'\nc"), "'?' S(a\\10b) <eol> N(c) <eof>");
  // \r\n counts as a single line end.
  EXPECT_EQ(lex("?\r\nx"), "'?' <eol> N(x) <eof>");
}

TEST(Lexer, Errors) {
  struct Case {
    const char* src;
    const char* error;
  } cases[] = {
      {"x = \"abc", "lex:1: unfinished string near <eof>"},
      {"x = \"ab\ncd\"", "lex:1: unfinished string near '\"ab'"},
      {"x = \"ab\\", "lex:1: unfinished string near <eof>"},
      {"x = [==x", "lex:1: invalid long string delimiter near '[=='"},
      {"x = '\\xZZ'", "lex:1: hexadecimal digit expected near '\\xZ'"},
      {"x = '\\q'", "lex:1: invalid escape sequence near '\\q'"},
      {"x = '\\300'", "lex:1: decimal escape too large near '\\300'"},
      {"\n\n--[[ x", "lex:3: unfinished long comment near <eof>"},
      {"x = [[ x\n", "lex:2: unfinished long string near <eof>"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.src), std::string("error: ") + c.error) << c.src;
}
