// The host's source tokenizer: counts a cart's tokens for the 8192-token limit and cuts source
// into lines for include flattening. Names are told apart (keyword, API name, plain name) through
// a small hash table over the final names.
#pragma once

#include <cstdint>

enum token_code : int32_t {
  TOK_EOF = -1000,
  TOK_NEWLINE = -999,
  TOK_NAME = -998,
  TOK_NUMBER = -997,
  TOK_STRING = -996,
  TOK_COMMENT = -995,
  TOK_FUNCTION = -993,
  TOK_END = -992,
  TOK_FOR = -991,
  TOK_IF = -990,
  TOK_THEN = -989,
  TOK_ELSE = -988,
  TOK_ELSEIF = -987,
  TOK_WHILE = -986,
  TOK_DO = -985,
  TOK_IN = -984,
  TOK_LOCAL = -983,
  TOK_RETURN = -982,
  TOK_REPEAT = -981,
  TOK_UNTIL = -980,
  TOK_GOTO = -979,
  TOK_BREAK = -978,
  TOK_API = -977,
  TOK_NOT = -974,
  TOK_AND = -973,
  TOK_OR = -972,
  TOK_LE = -970,
  TOK_GE = -969,
  TOK_NE = -967,
  TOK_EQ = -966,
  TOK_COMPOUND = -965,
  TOK_CONCAT = -964,
  TOK_LITERAL = -963,
  TOK_INCLUDE = -962,
  TOK_DOTS = -961,
  TOK_DBCOLON = -960,
  TOK_SHL = -958,
  TOK_SHR = -957,
  TOK_LSHR = -956,
  TOK_ROTL = -955,
  TOK_ROTR = -954,
  TOK_BXOR = -953,
};

constexpr int32_t KEYWORD_HASH_SIZE = 8192;
struct keyword_entry {
  char name[16];
  int32_t code;
};
extern keyword_entry keyword_hash_table[KEYWORD_HASH_SIZE];
extern int32_t keyword_hash_start_index;
extern int32_t init_keyword_hash_table_inited;
extern int32_t line_num;

int32_t count_tokens(const char* text);
const char* get_first_token(const char* p);
const char* get_next_token(const char* p);
int32_t get_token();
const char* get_token_ident();
int32_t get_last_token();
int is_identifier_char(int c);
int is_alphanum(int c);
void init_keyword_hash_table(int32_t start);
// Forgets the table so the next use builds it again (after the API-name list changed).
void reset_keyword_hash_table();
int add_to_keyword_hash_table(const char* name, int32_t code);
int32_t keyword_hash(const char* name);
int32_t get_token_color();
int is_free_token(int32_t code);
const char* find_multiline_end(const char* p);

// The names the tokenizer counts as API names, in main-set order; the API's registration fills it.
constexpr int32_t API_NAME_CAPACITY = 256;
constexpr int32_t API_NAME_SIZE = 64;
extern char api_function_name[API_NAME_CAPACITY][API_NAME_SIZE];
extern int32_t api_function_names;
void init_api_function_names();
// Appends a name; a full list or a name that does not fit its entry is refused (0), else 1.
int add_api_function_name(const char* name);
