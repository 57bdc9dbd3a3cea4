// Loader of binary chunks (4-byte 16.16 numbers). Every count and size is checked against the
// input, and nesting is bounded, so a damaged chunk gives an error, never a crash.
#include "lua/lundump.h"

#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"
#include "lua/lstring.h"

namespace {

// Reader state passed to every loader. b is the scratch buffer that strings are assembled in, and
// depth counts the LoadFunction calls currently open.
struct LoadState {
  lua_State* L;
  ZIO* Z;
  Mbuffer* b;
  const char* name;
  int depth;
};

// Pushes the message "<name>: <why> precompiled chunk" and throws LUA_ERRSYNTAX, so none of the
// loaders returns after an error.
[[noreturn]] void error(LoadState* S, const char* why) {
  luaO_pushfstring(S->L, "%s: %s precompiled chunk", S->name, why);
  luaD_throw(S->L, LUA_ERRSYNTAX);
}

void LoadBlock(LoadState* S, void* b, size_t size) {
  // A nonzero return from luaZ_read means bytes were left unread, and that is reported as
  // truncation.
  if (luaZ_read(S->Z, b, size) != 0) error(S, "truncated");
}

int LoadChar(LoadState* S) {
  unsigned char x;
  LoadBlock(S, &x, 1);
  return x;
}

int LoadInt(LoadState* S) {
  int32_t x;
  LoadBlock(S, &x, sizeof(x));
  // Counts are rejected when negative, so every n given to LoadRaw or grow is at least zero.
  if (x < 0) error(S, "corrupted");
  return x;
}

// Vectors grow with the input actually read, so a count in a damaged chunk cannot make the
// loader ask for more memory than the chunk could fill.
constexpr int kChunk = 1024;

template <class T>
void grow(LoadState* S, T*& vec, int& size, int need, int n, size_t esize) {
  // Example with n = 3000: a need of 1 gives 1024; a need of 1025 gives 2048 (double the size); a
  // need of 2049 gives 4096, capped at n to 3000.
  if (need <= size) return;
  int newsize = size * 2 > need ? size * 2 : need;
  if (newsize < kChunk) newsize = kChunk;
  if (newsize > n) newsize = n;
  vec = static_cast<T*>(luaM_reallocv(S->L, vec, (size_t)size, (size_t)newsize, esize));
  size = newsize;
}

template <class T>
void LoadRaw(LoadState* S, T*& vec, int& size, int n) {
  // Reads at most kChunk elements per step and grows only before each read. A count larger than
  // the input fails with "truncated" after at most one chunk beyond what the input held.
  for (int got = 0; got < n;) {
    int want = n - got < kChunk ? n - got : kChunk;
    grow(S, vec, size, got + want, n, sizeof(T));
    LoadBlock(S, vec + got, (size_t)want * sizeof(T));
    got += want;
  }
}

TString* LoadString(LoadState* S) {
  uint64_t size;
  LoadBlock(S, &size, sizeof(size));
  if (size == 0) return nullptr;
  if (size > MAX_SIZET / 4) error(S, "corrupted");
  size_t got = 0;
  while (got < size) {
    // Reads 4096 bytes at a time. The buffer doubles when needed but never grows beyond size.
    size_t want = size - got < 4096 ? (size_t)(size - got) : 4096;
    if (got + want > luaZ_sizebuffer(S->b)) {
      size_t ns = luaZ_sizebuffer(S->b) * 2;
      if (ns < got + want) ns = got + want;
      if (ns > size) ns = (size_t)size;
      luaZ_resizebuffer(S->L, S->b, ns);
    }
    LoadBlock(S, luaZ_buffer(S->b) + got, want);
    got += want;
  }
  return luaS_newlstr(S->L, luaZ_buffer(S->b), (size_t)size - 1);
}

void LoadFunction(LoadState* S, Proto* f);

void LoadConstants(LoadState* S, Proto* f) {
  int n = LoadInt(S);
  for (int i = 0; i < n; i++) {
    int old = f->sizek;
    grow(S, f->k, f->sizek, i + 1, n, kSizeTValue);
    // New slots are made nil at once, so every slot below sizek holds a valid value before
    // LoadString can allocate.
    for (int j = old; j < f->sizek; j++) setnilvalue(&f->k[j]);
    TValue* o = &f->k[i];
    switch (LoadChar(S)) {
      case LUA_TNIL: setnilvalue(o); break;
      case LUA_TBOOLEAN: setbvalue(o, LoadChar(S) != 0); break;
      case LUA_TNUMBER: {
        int32_t x;
        LoadBlock(S, &x, sizeof(x));
        // A number constant is the raw 32-bit value stored as it is read.
        setnvalue(o, x);
        break;
      }
      case LUA_TSTRING: {
        TString* ts = LoadString(S);
        // A null string is not a valid constant.
        if (ts == nullptr) error(S, "corrupted");
        setsvalue2n(S->L, o, ts);
        luaC_barrier(S->L, f, o);
        break;
      }
      default: error(S, "corrupted");
    }
  }
  n = LoadInt(S);
  for (int i = 0; i < n; i++) {
    int old = f->sizep;
    grow(S, f->p, f->sizep, i + 1, n, sizeof(Proto*));
    // Nested prototype slots are nulled in the same way. Each new prototype is linked through a
    // barrier before its own load starts.
    for (int j = old; j < f->sizep; j++) f->p[j] = nullptr;
    f->p[i] = luaF_newproto(S->L);
    luaC_objbarrier(S->L, f, f->p[i]);
    LoadFunction(S, f->p[i]);
  }
}

void LoadUpvalues(LoadState* S, Proto* f) {
  int n = LoadInt(S);
  // Each entry's two fields are single bytes.
  if (n > 255) error(S, "corrupted");
  f->upvalues = luaM_newvector(S->L, n, Upvaldesc, sizeof(Upvaldesc));
  f->sizeupvalues = n;
  // Names start null. LoadDebug later fills the first n of them, where n is at most sizeupvalues.
  for (int i = 0; i < n; i++) f->upvalues[i].name = nullptr;
  for (int i = 0; i < n; i++) {
    f->upvalues[i].instack = (lu_byte)LoadChar(S);
    f->upvalues[i].idx = (lu_byte)LoadChar(S);
  }
}

void LoadDebug(LoadState* S, Proto* f) {
  f->source = LoadString(S);
  LoadRaw(S, f->lineinfo, f->sizelineinfo, LoadInt(S));
  int n = LoadInt(S);
  for (int i = 0; i < n; i++) {
    int old = f->sizelocvars;
    grow(S, f->locvars, f->sizelocvars, i + 1, n, sizeof(LocVar));
    for (int j = old; j < f->sizelocvars; j++) f->locvars[j].varname = nullptr;
    f->locvars[i].varname = LoadString(S);
    f->locvars[i].startpc = LoadInt(S);
    f->locvars[i].endpc = LoadInt(S);
  }
  n = LoadInt(S);
  if (n > f->sizeupvalues) error(S, "corrupted");
  for (int i = 0; i < n; i++) f->upvalues[i].name = LoadString(S);
}

void LoadFunction(LoadState* S, Proto* f) {
  // Bounds how deeply functions may nest; the counter drops again once a function is loaded.
  if (++S->depth > LUAI_MAXCCALLS) error(S, "corrupted");
  f->linedefined = LoadInt(S);
  f->lastlinedefined = LoadInt(S);
  f->numparams = (lu_byte)LoadChar(S);
  f->is_vararg = (lu_byte)LoadChar(S);
  f->maxstacksize = (lu_byte)LoadChar(S);
  LoadRaw(S, f->code, f->sizecode, LoadInt(S));
  LoadConstants(S, f);
  LoadUpvalues(S, f);
  LoadDebug(S, f);
  S->depth--;
}

void LoadHeader(LoadState* S) {
  unsigned char h[LUAC_HEADERSIZE];
  luaU_header(h);
  unsigned char s[LUAC_HEADERSIZE];
  s[0] = h[0];  // the first byte was read by the caller
  LoadBlock(S, s + 1, LUAC_HEADERSIZE - 1);
  // The first differing prefix picks the message. A mismatch in bytes 0–3 gives "not a", in bytes
  // 4–5 "version mismatch in", and in bytes 6–11 "incompatible". A mismatch anywhere later gives
  // "corrupted".
  if (memcmp(h, s, LUAC_HEADERSIZE) == 0) return;
  if (memcmp(h, s, 4) != 0) error(S, "not a");
  if (memcmp(h, s, 6) != 0) error(S, "version mismatch in");
  if (memcmp(h, s, 12) != 0) error(S, "incompatible");
  error(S, "corrupted");
}

}  // namespace

Closure* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name) {
  LoadState S;
  // A leading '@' or '=' is stripped. A name that starts with the signature byte is shown as
  // "binary string".
  if (*name == '@' || *name == '=') S.name = name + 1;
  else if (*name == LUA_SIGNATURE[0]) S.name = "binary string";
  else S.name = name;
  S.L = L;
  S.Z = Z;
  S.b = buff;
  S.depth = 0;
  LoadHeader(&S);
  // The closure is pushed before loading, so the prototype is anchored on the stack while the
  // loaders allocate.
  Closure* cl = luaF_newLclosure(L, 1);
  setclLvalue(L, L->top, &cl->l);
  incr_top(L);
  cl->l.p = luaF_newproto(L);
  LoadFunction(&S, cl->l.p);
  // The placeholder has one upvalue. For any other count, a closure of the right size replaces it
  // in the same stack slot.
  if (cl->l.p->sizeupvalues != 1) {
    Proto* p = cl->l.p;
    cl = luaF_newLclosure(L, p->sizeupvalues);
    cl->l.p = p;
    setclLvalue(L, L->top - 1, &cl->l);
  }
  return cl;
}
