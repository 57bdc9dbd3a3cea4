// The source tokenizer: token counts by the free-token rules, and the keyword hash over the final
// names of the program (keywords and the API list) without a collision.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/api/api.h"
#include "console/runtime/tokenizer.h"
#include "tests/app/app_fixture.h"

namespace {

TEST_F(App, TokenCountsFollowTheFreeTokenRules) {
  const struct {
    const char* text;
    int32_t count;
  } cases[] = {
      {"x = -1", 3},          {"x - 1", 3},           {"a-1", 3},                {"local x = 1", 3},
      {"f(x)", 3},            {"a.b", 2},             {"t.end", 2},              {"x += 1", 3},
      {"a >>>= 2", 3},        {"-- a long comment", 0}, {"--[[ two\nlines ]] x", 1}, {"s = \"a b c\"", 3},
      {"s = [[long\nstring]]", 3}, {"if a then b() end", 5}, {"x = {1, 2, 3}", 6}, {"a ^^ b", 3},
      {"x = 0x1f.8 + 0b101", 5}, {"x = -.5", 3},       {"::label::", 1},          {"#include foo.lua\nx", 1},
      {"a != b", 3},           {"// comment\nx", 1},  {"x = 'unterminated\ny", 4}, {"", 0},
      {"return -1", 2},        {"f(-1)", 3},           {"a = b ~ -1", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(count_tokens(c.text), c.count) << c.text;
}

TEST_F(App, KeywordHashHoldsEveryFinalNameWithoutCollision) {
  // Built over the API-name list the registration filled: a collision would end the program.
  reset_keyword_hash_table();
  init_keyword_hash_table(1661);
  ASSERT_EQ(api_function_names, 110);
  std::set<int32_t> slots;
  const char* keywords[] = {"function", "end", "for", "if", "then", "else", "elseif", "while", "not", "and", "or",
                            "do", "local", "return", "repeat", "until", "goto", "break", "true", "false", "nil",
                            "in", "foreach", "all", "menuitem", "pairs", "ipairs"};
  std::vector<std::string> names(std::begin(keywords), std::end(keywords));
  for (int32_t i = 0; i < api_function_names; i++)
    if (std::strlen(api_function_name[i]) < 16) names.push_back(api_function_name[i]);
  for (const std::string& n : names) {
    const keyword_entry& e = keyword_hash_table[keyword_hash(n.c_str())];
    EXPECT_EQ(std::string(e.name), n) << "the name's own entry";
    EXPECT_TRUE(slots.insert(keyword_hash(n.c_str())).second) << n;
  }
  // API names are told from plain names; after '.' or ':' every name is plain.
  get_first_token("spr");
  EXPECT_EQ(get_token(), TOK_API);
  get_first_token("sprite");
  EXPECT_EQ(get_token(), TOK_NAME);
  const char* p = get_first_token("a.end");
  p = get_next_token(p);
  get_next_token(p);
  EXPECT_EQ(get_token(), TOK_NAME);
}

TEST_F(App, LongNamesAndTokensStayInsideTheirBuffers) {
  std::string huge(100000, 'a');
  EXPECT_EQ(count_tokens(huge.c_str()), 1);
  std::string str = "x=\"" + std::string(70000, 'b') + "\"";
  EXPECT_EQ(count_tokens(str.c_str()), 3);
  std::string bracket = "x=[" + std::string(100, '=') + "[";  // more "=" than an opener takes
  EXPECT_GT(count_tokens(bracket.c_str()), 2);
}

}  // namespace
