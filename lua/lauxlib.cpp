// Auxiliary functions: argument checks in 16.16 units, errors with a position prefix that also
// leave the line for the host, tracebacks, text of any value, string buffers, chunk loading, and
// the helpers the standard libraries are built with.
#include "lua/lauxlib.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include "lua/lobject.h"

// Levels of a traceback shown before and after the "..." line.
#define LEVELS1 12
// When the stack holds more than LEVELS1 + LEVELS2 (22) levels, luaL_traceback prints the first
// ones up to the mark, one "..." line, then resumes LEVELS2 levels before the deepest one.
#define LEVELS2 10

// Searches the table on top (to depth 'level') for a string key whose value is the object at
// objidx; on success leaves "name" or "outer.inner" on the stack.
static int findfield(lua_State* L, int objidx, int level) {
  // Depth 0 or a non-table on top ends the search, so a call with level 2 finds a global name or
  // one nested name such as "string.format".
  if (level == 0 || !lua_istable(L, -1)) return 0;
  lua_pushnil(L);
  // lua_next leaves the key at -2 and the value at -1; the key must stay on the stack for the next
  // step.
  while (lua_next(L, -2)) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      // Raw equality, so no __eq metamethod can make a false match.
      if (lua_rawequal(L, objidx, -1)) {
        // Drops the value and leaves the string key as the found name.
        lua_pop(L, 1);
        return 1;
      }
      if (findfield(L, objidx, level - 1)) {
        // After the recursive success the stack is key, inner table, inner name; removing the
        // table and inserting "." gives key, ".", name, which concatenate to "key.name".
        lua_remove(L, -2);  // the inner table
        lua_pushliteral(L, ".");
        lua_insert(L, -2);
        lua_concat(L, 3);
        return 1;
      }
    }
    // Pops only the value; the key stays for lua_next.
    lua_pop(L, 1);
  }
  return 0;
}

// The global name of the function of a debug record, searched in the globals table.
static int pushglobalfuncname(lua_State* L, lua_Debug* ar) {
  // top + 1 is where "f" pushes the function, which is the objidx that findfield compares against.
  int top = lua_gettop(L);
  lua_getinfo(L, "f", ar);
  lua_pushglobaltable(L);
  if (findfield(L, top + 1, 2)) {
    // The stack is function, globals, name; the name is copied over the function and the other two
    // are popped, so exactly one value is left.
    lua_copy(L, -1, top + 1);
    lua_pop(L, 2);
    return 1;
  }
  // On failure both the function and the globals table are dropped.
  lua_settop(L, top);
  return 0;
}

// The choice runs in order: the name from the call site, then "main chunk", then a global name for
// C functions, then source and line of the definition.
static void pushfuncname(lua_State* L, lua_Debug* ar) {
  if (*ar->namewhat != '\0') {
    lua_pushfstring(L, "function '%s'", ar->name);
  } else if (*ar->what == 'm') {
    lua_pushliteral(L, "main chunk");
  } else if (*ar->what == 'C') {
    if (pushglobalfuncname(L, ar)) {
      lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
      lua_remove(L, -2);
    } else {
      lua_pushliteral(L, "?");
    }
  } else {
    lua_pushfstring(L, "function <%s:%d>", ar->short_src, (int)luaO_fromint(ar->linedefined));
  }
}

// Number of the last level with a call record.
static int countlevels(lua_State* L) {
  lua_Debug ar;
  int li = 1, le = 1;
  // Doubles le while that level exists, so li ends at the last level found and le at one that is
  // missing or past the cap; the cap keeps le from overflowing.
  while (lua_getstack(L, le, &ar)) {
    li = le;
    if (le > (1 << 28)) break;
    le *= 2;
  }
  // Binary search between an existing li and a missing le; with levels 0..5 the probes 1, 2 and 4
  // exist and 8 does not, then m = 6 is missing and m = 5 exists, so le = 6 and 5 is returned.
  while (li < le) {
    int m = (li + le) / 2;
    if (lua_getstack(L, m, &ar)) li = m + 1;
    else le = m;
  }
  return le - 1;
}

