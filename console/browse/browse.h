// The cart browser: its eight lists of entries (local folder, favourites, six BBS lists), list
// pages, favourites.txt, labels, the cart menu, start-up and typed keys, entry actions and the
// browser's download poll. The player sets the lists up and keeps the favourites; nothing draws.
#pragma once

#include <cstdint>

struct vell_bitmap;

constexpr int32_t BROWSE_TEXT = 128;     // every text field of an entry, terminator included
constexpr int32_t BROWSE_LISTS = 8;
constexpr int32_t BROWSE_LIST_SLOTS = 16;
constexpr int32_t BROWSE_SEARCH_MAX = 22;  // characters of search text
constexpr int32_t MAX_FAVOURITES = 2048;

enum browse_kind : int32_t {
  BROWSE_CART = 1,
  BROWSE_FOLDER = 2,
  BROWSE_UPDATE = 3,
  BROWSE_LOAD_MORE = 5,
  BROWSE_SEARCH = 6,
  BROWSE_REFRESH = 7,
};

enum browse_icon : int32_t {
  ICON_BBS_CART = 176,
  ICON_LOCAL_CART = 177,
  ICON_SPECIAL = 178,
  ICON_PNG_CART = 180,
  ICON_FOLDER = 181,
  ICON_UP = 185,
  ICON_FIRST_LIST = 187,
};

struct browse_item {
  int32_t icon;
  char title[BROWSE_TEXT];
  char author[BROWSE_TEXT];
  char file[BROWSE_TEXT];
  char lid[BROWSE_TEXT];
  char mid[BROWSE_TEXT];
  int32_t catsub;
  int64_t time;
  vell_bitmap* label;
  uint8_t palette[16];
  uint8_t remap[16];
  int32_t kind;
  int32_t favourite;
};

struct browse_list_record {
  browse_item* items;      // count entries (capacity in item_capacity), vell_realloc'd
  int32_t item_capacity;
  const char* name;
  char request[1024];
  int32_t icon;
  char title[32];
  int32_t count;
  int32_t selection;
  int32_t head_flag;
  int32_t extra_rows;
  int64_t scroll;          // 16.16
  int32_t text_entry;      // 0 none, 1 just opened, 2 typing, 3 letter wheel
  char search_text[64];
  int32_t search_cursor;
};

extern browse_list_record browse_list[BROWSE_LIST_SLOTS];
extern int32_t browse_lists;
extern int32_t list_index;
extern const char* const list_name[BROWSE_LISTS];
extern const char* const list_title[BROWSE_LISTS];
extern const char* const list_req[BROWSE_LISTS];
extern browse_item dummy_browse_item;
extern browse_item running_item;
extern int32_t browse_inited;

// ---- Lids ---------------------------------------------------------------------------------------

// The one rule for a BBS id wherever one enters: 2-63 characters of letters, digits, '_' and '-';
// an all-digit id at most 9 digits. Anything else is treated as no id (no cache name, URL, label).
int bbs_lid_ok(const char* lid);
// All digits (and not empty).
int bbs_lid_numeric(const char* lid);

// ---- Lists and entries --------------------------------------------------------------------------

browse_item* add_browse_item(browse_list_record* list, int insert);
browse_item* get_browse_item(browse_list_record* list, int32_t i);
int32_t find_item_index(browse_list_record* list, const char* lid, const char* file);
void clear_browse_list(browse_list_record* list);
void update_list_favourites(browse_list_record* list);
int32_t get_icon_for_item(const browse_item* item);
void sanitise_browse_item(browse_item* item);
void sanitise_title_string(char* text);
void sanitise_author_string(char* text);
void clean_mirl6_string(char* text);
void trim_trailing_space(char* text);
void get_title_from_filename(browse_item* item, const char* path);
int compare_alphabetical(const browse_item* a, int32_t ia, const browse_item* b, int32_t ib);
int compare_ts(const browse_item* a, int32_t ia, const browse_item* b, int32_t ib);
// Sorts a whole list by one of the two orders (ties: the later position first).
void sort_browse_list(browse_list_record* list, int by_time);
void populate_browse_list_from_directory(browse_list_record* list, const char* folder);
int32_t validate_current_list();
browse_list_record* current_browse_list();
// Copies an entry without its label (the copy owns none).
void copy_browse_item(browse_item* to, const browse_item* from);
// Frees every list's entries and labels (tests, shutdown) and marks the lists unset.
void browse_shutdown();

