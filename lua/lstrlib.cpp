// The string library of the unopened set: positions and byte values are integer parts, pattern
// matching with captures, and format, whose numeric conversions see the raw 16.16 value as a plain
// integer. Strings consult no metatable, so its methods are reached only as string.name(s, ...).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lobject.h"
#include "lua/lualib.h"

// Bytes are widened through unsigned char so that values above 127 reach the ctype functions and
// comparisons as 128..255 rather than as negative ints.
#define uchar(c) ((unsigned char)(c))
// Upper bound on the length of a string built by rep.
#define MAXSIZE ((size_t)0x7fffffff)

// Returns the byte count reported by luaL_checklstring, so embedded zero bytes are counted too.
static int str_len(lua_State* L) {
  size_t l;
  luaL_checklstring(L, 1, &l);
  lua_pushinteger(L, (lua_Integer)l);
  return 1;
}

// A relative string position: negative counts from the end.
static size_t posrelat(ptrdiff_t pos, size_t len) {
  // Worked values for a length of 5: pos 3 gives 3, -1 gives 5, -5 gives 1, and -6 gives 0, which
  // callers then raise to 1.
  if (pos >= 0) return (size_t)pos;
  if ((size_t)-pos > len) return 0;
  return len - (size_t)-pos + 1;
}

// Both ends are inclusive and clamped into 1..l, so sub("hello", 2, -2) gives start 2 and end 4,
// which is "ell"; an end before the start gives the empty string.
static int str_sub(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  size_t start = posrelat(luaL_checkinteger(L, 2), l);
  size_t end = posrelat(luaL_optinteger(L, 3, -1), l);
  if (start < 1) start = 1;
  if (end > l) end = l;
  if (start <= end) lua_pushlstring(L, s + start - 1, end - start + 1);
  else lua_pushliteral(L, "");
  return 1;
}

// reverse, lower and upper: a string of the same length, byte i made from the source by `byte`.
template <typename Byte>
static int str_map(lua_State* L, Byte byte) {
  size_t l;
  luaL_Buffer b;
  const char* s = luaL_checklstring(L, 1, &l);
  // The buffer hands out room for exactly l bytes, which the loop fills in place and
  // luaL_pushresultsize then turns into the result string.
  char* p = luaL_buffinitsize(L, &b, l);
  for (size_t i = 0; i < l; i++) p[i] = byte(s, l, i);
  luaL_pushresultsize(&b, l);
  return 1;
}

static int str_reverse(lua_State* L) {
  // Byte i of the result is byte l-1-i of the source, so index 0 takes the last byte.
  return str_map(L, [](const char* s, size_t l, size_t i) { return s[l - i - 1]; });
}

static int str_lower(lua_State* L) {
  return str_map(L, [](const char* s, size_t, size_t i) { return (char)tolower(uchar(s[i])); });
}

static int str_upper(lua_State* L) {
  return str_map(L, [](const char* s, size_t, size_t i) { return (char)toupper(uchar(s[i])); });
}

// Builds n copies of s with sep only between them; a count of zero or less gives the empty string.
static int str_rep(lua_State* L) {
  size_t l, lsep;
  const char* s = luaL_checklstring(L, 1, &l);
  int n = luaL_checkint(L, 2);
  const char* sep = luaL_optlstring(L, 3, "", &lsep);
  if (n <= 0) {
    lua_pushliteral(L, "");
  } else if (l + lsep < l || l + lsep >= MAXSIZE / (size_t)n) {
    return luaL_error(L, "resulting string too large");
  } else {
    // For s "ab", n 3 and sep ",": 3*2 + 2*1 = 8 bytes, "ab,ab,ab".
    size_t totallen = (size_t)n * l + (size_t)(n - 1) * lsep;
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, totallen);
    // Writes n-1 copies, each followed by the separator; the last copy goes on after the loop with
    // no separator.
    while (n-- > 1) {
      memcpy(p, s, l);
      p += l;
      if (lsep > 0) {
        memcpy(p, sep, lsep);
        p += lsep;
      }
    }
    memcpy(p, s, l);
    luaL_pushresultsize(&b, totallen);
  }
  return 1;
}

