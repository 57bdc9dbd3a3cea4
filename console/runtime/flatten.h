// Include flattening: copies a cart's code line by line for counting, compiling and saving, and
// refuses every "#include " line. The include table and the include loader's name rule are here
// too, though the player never splices an include in.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t FLATTEN_BUFFER_SIZE = 262144;
constexpr int32_t FLATTEN_MAX_LINES = 65536;
constexpr int32_t MAX_INCLUDES = 256;

struct include_record {
  char name[256];
  int32_t first_line;
  int32_t last_line;
};
extern include_record include_info[MAX_INCLUDES];
extern int32_t num_includes;

// Copies text into out (FLATTEN_BUFFER_SIZE bytes): 0 done, 1 an include line stopped it.
int32_t mirl6_flatten_includes(const char* text, char* out);
int32_t last_included_files();
int32_t included_start(int32_t i);
int32_t included_end(int32_t i);
const char* included_name(int32_t i);

// The include line's target: name (at most 255 characters) and tab (-1 for the whole cart, or the
// hexadecimal number after ':'); path_out gets the host path inside cart_folder. 0 when the name
// is acceptable, 1 when it is refused: empty, absolute, holding a ".." part or a backslash, or
// naming a link or a place outside the cart's folder.
int get_include_filename(const char* line, const char* cart_folder, char* path_out, size_t path_size,
                         int32_t* tab_out, char* name_out);
// Start of tab n in a joined code text and its length; null when the text has fewer tabs.
const char* find_tab_content(const char* code, int32_t n, int32_t* length_out);
// The text of an included file: tab `tab` of a cart (-1 all tabs, one after the other), or a plain
// text file (at most 131071 bytes; byte-order marks read, wide units written "_x" + hex digits,
// carriage returns dropped, glyphs converted, a final newline). New vell_malloc buffer; null when
// the file cannot be read or the tab does not exist ("could not find tab %d").
char* load_included_text(const char* file, int32_t tab);
// The print shorthand rewritten: each "?" token becomes " print(", closed at the end of its line.
// out holds FLATTEN_BUFFER_SIZE bytes; 0 done, 1 when the text did not fit (out holds what did).
int32_t mirl6_preprocess(const char* text, char* out);
// Copies text unchanged.
int32_t mirl6_preprocess_none(const char* text, char* out);
