// The machine's hook table with its safe defaults (see hooks.h).
#include "console/machine/hooks.h"

// Each entry is a captureless lambda, which converts to the plain function pointer the struct
// holds. The designated initialisers must keep the struct's member order. Any entry the
// application leaves alone keeps the default given here.
machine_hooks machine_hook = {
    .print = [](const char*) {},
    .print_2 = [](const char*, int32_t, int32_t) {},
    .button_inputs = [](button_inputs*) {},
    .load_cart_any_format = [](const char*) -> cart_record* { return nullptr; },
    .save_cart_png = [](cart_record*, const char*) { return 1; },
    .save_text_cart = [](cart_record*, const char*) { return 1; },
    .runtime_error = [](const char*) { return 0; },
    .split_code_to_tabs = [] {},
    .merge_code_from_tabs = [] {},
    .flatten_includes = [](const char*, char*) -> int32_t { return 1; },
    .is_sandboxed_cart_file = [](const char*) { return 1; },
    .init_editor_state = [] {},
    .set_code_tab = [](int32_t) {},
    .map_deselect = [] {},
    .set_view = [](int32_t) {},
    .get_selected_area =
        [](dbmp*, int32_t rect[4]) {
          // With no selection, the rectangle is columns 0-127 and rows 0-31 inclusive, and 0
          // reports that nothing was selected.
          rect[0] = 0, rect[1] = 0, rect[2] = 127, rect[3] = 31;
          return 0;
        },
    .update_window_title = [] {},
};
