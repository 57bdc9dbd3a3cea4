// Tables: which keys live in the array part, key identity of 16.16 numbers, traversal order,
// the border after removals, and next() after removing the current key.
#include <gtest/gtest.h>

#include <vector>

#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "tests/lua/script_helpers.h"
#include "tests/lua/test_host.h"

namespace {
constexpr int32_t I(int v) { return (int32_t)((uint32_t)v << 16); }

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    L = new_test_state();
    t = luaH_new(L);
    sethvalue(L, L->top, t);  // anchored on the stack
    L->top++;
  }
  void TearDown() override { lua_close(L); }

  TValue num(lua_Number n) {
    TValue k;
    setnvalue(&k, n);
    return k;
  }
  void set(lua_Number key, lua_Number value) {
    TValue k = num(key);
    setnvalue(luaH_set(L, t, &k), value);
  }
  void set_nil(lua_Number key) {
    TValue k = num(key);
    const TValue* slot = luaH_get(t, &k);
    if (slot != luaO_nilobject) setnilvalue(const_cast<TValue*>(slot));
  }
  const TValue* get(lua_Number key) {
    TValue k = num(key);
    return luaH_get(t, &k);
  }
  bool in_array(lua_Number key) {
    const TValue* v = get(key);
    return t->sizearray > 0 && v >= t->array && v < t->array + t->sizearray;
  }
  // Every (key, value) pair in traversal order.
  std::vector<std::pair<lua_Number, lua_Number>> traverse() {
    std::vector<std::pair<lua_Number, lua_Number>> out;
    StkId key = L->top;
    setnilvalue(key);
    L->top += 2;
    while (luaH_next(L, t, key)) out.emplace_back(ttisnumber(key) ? nvalue(key) : 0, nvalue(key + 1));
    L->top -= 2;
    return out;
  }

  lua_State* L = nullptr;
  Table* t = nullptr;
};
}  // namespace

TEST_F(Tables, ArrayPartHoldsOnlyIntegerKeys) {
  for (int i = 1; i <= 8; i++) set(I(i), I(i * 10));
  for (int i = 1; i <= 8; i++) EXPECT_TRUE(in_array(I(i))) << i;
  for (lua_Number k : {0, -I(1), 0x8000, I(32768 - 1) + 0xffff, I(3) + 1}) {
    set(k, I(7));
    EXPECT_FALSE(in_array(k)) << k;
    EXPECT_EQ(nvalue(get(k)), I(7));
  }
  EXPECT_TRUE(luaH_isintkey(I(32767)));
  EXPECT_FALSE(luaH_isintkey(INT32_MIN));
  EXPECT_FALSE(luaH_isintkey(0));
}

TEST_F(Tables, HalvesShareAPositionButStayDistinct) {
  set(0x18000, I(1));   // 1.5
  set(-0x18000, I(2));  // -1.5
  set(INT32_MIN, I(3));
  EXPECT_EQ(nvalue(get(0x18000)), I(1));
  EXPECT_EQ(nvalue(get(-0x18000)), I(2));
  EXPECT_EQ(nvalue(get(INT32_MIN)), I(3));
  EXPECT_TRUE(ttisnil(get(0x28000)));
}

TEST_F(Tables, IntegerKeyApiWrapsAbove32767) {
  TValue v = num(I(5));
  luaH_setint(L, t, 40000, &v);  // names the key 40000 << 16, which wraps to -25536
  EXPECT_EQ(nvalue(get(-I(25536))), I(5));
  luaH_setint(L, t, 3, &v);
  EXPECT_EQ(nvalue(luaH_getint(t, 3)), I(5));
  EXPECT_EQ(nvalue(get(I(3))), I(5));
}

