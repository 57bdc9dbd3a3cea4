// Value slots and object layouts of the script engine, and the number rules shared by every stage:
// arithmetic dispatch, text to number, number to text and the message formatter.
#pragma once
#include <cstring>

#include "lua/lua.h"

typedef unsigned char lu_byte;
typedef size_t lu_mem;
typedef ptrdiff_t l_mem;
typedef uint32_t Instruction;

// Limits held two below each type's maximum.
#define MAX_SIZET ((size_t)(~(size_t)0) - 2)
#define MAX_LUMEM ((lu_mem)(~(lu_mem)0) - 2)
#define MAX_INT (INT32_MAX - 2)

#define LUAI_MAXCCALLS 200
#define LUAI_MAXSHORTLEN 40
#define MINSTRTABSIZE 32
#define LUA_MINBUFFER 32
#define EXTRA_STACK 5
#define BASIC_STACK_SIZE (2 * LUA_MINSTACK)

// Marks functions that never return, such as error raisers.
#define l_noret [[noreturn]] void

// Internal tags beyond the basic types.
#define LUA_TPROTO LUA_NUMTAGS
#define LUA_TUPVAL (LUA_NUMTAGS + 1)
#define LUA_TDEADKEY (LUA_NUMTAGS + 2)
// One past the last internal tag: LUA_NUMTAGS + 3, the tag count after LUA_TDEADKEY.
#define LUA_TOTALTAGS (LUA_TUPVAL + 2)

// Variant tags: bits 4-5 of the tag.
#define LUA_TLCL (LUA_TFUNCTION | (0 << 4))  // script closure
// The variant sits in bits 4-5, so novariant maps all four function kinds to LUA_TFUNCTION.
#define LUA_TLCF (LUA_TFUNCTION | (1 << 4))  // light native function
#define LUA_TCCL (LUA_TFUNCTION | (2 << 4))  // native closure
#define LUA_TFCF (LUA_TFUNCTION | (3 << 4))  // fast native function
#define LUA_TSHRSTR (LUA_TSTRING | (0 << 4))
#define LUA_TLNGSTR (LUA_TSTRING | (1 << 4))

// Bit 6 marks tags whose payload is a collectable object; ctb adds it. Light and fast native
// functions lack it.
#define BIT_ISCOLLECTABLE (1 << 6)
#define ctb(t) ((t) | BIT_ISCOLLECTABLE)

// Byte sizes that the host allocator is asked for (and so charges): the layouts of a 64-bit build
// of the reference engine. Our structs are asserted to fit them.
constexpr size_t kSizeTValue = 16;
constexpr size_t kSizeNode = 40;
constexpr size_t kSizeTable = 64;
constexpr size_t kSizeTStringHeader = 24;
constexpr size_t kSizeUdataHeader = 40;
constexpr size_t kSizeUpVal = 40;
constexpr size_t kSizeProto = 128;
constexpr size_t kSizeThread = 216;
constexpr size_t kSizeCallInfo = 80;
constexpr size_t kSizeStateBlock = 816;
constexpr size_t kSizeLClosureHeader = 32;  // + 8 per upvalue
constexpr size_t kSizeCClosureHeader = 32;  // + 16 per upvalue
// Allocation sizes with trailing upvalues: sizeLclosure(3) is 32 + 24 = 56 bytes, sizeCclosure(2)
// is 32 + 32 = 64.
constexpr size_t sizeLclosure(int n) { return kSizeLClosureHeader + 8 * (size_t)n; }
constexpr size_t sizeCclosure(int n) { return kSizeCClosureHeader + 16 * (size_t)n; }

union GCObject;

// Leading fields shared by every collectable object, so the members of GCObject can be read
// through any of them.
#define CommonHeader \
  GCObject* next;    \
  lu_byte tt;        \
  lu_byte marked

struct GCheader {
  CommonHeader;
};

// Which member holds the payload is given by the enclosing slot's tag; n is a raw 16.16 value.
union Value {
  GCObject* gc;
  void* p;
  int b;
  lua_CFunction f;
  lua_FastFunction ff;
  lua_Number n;
};

struct TValue {
  Value value_;
  int tt_;
};
static_assert(sizeof(TValue) == kSizeTValue);

typedef TValue* StkId;