void luaL_traceback(lua_State* L, lua_State* L1, const char* msg, int level) {
  lua_Debug ar;
  int top = lua_gettop(L);
  int numlevels = countlevels(L1);
  // A mark of 0 is chosen when the stack is short enough to print in full.
  int mark = (numlevels > LEVELS1 + LEVELS2) ? LEVELS1 : 0;
  if (msg) lua_pushfstring(L, "%s\n", msg);
  lua_pushliteral(L, "stack traceback:");
  // level is incremented right after each fetch, so the comparison with mark uses the next level
  // number.
  while (lua_getstack(L1, level++, &ar)) {
    if (level == mark) {
      lua_pushliteral(L, "\n\t...");
      // Skips the middle; the loop resumes at numlevels - LEVELS2.
      level = numlevels - LEVELS2;
    } else {
      lua_getinfo(L1, "Slnt", &ar);
      lua_pushfstring(L, "\n\t%s:", ar.short_src);
      if (ar.currentline > 0) lua_pushfstring(L, "%d:", (int)luaO_fromint(ar.currentline));
      lua_pushliteral(L, " in ");
      pushfuncname(L, &ar);
      if (ar.istailcall) lua_pushliteral(L, "\n\t(...tail calls...)");
      // Each entry is joined at once, so a long traceback occupies one slot above top instead of
      // many.
      lua_concat(L, lua_gettop(L) - top);
    }
  }
  // Joins the header, the optional message and all entries into one string at top + 1.
  lua_concat(L, lua_gettop(L) - top);
}

// Errors.

int luaL_argerror(lua_State* L, int narg, const char* extramsg) {
  lua_Debug ar;
  // Without a call record there is no function name to report; luaL_error does not return.
  if (!lua_getstack(L, 0, &ar)) luaL_error(L, "bad argument #%d (%s)", (int)luaO_fromint(narg), extramsg);
  lua_getinfo(L, "n", &ar);
  if (strcmp(ar.namewhat, "method") == 0) {
    // For "obj:f(x)" the hidden self shifts numbering, so a bad x is reported as argument #1 and a
    // bad obj as bad self.
    narg--;  // the object is argument 0
    if (narg == 0) luaL_error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
  }
  // Falls back to a global name search, then to "?".
  if (ar.name == nullptr) ar.name = pushglobalfuncname(L, &ar) ? lua_tostring(L, -1) : "?";
  luaL_error(L, "bad argument #%d to '%s' (%s)", (int)luaO_fromint(narg), ar.name, extramsg);
}

static int typeerror(lua_State* L, int narg, const char* tname) {
  // The message stays on the stack, since luaL_argerror raises and never returns.
  const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
  return luaL_argerror(L, narg, msg);
}

static void tag_error(lua_State* L, int narg, int tag) { typeerror(L, narg, lua_typename(L, tag)); }

void luaL_where(lua_State* L, int level) {
  lua_Debug ar;
  if (lua_getstack(L, level, &ar)) {
    lua_getinfo(L, "Sl", &ar);
    // The prefix and the value stored in mirl6_runtime_line need a positive line; C functions and
    // missing debug info get neither.
    if (ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", ar.short_src, (int)luaO_fromint(ar.currentline));
      mirl6_runtime_line = ar.currentline;
      return;
    }
  }
  // An empty prefix still leaves one value, so luaL_error can always concatenate two.
  lua_pushliteral(L, "");
}

int luaL_error(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  // Level 1 is the function that called luaL_error.
  luaL_where(L, 1);
  lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  lua_concat(L, 2);
  lua_error(L);
}

int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]) {
  // A null def makes the argument required.
  const char* name = (def) ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
  // lst ends with a null entry; the index of the match is returned, so "count" in the
  // collectgarbage list gives 3.
  for (int i = 0; lst[i]; i++)
    if (strcmp(lst[i], name) == 0) return i;
  return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

int luaL_fileresult(lua_State* L, int stat, const char* fname) {
  // errno is read first, since pushing values may change it.
  int en = errno;
  if (stat) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  // Failure gives three results: nil, the message (prefixed by the file name when given) and the
  // errno value.
  if (fname) lua_pushfstring(L, "%s: %s", fname, strerror(en));
  else lua_pushstring(L, strerror(en));
  lua_pushinteger(L, en);
  return 3;
}

int luaL_execresult(lua_State* L, int stat) {
  const char* what = "exit";
  // -1 means the call itself failed, reported from errno.
  if (stat == -1) return luaL_fileresult(L, 0, nullptr);
  if (WIFEXITED(stat)) {
    stat = WEXITSTATUS(stat);
  } else if (WIFSIGNALED(stat)) {
    stat = WTERMSIG(stat);
    what = "signal";
  }
  // Only a normal exit with status 0 gives true; a signal always gives nil. A status that is
  // neither exit nor signal keeps its raw value under "exit".
  if (*what == 'e' && stat == 0) lua_pushboolean(L, 1);
  else lua_pushnil(L);
  lua_pushstring(L, what);
  lua_pushinteger(L, stat);
  return 3;
}

// Userdata metatables.

int luaL_newmetatable(lua_State* L, const char* tname) {
  luaL_getmetatable(L, tname);
  // An existing entry is left on the stack and 0 is returned.
  if (!lua_isnil(L, -1)) return 0;
  lua_pop(L, 1);
  lua_newtable(L);
  // One copy goes into the registry under tname, the other stays on the stack.
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, tname);
  return 1;
}

