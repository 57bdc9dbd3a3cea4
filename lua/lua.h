// Public interface of the script engine: value types, status codes, the allocator protocol and the
// entry points that native code and the host use. Numbers are signed 16.16 fixed point.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define LUA_VERSION_NUM 502
#define LUA_SIGNATURE "\033Lua"

// Option for multiple returns in calls.
#define LUA_MULTRET (-1)

// Pseudo-indexes: the registry, then upvalues of the running native closure.
#define LUAI_MAXSTACK 1000000
#define LUA_REGISTRYINDEX (-LUAI_MAXSTACK - 1000)
#define lua_upvalueindex(i) (LUA_REGISTRYINDEX - (i))

// Closure count of lua_pushcclosure that pushes a fast native function.
#define LUA_FASTCALL (-3333)

// Thread status and error codes.
#define LUA_OK 0
#define LUA_YIELD 1
#define LUA_ERRRUN 2
#define LUA_ERRSYNTAX 3
#define LUA_ERRMEM 4
#define LUA_ERRGCMM 5
#define LUA_ERRERR 6

// Basic types.
#define LUA_TNONE (-1)
#define LUA_TNIL 0
#define LUA_TBOOLEAN 1
#define LUA_TLIGHTUSERDATA 2
#define LUA_TNUMBER 3
#define LUA_TSTRING 4
#define LUA_TTABLE 5
#define LUA_TFUNCTION 6
#define LUA_TUSERDATA 7
#define LUA_TTHREAD 8
#define LUA_NUMTAGS 9

// Free slots a native function may use without asking.
#define LUA_MINSTACK 20

// Predefined registry slots.
#define LUA_RIDX_MAINTHREAD 1
#define LUA_RIDX_GLOBALS 2
#define LUA_RIDX_LAST LUA_RIDX_GLOBALS

// Arithmetic operations (luaO_arith, lua_arith); operation + 6 is the metamethod event.
#define LUA_OPADD 0
#define LUA_OPSUB 1
#define LUA_OPMUL 2
#define LUA_OPDIV 3
#define LUA_OPMOD 4
#define LUA_OPPOW 5
#define LUA_OPBAND 6
#define LUA_OPBOR 7
#define LUA_OPBXOR 8
#define LUA_OPSHL 9
#define LUA_OPSHR 10
#define LUA_OPLSHR 11
#define LUA_OPROTL 12
#define LUA_OPROTR 13
#define LUA_OPBNOT 14
#define LUA_OPIDIV 15
#define LUA_OPPEEK 16
#define LUA_OPPEEK2 17
#define LUA_OPPEEK4 18
#define LUA_OPUNM 19

// Comparison operations.
#define LUA_OPEQ 0
#define LUA_OPLT 1
#define LUA_OPLE 2

// Collector requests (lua_gc).
#define LUA_GCSTOP 0
#define LUA_GCRESTART 1
#define LUA_GCCOLLECT 2
#define LUA_GCCOUNT 3
#define LUA_GCCOUNTB 4
#define LUA_GCSTEP 5
#define LUA_GCSETPAUSE 6
#define LUA_GCSETSTEPMUL 7
#define LUA_GCSETMAJORINC 8
#define LUA_GCISRUNNING 9
#define LUA_GCGEN 10
#define LUA_GCINC 11

struct lua_State;
struct TValue;

// A script number: signed 32-bit, 16 fraction bits.
typedef int32_t lua_Number;
// Plain integers at the interface (counts, integer parts).
typedef int lua_Integer;
typedef uint32_t lua_Unsigned;

typedef int (*lua_CFunction)(lua_State* L);
// A fast native function: reads its arguments in place, returns one raw 16.16 value.
typedef lua_Number (*lua_FastFunction)(lua_State* L);
typedef const char* (*lua_Reader)(lua_State* L, void* ud, size_t* sz);
typedef int (*lua_Writer)(lua_State* L, const void* p, size_t sz, void* ud);
// The host allocator: (ud, block, old size or kind of a new object, new size).
typedef void* (*lua_Alloc)(void* ud, void* ptr, size_t osize, size_t nsize);

// Size of a chunk's printable name in debug records.
#define LUA_IDSIZE 60

// State.
lua_State* lua_newstate(lua_Alloc f, void* ud);
void lua_close(lua_State* L);
lua_State* lua_newthread(lua_State* L);
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);
const lua_Number* lua_version(lua_State* L);

// Stack. Indexes: positive from the frame's base, negative from the top, pseudo-indexes.
int lua_absindex(lua_State* L, int idx);
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
void lua_pushvalue(lua_State* L, int idx);
void lua_remove(lua_State* L, int idx);
void lua_insert(lua_State* L, int idx);
void lua_replace(lua_State* L, int idx);
void lua_copy(lua_State* L, int fromidx, int toidx);
int lua_checkstack(lua_State* L, int sz);
void lua_xmove(lua_State* from, lua_State* to, int n);

