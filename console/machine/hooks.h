// The calls the machine, the rasteriser, the print engine and the cart files make into the rooms
// above them (the runtime, the cart files, the application, the browser, captures and tools). The
// application fills the table before main (console/app/hooks.cpp); until then each entry does the
// safe nothing its comment gives.
#pragma once

#include <cstdint>

struct button_inputs;
struct cart_record;
struct dbmp;

struct machine_hooks {
  // Console lines of the machine's own (heap, serial): nothing by default.
  void (*print)(const char* text);
  void (*print_2)(const char* format, int32_t a, int32_t b);
  // The buttons' view of the application record and the update hook's words into a zeroed record:
  // left zero by default.
  void (*button_inputs)(button_inputs* in);
  // Cart files for the serial drop and the memory-block save: null / 1 (failed) by default.
  cart_record* (*load_cart_any_format)(const char* path);
  int (*save_cart_png)(cart_record* cart, const char* path);
  int (*save_text_cart)(cart_record* cart, const char* path);

  // The runtime: a script error (0: not raised), the code tabs, include flattening (1: refused),
  // the sandbox rule for cstore patch files (1).
  int (*runtime_error)(const char* message);
  void (*split_code_to_tabs)();
  void (*merge_code_from_tabs)();
  int32_t (*flatten_includes)(const char* source, char* output);
  int (*is_sandboxed_cart_file)(const char* name);

  // The editors' steps (empty in the player) and the map editor's selection (0 with the whole map).
  void (*init_editor_state)();
  void (*set_code_tab)(int32_t tab);
  void (*map_deselect)();
  void (*set_view)(int32_t view);
  int (*get_selected_area)(dbmp* selection, int32_t rect[4]);

  // The window title from the cart name (nothing).
  void (*update_window_title)();
};

extern machine_hooks machine_hook;