void luaL_setmetatable(lua_State* L, const char* tname) {
  luaL_getmetatable(L, tname);
  // The metatable is popped and set on the value just below it.
  lua_setmetatable(L, -2);
}

void* luaL_testudata(lua_State* L, int ud, const char* tname) {
  void* p = lua_touserdata(L, ud);
  // Only a userdata with a metatable can match; that metatable is compared raw with the registry
  // entry under tname.
  if (p != nullptr && lua_getmetatable(L, ud)) {
    luaL_getmetatable(L, tname);
    if (!lua_rawequal(L, -1, -2)) p = nullptr;
    lua_pop(L, 2);
    return p;
  }
  return nullptr;
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
  void* p = luaL_testudata(L, ud, tname);
  // typeerror raises, so only a non-null p is returned.
  if (p == nullptr) typeerror(L, ud, tname);
  return p;
}

// Argument checks.

void luaL_checkstack(lua_State* L, int space, const char* msg) {
  // LUA_MINSTACK slots are reserved beyond the request.
  if (!lua_checkstack(L, space + LUA_MINSTACK)) {
    if (msg) luaL_error(L, "stack overflow (%s)", msg);
    luaL_error(L, "stack overflow");
  }
}

void luaL_checktype(lua_State* L, int narg, int t) {
  if (lua_type(L, narg) != t) tag_error(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg) {
  if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int narg, size_t* len) {
  const char* s = lua_tolstring(L, narg, len);
  if (!s) tag_error(L, narg, LUA_TSTRING);
  return s;
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len) {
  if (lua_isnoneornil(L, narg)) {
    // A null default reports length 0.
    if (len) *len = (def ? strlen(def) : 0);
    return def;
  }
  return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State* L, int narg) {
  int isnum;
  lua_Number d = lua_tonumberx(L, narg, &isnum);
  if (!isnum) tag_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def) { return luaL_opt(L, luaL_checknumber, narg, def); }

lua_Integer luaL_checkinteger(lua_State* L, int narg) {
  int isnum;
  lua_Integer d = lua_tointegerx(L, narg, &isnum);
  if (!isnum) tag_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Unsigned luaL_checkunsigned(lua_State* L, int narg) {
  int isnum;
  lua_Unsigned d = lua_tounsignedx(L, narg, &isnum);
  if (!isnum) tag_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Integer luaL_optinteger(lua_State* L, int narg, lua_Integer def) { return luaL_opt(L, luaL_checkinteger, narg, def); }

lua_Unsigned luaL_optunsigned(lua_State* L, int narg, lua_Unsigned def) {
  return luaL_opt(L, luaL_checkunsigned, narg, def);
}

// String buffers.

#define buffonstack(B) ((B)->b != (B)->initb)

char* luaL_prepbuffsize(luaL_Buffer* B, size_t sz) {
  lua_State* L = B->L;
  // Grows only when free space is short: with size 8192, n 8000 and sz 500 the size doubles to
  // 16384; if doubling is not enough, exactly n + sz is used.
  if (B->size - B->n < sz) {
    size_t newsize = B->size * 2;
    if (newsize - B->n < sz) newsize = B->n + sz;
    // Catches wraparound of the doubled size or of n + sz.
    if (newsize < B->n || newsize - B->n < sz) luaL_error(L, "buffer too large");
    // The new block is a userdata pushed on the stack, so the collector owns it and it sits above
    // any previous buffer.
    char* newbuff = static_cast<char*>(lua_newuserdata(L, newsize));
    memcpy(newbuff, B->b, B->n);
    // The old userdata is now at -2 and is removed; the first growth from initb has nothing to
    // remove. Callers must leave the buffer on top between buffer calls.
    if (buffonstack(B)) lua_remove(L, -2);  // the old buffer
    B->b = newbuff;
    B->size = newsize;
  }
  // Points at the first free byte; the caller writes there and then advances n with luaL_addsize.
  return &B->b[B->n];
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
  if (l == 0) return;
  char* b = luaL_prepbuffsize(B, l);
  memcpy(b, s, l);
  luaL_addsize(B, l);
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, strlen(s)); }

void luaL_pushresult(luaL_Buffer* B) {
  lua_State* L = B->L;
  // The result is copied out before the buffer userdata below it is removed.
  lua_pushlstring(L, B->b, B->n);
  if (buffonstack(B)) lua_remove(L, -2);
}

void luaL_pushresultsize(luaL_Buffer* B, size_t sz) {
  luaL_addsize(B, sz);
  luaL_pushresult(B);
}

void luaL_addvalue(luaL_Buffer* B) {
  lua_State* L = B->L;
  size_t l;
  const char* s = lua_tolstring(L, -1, &l);
  // Moving the value below the buffer keeps the buffer userdata on top, which luaL_prepbuffsize
  // needs when it removes the old block at -2.
  if (buffonstack(B)) lua_insert(L, -2);  // the value goes below the buffer
  luaL_addlstring(B, s, l);
  // s stays valid during the copy because the value is still on the stack; afterwards it sits at
  // -2 under a stack buffer, else at -1.
  lua_remove(L, (buffonstack(B)) ? -2 : -1);
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
  B->L = L;
  B->b = B->initb;
  B->n = 0;
  // The inline array is used first; no stack slot is taken until the buffer grows.
  B->size = LUAL_BUFFERSIZE;
}

char* luaL_buffinitsize(lua_State* L, luaL_Buffer* B, size_t sz) {
  luaL_buffinit(L, B);
  return luaL_prepbuffsize(B, sz);
}

// References: a free list under key 0 of the table.

#define freelist 0

int luaL_ref(lua_State* L, int t) {
  // nil is never stored; it gets LUA_REFNIL and is popped.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return LUA_REFNIL;
  }
  // Absolute, because the pushes below shift relative indices.
  t = lua_absindex(L, t);
  lua_rawgeti(L, t, freelist);
  // Key 0 holds the head of the free list; nil reads as 0, meaning the list is empty.
  int ref = (int)lua_tointeger(L, -1);
  lua_pop(L, 1);
  if (ref != 0) {
    // Pops the head: t[ref] holds the next free index, which becomes the new head.
    lua_rawgeti(L, t, ref);
    lua_rawseti(L, t, freelist);
  } else {
    // With no free slot the value goes past the border of the array part.
    ref = (int)lua_rawlen(L, t) + 1;
  }
  // Stores the value from the top at ref and pops it.
  lua_rawseti(L, t, ref);
  return ref;
}

void luaL_unref(lua_State* L, int t, int ref) {
  // Negative refs such as LUA_NOREF and LUA_REFNIL are ignored.
  if (ref >= 0) {
    t = lua_absindex(L, t);
    // Pushes ref onto the free list: t[ref] = old head, t[0] = ref; releasing 3 and then 5 leaves
    // t[5] = 3 and t[0] = 5.
    lua_rawgeti(L, t, freelist);
    lua_rawseti(L, t, ref);
    lua_pushinteger(L, ref);
    lua_rawseti(L, t, freelist);
  }
}

// Loading chunks.

namespace {
struct LoadF {
  // Bytes already in buff, handed out before any fread.
  int n;  // characters read ahead
  FILE* f;
  char buff[LUAL_BUFFERSIZE];
};

const char* getF(lua_State*, void* ud, size_t* size) {
  LoadF* lf = static_cast<LoadF*>(ud);
  // The first call returns the bytes read ahead; later calls read whole blocks.
  if (lf->n > 0) {
    *size = (size_t)lf->n;
    lf->n = 0;
  } else {
    // nullptr tells lua_load the input has ended.
    if (feof(lf->f)) return nullptr;
    *size = fread(lf->buff, 1, sizeof(lf->buff), lf->f);
  }
  return lf->buff;
}

int errfile(lua_State* L, const char* what, int fnameindex) {
  const char* serr = strerror(errno);
  // + 1 skips the '@' or '=' that starts the chunk name.
  const char* filename = lua_tostring(L, fnameindex) + 1;
  lua_pushfstring(L, "cannot %s %s: %s", what, filename, serr);
  // Only the message is left, in place of the name.
  lua_remove(L, fnameindex);
  return LUA_ERRFILE;
}

int skipBOM(LoadF* lf) {
  // The UTF-8 byte order mark.
  const char* p = "\xEF\xBB\xBF";
  int c;
  lf->n = 0;
  do {
    c = getc(lf->f);
    // On a mismatch the bytes matched so far stay in buff (n counts them) and the differing
    // character is returned.
    if (c == EOF || c != *(const unsigned char*)p++) return c;
    lf->buff[lf->n++] = (char)c;
  } while (*p != '\0');
  // A full mark is discarded and the next character is returned.
  lf->n = 0;
  return getc(lf->f);
}

// A first line starting with '#' is skipped (its newline kept, so lines count right).
int skipcomment(LoadF* lf, int* cp) {
  int c = *cp = skipBOM(lf);
  if (c == '#') {
    do {
      c = getc(lf->f);
    } while (c != EOF && c != '\n');
    *cp = getc(lf->f);
    return 1;
  }
  return 0;
}

struct LoadS {
  const char* s;
  size_t size;
};

const char* getS(lua_State*, void* ud, size_t* size) {
  LoadS* ls = static_cast<LoadS*>(ud);
  // Hands over the whole string in one block, then reports the end.
  if (ls->size == 0) return nullptr;
  *size = ls->size;
  ls->size = 0;
  return ls->s;
}
}  // namespace

int luaL_loadfilex(lua_State* L, const char* filename, const char* mode) {
  LoadF lf;
  int c;
  // Slot of the chunk name, which errfile and the cleanup below refer to.
  int fnameindex = lua_gettop(L) + 1;
  if (filename == nullptr) {
    lua_pushliteral(L, "=stdin");
    lf.f = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    lf.f = fopen(filename, "r");
    if (lf.f == nullptr) return errfile(L, "open", fnameindex);
  }
  // The kept newline holds the place of the skipped line, so later lines keep their numbers.
  if (skipcomment(&lf, &c)) lf.buff[lf.n++] = '\n';
  // Only a named file can be reopened; stdin is read as it is.
  if (c == LUA_SIGNATURE[0] && filename) {  // binary: read it again in binary mode
    // The reopened file starts over, so the mark and comment are skipped again; skipBOM resets n,
    // dropping the newline added above.
    lf.f = freopen(filename, "rb", lf.f);
    if (lf.f == nullptr) return errfile(L, "reopen", fnameindex);
    skipcomment(&lf, &c);
  }
  // Puts back the first character that was read ahead.
  if (c != EOF) lf.buff[lf.n++] = (char)c;
  // The chunk name is still on top here.
  int status = lua_load(L, getF, &lf, lua_tostring(L, -1), mode);
  // The error state is read before fclose.
  int readstatus = ferror(lf.f);
  if (filename) fclose(lf.f);
  if (readstatus) {
    // Drops whatever lua_load left above the name before reporting.
    lua_settop(L, fnameindex);
    return errfile(L, "read", fnameindex);
  }
  // Leaves only the loaded function or the load error message.
  lua_remove(L, fnameindex);
  return status;
}

int luaL_loadbufferx(lua_State* L, const char* buff, size_t size, const char* name, const char* mode) {
  LoadS ls{buff, size};
  return lua_load(L, getS, &ls, name, mode);
}

// The text itself is the chunk name.
int luaL_loadstring(lua_State* L, const char* s) { return luaL_loadbufferx(L, s, strlen(s), s, "t"); }

// Miscellaneous.

int luaL_getmetafield(lua_State* L, int obj, const char* event) {
  // Returns 0 and pushes nothing when there is no metatable.
  if (!lua_getmetatable(L, obj)) return 0;
  lua_pushstring(L, event);
  // A raw get, so __index is not consulted.
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    return 0;
  }
  lua_remove(L, -2);
  // Leaves only the field on the stack and returns its type.
  return lua_type(L, -1);
}