// ---- List pages ---------------------------------------------------------------------------------

// 0 read; 1 no image; 2 wrong size.
int populate_browse_list_from_png_file(browse_list_record* list, const char* path, int more);
// The same over a decoded page's 32-bit pixels (width x height), for the reader and its fuzzer.
int populate_browse_list_from_page_pixels(browse_list_record* list, const uint32_t* pixels, int32_t width,
                                          int32_t height, int more, int present);
const char* get_string_from_rgb(const uint8_t* pixels);

// ---- Favourites ---------------------------------------------------------------------------------

void populate_browse_list_from_text_file(browse_list_record* list, const char* path);
// The reader over text in memory (length bytes), for the reader and its fuzzer.
void populate_browse_list_from_text(browse_list_record* list, const char* text, int32_t length);
void reload_favourites();
void save_browse_favourites();
// 0 when written whole (the old file stays on any failure).
int save_browse_list_to_file(browse_list_record* list, const char* path);
int is_favourite(const char* lid, const char* file);
browse_item* browse_toggle_favourite_0(const char* lid, const char* file);
void browse_toggle_favourite_ingame(const char* lid, const char* file);
void browse_toggle_favourite();
void mend_local_bbs_favourite_from_nfo(const char* path);

// ---- Labels -------------------------------------------------------------------------------------

// A new 128x128 8-bit label from a cart file (the PNG cart's label area, or a text cart's label),
// or null.
vell_bitmap* create_label_from_file(const char* path);
vell_bitmap* create_label_from_cart_lid(const char* lid);
void save_bbs_cart_label(browse_item* item);
void extract_label_palette(browse_item* item);

// ---- Cart menu ----------------------------------------------------------------------------------

struct cart_menu_entry {
  uint32_t action;
  char text[64];
};
extern cart_menu_entry cart_menu_item[8];
extern int32_t cart_menu;
extern int32_t cart_menu_items;
extern int32_t cart_menu_index;
extern int32_t cart_menu_tt, cart_menu_y0, cart_menu_y1;
void generate_cart_menu(int32_t menu);
void cart_menu_pop();
void process_cart_menu_action(uint32_t action);
void draw_cart_menu();

// ---- Start-up, entry, typed keys ----------------------------------------------------------------

extern int32_t browse_exit_menu;
extern int32_t browse_exit_menu_item;
extern const char letter_wheel[41];
void browse_init();
void browse_enter();
void browse_keypress(int32_t key);
int32_t browse_entering_text();
void browse_cancel_text_entry();
void initiate_search();
void move_search_cursor(int32_t step);
void spin_letter_wheel(int32_t step);
void reset_browse_animation();
void update_list_y(browse_list_record* list);
void print_browse_exit_message();
void browse_update();
void browse_draw();

// ---- Prefetch queue -----------------------------------------------------------------------------

extern char prefetch_queue[256][64];
extern int32_t prefetch_queue_pos, prefetch_queue_pos_process;
extern uint32_t last_prefetch_item_t;
void prefetch_bbs_cart(const char* lid);
void update_prefetch_queue();
void prefetch_bbs_cart_2(const char* lid);
void prefetched_done(const char* path);
void prefetched_error(const char* path);

// ---- Installers ---------------------------------------------------------------------------------

void install_demo_carts();
void install_preloaded_bbs_carts();
extern const char* const demo_fn[13];
extern const char* const bbsc_lid[9];
extern const char* const game_name[8];
extern const char* const game_fn[8];

// ---- Entry actions, buttons, poll ---------------------------------------------------------------

void action_current_browse_item();
void browse_controls();
void update_browse_download();
void browse_update_cartridge_to_newer_version();
