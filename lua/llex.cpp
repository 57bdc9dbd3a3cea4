// The lexer: turns chunk text into tokens. Adds to the reference lexer the console's operators and
// compound assignments, "//" comments, six more escapes, hex fractions and binary numerals without
// exponents, name bytes 128-255, 30 and 31, and the "<eol>" token owed to one-line statements.
#include "lua/llex.h"

#include <clocale>
#include <cstdio>

#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lhost.h"
#include "lua/lparser.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

// next returns the new current byte, which readhexaesc relies on when it stores each digit it
// reads.
#define next(ls) (ls->current = zgetc(ls->z))
// A line break may be either byte; inclinenumber folds a CR LF or LF CR pair into one break.
#define currIsNewline(ls) (ls->current == '\n' || ls->current == '\r')
#define save_and_next(ls) (save(ls, ls->current), next(ls))

// Spelling of each token from FIRST_RESERVED on, in enum order; the first NUM_RESERVED entries are
// the reserved words that luaX_init interns.
static const char* const luaX_tokens[] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if", "in",
    "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
    "..", "...", "==", ">=", "<=", "~=", "!=", "::", "<eof>", "<number>", "<name>", "<string>",
    "?", "<eol>", "^^", "<<", ">>", ">>>", "<<>", ">><",
    "+=", "-=", "*=", "/=", "%=", "^=", "\\=", "&=", "|=", "^^=", "<<=", ">>=", ">>>=", "<<>=",
    ">><=", "..="};
// Ties the table to the RESERVED enum, so adding a token to one without the other fails to
// compile.
static_assert(sizeof(luaX_tokens) / sizeof(luaX_tokens[0]) == NUM_TOKENS);

