// The source tokenizer and token count (see tokenizer.h).
#include "console/runtime/tokenizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"

// Indexed by keyword_hash of a name. A slot with code 0 and an empty name is free, and each slot
// holds at most one name, because a second name landing on a slot ends the program.
keyword_entry keyword_hash_table[KEYWORD_HASH_SIZE];
// Seed for keyword_hash. init_keyword_hash_table overwrites it with its argument, so the table and
// every later lookup hash with the same seed.
int32_t keyword_hash_start_index = 1661;
// Once set, further init calls return at once. reset_keyword_hash_table clears it so the next init
// builds the table again.
int32_t init_keyword_hash_table_inited = 0;
// Counts TOK_NEWLINE tokens as they are read. Nothing in this file sets it back to zero.
int32_t line_num = 0;

namespace {

// Code of the token just read: a token_code value, or the byte itself for a single-character
// token.
int32_t tok = 0;
// The previous token that was neither a newline nor a comment, so keyword and sign decisions look
// past line breaks and comments.
int32_t last_tok = 0;
// Text of the last name, number or string token, with quotes or brackets kept. It is emptied for
// every other token.
char ident[65536];

// Bytes 30 and 31, ASCII letters, underscore and every byte from 128 up may start a name.
constexpr bool alpha(int c) {
  return c == 30 || c == 31 || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || c >= 128;
}

struct char_tables {
  uint8_t alpha_dat[256];
  uint8_t alphanum_dat[256];
};
// Built at compile time so each class test is a single array index. For '7', alpha is 0 and
// alphanum is 1.
constexpr char_tables make_tables() {
  char_tables t{};
  for (int c = 0; c < 256; c++) {
    t.alpha_dat[c] = alpha(c) ? 1 : 0;
    t.alphanum_dat[c] = (alpha(c) || (c >= '0' && c <= '9')) ? 1 : 0;
  }
  return t;
}
constexpr char_tables tables = make_tables();

struct keyword {
  const char* name;
  int32_t code;
};
// API words such as pairs share the keyword lookup and get TOK_API. true, false and nil all get
// TOK_LITERAL.
constexpr keyword keywords[] = {
    {"function", TOK_FUNCTION}, {"end", TOK_END},       {"for", TOK_FOR},       {"if", TOK_IF},
    {"then", TOK_THEN},         {"else", TOK_ELSE},     {"elseif", TOK_ELSEIF}, {"while", TOK_WHILE},
    {"not", TOK_NOT},           {"and", TOK_AND},       {"or", TOK_OR},         {"do", TOK_DO},
    {"local", TOK_LOCAL},       {"return", TOK_RETURN}, {"repeat", TOK_REPEAT}, {"until", TOK_UNTIL},
    {"goto", TOK_GOTO},         {"break", TOK_BREAK},   {"true", TOK_LITERAL},  {"false", TOK_LITERAL},
    {"nil", TOK_LITERAL},       {"in", TOK_IN},         {"foreach", TOK_API},   {"all", TOK_API},
    {"menuitem", TOK_API},      {"pairs", TOK_API},     {"ipairs", TOK_API},
};

// Token codes after which '-' or '~' directly before a digit begins a negative number.
bool in_count0_neg(int32_t t) {
  // After these tokens a '-' is read as a sign. In "x=-1" the '=' lets "-1" become one number,
  // while in "a-1" the name before it gives '-' and then 1.
  switch (t) {
    case '(': case '{': case '[': case ',': case '?': case '~': case '*': case '/': case '+': case '-':
    case '^': case '%': case '\\': case '&': case '|': case '<': case '>': case '=':
    case TOK_BXOR: case TOK_SHL: case TOK_SHR: case TOK_LSHR: case TOK_ROTL: case TOK_ROTR: case TOK_LE:
    case TOK_GE: case TOK_NE: case TOK_EQ: case TOK_COMPOUND: case TOK_NOT: case TOK_AND: case TOK_OR:
    case TOK_IF: case TOK_ELSEIF: case TOK_WHILE: case TOK_UNTIL: case TOK_RETURN:
      return true;
    default: return false;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void set_ident(const char* s, size_t n) {
  if (n >= sizeof ident) n = sizeof ident - 1;  // a token longer than the buffer keeps its start
  std::memcpy(ident, s, n);
  ident[n] = '\0';
}

// Length of a long-bracket opener "[", up to 60 "=", "[" at p; 0 when p holds none. level = the "=" count.
size_t long_opener(const char* p, int* level) {
  // Example: "[==[" sets level 2 and returns 4. "[=x" returns 0 and leaves level untouched.
  if (p[0] != '[') return 0;
  int n = 0;
  while (p[1 + n] == '=' && n < 60) n++;
  if (p[1 + n] != '[') return 0;
  *level = n;
  return size_t(n) + 2;
}

// The position after the closing bracket of the given level, or null when there is none.
const char* long_close(const char* p, int level) {
  // A ']' run with a different '=' count is passed over. For example, "]=]" inside a level-0
  // string does not close it.
  for (; *p; p++) {
    if (*p != ']') continue;
    int n = 0;
    while (p[1 + n] == '=') n++;
    if (n == level && p[1 + n] == ']') return p + n + 2;
  }
  return nullptr;
}

// Stops on the newline without consuming it, so the next call yields TOK_NEWLINE and line_num
// counts it.
const char* line_end(const char* p) {
  while (*p && *p != '\n') p++;
  return p;
}

struct op {
  const char* text;
  int32_t code;
};
// The first prefix match wins, so each operator sits before any shorter one it begins with. For
// example, "..=" precedes "..", and "<<>=" precedes "<<>" and "<<".
constexpr op ops[] = {
    {"...", TOK_DOTS},      {"..=", TOK_COMPOUND},  {"..", TOK_CONCAT},     {"<<>=", TOK_COMPOUND},
    {">><=", TOK_COMPOUND}, {">>>=", TOK_COMPOUND}, {"<<=", TOK_COMPOUND},  {">>=", TOK_COMPOUND},
    {"^^=", TOK_COMPOUND},  {"<<>", TOK_ROTL},      {">><", TOK_ROTR},      {">>>", TOK_LSHR},
    {"<<", TOK_SHL},        {">>", TOK_SHR},        {"^^", TOK_BXOR},       {"<=", TOK_LE},
    {">=", TOK_GE},         {"~=", TOK_NE},         {"!=", TOK_NE},         {"==", TOK_EQ},
    {"+=", TOK_COMPOUND},   {"-=", TOK_COMPOUND},   {"*=", TOK_COMPOUND},   {"/=", TOK_COMPOUND},
    {"\\=", TOK_COMPOUND},  {"%=", TOK_COMPOUND},   {"&=", TOK_COMPOUND},   {"|=", TOK_COMPOUND},
    {"^=", TOK_COMPOUND},   {"::", TOK_DBCOLON},
};

// Reads an optional '-' or '~', then a hex, binary or decimal body that accepts dots anywhere. No
// exponent is read, so "1e5" stops after "1".
const char* read_number(const char* p) {
  const char* s = p;
  if (*p == '-' || *p == '~') p++;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    while (*p == '.' || is_hex(*p)) p++;
  } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
    p += 2;
    while (*p == '0' || *p == '1' || *p == '.') p++;
  } else {
    while (is_digit(*p) || *p == '.') p++;
  }
  set_ident(s, size_t(p - s));
  tok = TOK_NUMBER;
  return p;
}

// The order of checks decides overlaps: "--" is tested before signs, so "--1" is a comment. Quotes
// come before long brackets, and operators before the single-byte fallback.
const char* get_next_token_0(const char* p) {
  // last_tok is updated before the new token is read, so checks see the previous meaningful token.
  if (tok != TOK_NEWLINE && tok != TOK_COMMENT) last_tok = tok;
  ident[0] = '\0';
  tok = 0;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == 8) p++;
  if (*p == '\0') {
    tok = TOK_EOF;
    return p;
  }
  const unsigned char c = static_cast<unsigned char>(*p);
  // "--[[" or "--[=[" opens a block comment that runs to its matching close. An unclosed one, or
  // any other "--", ends at the line's end.
  if (p[0] == '-' && p[1] == '-') {
    tok = TOK_COMMENT;
    int level = 0;
    if (size_t n = long_opener(p + 2, &level)) {
      if (const char* e = long_close(p + 2 + n, level)) return e;
    }
    return line_end(p);
  }
  // Example: in "return -5", last_tok is TOK_RETURN, so "-5" is one TOK_NUMBER. "-.5" qualifies
  // through the dot check.
  if ((c == '-' || c == '~') && (is_digit(p[1]) || (p[1] == '.' && is_digit(p[2]))) && in_count0_neg(last_tok))
    return read_number(p);
  if (tables.alpha_dat[c]) {
    const char* s = p;
    while (tables.alphanum_dat[static_cast<unsigned char>(*p)]) p++;
    set_ident(s, size_t(p - s));
    tok = TOK_NAME;
    // After '.' or ':' a name is never looked up, so "t.end" stays a plain name. Names of 16 or
    // more bytes are skipped, since entries hold at most 15.
    if (last_tok != '.' && last_tok != ':' && size_t(p - s) < 16) {
      const keyword_entry& e = keyword_hash_table[keyword_hash(ident)];
      // The hash only picks a slot. strcmp confirms the name, because any other name may hash onto
      // an occupied slot.
      if (e.code != 0 && std::strcmp(e.name, ident) == 0) tok = e.code;
    }
    return p;
  }
  if (is_digit(*p) || (p[0] == '.' && is_digit(p[1]))) {
    // A "0b" not followed by a binary digit or dot is a two-byte number. In "0bad", "ad" becomes
    // the next token.
    if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B') && !(p[2] == '0' || p[2] == '1' || p[2] == '.')) {
      set_ident(p, 2);
      tok = TOK_NUMBER;
      return p + 2;
    }
    return read_number(p);
  }
  if (c == '"' || c == '\'') {
    const char* s = p++;
    // A backslash skips the next byte, so \" does not close the string. An unclosed string stops
    // at the line's end and keeps what it read.
    while (*p && *p != char(c) && *p != '\n') {
      if (*p == '\\' && p[1]) p++;
      p++;
    }
    if (*p == char(c)) p++;
    set_ident(s, size_t(p - s));
    tok = TOK_STRING;
    return p;
  }
  {
    int level = 0;
    if (size_t n = long_opener(p, &level)) {
      const char* e = long_close(p + n, level);
      // An unclosed long string takes the rest of the text.
      if (!e) e = p + std::strlen(p);
      set_ident(p, size_t(e - p));
      tok = TOK_STRING;
      return e;
    }
  }
  if (c == '\n') {
    tok = TOK_NEWLINE;
    line_num++;
    return p + 1;
  }
  for (const op& o : ops) {
    const size_t n = std::strlen(o.text);
    if (std::strncmp(p, o.text, n) == 0) {
      tok = o.code;
      return p + n;
    }
  }
  // No operator entry begins with "//", so reaching here means a line comment.
  if (p[0] == '/' && p[1] == '/') {
    tok = TOK_COMMENT;
    return line_end(p);
  }
  // Only "#include" followed by a space, where a token starts, marks an include. The whole line
  // becomes one token.
  if (std::strncmp(p, "#include ", 9) == 0) {
    tok = TOK_INCLUDE;
    return line_end(p);
  }
  // Any other byte, such as '(' or '#', is its own token, with the byte as its code.
  tok = c;
  return p + 1;
}

