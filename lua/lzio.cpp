// Input streams over a reader function, and the growable buffer of the lexer and concatenation.
#include "lua/lzio.h"

#include "lua/lmem.h"

int luaZ_fill(ZIO* z) {
  size_t size;
  const char* buff = z->reader(z->L, z->data, &size);
  if (buff == nullptr || size == 0) {
    z->n = 0;
    return EOZ;
  }
  z->n = size - 1;
  z->p = buff;
  return (unsigned char)(*(z->p++));
}

void luaZ_init(lua_State* L, ZIO* z, lua_Reader reader, void* data) {
  z->L = L;
  z->reader = reader;
  z->data = data;
  z->n = 0;
  z->p = nullptr;
}

size_t luaZ_read(ZIO* z, void* b, size_t n) {
  while (n) {
    if (z->n == 0) {
      if (luaZ_fill(z) == EOZ) return n;
      z->n++;  // luaZ_fill consumed the first byte: put it back
      z->p--;
    }
    size_t m = (n <= z->n) ? n : z->n;
    memcpy(b, z->p, m);
    z->n -= m;
    z->p += m;
    b = (char*)b + m;
    n -= m;
  }
  return 0;
}

void luaZ_resizebuffer(lua_State* L, Mbuffer* buff, size_t size) {
  buff->buffer = static_cast<char*>(luaM_reallocv(L, buff->buffer, buff->buffsize, size, 1));
  buff->buffsize = size;
}

char* luaZ_openspace(lua_State* L, Mbuffer* buff, size_t n) {
  if (n > buff->buffsize) {
    if (n < LUA_MINBUFFER) n = LUA_MINBUFFER;
    luaZ_resizebuffer(L, buff, n);
  }
  return buff->buffer;
}