// Tag tests.
#define rttype(o) ((o)->tt_)
// rttype is the whole tag; ttype keeps bits 0-5, dropping the collectable bit; ttypenv keeps only
// the basic type.
#define novariant(x) ((x) & 0x0F)
#define ttype(o) (rttype(o) & 0x3F)
#define ttypenv(o) (novariant(rttype(o)))
#define checktag(o, t) (rttype(o) == (t))
#define checktype(o, t) (ttypenv(o) == (t))
// checktag matches the whole tag including variant and collectable bit, so string tests that must
// accept both short and long strings use checktype.
#define ttisnumber(o) checktag((o), LUA_TNUMBER)
#define ttisnil(o) checktag((o), LUA_TNIL)
#define ttisboolean(o) checktag((o), LUA_TBOOLEAN)
#define ttislightuserdata(o) checktag((o), LUA_TLIGHTUSERDATA)
#define ttisstring(o) checktype((o), LUA_TSTRING)
#define ttisshrstring(o) checktag((o), ctb(LUA_TSHRSTR))
#define ttislngstring(o) checktag((o), ctb(LUA_TLNGSTR))
#define ttistable(o) checktag((o), ctb(LUA_TTABLE))
#define ttisfunction(o) checktype(o, LUA_TFUNCTION)
// Keeping bits 0-4 accepts script closures (variant 0) and native closures (variant 2), whose bit
// 4 is clear, and rejects light and fast native functions (variants 1 and 3).
#define ttisclosure(o) ((rttype(o) & 0x1F) == LUA_TFUNCTION)
#define ttisCclosure(o) checktag((o), ctb(LUA_TCCL))
#define ttisLclosure(o) checktag((o), ctb(LUA_TLCL))
#define ttislcf(o) checktag((o), LUA_TLCF)
#define ttisfcf(o) checktag((o), LUA_TFCF)
#define ttisuserdata(o) checktag((o), ctb(LUA_TUSERDATA))
#define ttisthread(o) checktag((o), ctb(LUA_TTHREAD))
#define ttisdeadkey(o) checktag((o), LUA_TDEADKEY)
#define iscollectable(o) (rttype(o) & BIT_ISCOLLECTABLE)

// Payload access.
#define val_(o) ((o)->value_)
#define gcvalue(o) (val_(o).gc)
#define pvalue(o) (val_(o).p)
#define fvalue(o) (val_(o).f)
#define ffvalue(o) (val_(o).ff)
#define nvalue(o) (val_(o).n)
#define bvalue(o) (val_(o).b)
#define rawtsvalue(o) (&val_(o).gc->ts)
#define tsvalue(o) (&rawtsvalue(o)->tsv)
#define rawuvalue(o) (&val_(o).gc->u)
#define uvalue(o) (&rawuvalue(o)->uv)
#define clvalue(o) (&val_(o).gc->cl)
#define clLvalue(o) (&val_(o).gc->cl.l)
#define clCvalue(o) (&val_(o).gc->cl.c)
#define hvalue(o) (&val_(o).gc->h)
#define thvalue(o) (&val_(o).gc->th)
#define deadvalue(o) ((void*)(val_(o).gc))
// Only nil and false are false; the number 0 is true.
#define l_isfalse(o) (ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0))

#define settt_(o, t) ((o)->tt_ = (t))

// The setters write payload and tag of non-collectable values. setobj copies the whole slot, tag
// included, and all four setobj variants are that same copy.
inline void setnilvalue(TValue* o) { o->tt_ = LUA_TNIL; }
inline void setnvalue(TValue* o, lua_Number n) { o->value_.n = n; o->tt_ = LUA_TNUMBER; }
inline void setbvalue(TValue* o, int b) { o->value_.b = b; o->tt_ = LUA_TBOOLEAN; }
inline void setpvalue(TValue* o, void* p) { o->value_.p = p; o->tt_ = LUA_TLIGHTUSERDATA; }
inline void setfvalue(TValue* o, lua_CFunction f) { o->value_.f = f; o->tt_ = LUA_TLCF; }
inline void setffvalue(TValue* o, lua_FastFunction f) { o->value_.ff = f; o->tt_ = LUA_TFCF; }
inline void setobj(TValue* o1, const TValue* o2) { *o1 = *o2; }
#define setobj2s(L, o1, o2) setobj(o1, o2)
#define setobjs2s(L, o1, o2) setobj(o1, o2)
#define setobj2t(L, o1, o2) setobj(o1, o2)
#define setobj2n(L, o1, o2) setobj(o1, o2)
// Changes only the tag, so deadvalue can still read the old object pointer.
#define setdeadvalue(obj) settt_(obj, LUA_TDEADKEY)

union TString;
union Udata;
struct Table;
struct Proto;
struct UpVal;
struct LClosure;
struct CClosure;