// If a read consumed nothing on non-empty text, one byte is skipped, so scanning loops always
// advance.
const char* advance(const char* p, const char* q) {
  if (q == p && *p) return p + 1;
  return q;
}

// Two names in one slot cannot both be found, so both names are printed and the program exits.
[[noreturn]] void collision(const char* a, const char* b) {
  char msg[128];
  std::snprintf(msg, sizeof msg, "keyword hash collision: %s %s\n", a, b);
  std::fputs(msg, stdout);
  vell_debug(msg);
  std::exit(0);
}

}  // namespace

int32_t keyword_hash(const char* name) {
  uint32_t h = uint32_t(keyword_hash_start_index);
  // Each byte enters as its signed value. The 0x1fff mask keeps the index within the 8192 entries.
  for (const char* p = name; *p; p++) h = ((h * uint32_t(int32_t(int8_t(*p)))) & 0x1fff) ^ 0x1c62;
  return int32_t(h & 0x1fff);
}

int add_to_keyword_hash_table(const char* name, int32_t code) {
  const size_t n = std::strlen(name);
  if (n >= 16) return 0;
  keyword_entry& e = keyword_hash_table[keyword_hash(name)];
  // Any occupied slot ends the program, including the same name added twice.
  if (e.code != 0 || e.name[0]) collision(e.name, name);
  std::memcpy(e.name, name, n + 1);
  e.code = code;
  return 1;
}