static inline bool isdigitc(int c) { return c >= '0' && c <= '9'; }
static inline bool isxdigitc(int c) { return isdigitc(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Space, tab, LF, VT, FF and CR: the whitespace that a \z escape skips.
static inline bool isspacec(int c) { return c == ' ' || (c >= 9 && c <= 13); }
static inline bool isnamestart(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128 || c == 30 || c == 31;
}
static inline bool isnamechar(int c) { return isnamestart(c) || isdigitc(c); }

[[noreturn]] static void lexerror(LexState* ls, const char* msg, int token);

// Appends one byte and doubles the buffer (at least LUA_MINBUFFER) when it is full; refusing sizes
// from MAX_SIZET / 2 up keeps the doubling from overflowing.
static void save(LexState* ls, int c) {
  Mbuffer* b = ls->buff;
  if (luaZ_bufflen(b) + 1 > luaZ_sizebuffer(b)) {
    if (luaZ_sizebuffer(b) >= MAX_SIZET / 2) lexerror(ls, "lexical element too long", 0);
    size_t newsize = luaZ_sizebuffer(b) * 2;
    if (newsize < LUA_MINBUFFER) newsize = LUA_MINBUFFER;
    luaZ_resizebuffer(ls->L, b, newsize);
  }
  b->buffer[luaZ_bufflen(b)++] = (char)c;
}

// Interns the reserved words for good and stores index + 1 in extra, which llex turns back into a
// token: "and" (index 0) gets 1 and maps to 1 - 1 + 257 = TK_AND.
void luaX_init(lua_State* L) {
  for (int i = 0; i < NUM_RESERVED; i++) {
    TString* ts = luaS_new(L, luaX_tokens[i]);
    luaS_fix(ts);
    ts->tsv.extra = (lu_byte)(i + 1);
  }
}

// Single-byte tokens print as the quoted byte; reserved words, the symbols before <eof>, '?' and
// the operators from ^^ to >>< print quoted; <eof>, <number>, <name>, <string>, <eol> and the
// compound assignments print bare.
const char* luaX_token2str(LexState* ls, int token) {
  if (token < FIRST_RESERVED) return luaO_pushfstring(ls->L, "'%c'", token);
  const char* s = luaX_tokens[token - FIRST_RESERVED];
  if (token < TK_EOS || token == TK_PRINT || (token >= TK_BXOR2 && token <= TK_ROTR))
    return luaO_pushfstring(ls->L, "'%s'", s);
  return s;
}

// Pushes the text on the Lua stack; the 64-byte buffer holds the fixed text with any two 32-bit
// numbers.
const char* luaX_linetab(LexState* ls, int line) {
  int32_t tab = 0;
  int32_t tabline = find_tab_line(line, &tab);
  char buff[64];
  snprintf(buff, sizeof buff, "line %d (tab %d)", (int)tabline, (int)tab);
  return luaO_pushfstring(ls->L, "%s", buff);
}

// For names, strings and numbers the text comes from the buffer, which still holds the token being
// read; the added '\0' ends it for %s.
static const char* txtToken(LexState* ls, int token) {
  switch (token) {
    case TK_NAME:
    case TK_STRING:
    case TK_NUMBER:
      save(ls, '\0');
      return luaO_pushfstring(ls->L, "'%s'", luaZ_buffer(ls->buff));
    default: return luaX_token2str(ls, token);
  }
}

// Builds "chunk:line: msg" and, for a nonzero token, appends " near " and that token's text before
// throwing a syntax error; save passes 0, so its message has no "near" part.
[[noreturn]] static void lexerror(LexState* ls, const char* msg, int token) {
  char buff[LUA_IDSIZE];
  char line[16];
  luaO_chunkid(buff, getstr(ls->source), LUA_IDSIZE);
  snprintf(line, sizeof line, "%d", ls->linenumber);
  msg = luaO_pushfstring(ls->L, "%s:%s: %s", buff, line, msg);
  if (token) luaO_pushfstring(ls->L, "%s near %s", msg, txtToken(ls, token));
  luaD_throw(ls->L, LUA_ERRSYNTAX);
}

l_noret luaX_syntaxerror(LexState* ls, const char* msg) { lexerror(ls, msg, ls->t.token); }

// Interns a name or string and anchors it in the constant cache of the function being compiled.
TString* luaX_newstring(LexState* ls, const char* str, size_t l) {
  lua_State* L = ls->L;
  TString* ts = luaS_newlstr(L, str, l);
  setsvalue2s(L, L->top++, ts);  // anchor it while the cache entry is made
  TValue* o = luaH_set(L, ls->fs->h, L->top - 1);
  if (ttisnil(o)) {
    setbvalue(o, 1);
    luaC_checkGC(L);
  } else {
    ts = rawtsvalue(luaH_keyofval(o));
  }
  L->top--;
  return ts;
}

// Consumes one line break, taking CR LF or LF CR as a single break but LF LF as two, since the
// second byte must differ from the first.
static void inclinenumber(LexState* ls) {
  int old = ls->current;
  next(ls);
  if (currIsNewline(ls) && ls->current != old) next(ls);
  if (++ls->linenumber >= MAX_INT) luaX_syntaxerror(ls, "chunk has too many lines");
}

// Resets all scanning state for a new chunk; a lookahead of TK_EOS means none is held, and the
// fixed _ENV name is never collected.
void luaX_setinput(lua_State* L, LexState* ls, ZIO* z, TString* source, int firstchar) {
  ls->decpoint = '.';
  ls->L = L;
  ls->current = firstchar;
  ls->lookahead.token = TK_EOS;
  ls->z = z;
  ls->fs = nullptr;
  ls->linenumber = 1;
  ls->lastline = 1;
  ls->pendingeol = 0;
  // parendepth starts at -1; llex moves it on each '(' and ')' it returns.
  ls->parendepth = -1;
  ls->source = source;
  ls->envn = luaS_new(L, "_ENV");
  luaS_fix(ls->envn);
  luaZ_resizebuffer(ls->L, ls->buff, LUA_MINBUFFER);
}

// Long brackets: returns the level of '[' '='* '[' (or of the closing form); a '[' followed by
// '=' signs and no second bracket gives -(count) - 1.
static int skip_sep(LexState* ls) {
  int count = 0;
  int s = ls->current;
  save_and_next(ls);
  while (ls->current == '=') {
    save_and_next(ls);
    count++;
  }
  // Examples: "[==[" gives 2; "[=x" gives -2; "[x" gives -1, which llex reads as a plain '['. The
  // second bracket is left current for read_long_string to skip.
  return (ls->current == s) ? count : (-count) - 1;
}

static void read_long_string(LexState* ls, SemInfo* seminfo, int sep) {
  save_and_next(ls);  // skip the second '['
  if (currIsNewline(ls)) inclinenumber(ls);  // a first line break is dropped
  for (;;) {
    switch (ls->current) {
      // No case falls through from EOZ: lexerror does not return.
      case EOZ: lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
      case ']': {
        // A ']' of another level is only saved by skip_sep and scanning goes on, so "]=]" inside a
        // level-0 string stays text.
        if (skip_sep(ls) == sep) {
          save_and_next(ls);
          goto endloop;
        }
        break;
      }
      case '\n':
      case '\r': {
        save(ls, '\n');
        inclinenumber(ls);
        // A comment keeps nothing, so the buffer is emptied at each break instead of growing with
        // the comment.
        if (!seminfo) luaZ_resetbuffer(ls->buff);
        break;
      }
      default: {
        if (seminfo) save_and_next(ls);
        else next(ls);
      }
    }
  }
endloop:
  // The buffer holds both brackets, so 2 + sep bytes are cut from each end: for "[=[ab]=]" (sep 1,
  // length 8) the text starts at 3 with length 8 - 6 = 2.
  if (seminfo)
    seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + (2 + sep), luaZ_bufflen(ls->buff) - 2 * (2 + sep));
}

// Rewrites the buffer as the bad escape read so far, such as "\xg", so that txtToken shows it
// after "near"; EOZ entries are left out.
[[noreturn]] static void escerror(LexState* ls, int* c, int n, const char* msg) {
  luaZ_resetbuffer(ls->buff);
  save(ls, '\\');
  for (int i = 0; i < n && c[i] != EOZ; i++) save(ls, c[i]);
  lexerror(ls, msg, TK_STRING);
}

// Reads exactly two hex digits and leaves current on the second: \x41 gives 4 * 16 + 1 = 65. c[0]
// holds 'x' only for the message.
static int readhexaesc(LexState* ls) {
  int c[3];
  int r = 0;
  c[0] = 'x';
  for (int i = 1; i < 3; i++) {
    c[i] = next(ls);
    if (!isxdigitc(c[i])) escerror(ls, c, i + 1, "hexadecimal digit expected");
    r = (r << 4) + luaO_hexavalue(c[i]);
  }
  return r;
}

// Reads up to three digits and leaves current on the byte after them, so the caller saves without
// advancing: \065 gives 65, \1234 gives 123 then a plain '4', and \256 is refused.
static int readdecesc(LexState* ls) {
  int c[3];
  int r = 0;
  int i;
  for (i = 0; i < 3 && isdigitc(c[i] = ls->current); i++) {
    r = 10 * r + c[i] - '0';
    next(ls);
  }
  if (r > 255) escerror(ls, c, i, "decimal escape too large");
  return r;
}

// Both delimiters go into the buffer and are cut off when the string is interned; a raw line break
// inside is an error, while a backslash before it keeps a '\n'.
static void read_string(LexState* ls, int del, SemInfo* seminfo) {
  save_and_next(ls);  // the delimiter is kept for messages
  while (ls->current != del) {
    switch (ls->current) {
      case EOZ: lexerror(ls, "unfinished string", TK_EOS);
      case '\n':
      case '\r': lexerror(ls, "unfinished string", TK_STRING);
      case '\\': {
        int c;
        next(ls);
        switch (ls->current) {
          case 'a': c = '\a'; goto read_save;
          case 'b': c = '\b'; goto read_save;
          case 'f': c = '\f'; goto read_save;
          case 'n': c = '\n'; goto read_save;
          case 'r': c = '\r'; goto read_save;
          case 't': c = '\t'; goto read_save;
          case 'v': c = '\v'; goto read_save;
          // These six escapes stand for the bytes 1 to 6.
          case '*': c = 1; goto read_save;
          case '#': c = 2; goto read_save;
          case '-': c = 3; goto read_save;
          case '|': c = 4; goto read_save;
          case '+': c = 5; goto read_save;
          case '^': c = 6; goto read_save;
          case 'x': c = readhexaesc(ls); goto read_save;
          case '\n':
          case '\r':
            inclinenumber(ls);
            c = '\n';
            goto only_save;
          case '\\':
          case '\"':
          case '\'': c = ls->current; goto read_save;
          case EOZ: goto no_save;  // the loop reports the unfinished string
          // \z drops all whitespace after it, line breaks included, while still counting those
          // lines.
          case 'z': {
            next(ls);
            while (isspacec(ls->current)) {
              if (currIsNewline(ls)) inclinenumber(ls);
              else next(ls);
            }
            goto no_save;
          }
          default: {
            // Any other non-digit after the backslash is refused and shown with the byte that
            // follows the backslash.
            if (!isdigitc(ls->current)) escerror(ls, &ls->current, 1, "invalid escape sequence");
            c = readdecesc(ls);
            goto only_save;
          }
        }
      // read_save steps past the escape's last byte; only_save serves readers that already moved
      // on; no_save adds nothing.
      read_save:
        next(ls);
      only_save:
        save(ls, c);
      no_save:
        break;
      }
      default: save_and_next(ls);
    }
  }
  save_and_next(ls);
  // The +1 and -2 drop the opening and closing delimiters.
  seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + 1, luaZ_bufflen(ls->buff) - 2);
}