// Reading values.
int lua_isnumber(lua_State* L, int idx);
int lua_isstring(lua_State* L, int idx);
int lua_iscfunction(lua_State* L, int idx);
int lua_isuserdata(lua_State* L, int idx);
int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
// Raw 16.16 value of a number or a numeric string.
lua_Number lua_tonumberx(lua_State* L, int idx, int* isnum);
// The same conversion of one value slot (fast native functions read their arguments with it).
lua_Number lua_tonumber_from_tvalue(const struct TValue* o);
// Integer part (arithmetic shift right by 16) of a number or a numeric string.
lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum);
lua_Unsigned lua_tounsignedx(lua_State* L, int idx, int* isnum);
int lua_toboolean(lua_State* L, int idx);
const char* lua_tolstring(lua_State* L, int idx, size_t* len);
// Plain count: border of a table, bytes of a string or a userdata.
size_t lua_rawlen(lua_State* L, int idx);
lua_CFunction lua_tocfunction(lua_State* L, int idx);
void* lua_touserdata(lua_State* L, int idx);
lua_State* lua_tothread(lua_State* L, int idx);
const void* lua_topointer(lua_State* L, int idx);

// Arithmetic and comparison.
void lua_arith(lua_State* L, int op);
int lua_rawequal(lua_State* L, int idx1, int idx2);
int lua_compare(lua_State* L, int idx1, int idx2, int op);

// Pushing values.
void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
// Pushes the number k << 16.
void lua_pushinteger(lua_State* L, lua_Integer k);
void lua_pushunsigned(lua_State* L, lua_Unsigned k);
const char* lua_pushlstring(lua_State* L, const char* s, size_t l);
const char* lua_pushstring(lua_State* L, const char* s);
// Formats: %s %c %% %p, and %d / %f for a raw 16.16 value (pass an integer k as k << 16).
const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* lua_pushfstring(lua_State* L, const char* fmt, ...);
// n = LUA_FASTCALL pushes fn as a fast native function (fn must be a lua_FastFunction).
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
void lua_pushfastfunction(lua_State* L, lua_FastFunction fn);
void lua_pushboolean(lua_State* L, int b);
void lua_pushlightuserdata(lua_State* L, void* p);
int lua_pushthread(lua_State* L);

// Tables and globals.
void lua_getglobal(lua_State* L, const char* var);
void lua_gettable(lua_State* L, int idx);
void lua_getfield(lua_State* L, int idx, const char* k);
void lua_rawget(lua_State* L, int idx);
// Key k << 16.
void lua_rawgeti(lua_State* L, int idx, int n);
void lua_rawgetp(lua_State* L, int idx, const void* p);
void lua_createtable(lua_State* L, int narr, int nrec);
void* lua_newuserdata(lua_State* L, size_t sz);
int lua_getmetatable(lua_State* L, int objindex);
void lua_getuservalue(lua_State* L, int idx);
void lua_setglobal(lua_State* L, const char* var);
void lua_settable(lua_State* L, int idx);
void lua_setfield(lua_State* L, int idx, const char* k);
void lua_rawset(lua_State* L, int idx);
void lua_rawseti(lua_State* L, int idx, int n);
void lua_rawsetp(lua_State* L, int idx, const void* p);
int lua_setmetatable(lua_State* L, int objindex);
void lua_setuservalue(lua_State* L, int idx);

// Calls.
void lua_callk(lua_State* L, int nargs, int nresults, int ctx, lua_CFunction k);
#define lua_call(L, n, r) lua_callk(L, (n), (r), 0, nullptr)
int lua_getctx(lua_State* L, int* ctx);
int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k);
#define lua_pcall(L, n, r, f) lua_pcallk(L, (n), (r), (f), 0, nullptr)
// Runs f(L) with ud as a light userdata argument in protected mode; for host code outside any
// resume or protected call (an error there has nowhere else to go).
int lua_cpcall(lua_State* L, lua_CFunction f, void* ud);
// Compilation: pushes the compiled chunk (or the error message) and returns the status. mode
// "t" takes text only, "b" binary chunks only; null takes both.
int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname, const char* mode);
int lua_dump(lua_State* L, lua_Writer writer, void* data);

// Coroutines.
int lua_yieldk(lua_State* L, int nresults, int ctx, lua_CFunction k);
#define lua_yield(L, n) lua_yieldk(L, (n), 0, nullptr)
int lua_resume(lua_State* L, lua_State* from, int narg);
int lua_status(lua_State* L);
// Back to status ok at the base call record before a new program is loaded into the thread; the
// upvalues still open on its stack are closed first.
void lua_reset_call_state_mirl6(lua_State* L);

