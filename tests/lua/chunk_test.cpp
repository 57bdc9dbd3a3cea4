// Binary chunks: the loader's header checks and refusals, and a minimal chunk loaded and listed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lua/lauxlib.h"
#include "lua/ldisasm.h"
#include "lua/lopcodes.h"
#include "lua/lstate.h"
#include "lua/lundump.h"
#include "tests/lua/test_host.h"

namespace {

// Builds the 18 header bytes the loader checks; version and numsize replace the fifth and eleventh
// bytes so tests can make mismatching headers.
std::string header(unsigned char version = 0x52, unsigned char numsize = 4) {
  const unsigned char h[18] = {0x1b, 'L', 'u', 'a', version, 0, 1, 4, 8, 4, numsize, 1,
                               0x19, 0x93, '\r', '\n', 0x1a, '\n'};
  return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

// Appends the raw bytes of v in host byte order.
void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put64(std::string& s, uint64_t v) { s.append(reinterpret_cast<const char*>(&v), 8); }

// A main function that only returns.
std::string minimal_chunk() {
  // Body fields follow in the order the loader reads them, so the instruction count sits 4 + 4 + 1
  // + 1 + 1 = 11 bytes after the 18-byte header, the offset the error test patches.
  std::string s = header();
  put32(s, 0);  // line defined
  put32(s, 0);  // last line defined
  s += '\0';    // parameters
  s += '\1';    // vararg
  s += '\2';    // frame size
  put32(s, 1);
  put32(s, CREATE_ABC(OP_RETURN, 0, 1, 0));
  put32(s, 0);  // constants
  put32(s, 0);  // nested functions
  put32(s, 1);  // one upvalue: _ENV
  s += '\1';
  s += '\0';
  put64(s, 0);  // no source name
  put32(s, 0);  // line info
  put32(s, 0);  // locals
  put32(s, 0);  // upvalue names
  return s;
}

// Returns "" on success and the loader's message otherwise; list is filled only on success. The
// live-block check after lua_close covers the failure paths too, so a refused chunk must leave no
// allocation behind.
std::string load(const std::string& chunk, const char* mode, std::string* list = nullptr) {
  lua_State* L = new_test_state();
  int status = luaL_loadbufferx(L, chunk.data(), chunk.size(), "=chunk", mode);
  std::string out;
  if (status == LUA_OK) {
    if (list) *list = mirl6_disassemble(top_proto(L));
  } else {
    out = lua_tostring(L, -1);
  }
  lua_close(L);
  EXPECT_EQ(test_heap.live_blocks, 0);
  return out;
}

}  // namespace

TEST(BinaryChunks, MinimalChunkLoads) {
  std::string list;
  // A null mode accepts a binary chunk, and so does "bt".
  EXPECT_EQ(load(minimal_chunk(), nullptr, &list), "");
  EXPECT_EQ(list, "RETURN 0 1\n");
  EXPECT_EQ(load(minimal_chunk(), "bt", &list), "");
}

TEST(BinaryChunks, HeaderAndBodyErrors) {
  std::string chunk = minimal_chunk();
  // Each of these fails in the header itself, with its own message per fault.
  EXPECT_EQ(load(header(0x51), nullptr), "chunk: version mismatch in precompiled chunk");
  EXPECT_EQ(load(header(0x52, 8), nullptr), "chunk: incompatible precompiled chunk");
  std::string badtail = header();
  badtail[17] = 'x';
  EXPECT_EQ(load(badtail, nullptr), "chunk: corrupted precompiled chunk");
  std::string notlua = header();
  notlua[1] = 'X';
  EXPECT_EQ(load(notlua, nullptr), "chunk: not a precompiled chunk");
  // Every proper prefix, from the lone first byte up to one byte short, must read as truncated
  // rather than corrupted or not a chunk.
  for (size_t cut = 1; cut < chunk.size(); cut++)
    EXPECT_EQ(load(chunk.substr(0, cut), nullptr), "chunk: truncated precompiled chunk") << cut;
  std::string negative = chunk;
  put32(negative, 0);
  // Offset 18 + 11 is the instruction count; all ones there reads as a negative count and is
  // reported as corruption.
  memcpy(&negative[18 + 11], "\xff\xff\xff\xff", 4);  // instruction count
  EXPECT_EQ(load(negative, nullptr), "chunk: corrupted precompiled chunk");
  // Ends just before the instruction count and then declares 0x7fffffff instructions with none
  // after them, which is reported as truncation.
  std::string huge = chunk.substr(0, 18 + 11);
  put32(huge, 0x7fffffff);  // an instruction count the input cannot fill
  EXPECT_EQ(load(huge, nullptr), "chunk: truncated precompiled chunk");
}

TEST(BinaryChunks, TextLoadersRefuseThem) {
  EXPECT_EQ(load(minimal_chunk(), "t"), "attempt to load a binary chunk (mode is 't')");
  EXPECT_EQ(load("x = 1", "b"), "attempt to load a text chunk (mode is 'b')");
  lua_State* L = new_test_state();
  std::string chunk = minimal_chunk();
  chunk.push_back('\0');
  // luaL_loadstring stops at the first zero byte, which header() puts at index 5, so the loader
  // sees only five bytes; their leading escape byte still marks them as binary and mode 't'
  // refuses them.
  EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_ERRSYNTAX);
  EXPECT_STREQ(lua_tostring(L, -1), "attempt to load a binary chunk (mode is 't')");
  lua_close(L);
}

// Each pass compiles the source, dumps it with strip off and then on, reloads the bytes in a fresh
// state with mode "b" and expects the same listing, so the short if, ?, fixed-point hex and -32768
// survive the round trip.
TEST(BinaryChunks, WrittenChunksLoadBackTheSameCode) {
  const char* src =
      "local t = {1, 2, x = 'a'}\nfunction t.f(a, ...) local s = a .. 'b' return ... end\n"
      "for i = 1, 3 do t[i] = i * 0.5 end\nif (t) ? t.x\nreturn 0x7fff.ffff, -32768, true, nil";
  for (int strip : {0, 1}) {
    lua_State* L = new_test_state();
    ASSERT_EQ(compile(L, src), "");
    std::string expected = mirl6_disassemble(top_proto(L), true);
    std::string chunk;
    // Captureless, so it converts to the plain function pointer luaU_dump takes; returning 0 lets
    // the dump go on.
    auto writer = [](lua_State*, const void* p, size_t sz, void* ud) {
      static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
      return 0;
    };
    EXPECT_EQ(luaU_dump(L, top_proto(L), writer, &chunk, strip), 0);
    lua_close(L);
    std::string list;
    L = new_test_state();
    ASSERT_EQ(luaL_loadbufferx(L, chunk.data(), chunk.size(), "=chunk", "b"), LUA_OK);
    EXPECT_EQ(mirl6_disassemble(top_proto(L), true), expected);
    lua_close(L);
  }
}
