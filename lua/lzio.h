// Buffered input streams for the compiler and the growable token buffer.
#pragma once
#include "lua/lobject.h"

// The end-of-stream mark: -1 can never be a byte, because zgetc and luaZ_fill return bytes as
// unsigned char values 0 to 255.
#define EOZ (-1)

// n is the length in use and buffsize the capacity; luaZ_openspace only grows the capacity, to at
// least LUA_MINBUFFER, and leaves n unchanged.
struct Mbuffer {
  char* buffer;
  size_t n;
  size_t buffsize;
};

#define luaZ_initbuffer(L, buff) ((buff)->buffer = nullptr, (buff)->n = 0, (buff)->buffsize = 0)
#define luaZ_buffer(buff) ((buff)->buffer)
#define luaZ_sizebuffer(buff) ((buff)->buffsize)
#define luaZ_bufflen(buff) ((buff)->n)
#define luaZ_resetbuffer(buff) ((buff)->n = 0)
#define luaZ_freebuffer(L, buff) luaZ_resizebuffer(L, buff, 0)

void luaZ_resizebuffer(lua_State* L, Mbuffer* buff, size_t size);
char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n);

struct ZIO {
  size_t n;        // bytes still unread
  const char* p;   // current position in the block
  lua_Reader reader;
  void* data;
  lua_State* L;
};

void luaZ_init(lua_State* L, ZIO* z, lua_Reader reader, void* data);
size_t luaZ_read(ZIO* z, void* b, size_t n);
int luaZ_fill(ZIO* z);

// When the block is spent, luaZ_fill returns the next block's first byte already taken, leaving n
// as that block's size minus one.
inline int zgetc(ZIO* z) {
  if (z->n > 0) {
    z->n--;
    return (unsigned char)(*z->p++);
  }
  return luaZ_fill(z);
}
