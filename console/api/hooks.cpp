// The script API's hook table with its safe defaults (see hooks.h).
#include "console/api/hooks.h"

// Every entry starts as a lambda that does nothing. The screenshot, gif, wav and cart-clipboard
// calls return 1, a failure, so extcmd reports "could not save" until the application fills the
// table. The screen call returns null.
api_hooks api_hook = {
    .blit_back_page_to_screen = []() -> vell_bitmap* { return nullptr; },
    .build_paused_menu = [] {},
    .open_paused_menu = [](int32_t, int32_t) {},
    .update_paused_menu = [] {},
    .keyconfig_init = [] {},
    .list_files = [](const char*) {},
    .record_resource_data = [] {},
    .save_png_screenshot = [](const vell_bitmap*, int32_t, int32_t) { return 1; },
    .save_gif = [](int32_t, int32_t) { return 1; },
    .save_stream_wav = [](int32_t) { return 1; },
    .set_cart_label = [](cart_record*, const vell_bitmap*) {},
    .record_video_frame = [](vell_bitmap*) {},
    .reset_video = [] {},
    .get_current_gif_len = []() -> int32_t { return 0; },
    .save_cart_to_clipboard = [](cart_record*) { return 1; },
    .install_demo_carts = [] {},
    .install_preloaded_bbs_carts = [] {},
    .print_help_topic = [](const char*) {},
};