// Defaults to one byte, the first: the end position falls back to the already resolved start.
static int str_byte(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  size_t posi = posrelat(luaL_optinteger(L, 2, 1), l);
  size_t pose = posrelat(luaL_optinteger(L, 3, (lua_Integer)posi), l);
  if (posi < 1) posi = 1;
  if (pose > l) pose = l;
  if (posi > pose) return 0;
  // Keeps the count within an int before it is used to size the stack and the loop.
  if (pose - posi >= (size_t)INT32_MAX) return luaL_error(L, "string slice too long");
  int n = (int)(pose - posi) + 1;
  // Each byte becomes one integer result, so the stack must have room for all n of them.
  luaL_checkstack(L, n, "string slice too long");
  for (int i = 0; i < n; i++) lua_pushinteger(L, uchar(s[posi + (size_t)i - 1]));
  return n;
}

// Each argument becomes one byte, so n arguments give exactly n bytes.
static int str_char(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  char* p = luaL_buffinitsize(L, &b, (size_t)n);
  for (int i = 1; i <= n; i++) {
    int c = luaL_checkint(L, i);
    // Only 0..255 pass, because uchar(c) equals c only in that range; -1 or 256 raise an argument
    // error.
    luaL_argcheck(L, uchar(c) == c, i, "value out of range");
    p[i - 1] = (char)uchar(c);
  }
  luaL_pushresultsize(&b, (size_t)n);
  return 1;
}

// Appends each chunk that lua_dump produces to the buffer; returning zero lets the dump go on.
static int writer(lua_State*, const void* b, size_t size, void* B) {
  luaL_addlstring(static_cast<luaL_Buffer*>(B), static_cast<const char*>(b), size);
  return 0;
}

static int str_dump(lua_State* L) {
  luaL_Buffer b;
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // Only the function is left on the stack, so lua_dump finds it on top before the buffer puts
  // anything there.
  lua_settop(L, 1);
  luaL_buffinit(L, &b);
  if (lua_dump(L, writer, &b) != 0) return luaL_error(L, "unable to dump given function");
  luaL_pushresult(&b);
  return 1;
}

// Pattern matching.

#define LUA_MAXCAPTURES 32
// Capture length marker for a capture opened but not yet closed.
#define CAP_UNFINISHED (-1)
// Capture length marker for "()", which records a position instead of text.
#define CAP_POSITION (-2)
#define L_ESC '%'
#define SPECIALS "^$*+?.([%-"
// Nesting limit for match, counted down in matchdepth.
#define MAXCCALLS 200

namespace {
// Matching state shared by every matcher function during one attempt, which is why each new start
// position resets level to zero.
struct MatchState {
  int matchdepth;  // recursion left
  const char* src_init;
  const char* src_end;
  const char* p_end;
  lua_State* L;
  int level;  // captures, finished or not
  struct {
    const char* init;
    // Byte length of a closed capture, or one of the two markers above.
    ptrdiff_t len;
  } capture[LUA_MAXCAPTURES];
};
}  // namespace

// Declared ahead because the helpers below call match recursively.
static const char* match(MatchState* ms, const char* s, const char* p);

// l arrives as a digit character such as '1', and subtracting '1' gives a 0-based index, so "%1"
// names capture 0; "%0" gives -1 and an open capture is rejected as well.
static int check_capture(MatchState* ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
    return luaL_error(ms->L, "invalid capture index %%%d", (int)luaO_fromint(l + 1));
  return l;
}

// Returns the innermost capture still open, searching from the most recent down, so ")" closes the
// matching "(".
static int capture_to_close(MatchState* ms) {
  int level = ms->level;
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == CAP_UNFINISHED) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just past one single-character class: two bytes for "%x", up to and past
// the closing ']' for a set, one byte otherwise.
static const char* classEnd(MatchState* ms, const char* p) {
  switch (*p++) {
    case L_ESC:
      if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // The first byte after '[' or "[^" is taken before ']' is tested, so "[]]" is a set holding
      // ']'.
      do {  // up to the closing ']'
        if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
        if (*(p++) == L_ESC && p < ms->p_end) p++;
      } while (*p != ']');
      return p + 1;
    default: return p;
  }
}

