// The code text field: an editable text of fixed capacity with a cursor, a selection, pixel scroll
// offsets, a search text and an undo history. The console keeps a cart's code in 16 of them.
#pragma once

#include <cstdint>

struct vell_file;
struct vell_guie;
struct vell_pod;
struct vell_bitmap;
struct vell_undo_stack;

struct vell_vtext;
using vell_vtext_draw_fn = void (*)(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, vell_vtext* field);

struct vell_vtext {
  char* text;
  vell_file* own_buffer;     // owns text when the field was created without a caller's buffer
  int32_t capacity;          // most characters the text may hold
  int32_t search_open;
  int32_t search_by_line;
  char search_text[256];
  int32_t search_active;
  int32_t search_cursor;
  vell_guie* element;
  vell_pod* font;
  vell_vtext_draw_fn draw_function;
  int32_t char_width, line_height, tab_width;
  int32_t scroll_x, scroll_y;
  uint32_t cursor_colour;
  int32_t keep_capitals;
  int32_t cursor;
  int32_t select_start, select_end;
  int32_t preferred_x;
  int32_t backup_line;
  vell_undo_stack* undo;
};

extern int32_t last_vtext_width, last_vtext_height;
extern int32_t last_insert_char_cat;

// Life and undo.
vell_vtext* vell_create_vtext(char* text, int32_t capacity);
void vell_destroy_vtext(vell_vtext* field);
int vell_backup_vtext(vell_vtext* field);
int vell_backup_vtext_allow_view(vell_vtext* field);
void vell_backup_vtext_if_editing_newline(vell_vtext* field);
int restore_undo_vtext_state(vell_file* state, vell_vtext* field);
// Replaces the whole text (cut to the capacity); cursor, selection and scroll go to 0.
void vtext_set_text(vell_vtext* field, const char* text);
int32_t vtext_length(const vell_vtext* field);

// Positions and geometry.
int32_t get_char_cat(int32_t c);
int32_t vtext_get_line_number_for_pos(const char* text, int32_t pos);
int32_t vtext_get_pos_for_line_number(const char* text, int32_t line);
// The first position of the line holding pos, and the position of its '\n' (or of the end).
int32_t vtext_line_start(const char* text, int32_t pos);
int32_t vtext_line_end(const char* text, int32_t pos);
int32_t get_char_width(const vell_vtext* field, int32_t c, int32_t x);
void vell_get_vtextfield_cursor_pos(const vell_vtext* field, int32_t* x_out, int32_t* y_out);
int32_t vell_get_vtextfield_pos_for_cursor(const vell_vtext* field, int32_t x, int32_t y);
int32_t get_line_cpos(const vell_vtext* field);
int32_t get_line_x(const vell_vtext* field);
int32_t line_x_to_cpos(const vell_vtext* field, int32_t line_start, int32_t x);
void vtext_bound_scrolling_to_cursor(vell_vtext* field, int32_t margin);

// Editing.
void vtext_insert_text_ex(vell_vtext* field, const char* s, int32_t pos, int move_cursor);
void vtext_insert_text(vell_vtext* field, const char* s, int32_t pos);
void vtext_remove_text(vell_vtext* field, int32_t pos, int32_t n);
void vtext_insert_character(vell_vtext* field, int32_t c);
void vtextfield_delete_selected(vell_vtext* field);
void vtext_duplicate_line(vell_vtext* field);
void vtext_move_line(vell_vtext* field, int32_t dir);
void toggle_block_comment(vell_vtext* field);

// Selection and search.
void vtext_select_from_double_click(vell_vtext* field, int32_t pos);
void vtext_select_from_triple_click(vell_vtext* field, int32_t pos);
void vtext_search_for_string(vell_vtext* field, int32_t dir);
void vtext_search_for_line(vell_vtext* field);
int32_t calculate_skip_steps(const vell_vtext* field, int32_t dir);
int32_t start_of_block(const vell_vtext* field);
// Moves the cursor to the next (dir >= 0) or previous function definition, as alt+down/up do.
void vtext_search_for_bookmark(vell_vtext* field, int32_t dir);

// Clipboard (UTF-8 outside, console glyphs inside).
void vtextfield_copy(vell_vtext* field, int preemptive);
void vtextfield_paste(vell_vtext* field);

// Drawing and the GUI element.
void draw_vtext(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, vell_vtext* field);
// Adds a text element drawn on bitmap, with the field as its record and the keyboard focus; its slot or -1.
int32_t vell_gui_add_vtext_field(vell_bitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, vell_vtext* field);

// The field's key and mouse handler (vell/text/vtext_handler.cpp); its click state and drag clock are
// shared by all fields.
enum : int32_t { VTEXT_CLICK_NONE = 0, VTEXT_CLICK_DOUBLE = 1, VTEXT_CLICK_TRIPLE = 2 };
extern int32_t double_clicked;
extern uint32_t last_vtext_drag_scroll_t;
int vhand_vtextfield(vell_guie* element, int32_t x, int32_t y, int32_t buttons, int32_t message);