static void buffreplace(LexState* ls, char from, char to) {
  size_t n = luaZ_bufflen(ls->buff);
  char* p = luaZ_buffer(ls->buff);
  while (n--)
    if (p[n] == from) p[n] = to;
}

static char getlocaledecpoint() {
  const lconv* cv = localeconv();
  return (cv && cv->decimal_point && cv->decimal_point[0]) ? cv->decimal_point[0] : '.';
}

// Collects a numeral (no exponent part) and converts it with the number parser.
static void read_numeral(LexState* ls, SemInfo* seminfo, bool dotstart) {
  bool hex = false, bin = false;
  if (!dotstart) {
    int first = ls->current;
    save_and_next(ls);
    // Only a leading 0 can start a 0x or 0b prefix. After "0x" a 'b' also sets bin, as in "0xb1";
    // with both flags every hex digit is still taken, so the numeral is gathered whole.
    if (first == '0') {
      if (ls->current == 'x' || ls->current == 'X') {
        save_and_next(ls);
        hex = true;
      }
      if (ls->current == 'b' || ls->current == 'B') {
        save_and_next(ls);
        bin = true;
      }
    }
  }
  for (;;) {
    int c = ls->current;
    bool take;
    // Letters outside the base end the numeral, so "12e3" lexes as 12 followed by the name e3.
    if (bin) take = c == '0' || c == '1' || c == '.' || (hex && isxdigitc(c));
    else if (hex) take = isxdigitc(c) || c == '.';
    else take = isdigitc(c) || c == '.';
    if (!take) break;
    save_and_next(ls);
  }
  // Converts with the current decimal point first; on failure retries with the locale's, which
  // stays in decpoint for later numerals, and puts '.' back before reporting so the message shows
  // the source text.
  buffreplace(ls, '.', ls->decpoint);
  if (luaO_str2d(luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff), &seminfo->r)) return;
  char old = ls->decpoint;
  ls->decpoint = getlocaledecpoint();
  buffreplace(ls, old, ls->decpoint);
  if (!luaO_str2d(luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff), &seminfo->r)) {
    buffreplace(ls, ls->decpoint, '.');
    lexerror(ls, "malformed number", TK_NUMBER);
  }
}