// Strings: header followed by the bytes and a terminating zero.
struct TStringHeader {
  CommonHeader;
  lu_byte extra;  // short: reserved-word index; long: hash computed
  unsigned int hash;
  size_t len;
};
union TString {
  TStringHeader tsv;
};
static_assert(sizeof(TStringHeader) == kSizeTStringHeader);
// The string's bytes start right after the header, kSizeTStringHeader bytes in.
#define getstr(ts) ((const char*)((ts) + 1))
#define getstr_mut(ts) ((char*)((ts) + 1))
#define svalue(o) getstr(rawtsvalue(o))

struct UdataHeader {
  CommonHeader;
  Table* metatable;
  Table* env;
  size_t len;
};
union Udata {
  UdataHeader uv;
};
static_assert(sizeof(UdataHeader) == kSizeUdataHeader);

struct Upvaldesc {
  TString* name;
  lu_byte instack;
  lu_byte idx;
};

struct LocVar {
  TString* varname;
  int startpc;
  int endpc;
};

struct Proto {
  CommonHeader;
  TValue* k;
  Instruction* code;
  Proto** p;
  int* lineinfo;
  LocVar* locvars;
  Upvaldesc* upvalues;
  union Closure* cache;
  TString* source;
  int sizeupvalues;
  int sizek;
  int sizecode;
  int sizelineinfo;
  int sizep;
  int sizelocvars;
  int linedefined;
  int lastlinedefined;
  GCObject* gclist;
  lu_byte numparams;
  lu_byte is_vararg;
  lu_byte maxstacksize;
};
static_assert(sizeof(Proto) <= kSizeProto);

struct UpVal {
  CommonHeader;
  TValue* v;  // the stack slot while open, else &u.value
  // Once v points at u.value, the value lives here; the l links share that storage.
  union {
    TValue value;
    struct {
      UpVal* prev;
      UpVal* next;
    } l;
  } u;
};
static_assert(sizeof(UpVal) == kSizeUpVal);

#define ClosureHeader \
  CommonHeader;       \
  lu_byte nupvalues;  \
  GCObject* gclist

struct CClosure {
  ClosureHeader;
  lua_CFunction f;
  // Declared with one element; sizeCclosure sizes the allocation for nupvalues slots of 16 bytes
  // each.
  TValue upvalue[1];
};

struct LClosure {
  ClosureHeader;
  Proto* p;
  // Declared with one element; sizeLclosure sizes the allocation for one 8-byte pointer per
  // upvalue.
  UpVal* upvals[1];
};
static_assert(offsetof(LClosure, upvals) == kSizeLClosureHeader);
static_assert(offsetof(CClosure, upvalue) == kSizeCClosureHeader);

union Closure {
  CClosure c;
  LClosure l;
};

#define isLfunction(o) ttisLclosure(o)
#define getproto(o) (clLvalue(o)->p)

// Same leading fields as TValue, so a key can be read as a value; next chains nodes in the same
// collision list.
struct TKey {
  Value value_;
  int tt_;
  struct Node* next;
};

struct Node {
  TValue i_val;
  TKey i_key;
};
// Value then key: 16 + 24 bytes.
static_assert(sizeof(Node) == kSizeNode);

struct Table {
  CommonHeader;
  lu_byte flags;      // bit e set: the metatable has no metamethod for event e
  lu_byte lsizenode;  // log2 of the node count
  Table* metatable;
  TValue* array;
  Node* node;
  Node* lastfree;
  GCObject* gclist;
  int sizearray;
};
static_assert(sizeof(Table) == kSizeTable);

// size must be a power of two: lmod(13, 8) is 5. A lsizenode of 3 gives sizenode 8.
#define lmod(s, size) ((int)((s) & ((size) - 1)))
#define twoto(x) (1 << (x))
#define sizenode(t) (twoto((t)->lsizenode))

// One shared read-only nil slot, returned by lookups that find nothing.
extern const TValue luaO_nilobject_;
#define luaO_nilobject (&luaO_nilobject_)

// Numbers.
int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
int luaO_ceillog2(unsigned int x);
int luaO_hexavalue(int c);
lua_Number luaO_arith(int op, lua_Number v1, lua_Number v2);
int luaO_str2d(const char* s, size_t len, lua_Number* result);
int mirl6_fixed_to_string(char* buffer, lua_Number value);
const char* luaO_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* luaO_pushfstring(lua_State* L, const char* fmt, ...);
void luaO_chunkid(char* out, const char* source, size_t len);

// The integer part of a raw number (floor), defined for negative values.
inline int32_t luaO_intpart(lua_Number n) { return n >> 16; }
// The number whose integer part is k (wrapping), without shifting a negative value.
inline lua_Number luaO_fromint(int32_t k) { return (lua_Number)((uint32_t)k << 16); }