// start becomes the seed only on the first call after a reset. Later calls keep the built table
// even when given a different start.
void init_keyword_hash_table(int32_t start) {
  if (init_keyword_hash_table_inited) return;
  keyword_hash_start_index = start;
  init_keyword_hash_table_inited = 1;
  std::memset(keyword_hash_table, 0, sizeof keyword_hash_table);
  // Keywords go in first, then each API name short enough for an entry, all as TOK_API.
  for (const keyword& k : keywords) add_to_keyword_hash_table(k.name, k.code);
  for (int32_t i = 0; i < api_function_names; i++)
    if (std::strlen(api_function_name[i]) < 16) add_to_keyword_hash_table(api_function_name[i], TOK_API);
}

void reset_keyword_hash_table() { init_keyword_hash_table_inited = 0; }

// Clearing last_tok to 0 means a '-' at the very start of the text is never a sign.
const char* get_first_token(const char* p) {
  init_keyword_hash_table(1661);
  tok = 0;
  last_tok = 0;
  return advance(p, get_next_token_0(p));
}

const char* get_next_token(const char* p) { return advance(p, get_next_token_0(p)); }

int32_t get_token() { return tok; }
const char* get_token_ident() { return ident; }
int32_t get_last_token() { return last_tok; }

int is_identifier_char(int c) { return c >= 0 && c <= 255 ? tables.alpha_dat[c] : 0; }
int is_alphanum(int c) { return tables.alphanum_dat[c & 255]; }