int luaL_callmeta(lua_State* L, int obj, const char* event) {
  // Made absolute because getmetafield pushes values.
  obj = lua_absindex(L, obj);
  if (!luaL_getmetafield(L, obj, event)) return 0;
  lua_pushvalue(L, obj);
  // The metamethod gets the object and returns exactly one result.
  lua_call(L, 1, 1);
  return 1;
}

int luaL_len(lua_State* L, int idx) {
  int isnum;
  lua_len(L, idx);
  int l = (int)lua_tointegerx(L, -1, &isnum);
  if (!isnum) luaL_error(L, "object length is not a number");
  lua_pop(L, 1);
  return l;
}

const char* luaL_tolstring(lua_State* L, int idx, size_t* len) {
  // A __tostring result is used as it is.
  if (!luaL_callmeta(L, idx, "__tostring")) {
    switch (lua_type(L, idx)) {
      case LUA_TNUMBER:
      // A copy is pushed, so the conversion to text at the end leaves the slot at idx unchanged.
      case LUA_TSTRING: lua_pushvalue(L, idx); break;
      case LUA_TBOOLEAN: lua_pushstring(L, (lua_toboolean(L, idx) ? "true" : "false")); break;
      case LUA_TNIL: lua_pushliteral(L, "nil"); break;
      default: lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx)); break;
    }
  }
  return lua_tolstring(L, -1, len);
}

