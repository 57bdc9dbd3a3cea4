// The key configuration screen, the console view and its listing, the config command and the
// load-by-id step, driven directly with key states and console lines on standard output.
#include <cstring>
#include <string>

#include "console/browse/download.h"
#include "console/app/console_view.h"
#include "console/app/frames.h"
#include "console/app/keyconfig.h"
#include "console/app/message_bar.h"
#include "console/machine/buttons.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "vell/core/vell.h"
#include "vell/input/keys.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/gfx/bitmap.h"
#include "vell/text/vtext.h"
#include "console/app/app.h"
#include "console/app/load_download.h"

using mirl6_test::temp_dir;
using mirl6_test::write_file;

namespace {

// Fixture for the console screens: each test starts and ends with every key up, so a key left held
// by one test never reaches the key configuration screen or the button reader of the next.
class ConsoleView : public App {
 protected:
  void SetUp() override {
    App::SetUp();
    std::memset(vellkey, 0, sizeof vellkey);
    std::memset(block_vellkey, 0, sizeof block_vellkey);
    while (vell_keypressed()) vell_readkey();
    vell_quit = 0;
  }
  void TearDown() override {
    std::memset(vellkey, 0, sizeof vellkey);
    // Closes any listing a test left open, so its phase and page state do not carry into the next
    // test.
    end_directory_listing();
    // Sets the download back to status 0, so update_load_download finds nothing in progress in a
    // later test.
    bbs_download.status.store(0);
    vell_quit = 0;
    App::TearDown();
  }
  template <typename F>
  static std::string printed(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
  // Holds key k for one step of the screen, then lets everything go for the next.
  static void press(int32_t k) {
    vellkey[k] = 1;
    keyconfig_update();
    // The release step matters: the screen takes a key only once all keys were up, as the first
    // test shows with a key still held.
    vellkey[k] = 0;
    keyconfig_update();
  }
};

TEST_F(ConsoleView, KeyConfigurationTakesOneKeyPerEntry) {
  // Binding 0 starts at 4, so a close before the last entry can be seen to put it back.
  app.button_keys[0] = 4;
  keyconfig_init();
  vellkey[44] = 1;  // the key that opened the screen is still held: not taken
  keyconfig_update();
  keyconfig_update();
  EXPECT_EQ(keyconfig.key_index, 0);
  vellkey[44] = 0;
  keyconfig_update();  // ready
  // With scancodes 20 and 30 held at once, entry 0 gets 20 and only one entry is used.
  vellkey[30] = vellkey[20] = 1;  // two keys at once: the lower scancode, for one entry
  keyconfig_update();
  keyconfig_update();
  EXPECT_EQ(app.button_keys[0], 20);
  EXPECT_EQ(keyconfig.key_index, 1);
  vellkey[30] = vellkey[20] = 0;
  keyconfig_update();
  press(76);  // Delete: back to the default key
  EXPECT_EQ(app.button_keys[1], 0);
  press(42);  // Backspace too
  EXPECT_EQ(app.button_keys[2], 0);
  keyconfig_close();  // left before the last entry: everything goes back
  EXPECT_EQ(app.button_keys[0], 4);

  keyconfig_init();
  keyconfig_update();
  // Entry i gets scancode 4 + i, so entry 12 gets 16 and entry 5 gets 9.
  for (int32_t i = 0; i < KEYCONFIG_ENTRIES; i++) press(4 + i);
  EXPECT_EQ(keyconfig.key_index, KEYCONFIG_ENTRIES);
  EXPECT_EQ(app.button_keys[12], 16);
  keyconfig_close();  // finished: the new bindings stay
  EXPECT_EQ(app.button_keys[0], 4);
  EXPECT_EQ(app.button_keys[5], 9);
  EXPECT_EQ(app.button_keys[13], 0);  // players 3 and 4 untouched
}

// Run with submode 1: Escape part-way through drops the entry just made, leaving binding 0 at 0,
// and sets submode back to 0.
TEST_F(ConsoleView, KeyConfigurationEscapeAndCloseAsAScreenOfItsOwn) {
  app.submode = 1;
  keyconfig_init();
  keyconfig_update();
  press(4);
  keyconfig_keypress(27);
  EXPECT_EQ(app.button_keys[0], 0);
  EXPECT_EQ(app.submode, 0);

  app.submode = 1;
  keyconfig_init();
  keyconfig_update();
  for (int32_t i = 0; i < KEYCONFIG_ENTRIES; i++) press(4 + i);
  keyconfig_keypress('a');  // any key closes the finished screen
  EXPECT_EQ(app.submode, 0);
  // The finished screen closes with cursor_y at 120 and keeps the new bindings.
  EXPECT_EQ(pstate.draw_state.cursor_y, 120);
  EXPECT_EQ(app.button_keys[0], 4);
}

// controls_hint builds a hint for player 0 from four bindings: the given text for all defaults or
// for the arrow keys in the order 80, 79, 82, 81, lower-case key names padded with spaces
// otherwise.
TEST_F(ConsoleView, ControlsPageHints) {
  struct Case {
    int32_t keys[4];
    const char* expected;
  } cases[] = {
      {{0, 0, 0, 0}, "cursors"},
      {{80, 79, 82, 81}, "cursors"},
      {{79, 80, 82, 81}, "\x10 \x10 \x10 \x10"},  // arrows in another order: placeholders
      {{4, 0, 7, 0}, "a   d  "},
  };
  // Key names come from the platform (the player's is SDL's); these are the ones the cases use.
  const vell_platform_ops* saved = vell_platform;
  // Copies the whole platform table and replaces only get_key_name; the lambda captures nothing,
  // so it converts to a plain function pointer, and the saved table is put back at the end.
  vell_platform_ops names = *saved;
  names.get_key_name = [](int32_t code) -> const char* {
    switch (code) {
      case 4: return "A";
      case 7: return "D";
      case 79: return "RIGHT";
      case 80: return "LEFT";
      case 81: return "DOWN";
      case 82: return "UP";
      default: return "";
    }
  };
  vell_set_platform(&names);
  for (const Case& c : cases) {
    std::memcpy(app.button_keys, c.keys, sizeof c.keys);
    // Sixteen bytes hold the longest expected hint, seven characters plus the terminator.
    char hint[16];
    controls_hint(0, 4, "cursors", hint);
    EXPECT_STREQ(hint, c.expected);
  }
  vell_set_platform(saved);
  vell_bitmap* page = vell_create_bitmap(128, 128, 8);
  draw_paused_controls_menu(page);  // draws without a crash whatever the pods hold
  keyconfig_draw(page);
  EXPECT_EQ(page->rows[100][2], 1);
  vell_destroy_bitmap(page);
}

// The bounds checked: 15 is rejected and 16 accepted, and Escape (27) and -1 are both rejected.
TEST_F(ConsoleView, InputCharacters) {
  EXPECT_EQ(is_input_char(27), 0);
  EXPECT_EQ(is_input_char(16), 1);
  EXPECT_EQ(is_input_char(15), 0);
  EXPECT_EQ(is_input_char(-1), 0);
  EXPECT_EQ(is_input_char('a'), 1);
}

TEST_F(ConsoleView, ButtonsZeroToFiveEndTheProgram) {
  runner.machine_mode = MODE_CONSOLE;
  // Button 6 alone, set directly in the sampled table, does not end the program in console mode.
  pstate.button_state[0][6] = 1;
  process_immediate_mode_keypresses();
  EXPECT_EQ(vell_quit, 0);
  vellkey[29] = 1;  // Z: button 4
  update_buttons();
  process_immediate_mode_keypresses();
  EXPECT_EQ(vell_quit, 1);
}

TEST_F(ConsoleView, ListingPagesAndMissingFolders) {
  temp_dir root{"mirl6_listing"};
  // Twenty carts and one text file, so the listing needs more than one page and has a file it must
  // leave out.
  for (int i = 0; i < 20; i++) write_file(root.path / ("cart" + std::to_string(i) + ".qv"), "x");
  write_file(root.path / "notes.txt", "x");
  // The root path ends in a slash, so "/" in the listing calls is taken relative to it.
  std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", root.str().c_str());
  pstate.current_dir[0] = '\0';
  const std::string out = printed([] {
    mirl6_list_files("/");
    // Each call with nullptr continues the open listing; the 100-call cap ends the loop even if
    // the phase never returns to 0.
    for (int i = 0; i < 100 && listing.phase != 0 && listing.lines_left > 0; i++) mirl6_list_files(nullptr);
  });
  EXPECT_NE(out.find("directory: /"), std::string::npos) << out;
  size_t carts = 0;
  for (size_t at = 0; (at = out.find(".qv", at)) != std::string::npos; at++) carts++;
  // Only 17 cart names fit before the "--more--" prompt.
  EXPECT_EQ(carts, 17u) << out;
  EXPECT_NE(out.find("--more--"), std::string::npos);
  EXPECT_EQ(out.find("notes.txt"), std::string::npos);
  end_directory_listing();

  // A folder that does not exist prints "not found" and leaves no listing open.
  const std::string missing = printed([] { mirl6_list_files("/nowhere"); });
  EXPECT_NE(missing.find("not found"), std::string::npos) << missing;
  EXPECT_EQ(listing.phase, 0);
}

TEST_F(ConsoleView, ConfigCommand) {
  // With the stored volume at 0, "volume" changes only app.volume, and the stored word stays 0.
  vell_config_store_word(vconfig.sound_volume, 0);  // muted: only the user volume changes
  std::string out = printed([] { run_config("volume 1000"); });
  EXPECT_EQ(app.volume, 256);
  EXPECT_NE(out.find("set volume: 256"), std::string::npos) << out;
  EXPECT_EQ(vell_config_load_word(vconfig.sound_volume), 0);
  // A word that is not a number gives 8; numbers are clamped, 1000 to 256 above, gif_len 0 to 1
  // and 500 to 120 below.
  run_config("volume loud");
  EXPECT_EQ(app.volume, 8);
  run_config("gif_len 0");
  EXPECT_EQ(app.gif_len, 1);
  run_config("gif_len 500");
  EXPECT_EQ(app.gif_len, 120);
  // Written with no space, "themeblue" still selects theme 1.
  run_config("themeblue");
  EXPECT_EQ(app.gui_theme, 1);
  run_config("draw_tabs 1");
  EXPECT_EQ(app.draw_tabs, 1);
  // "show_tabs" sets the same field as "draw_tabs", and "off" reads as 0.
  run_config("show_tabs off");
  EXPECT_EQ(app.draw_tabs, 0);
  run_config("tab_width 8");
  EXPECT_EQ(app.tab_width, 8);
  // After "tab_width 8", code tab 3 is expected at 16 while app.tab_width holds 8.
  EXPECT_EQ(runner.code_tabs[3]->tab_width, 16);
  out = printed([] { run_config("theme"); });
  EXPECT_NE(out.find("available themes:"), std::string::npos) << out;
  out = printed([] { run_config("sfx_filters"); });
  EXPECT_NE(out.find("available settings:"), std::string::npos) << out;
}

TEST_F(ConsoleView, LoadByIdStepReportsFailuresAndRefusesUnsafeIds) {
  temp_dir bbs{"mirl6_bbs"};
  runner.cart_running = 0;
  bbs_download.kind = 0;
  // start_time is set to now, so the time-out does not fire in the status 3 and status 2 steps.
  bbs_download.start_time = int32_t(vell_get_time());

  // Status 3 is a failed download: result -3, a "download failed" line, and status back to 0.
  bbs_download.status.store(3);
  std::string out = printed([] { update_load_download(); });
  EXPECT_EQ(pstate.download_load_result, -3);
  EXPECT_EQ(bbs_download.status.load(), 0);
  EXPECT_NE(out.find("download failed"), std::string::npos) << out;

  struct Case {
    const char* record;
    int32_t result;
    const char* line;
  } cases[] = {
      {"lid \ncatsub 0\n", -1, "could not find cart"},
      {"lid ../x\ncatsub 7\n", -2, "could not fetch cart"},
      {"lid a/b\ncatsub 7\n", -2, "could not fetch cart"},
      {"title nothing\ncatsub 7\n", -2, "could not fetch cart"},
  };
  // Status 2 makes the step read the record at local_file: an empty lid with catsub 0 gives -1,
  // and a lid holding "../" or "/", or no lid line at all, gives -2.
  for (const Case& c : cases) {
    write_file(bbs.path / "temp-x.nfo", c.record);
    std::snprintf(bbs_download.local_file, sizeof bbs_download.local_file, "%s", bbs.str("temp-x.nfo").c_str());
    bbs_download.status.store(2);
    out = printed([] { update_load_download(); });
    EXPECT_EQ(pstate.download_load_result, c.result) << c.record;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }

  // Escape cancels a running download; so does the time-out. (With no time-out set, a busy
  // machine's millisecond between the start and the step would already time it out.)
  vconfig.timeout = 30;
  bbs_download.status.store(1);
  bbs_download.start_time = int32_t(vell_get_time());
  // Scancode 41 held during a running download (status 1) cancels it.
  vellkey[41] = 1;
  out = printed([] { update_load_download(); });
  vellkey[41] = 0;
  EXPECT_EQ(bbs_download.status.load(), 0);
  EXPECT_NE(out.find("downloading.. cancelled"), std::string::npos) << out;
  bbs_download.status.store(1);
  // The start is placed 31000 ms back, past the 30 set in vconfig.timeout, so this step reports a
  // time-out.
  bbs_download.start_time = int32_t(vell_get_time() - 31000);
  out = printed([] { update_load_download(); });
  EXPECT_EQ(bbs_download.status.load(), 0);
  EXPECT_NE(out.find("download timed out"), std::string::npos) << out;
}

}  // namespace
