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

// State.
lua_State* lua_newstate(lua_Alloc f, void* ud);
void lua_close(lua_State* L);
lua_State* lua_newthread(lua_State* L);

// Compilation: pushes the compiled chunk (or the error message) and returns the status.
int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname, const char* mode);

// Stack basics.
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
#define lua_pop(L, n) lua_settop(L, -(n)-1)
int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
const char* lua_tolstring(lua_State* L, int idx, size_t* len);
#define lua_tostring(L, i) lua_tolstring(L, (i), nullptr)

// The collector.
int lua_gc(lua_State* L, int what, int data);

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