const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r) {
  const char* wild;
  size_t l = strlen(p);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // The l > 0 test keeps an empty pattern from looping; s is then copied unchanged.
  while (l > 0 && (wild = strstr(s, p)) != nullptr) {
    luaL_addlstring(&b, s, (size_t)(wild - s));
    luaL_addstring(&b, r);
    // Matches do not overlap and are replaced left to right: "a.b.c" with "." and "::" gives
    // "a::b::c".
    s = wild + l;
  }
  luaL_addstring(&b, s);
  luaL_pushresult(&b);
  // The result is left on the stack, which keeps the returned pointer valid.
  return lua_tostring(L, -1);
}

void luaL_setfuncs(lua_State* L, const luaL_Reg* l, int nup) {
  luaL_checkversion(L);
  luaL_checkstack(L, nup, "too many upvalues");
  for (; l->name != nullptr; l++) {
    // Each push shifts the stack by one, so -nup copies u1, u2 ... un in order.
    for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
    lua_pushcclosure(L, l->func, nup);
    // The target table lies under the nup upvalues and the new closure.
    lua_setfield(L, -(nup + 2), l->name);
  }
  // Pops the shared upvalues, leaving the table on top.
  lua_pop(L, nup);
}

int luaL_getsubtable(lua_State* L, int idx, const char* fname) {
  lua_getfield(L, idx, fname);
  // An existing table is left on the stack and 1 is returned.
  if (lua_istable(L, -1)) return 1;
  lua_pop(L, 1);
  idx = lua_absindex(L, idx);
  lua_newtable(L);
  // A new table is stored in the field and a copy left on the stack; 0 means it was created.
  lua_pushvalue(L, -1);
  lua_setfield(L, idx, fname);
  return 0;
}

