// Fills the hook tables of the rooms below the application, before main: every program that links
// the console (the player, the tests, the benchmarks, the fuzz targets) gets the same upward calls,
// with no start-up step to forget.
#include "console/api/api.h"
#include "console/api/hooks.h"
#include "console/app/app.h"
#include "console/app/console_view.h"
#include "console/app/draw.h"
#include "console/app/frames.h"
#include "console/app/keyconfig.h"
#include "console/app/pause_menu.h"
#include "console/app/resource_meter.h"
#include "console/browse/browse.h"
#include "console/capture/audio_export.h"
#include "console/capture/bbs_code.h"
#include "console/capture/screenshot.h"
#include "console/capture/video.h"
#include "console/carts/cart_image.h"
#include "console/carts/loader.h"
#include "console/carts/text_cart.h"
#include "console/machine/hooks.h"
#include "console/print/console_out.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/errors.h"
#include "console/runtime/flatten.h"
#include "console/runtime/hooks.h"
#include "console/runtime/run_chain.h"
#include "console/tools/dbmp.h"
#include "console/tools/help.h"

namespace {

// A type whose only job is its constructor: the one static instance below fills all three hook
// tables during static initialisation, before main runs.
struct hook_filler {
  // Each table is assigned as a whole from a designated-initialiser list, so any member not named
  // here gets its default member initialiser or is value-initialised, and the designators have to
  // keep the members' declared order.
  hook_filler() {
    // The machine room's upward calls: printing, the button view from frames.h, cart loading and
    // saving in each format, runtime errors, code tabs, include flattening and the editor's state.
    machine_hook = {
        .print = mirl_print,
        .print_2 = mirl_print_2,
        .button_inputs = get_button_inputs,
        .load_cart_any_format = load_mirl6_cart_any_format,
        .save_cart_png = save_mirl6_cart_png,
        .save_text_cart = vell_save_mirl6_cart,
        .runtime_error = mirl6_runtime_error,
        .split_code_to_tabs = split_code_to_tabs,
        .merge_code_from_tabs = merge_code_from_tabs,
        .flatten_includes = mirl6_flatten_includes,
        .is_sandboxed_cart_file = is_sandboxed_cart_file,
        .init_editor_state = init_editor_state,
        .set_code_tab = set_code_tab,
        .map_deselect = map_deselect,
        .set_view = set_view,
        .get_selected_area = get_selected_area,
        .update_window_title = update_window_title,
    };
    // The runtime room's calls: registering the user and system API functions, running the config,
    // and resetting the browse animation.
    runtime_hook = {
        .register_api = add_c_functions,
        .register_system_api = add_c_functions_system,
        .run_config = run_config,
        .reset_browse_animation = reset_browse_animation,
    };
    // The API room's calls: the pause menu, key config, file listing, the captures (screenshot,
    // gif, wav, video), cart labels, the clipboard, demo and preloaded cart installs, and help
    // topics.
    api_hook = {
        .blit_back_page_to_screen = blit_mirl6_back_page_to_mirl6_screen,
        .build_paused_menu = build_paused_menu,
        .open_paused_menu = open_paused_menu,
        .update_paused_menu = update_paused_menu,
        .keyconfig_init = keyconfig_init,
        .list_files = mirl6_list_files,
        .record_resource_data = record_resource_data,
        .save_png_screenshot = save_png_screenshot,
        .save_gif = save_gif,
        .save_stream_wav = save_stream_wav,
        .set_cart_label = set_cart_label,
        .record_video_frame = record_video_frame,
        .reset_video = reset_video,
        .get_current_gif_len = get_current_gif_len,
        .save_cart_to_clipboard = save_cart_to_clipboard,
        .install_demo_carts = install_demo_carts,
        .install_preloaded_bbs_carts = install_preloaded_bbs_carts,
        .print_help_topic = print_help_topic,
    };
  }
};

// The language leaves the order of static initialisers across files unspecified, so no static
// initialiser in another file can count on these tables being filled already.
const hook_filler filled;

}  // namespace