// The collector.
int lua_gc(lua_State* L, int what, int data);

// Miscellaneous.
[[noreturn]] int lua_error(lua_State* L);
int lua_next(lua_State* L, int idx);
void lua_concat(lua_State* L, int n);
void lua_len(lua_State* L, int idx);
lua_Alloc lua_getallocf(lua_State* L, void** ud);
void lua_setallocf(lua_State* L, lua_Alloc f, void* ud);
const char* lua_getupvalue(lua_State* L, int funcindex, int n);
const char* lua_setupvalue(lua_State* L, int funcindex, int n);
void* lua_upvalueid(lua_State* L, int fidx, int n);
void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2);

// Useful macros.
#define lua_tonumber(L, i) lua_tonumberx(L, i, nullptr)
#define lua_tointeger(L, i) lua_tointegerx(L, i, nullptr)
#define lua_tounsigned(L, i) lua_tounsignedx(L, i, nullptr)
#define lua_pop(L, n) lua_settop(L, -(n)-1)
#define lua_newtable(L) lua_createtable(L, 0, 0)
#define lua_register(L, n, f) (lua_pushcfunction(L, (f)), lua_setglobal(L, (n)))
#define lua_pushcfunction(L, f) lua_pushcclosure(L, (f), 0)
#define lua_isfunction(L, n) (lua_type(L, (n)) == LUA_TFUNCTION)
#define lua_istable(L, n) (lua_type(L, (n)) == LUA_TTABLE)
#define lua_islightuserdata(L, n) (lua_type(L, (n)) == LUA_TLIGHTUSERDATA)
#define lua_isnil(L, n) (lua_type(L, (n)) == LUA_TNIL)
#define lua_isboolean(L, n) (lua_type(L, (n)) == LUA_TBOOLEAN)
#define lua_isthread(L, n) (lua_type(L, (n)) == LUA_TTHREAD)
#define lua_isnone(L, n) (lua_type(L, (n)) == LUA_TNONE)
#define lua_isnoneornil(L, n) (lua_type(L, (n)) <= 0)
#define lua_pushliteral(L, s) lua_pushlstring(L, "" s, (sizeof(s) / sizeof(char)) - 1)
#define lua_pushglobaltable(L) lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS)
#define lua_tostring(L, i) lua_tolstring(L, (i), nullptr)

// Debug interface (the engine calls no hook).
#define LUA_HOOKCALL 0
#define LUA_HOOKRET 1
#define LUA_HOOKLINE 2
#define LUA_HOOKCOUNT 3
#define LUA_HOOKTAILCALL 4
#define LUA_MASKCALL (1 << LUA_HOOKCALL)
#define LUA_MASKRET (1 << LUA_HOOKRET)
#define LUA_MASKLINE (1 << LUA_HOOKLINE)
#define LUA_MASKCOUNT (1 << LUA_HOOKCOUNT)

struct CallInfo;
struct lua_Debug {
  int event;
  const char* name;
  const char* namewhat;  // "global", "local", "field", "method", "upvalue", "metamethod", ...
  const char* what;      // "Lua", "C", "main"
  const char* source;
  int currentline;  // plain line numbers
  int linedefined;
  int lastlinedefined;
  unsigned char nups;
  unsigned char nparams;
  char isvararg;
  char istailcall;
  char short_src[LUA_IDSIZE];
  CallInfo* i_ci;  // active function
};
typedef void (*lua_Hook)(lua_State* L, lua_Debug* ar);

int lua_getstack(lua_State* L, int level, lua_Debug* ar);
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n);
void lua_sethook(lua_State* L, lua_Hook func, int mask, int count);
lua_Hook lua_gethook(lua_State* L);
int lua_gethookmask(lua_State* L);
int lua_gethookcount(lua_State* L);

// The cycle budget shared with the host (main thread only).
extern int32_t cpu_cycles_slice;
extern int32_t cpu_cycles_frame;
extern int32_t cpu_cycles_slice_max;
extern int32_t cpu_superyield;
void lua_cpu_prepare_for_resume();
void lua_cpu_prepare_for_slice();
int32_t lua_get_cpu_cycles();
void lua_add_cpu_cycles(int32_t n);
void lua_set_cpu_cycles_slice_max(int32_t n);
void lua_reset_cpu_cycles();
void lua_cpu_superyield();

// Lines of the joined cart source that the host maps to code tabs.
extern int32_t mirl6_last_line_number;
extern int32_t mirl6_runtime_line;