// A letter class is negated when written in upper case, so %D matches any non-digit; any other
// character after '%' matches itself, as "%." matches a dot.
static int match_class(int c, int cl) {
  int res;
  switch (tolower(cl)) {
    case 'a': res = isalpha(c); break;
    case 'c': res = iscntrl(c); break;
    case 'd': res = isdigit(c); break;
    case 'g': res = isgraph(c); break;
    case 'l': res = islower(c); break;
    case 'p': res = ispunct(c); break;
    case 's': res = isspace(c); break;
    case 'u': res = isupper(c); break;
    case 'w': res = isalnum(c); break;
    case 'x': res = isxdigit(c); break;
    case 'z': res = (c == 0); break;
    default: return (cl == c);
  }
  if (isupper(cl)) res = !res;
  return res;
}

// p points at '[' and ec at its closing ']'; items are escaped classes, ranges such as a-z, or
// single bytes, and a leading '^' inverts the answer.
static int matchbracketclass(int c, const char* p, const char* ec) {
  int sig = 1;
  if (*(p + 1) == '^') {
    sig = 0;
    p++;
  }
  while (++p < ec) {
    if (*p == L_ESC) {
      p++;
      if (match_class(c, uchar(*p))) return sig;
    } else if (*(p + 1) == '-' && (p + 2 < ec)) {
      p += 2;
      if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
    } else if (uchar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

static int singlematch(MatchState* ms, const char* s, const char* p, const char* ep) {
  // The end of the subject never matches any single class.
  if (s >= ms->src_end) return 0;
  int c = uchar(*s);
  switch (*p) {
    case '.': return 1;
    case L_ESC: return match_class(c, uchar(*(p + 1)));
    case '[': return matchbracketclass(c, p, ep - 1);
    default: return (uchar(*p) == c);
  }
}

// For "%b()" on "(a(b))c" the counter rises at each '(' and falls at each ')', returning the
// position just after the second ')'; an unbalanced subject gives nullptr.
static const char* matchbalance(MatchState* ms, const char* s, const char* p) {
  if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
  if (s >= ms->src_end || *s != *p) return nullptr;
  int b = *p;
  int e = *(p + 1);
  int cont = 1;
  while (++s < ms->src_end) {
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;
}

// Greedy repetition: counts every byte the class accepts, then tries the rest of the pattern from
// the longest run down to zero repetitions.
static const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;
  while (singlematch(ms, s + i, p, ep)) i++;
  while (i >= 0) {  // the longest repetition that lets the rest match
    const char* res = match(ms, s + i, ep + 1);
    if (res) return res;
    i--;
  }
  return nullptr;
}

// Lazy repetition: tries the rest of the pattern first and consumes one more matching byte only
// when that fails.
static const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    const char* res = match(ms, s, ep + 1);
    if (res != nullptr) return res;
    if (singlematch(ms, s, p, ep)) s++;
    else return nullptr;
  }
}

// Opens a capture and matches the rest; if that fails, the level is taken back so the capture
// vanishes on backtracking.
static const char* start_capture(MatchState* ms, const char* s, const char* p, int what) {
  int level = ms->level;
  if (level >= LUA_MAXCAPTURES) luaL_error(ms->L, "too many captures");
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char* res = match(ms, s, p);
  if (res == nullptr) ms->level--;
  return res;
}

// Closes the capture and matches the rest; on failure the capture is reopened so an outer retry
// sees it open again.
static const char* end_capture(MatchState* ms, const char* s, const char* p) {
  int l = capture_to_close(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char* res = match(ms, s, p);
  if (res == nullptr) ms->capture[l].len = CAP_UNFINISHED;
  return res;
}

// A back-reference such as "%1" matches only the exact bytes the capture holds, at the current
// position.
static const char* match_capture(MatchState* ms, const char* s, int l) {
  l = check_capture(ms, l);
  size_t len = (size_t)ms->capture[l].len;
  if ((size_t)(ms->src_end - s) >= len && memcmp(ms->capture[l].init, s, len) == 0) return s + len;
  return nullptr;
}

// Returns the end of the match of the pattern from p against the subject from s, or nullptr;
// single-step cases loop back to init instead of recursing, so only branching cases use up
// matchdepth.
static const char* match(MatchState* ms, const char* s, const char* p) {
  if (ms->matchdepth-- == 0) luaL_error(ms->L, "pattern too complex");
init:
  if (p != ms->p_end) {
    switch (*p) {
      case '(':
        if (*(p + 1) == ')') s = start_capture(ms, s, p + 2, CAP_POSITION);
        else s = start_capture(ms, s, p + 1, CAP_UNFINISHED);
        break;
      case ')': s = end_capture(ms, s, p + 1); break;
      // A '$' anchors only as the last pattern byte; anywhere else it is matched as a literal.
      case '$':
        if ((p + 1) == ms->p_end) {
          s = (s == ms->src_end) ? s : nullptr;
          break;
        }
        goto dflt;
      case L_ESC:
        switch (*(p + 1)) {
          case 'b':
            s = matchbalance(ms, s, p + 2);
            if (s != nullptr) {
              p += 4;
              goto init;
            }
            break;
          case 'f': {
            p += 2;
            if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
            const char* ep = classEnd(ms, p);
            // Outside the subject the frontier treats the missing neighbour as byte zero, so
            // %f[%w] matches at the start of "abc" and where "a b" goes from space to 'b'.
            char previous = (s == ms->src_init) ? '\0' : *(s - 1);
            char current = (s < ms->src_end) ? *s : '\0';
            if (!matchbracketclass(uchar(previous), p, ep - 1) && matchbracketclass(uchar(current), p, ep - 1)) {
              p = ep;
              goto init;
            }
            s = nullptr;
            break;
          }
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7':
          case '8':
          case '9':
            s = match_capture(ms, s, uchar(*(p + 1)));
            if (s != nullptr) {
              p += 2;
              goto init;
            }
            break;
          default: goto dflt;
        }
        break;
      default:
      dflt : {
        const char* ep = classEnd(ms, p);  // the optional suffix
        if (!singlematch(ms, s, p, ep)) {
          // A class that fails here may still be skipped when its suffix allows zero repetitions.
          if (*ep == '*' || *ep == '?' || *ep == '-') {  // may match empty
            p = ep + 1;
            goto init;
          }
          s = nullptr;
        } else {
          switch (*ep) {
            case '?': {
              // '?' first tries the rest with this byte consumed, then without it.
              const char* res = match(ms, s + 1, ep + 1);
              if (res != nullptr) {
                s = res;
              } else {
                p = ep + 1;
                goto init;
              }
              break;
            }
            case '+':
              // '+' needs one match, already confirmed, then behaves like '*' on the rest.
              s++;
              s = max_expand(ms, s, p, ep);
              break;
            case '*': s = max_expand(ms, s, p, ep); break;
            case '-': s = min_expand(ms, s, p, ep); break;
            default:
              s++;
              p = ep;
              goto init;
          }
        }
        break;
      }
    }
  }
  // Depth is given back on every return, so sibling calls share one budget.
  ms->matchdepth++;
  return s;
}

// Plain substring search: memchr finds each candidate first byte and memcmp checks the rest; an
// empty needle matches at s1.
static const char* lmemfind(const char* s1, size_t l1, const char* s2, size_t l2) {
  if (l2 == 0) return s1;
  if (l2 > l1) return nullptr;
  const char* init;
  l2--;
  // For "abcab" and "ab": l2 becomes 1 and l1 becomes 4, the number of possible start positions.
  l1 = l1 - l2;
  while (l1 > 0 && (init = static_cast<const char*>(memchr(s1, *s2, l1))) != nullptr) {
    init++;
    if (memcmp(init, s2 + 1, l2) == 0) return init - 1;
    l1 -= (size_t)(init - s1);
    s1 = init;
  }
  return nullptr;
}

// With no captures, index 0 stands for the whole match between s and e.
static void push_onecapture(MatchState* ms, int i, const char* s, const char* e) {
  if (i >= ms->level) {
    if (i == 0) lua_pushlstring(ms->L, s, (size_t)(e - s));  // the whole match
    else luaL_error(ms->L, "invalid capture index");
  } else {
    ptrdiff_t l = ms->capture[i].len;
    if (l == CAP_UNFINISHED) luaL_error(ms->L, "unfinished capture");
    // A position capture yields its 1-based offset in the subject.
    if (l == CAP_POSITION) lua_pushinteger(ms->L, (lua_Integer)(ms->capture[i].init - ms->src_init + 1));
    else lua_pushlstring(ms->L, ms->capture[i].init, (size_t)l);
  }
}

static int push_captures(MatchState* ms, const char* s, const char* e) {
  // find passes nullptr for s, so a pattern with no captures then pushes nothing extra beyond the
  // two positions.
  int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
  luaL_checkstack(ms->L, nlevels, "too many captures");
  for (int i = 0; i < nlevels; i++) push_onecapture(ms, i, s, e);
  return nlevels;
}

// strpbrk stops at a zero byte, so the loop scans each zero-terminated segment in turn until the
// whole length is covered.
static int nospecials(const char* p, size_t l) {
  size_t upto = 0;
  do {
    if (strpbrk(p + upto, SPECIALS)) return 0;
    upto += strlen(p + upto) + 1;  // more may follow a zero byte
  } while (upto <= l);
  return 1;
}

static void initms(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
  ms->L = L;
  ms->matchdepth = MAXCCALLS;
  ms->src_init = s;
  ms->src_end = s + ls;
  ms->p_end = p + lp;
  ms->level = 0;
}

// find returns start and end positions plus captures; match returns the captures or the whole
// match; both give nil when nothing matches.
static int str_find_aux(lua_State* L, int find) {
  size_t ls, lp;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  size_t init = posrelat(luaL_optinteger(L, 3, 1), ls);
  if (init < 1) {
    init = 1;
  } else if (init > ls + 1) {
    lua_pushnil(L);
    return 1;
  }
  // The fourth argument, or a pattern free of special characters, selects the plain byte search.
  if (find && (lua_toboolean(L, 4) || nospecials(p, lp))) {  // a plain search
    const char* s2 = lmemfind(s + init - 1, ls - init + 1, p, lp);
    if (s2) {
      lua_pushinteger(L, (lua_Integer)(s2 - s + 1));
      lua_pushinteger(L, (lua_Integer)(s2 - s + (ptrdiff_t)lp));
      return 2;
    }
  } else {
    MatchState ms;
    const char* s1 = s + init - 1;
    // A leading '^' is removed from the pattern and limits the attempts to the single start
    // position.
    int anchor = (*p == '^');
    if (anchor) {
      p++;
      lp--;
    }
    initms(&ms, L, s, ls, p, lp);
    do {
      ms.level = 0;
      const char* res = match(&ms, s1, p);
      if (res != nullptr) {
        if (find) {
          lua_pushinteger(L, (lua_Integer)(s1 - s + 1));
          // res is one past the last matched byte, so res - s is the 1-based inclusive end.
          lua_pushinteger(L, (lua_Integer)(res - s));
          return push_captures(&ms, nullptr, nullptr) + 2;
        }
        return push_captures(&ms, s1, res);
      }
    } while (s1++ < ms.src_end && !anchor);
  }
  lua_pushnil(L);
  return 1;
}

static int str_find(lua_State* L) { return str_find_aux(L, 1); }
static int str_match(lua_State* L) { return str_find_aux(L, 0); }

// The position to go on from is kept as a raw value, so long strings do not wrap it.
static int gmatch_aux(lua_State* L) {
  MatchState ms;
  size_t ls, lp;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
  initms(&ms, L, s, ls, p, lp);
  size_t start = (size_t)(uint32_t)lua_tonumber(L, lua_upvalueindex(3));
  if (start > ls) start = ls + 1;
  for (const char* src = s + start; src <= ms.src_end; src++) {
    ms.level = 0;
    const char* e = match(&ms, src, p);
    if (e != nullptr) {
      size_t newstart = (size_t)(e - s);
      // For "abc" with "x*" every match is empty, so without this step each call would return the
      // same empty match forever.
      if (e == src) newstart++;  // an empty match moves on by one
      lua_pushnumber(L, (lua_Number)newstart);
      lua_replace(L, lua_upvalueindex(3));
      return push_captures(&ms, src, e);
    }
  }
  return 0;
}

// The iterator closes over the subject, the pattern and a starting offset of zero.
static int gmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, gmatch_aux, 3);
  return 1;
}

