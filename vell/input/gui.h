// A minimal retained GUI: up to 1024 rectangular elements on the back page with handler
// functions, kept in a pea pod, and the per-frame pass that sends them enter/leave/hover/press/
// drag/release, click, double and triple click, wheel and drop messages.
#pragma once

#include <cstdint>

constexpr int32_t VELL_GUI_SLOTS = 1024;

enum : int32_t {
  VELL_GUI_ENTER = 1,
  VELL_GUI_LEAVE = 2,
  VELL_GUI_HOVER = 3,
  VELL_GUI_PRESS = 4,
  VELL_GUI_DRAG = 5,
  VELL_GUI_RELEASE = 6,
  VELL_GUI_DRAW = 7,
  VELL_GUI_KEY = 9,
  VELL_GUI_DOUBLE_CLICK = 11,
  VELL_GUI_CLICK = 12,
  VELL_GUI_DOUBLE_CLICK_RELEASE = 15,
  VELL_GUI_WHEEL = 16,
  VELL_GUI_DROP = 17,
  VELL_GUI_TRIPLE_CLICK = 18,
};

// Element types and flags.
enum : int32_t { VELL_GUIE_TEXT = 4, VELL_GUIE_ALL_KEYS = 7 };
enum : uint32_t {
  VELL_GUIE_OVER = 1u << 0,
  VELL_GUIE_PRESSED = 1u << 1,
  VELL_GUIE_FOCUS = 1u << 4,
  VELL_GUIE_ELEVATED = 1u << 5,
};

struct vell_guie;
using vell_gui_handler = int (*)(vell_guie* element, int32_t x, int32_t y, int32_t buttons, int32_t message);

struct vell_guie {
  int32_t type;
  int32_t x, y, w, h;  // back-page pixels: x <= mouse x < x + w
  uint32_t flags;
  void* user_data;     // its first int32 / 64 is the click radius
  vell_gui_handler handler;
  void* owner[4];      // the owner's words (the code text field keeps its text record here)
};

// The element table: a pea pod of VELL_GUI_SLOTS elements; its order table is the element order.
struct vell_pod;
extern vell_pod* vell_gui;

// Pass state.
extern int32_t lmb, lmb_drop;
extern uint32_t click1_t, click1b_t, click2_t;
extern int32_t click1_x, click1_y, click2_x, click2_y;

int vell_gui_init();
int vell_gui_exit();
// The slot of a new element (zeroed, then filled), or -1 when the table is full or absent.
int32_t vell_add_guie(void* user_data, int32_t x, int32_t y, int32_t w, int32_t h, int32_t type,
                      vell_gui_handler handler);
void vell_delete_guie(int32_t slot);
void vell_gui_clear();
vell_guie* vell_get_gui_element(int32_t slot);
int32_t vell_gui_num_elements();
int32_t vell_gui_cursor_element();
void vell_gui_elevate_element(vell_guie* element);
void vell_gui_set_keyboard_focus(vell_guie* element);
vell_guie* vell_gui_get_keyboard_focus();
void vell_gui_key_event(int32_t key);
void vell_gui_broadcast(int32_t message, int32_t type);
void vell_gui_message(int32_t slot, int32_t message);
void vell_gui_message_ex(int32_t slot, int32_t message, int32_t x, int32_t y, int32_t buttons);
void vell_process_gui();
