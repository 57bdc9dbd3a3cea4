// Allocation through the host allocator, with the engine's memory errors.
#pragma once
#include "lua/lobject.h"

// Kind passed to the allocator for blocks that are not objects.
#define MEMKIND_OTHER 0

void* luaM_realloc_(lua_State* L, void* block, size_t oldsize, size_t size);
void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elem, int limit, const char* what);
l_noret luaM_toobig(lua_State* L);

// The test n + 1 > MAX_SIZET / e catches an n * e that would overflow size_t before it is computed
// and calls luaM_toobig instead.
#define luaM_reallocv(L, b, on, n, e)                                                       \
  (((size_t)(n) + 1 > MAX_SIZET / (e)) ? (luaM_toobig(L), (void*)nullptr)                   \
                                       : luaM_realloc_(L, (b), (on) * (e), (n) * (e)))
#define luaM_freemem(L, b, s) luaM_realloc_(L, (b), (s), 0)
#define luaM_free(L, b, s) luaM_realloc_(L, (b), (s), 0)
#define luaM_freearray(L, b, n, e) luaM_reallocv(L, (b), n, 0, e)
// malloc and newobject pass a kind or tag in the old-size slot with a null block; luaM_realloc_
// counts an old size of 0 for a null block, so it never counts as freed bytes.
#define luaM_malloc(L, s) luaM_realloc_(L, nullptr, MEMKIND_OTHER, (s))
#define luaM_newvector(L, n, t, esz) (static_cast<t*>(luaM_reallocv(L, nullptr, 0, n, esz)))
#define luaM_newobject(L, tag, s) luaM_realloc_(L, nullptr, tag, (s))
// Grows only when one more element would not fit; luaM_growaux_ then doubles the size, at least 4,
// up to limit.
#define luaM_growvector(L, v, nelems, size, t, limit, e)                                        \
  if ((nelems) + 1 > (size))                                                                    \
  ((v) = static_cast<t*>(luaM_growaux_(L, v, &(size), sizeof(t), limit, e)))
#define luaM_reallocvector(L, v, oldn, n, t) \
  ((v) = static_cast<t*>(luaM_reallocv(L, v, oldn, n, sizeof(t))))