static void skip_short_comment(LexState* ls) {
  while (!currIsNewline(ls) && ls->current != EOZ) next(ls);
}

// Returns a single-byte token as its own byte value and a longer one as a RESERVED code; the
// buffer is emptied first so it holds only this token's text.
static int llex(LexState* ls, SemInfo* seminfo) {
  luaZ_resetbuffer(ls->buff);
  for (;;) {
    switch (ls->current) {
      case '\n':
      case '\r': {
        inclinenumber(ls);
        // A break owed to an open one-line construct becomes TK_EOL; any other break is skipped.
        if (ls->pendingeol > 0) {
          ls->pendingeol--;
          return TK_EOL;
        }
        break;
      }
      case ' ':
      case '\f':
      case '\t':
      case '\v': next(ls); break;
      case '-': {
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_SUBEQ;
        }
        if (ls->current != '-') return '-';
        next(ls);
        // "--[" opens a long comment only with a valid level; "--[x" and "--[=x" fall back to a
        // short comment.
        if (ls->current == '[') {
          int sep = skip_sep(ls);
          luaZ_resetbuffer(ls->buff);
          if (sep >= 0) {
            read_long_string(ls, nullptr, sep);
            luaZ_resetbuffer(ls->buff);
            break;
          }
        }
        skip_short_comment(ls);
        break;
      }
      case '/': {
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_DIVEQ;
        }
        // A second '/' starts a comment that runs to the end of the line.
        if (ls->current != '/') return '/';
        skip_short_comment(ls);
        break;
      }
      case '[': {
        int sep = skip_sep(ls);
        if (sep >= 0) {
          read_long_string(ls, seminfo, sep);
          return TK_STRING;
        }
        // A lone '[' is an index bracket; '[' and '=' signs without a second '[' are an error.
        if (sep == -1) return '[';
        lexerror(ls, "invalid long string delimiter", TK_STRING);
      }
      case '=': {
        next(ls);
        if (ls->current != '=') return '=';
        next(ls);
        return TK_EQ;
      }
      // Longest match wins: <=, <<, <<=, <<>, <<>= or a lone <.
      case '<': {
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_LE;
        }
        if (ls->current != '<') return '<';
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_SHLEQ;
        }
        if (ls->current != '>') return TK_SHL;
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_ROTLEQ;
        }
        return TK_ROTL;
      }
      // Gives >=, >>, >>=, >><, >><=, >>>, >>>= or a lone >; after ">>" the third byte chooses
      // between the rotate and the logical shift.
      case '>': {
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_GE;
        }
        if (ls->current != '>') return '>';
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_SHREQ;
        }
        if (ls->current == '<') {
          next(ls);
          if (ls->current == '=') {
            next(ls);
            return TK_ROTREQ;
          }
          return TK_ROTR;
        }
        if (ls->current == '>') {
          next(ls);
          if (ls->current == '=') {
            next(ls);
            return TK_LSHREQ;
          }
          return TK_LSHR;
        }
        return TK_SHR;
      }
      // '^' alone is power and '^^' the other xor spelling; each may take '='.
      case '^': {
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_POWEQ;
        }
        if (ls->current != '^') return '^';
        next(ls);
        if (ls->current == '=') {
          next(ls);
          return TK_BXOREQ;
        }
        return TK_BXOR2;
      }
      case ':': {
        next(ls);
        if (ls->current != ':') return ':';
        next(ls);
        return TK_DBCOLON;
      }
      // Each of these bytes followed by '=' forms a compound assignment, except "~=" and "!=",
      // which give the two not-equal tokens NE and NE2; alone each byte returns itself.
      case '!':
      case '%':
      case '&':
      case '*':
      case '+':
      case '\\':
      case '|':
      case '~': {
        int c = ls->current;
        next(ls);
        if (ls->current != '=') return c;
        next(ls);
        switch (c) {
          case '!': return TK_NE2;
          case '%': return TK_MODEQ;
          case '&': return TK_BANDEQ;
          case '*': return TK_MULEQ;
          case '+': return TK_ADDEQ;
          case '\\': return TK_IDIVEQ;
          case '|': return TK_BOREQ;
          default: return TK_NE;
        }
      }
      case '?': {
        next(ls);
        // '?' owes an <eol>: the next line break yields TK_EOL instead of being skipped.
        ls->pendingeol++;
        return TK_PRINT;
      }
      case '"':
      case '\'': read_string(ls, ls->current, seminfo); return TK_STRING;
      // The '.' is saved first because ".5" goes on to read_numeral with dotstart, which finds it
      // already in the buffer.
      case '.': {
        save_and_next(ls);
        if (ls->current == '.') {
          save_and_next(ls);
          // "..." is checked before "..=" and "..".
          if (ls->current == '.') {
            next(ls);
            return TK_DOTS;
          }
          if (ls->current == '=') {
            next(ls);
            return TK_CONCATEQ;
          }
          return TK_CONCAT;
        }
        if (!isdigitc(ls->current)) return '.';
        read_numeral(ls, seminfo, true);
        return TK_NUMBER;
      }
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        read_numeral(ls, seminfo, false);
        return TK_NUMBER;
      case EOZ: return TK_EOS;
      default: {
        if (isnamestart(ls->current)) {
          do {
            save_and_next(ls);
          } while (ls->current != EOZ && isnamechar(ls->current));
          TString* ts = luaX_newstring(ls, luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff));
          seminfo->ts = ts;
          // A reserved word carries its index + 1 from luaX_init, so "while" (extra 22) becomes 22
          // - 1 + 257 = TK_WHILE.
          if (isreserved(ts)) return ts->tsv.extra - 1 + FIRST_RESERVED;
          return TK_NAME;
        }
        int c = ls->current;
        next(ls);
        // A ')' always lowers parendepth; a '(' raises it only while it is positive and lowers it
        // otherwise.
        if (c == ')') ls->parendepth--;
        else if (c == '(') ls->parendepth += (ls->parendepth > 0) ? 1 : -1;
        return c;
      }
    }
  }
}

// A second "<eol>" owed for the same line break is produced before the break is consumed.
static int readtoken(LexState* ls, SemInfo* seminfo) {
  // With two owed, the first TK_EOL comes here without consuming the break; llex then consumes it
  // and gives the second, leaving pendingeol at 0.
  if (ls->pendingeol > 1 && currIsNewline(ls)) {
    ls->pendingeol--;
    return TK_EOL;
  }
  return llex(ls, seminfo);
}

void luaX_next(LexState* ls) {
  // lastline keeps the line where the previous token ended, before reading moves linenumber on.
  ls->lastline = ls->linenumber;
  if (ls->lookahead.token != TK_EOS) {
    ls->t = ls->lookahead;
    ls->lookahead.token = TK_EOS;
  } else {
    ls->t.token = readtoken(ls, &ls->t.seminfo);
  }
}

int luaX_lookahead(LexState* ls) {
  // Holds one token of lookahead in ls->lookahead; luaX_next hands it over before reading again.
  ls->lookahead.token = readtoken(ls, &ls->lookahead.seminfo);
  return ls->lookahead.token;
}