// Tokens listed here are not counted toward the limit.
int is_free_token(int32_t code) {
  switch (code) {
    case TOK_EOF: case TOK_NEWLINE: case TOK_COMMENT: case TOK_END: case TOK_LOCAL: case ')': case TOK_INCLUDE:
    case TOK_DBCOLON: case ']': case '}': case ',': case '.': case ':': case ';':
      return 1;
    default: return 0;
  }
}

// Example: "x = y + 1" counts x, =, y, +, 1, giving 5. "f(a)" gives 3, since ')' is free.
int32_t count_tokens(const char* text) {
  init_keyword_hash_table(1661);
  tok = 0;
  last_tok = 0;
  int32_t count = 0;
  const char* p = text;
  while (*p) {
    p = advance(p, get_next_token_0(p));
    if (tok == TOK_EOF) break;
    if (!is_free_token(tok)) count++;
  }
  return count;
}

// Keywords from TOK_FUNCTION to TOK_BREAK share one colour with not, and and or. Other operators
// and punctuation fall to the default.
int32_t get_token_color() {
  switch (tok) {
    case TOK_API: return 11;
    case TOK_COMMENT: return 13;
    case TOK_STRING: case TOK_NUMBER: case TOK_LITERAL: return 12;
    case TOK_INCLUDE: return 9;
    case TOK_NAME: case TOK_EOF: case TOK_NEWLINE: return 6;
    default:
      if ((tok >= TOK_FUNCTION && tok <= TOK_BREAK) || tok == TOK_NOT || tok == TOK_AND || tok == TOK_OR) return 14;
      return 7;
  }
}

// Returns null when no opener starts exactly at p or the bracket never closes.
const char* find_multiline_end(const char* p) {
  int level = 0;
  const size_t n = long_opener(p, &level);
  if (!n) return nullptr;
  return long_close(p + n, level);
}

char api_function_name[API_NAME_CAPACITY][API_NAME_SIZE];
int32_t api_function_names = 0;

// The keyword table keeps the names it was built with until it is reset.
void init_api_function_names() {
  api_function_names = 0;
  api_function_name[0][0] = '\0';
}

int add_api_function_name(const char* name) {
  const size_t n = std::strlen(name);
  // A name of 63 bytes still fits with its terminator.
  if (api_function_names >= API_NAME_CAPACITY || n >= size_t(API_NAME_SIZE)) return 0;
  std::memcpy(api_function_name[api_function_names], name, n + 1);
  api_function_names++;
  return 1;
}