TEST_F(Tables, TraversalOrderArrayThenNodes) {
  for (int i = 1; i <= 4; i++) set(I(i), I(i));
  set(0x8000, I(100));
  TValue sk;
  setsvalue(L, &sk, luaS_new(L, "name"));
  setnvalue(luaH_set(L, t, &sk), I(200));
  auto pairs = traverse();
  ASSERT_EQ(pairs.size(), 6u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(pairs[i].first, I(i + 1));
  // The hash part follows in node order.
  std::vector<lua_Number> hashvals = {pairs[4].second, pairs[5].second};
  std::sort(hashvals.begin(), hashvals.end());
  EXPECT_EQ(hashvals, (std::vector<lua_Number>{I(100), I(200)}));
}

TEST_F(Tables, BorderAfterRemovalsAndArrayNeverShrinks) {
  for (int i = 1; i <= 16; i++) set(I(i), I(i));
  int size = t->sizearray;
  EXPECT_EQ(luaH_getn(t), 16);
  for (int i = 16; i >= 9; i--) set_nil(I(i));
  EXPECT_EQ(luaH_getn(t), 8);
  // Force rehashes with hash keys: the array keeps its size and elements.
  for (int i = 0; i < 64; i++) set(-I(i + 1), I(i));
  EXPECT_EQ(t->sizearray, size);
  EXPECT_EQ(luaH_getn(t), 8);
  for (int i = 1; i <= 8; i++) EXPECT_EQ(nvalue(get(I(i))), I(i));
  set_nil(I(1));
  int n = luaH_getn(t);
  EXPECT_TRUE(n == 0 || !ttisnil(get(I(n))));
}

TEST_F(Tables, NextAfterRemovingTheCurrentKey) {
  for (int i = 0; i < 20; i++) set(-I(i + 1), I(i));  // hash keys
  for (int i = 1; i <= 5; i++) set(I(i), I(i));
  StkId key = L->top;
  setnilvalue(key);
  L->top += 2;
  int seen = 0;
  while (luaH_next(L, t, key)) {
    seen++;
    set_nil(nvalue(key));  // removing the current key keeps the traversal going
  }
  L->top -= 2;
  EXPECT_EQ(seen, 25);
  EXPECT_TRUE(traverse().empty());
}

TEST_F(Tables, NextWithAnAbsentKeyIsAnError) {
  set(I(1), I(1));
  struct Ctx {
    static void run(lua_State* L, void* ud) {
      Table* t = static_cast<Table*>(ud);
      StkId key = L->top;
      setnvalue(key, -I(99));
      L->top += 2;
      luaH_next(L, t, key);
    }
  };
  EXPECT_EQ(luaD_rawrunprotected(L, Ctx::run, t), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "invalid key to 'next'");
}

TEST_F(Tables, NilKeyIsAnError) {
  struct Ctx {
    static void run(lua_State* L, void* ud) {
      TValue k;
      setnilvalue(&k);
      luaH_newkey(L, static_cast<Table*>(ud), &k);
    }
  };
  EXPECT_EQ(luaD_rawrunprotected(L, Ctx::run, t), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "table index is nil");
}

TEST_F(Tables, HugeArrayPartWrapsItsTraversalKeys) {
  luaH_resizearray(L, t, 32770);
  TValue v;
  setnvalue(&v, I(1));
  setobj(&t->array[32767], &v);  // slot 32768, unreachable by scripts
  StkId key = L->top;
  setnilvalue(key);
  L->top += 2;
  ASSERT_EQ(luaH_next(L, t, key), 1);
  EXPECT_EQ(nvalue(key), INT32_MIN);
  L->top -= 2;
}

TEST_F(Tables, BorderOfAWrappingTableTerminates) {
  // A full array part with keys 17..32767, 0 and -32768..-1 in the hash answers every wrapped
  // lookup of the border search: the search stops after one period instead of running forever.
  luaH_resize(L, t, 16, 65536);
  for (int i = -32768; i <= 32767; i++) set(I(i), I(1));
  ASSERT_EQ(t->sizearray, 16);
  EXPECT_EQ(luaH_getn(t), 65536);
}

// Storing nil into an absent key creates no key: a traversal that clears keys it has not met (by
// assignment, rawset or add) neither repeats nor skips entries, at every table size.
TEST(TableScripts, NilIntoAnAbsentKeyCreatesNoKey) {
  const char* src = R"(
    local bad = 0
    for size = 1, 40 do
      local t, u, w = {}, {}, {}
      for i = 1, size do t["k"..i] = i u["k"..i] = i w[-i] = i end
      local n = 0
      for k in pairs(t) do n += 1 t["absent"..n] = nil t[n + 0.5] = nil end
      if n != size then bad += 1 end
      n = 0
      for k in pairs(u) do n += 1 rawset(u, "absent"..n, nil) end
      if n != size then bad += 1 end
      n = 0
      for k in pairs(w) do n += 1 add(w, nil) end
      if n != size or #w != 0 then bad += 1 end
    end
    print(bad)
  )";
  EXPECT_EQ(output_of(src), "0\n");
  EXPECT_EQ(run_script("local t = {} t[nil] = nil").error, "table index is nil");
  EXPECT_EQ(run_script("local t = {} rawset(t, nil, nil)").error, "table index is nil");
}