void luaL_requiref(lua_State* L, const char* modname, lua_CFunction openf, int glb) {
  lua_pushcfunction(L, openf);
  lua_pushstring(L, modname);
  // openf gets the module name and leaves one result, the module.
  lua_call(L, 1, 1);
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  // Records the module in registry._LOADED[modname].
  lua_setfield(L, -2, modname);
  // Pops _LOADED, leaving the module on top.
  lua_pop(L, 1);
  if (glb) {
    lua_pushvalue(L, -1);
    lua_setglobal(L, modname);
  }
}

// New blocks come zero-filled, as the engine's allocator protocol asks.
static void* l_alloc(void*, void* ptr, size_t osize, size_t nsize) {
  // A zero size frees the block; free accepts nullptr.
  if (nsize == 0) {
    free(ptr);
    return nullptr;
  }
  if (ptr == nullptr) return calloc(1, nsize);
  (void)osize;
  return realloc(ptr, nsize);
}

static int panic(lua_State* L) {
  // The error object at the top of the stack is shown if it converts to text.
  fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
  fflush(stderr);
  return 0;
}

lua_State* luaL_newstate() {
  lua_State* L = lua_newstate(l_alloc, nullptr);
  // A null state is returned unchanged.
  if (L) lua_atpanic(L, &panic);
  return L;
}

void luaL_checkversion_(lua_State* L, lua_Number ver) {
  const lua_Number* v = lua_version(L);
  // A different version address means the caller is linked against another copy of the core.
  if (v != lua_version(nullptr)) luaL_error(L, "multiple Lua VMs detected");
  if (*v != ver) luaL_error(L, "version mismatch: app. needs %f, Lua core provides %f", ver, *v);
  // Integer parts must survive the trip through a number.
  lua_pushinteger(L, -0x1234);
  if (lua_tointeger(L, -1) != -0x1234 || lua_tounsigned(L, -1) != (lua_Unsigned)-0x1234)
    luaL_error(L, "bad conversion number->int; must recompile Lua with proper settings");
  lua_pop(L, 1);
}