// In the replacement string, "%0" inserts the whole match, "%1" to "%9" a capture, and "%%" a
// single '%'; any other escape is an error.
static void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  size_t l;
  const char* news = lua_tolstring(ms->L, 3, &l);
  for (size_t i = 0; i < l; i++) {
    if (news[i] != L_ESC) {
      luaL_addchar(b, news[i]);
    } else {
      i++;  // the escape
      if (!isdigit(uchar(news[i]))) {
        if (news[i] != L_ESC) luaL_error(ms->L, "invalid use of '%c' in replacement string", L_ESC);
        luaL_addchar(b, news[i]);
      } else if (news[i] == '0') {
        luaL_addlstring(b, s, (size_t)(e - s));
      } else {
        push_onecapture(ms, news[i] - '1', s, e);
        luaL_addvalue(b);
      }
    }
  }
}

// A function is called with every capture, a table is indexed by the first capture or whole match,
// and a string or number goes through add_s.
static void add_value(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
  lua_State* L = ms->L;
  switch (tr) {
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = push_captures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      push_onecapture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
    default: add_s(ms, b, s, e); return;
  }
  if (!lua_toboolean(L, -1)) {  // nil or false keeps the original text
    lua_pop(L, 1);
    lua_pushlstring(L, s, (size_t)(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

// Returns the new string and the number of matches replaced, with at most the fourth argument many
// replacements.
static int str_gsub(lua_State* L) {
  size_t srcl, lp;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checklstring(L, 2, &lp);
  int tr = lua_type(L, 3);
  // srcl + 1 cannot be reached, since there are only srcl + 1 start positions to match at.
  int64_t max_s = lua_isnoneornil(L, 4) ? (int64_t)srcl + 1 : (int64_t)luaL_checkinteger(L, 4);
  int anchor = (*p == '^');
  int64_t n = 0;
  MatchState ms;
  luaL_Buffer b;
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  luaL_buffinit(L, &b);
  if (anchor) {
    p++;
    lp--;
  }
  initms(&ms, L, src, srcl, p, lp);
  while (n < max_s) {
    ms.level = 0;
    const char* e = match(&ms, src, p);
    if (e) {
      n++;
      add_value(&ms, &b, src, e, tr);
    }
    // After a non-empty match the scan resumes at its end; otherwise one source byte is copied, so
    // an empty match cannot repeat at the same place.
    if (e && e > src) src = e;
    else if (src < ms.src_end) luaL_addchar(&b, *src++);
    else break;
    if (anchor) break;
  }
  // Whatever is left after the last attempt is copied through unchanged.
  luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, (lua_Integer)n);
  return 2;
}

// Formats.

#define L_FMTFLAGS "-+ #0"
// Size of the buffer each single conversion is printed into.
#define MAX_ITEM 512
// Size of the copied conversion spec, which includes any length modifier added later.
#define MAX_FORMAT 32

// Writes the string as a quoted literal that reads back to the same bytes.
static void addquoted(lua_State* L, luaL_Buffer* b, int arg) {
  size_t l;
  const char* s = luaL_checklstring(L, arg, &l);
  luaL_addchar(b, '"');
  while (l--) {
    if (*s == '"' || *s == '\\' || *s == '\n') {
      luaL_addchar(b, '\\');
      luaL_addchar(b, *s);
    } else if (*s == '\0' || iscntrl(uchar(*s))) {
      char buff[10];
      // Three digits are forced when a digit follows, so byte 1 before '2' becomes \0012 rather
      // than \12, which would read back as byte 12.
      if (!isdigit(uchar(*(s + 1)))) snprintf(buff, sizeof buff, "\\%d", (int)uchar(*s));
      else snprintf(buff, sizeof buff, "\\%03d", (int)uchar(*s));
      luaL_addstring(b, buff);
    } else {
      luaL_addchar(b, *s);
    }
    s++;
  }
  luaL_addchar(b, '"');
}

// Copies "%", the flags, width, precision and conversion character into form and returns the
// position of the conversion character.
static const char* scanformat(lua_State* L, const char* strfrmt, char* form) {
  const char* p = strfrmt;
  while (*p != '\0' && strchr(L_FMTFLAGS, *p) != nullptr) p++;
  // sizeof(L_FMTFLAGS) counts the terminator, so more than five flag characters raise an error.
  if ((size_t)(p - strfrmt) >= sizeof(L_FMTFLAGS)) luaL_error(L, "invalid format (repeated flags)");
  if (isdigit(uchar(*p))) p++;  // width, two digits at most
  if (isdigit(uchar(*p))) p++;
  if (*p == '.') {
    p++;
    if (isdigit(uchar(*p))) p++;  // precision, two digits at most
    if (isdigit(uchar(*p))) p++;
  }
  // A third digit in width or precision is refused, keeping each spec small and the form within
  // MAX_FORMAT.
  if (isdigit(uchar(*p))) luaL_error(L, "invalid format (width or precision too long)");
  *(form++) = '%';
  memcpy(form, strfrmt, (size_t)(p - strfrmt + 1));
  form += p - strfrmt + 1;
  *form = '\0';
  return p;
}

// Inserts the length modifier before the conversion character.
static void addlenmod(char* form, const char* lenmod) {
  size_t l = strlen(form);
  size_t lm = strlen(lenmod);
  char conversion = form[l - 1];
  strcpy(form + l - 1, lenmod);
  form[l + lm - 1] = conversion;
  form[l + lm] = '\0';
}

static int str_format(lua_State* L) {
  int top = lua_gettop(L);
  int arg = 1;
  size_t sfl;
  const char* strfrmt = luaL_checklstring(L, arg, &sfl);
  const char* strfrmt_end = strfrmt + sfl;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (strfrmt < strfrmt_end) {
    if (*strfrmt != L_ESC) {
      luaL_addchar(&b, *strfrmt++);
    } else if (*++strfrmt == L_ESC) {
      luaL_addchar(&b, *strfrmt++);
    } else {
      char form[MAX_FORMAT];
      char buff[MAX_ITEM];
      int nb = 0;
      // Each conversion takes the next argument in order.
      if (++arg > top) luaL_argerror(L, arg, "no value");
      strfrmt = scanformat(L, strfrmt, form);
      switch (*strfrmt++) {
        case 'c': nb = snprintf(buff, sizeof buff, form, luaL_checkint(L, arg)); break;
        case 'd':
        case 'i': {
          // The raw 16.16 value, as a plain integer.
          long long ni = luaL_checknumber(L, arg);
          addlenmod(form, "ll");
          nb = snprintf(buff, sizeof buff, form, ni);
          break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
          unsigned long long ni = (unsigned long long)(long long)luaL_checknumber(L, arg);
          addlenmod(form, "ll");
          nb = snprintf(buff, sizeof buff, form, ni);
          break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A': nb = snprintf(buff, sizeof buff, form, (double)luaL_checknumber(L, arg)); break;
        case 'q': addquoted(L, &b, arg); break;
        case 's': {
          size_t l;
          // luaL_tolstring pushes the converted value, which either branch below must consume.
          const char* s = luaL_tolstring(L, arg, &l);
          if (!strchr(form, '.') && l >= 100) {
            // luaL_addvalue moves the pushed string into the buffer, popping it, so width flags
            // are ignored here.
            luaL_addvalue(&b);  // too long to format: kept as it is
          } else {
            nb = snprintf(buff, sizeof buff, form, s);
            lua_pop(L, 1);
          }
          break;
        }
        default: return luaL_error(L, "invalid option '%%%c' to 'format'", *(strfrmt - 1));
      }
      // snprintf reports the length it wanted, so a negative or oversized count is clamped to what
      // buff holds before copying.
      if (nb < 0) nb = 0;
      if (nb >= (int)sizeof buff) nb = (int)sizeof buff - 1;
      luaL_addlstring(&b, buff, (size_t)nb);
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// Name-to-function list for luaL_newlib; the null pair ends it.
static const luaL_Reg strlib[] = {{"byte", str_byte},     {"char", str_char},   {"dump", str_dump},
                                  {"find", str_find},     {"format", str_format}, {"gmatch", gmatch},
                                  {"gsub", str_gsub},     {"len", str_len},     {"lower", str_lower},
                                  {"match", str_match},   {"rep", str_rep},     {"reverse", str_reverse},
                                  {"sub", str_sub},       {"upper", str_upper}, {nullptr, nullptr}};

// The shared string metatable (its __index is the library); the interpreter never consults it.
static void createmetatable(lua_State* L) {
  // The library table is just below the new metatable; setting the metatable of "" applies it to
  // every string.
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "");
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

// Leaves the library table on the stack as the single result.
int luaopen_string(lua_State* L) {
  luaL_newlib(L, strlib);
  createmetatable(L);
  return 1;
}
