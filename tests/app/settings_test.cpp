// The application's settings: its command-line options, its config.txt section (reader and
// golden writer) and the config command.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/carts/loader.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "vell/core/vell.h"

namespace {

void parse(std::vector<std::string> words) {
  // Each parse starts from the default settings and a cleared parameter and headless flag, so no
  // earlier case leaks into the next.
  set_default_app_config();
  std::memset(runner.pending_parameter_string, 0, sizeof runner.pending_parameter_string);
  runner.headless = 0;
  // "mirl6" is placed at argv[0] because process_arguments reads options from index 1.
  words.insert(words.begin(), "mirl6");
  std::vector<char*> argv;
  // `words` is a copy the function owns, so data() gives writable char pointers that stay valid
  // through the call.
  for (std::string& w : words) argv.push_back(w.data());
  process_arguments(int(argv.size()), argv.data());
}

TEST_F(App, OptionsReadCartFlagsValuesAndSkipLibraryOptionValues) {
  parse({"cart.lua", "-run"});
  EXPECT_STREQ(app.cart_file, "cart.lua");
  EXPECT_EQ(app.run_cart_file, 1);
  parse({"-run", "cart.lua"});
  EXPECT_STREQ(app.cart_file, "cart.lua");
  parse({"-width", "300", "cart.lua"});
  EXPECT_STREQ(app.cart_file, "cart.lua") << "a library option's value is not the cart";
  parse({"-export", "-weird.html", "cart.lua"});
  EXPECT_STREQ(app.export_name, "-weird.html");
  EXPECT_STREQ(app.cart_file, "cart.lua");
  // The volume is clamped to 0..256: 999 becomes 256 and -5 becomes 0.
  parse({"-volume", "999"});
  EXPECT_EQ(app.volume, 256);
  parse({"-volume", "-5"});
  EXPECT_EQ(app.volume, 0);
  // The -x after ">" would set headless mode if it were read.
  parse({"a.lua", ">", "b.lua", "-x"});
  EXPECT_EQ(runner.headless, 0) << "parsing stops at a redirection word";
  parse({"-p"});
  EXPECT_STREQ(runner.pending_parameter_string, "");
  // Only the first cart name is taken; two.lua is ignored. Here -x does set headless mode because
  // no redirection comes before it.
  parse({"-p", "hello", "one.lua", "two.lua", "-x", "-global_api"});
  EXPECT_STREQ(runner.pending_parameter_string, "hello");
  EXPECT_STREQ(app.cart_file, "one.lua");
  EXPECT_EQ(runner.headless, 1);
  EXPECT_EQ(app.global_api, 1);
  // A non-numeric value reads as 0.
  parse({"-gif_len", "abc"});
  EXPECT_EQ(app.gif_len, 0);
  parse({std::string(2000, 'n')});
  EXPECT_STREQ(app.cart_file, "") << "a name longer than the field is not taken cut";
  // Doubled slashes are collapsed and a trailing slash is added.
  parse({"-root_path", "/some//where"});
  EXPECT_STREQ(pstate.root_path, "/some/where/");
}

TEST_F(App, ConfigReaderTakesKeysByPrefixInFileOrder) {
  set_default_app_config();
  // "tab_width3" shows a key is matched even with no space before its number. "content_filter 2"
  // ends up as browse_filter 1.
  for (const char* line : {"content_filter 2", "tab_width3", "button_keys 4 5", "gif_len", "// comment",
                           "flip_ampersand 1", "max_prefetch_threads -2", "root_path  /a//b "})
    mirl6_load_config(line);
  EXPECT_EQ(app.browse_filter, 1);
  EXPECT_EQ(app.tab_width, 3);
  EXPECT_EQ(app.button_keys[0], 4);
  EXPECT_EQ(app.button_keys[1], 5);
  // Only as many button keys are set as there are numbers on the line; the third stays 0.
  EXPECT_EQ(app.button_keys[2], 0);
  EXPECT_EQ(app.gif_len, 16) << "no number keeps the value";
  EXPECT_EQ(app.flip_ampersand, 1);
  EXPECT_EQ(app.max_prefetch_threads, -2);
  EXPECT_STREQ(pstate.root_path, "/a/b/");
  mirl6_load_config("browse_filter 0");
  EXPECT_EQ(app.browse_filter, 0) << "the later line wins";
  // An overlong line must be read without failing; nothing is checked after it.
  mirl6_load_config(std::string(300, 'v').c_str());
}

// The section as written for the defaults: compared with tests/fixtures/app_config_section.txt.
TEST_F(App, ConfigWriterGolden) {
  set_default_app_config();
  // Volume and paths are fixed so the written text matches the fixture byte for byte.
  app.volume = 256;
  std::snprintf(pstate.root_path, sizeof pstate.root_path, "/r/");
  std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "/c/");
  mirl6_test::temp_dir dir("mirl6_cfg");
  const std::string path = (dir.path / "section.txt").string();
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  mirl6_write_config_section(f);
  std::fclose(f);
  const std::string text = mirl6_test::read_file(path);
  EXPECT_EQ(text, mirl6_test::read_file(MIRL6_SOURCE_DIR "/tests/fixtures/app_config_section.txt"));
  EXPECT_EQ(text.find("flip_ampersand"), std::string::npos) << "0 writes no line";
  // Read back, the section gives the same fields.
  app_state written = app;
  set_default_app_config();
  // Set away from its default of 16, so the check proves the read-back line set gif_len again
  // rather than the default lingering.
  app.gif_len = 99;
  size_t at = 0;
  // The text is fed in one line at a time. A last line with no newline leaves `nl` as npos, which
  // takes the rest of the text and ends the loop.
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    mirl6_load_config(text.substr(at, nl - at).c_str());
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  EXPECT_EQ(app.gif_len, written.gif_len);
  EXPECT_EQ(app.max_prefetch_threads, written.max_prefetch_threads);
}

// Options that set a setting: the option's name need not be the key's, and an option that the
// library shares hears of the new value too.
TEST_F(App, OptionsSetTheirSettings) {
  struct row {
    std::vector<std::string> words;
    std::function<bool()> holds;
  };
  const row rows[] = {
      {{"-joystick", "3"}, [] { return app.joystick_index == 3; }},
      {{"-gif_reset_mode", "1"}, [] { return app.gif_reset_mode == 1; }},
      {{"-gui_theme", "x"}, [] { return app.gui_theme == 0; }},
      {{"-screenshot_scale", "5", "-gif_scale", "6"}, [] { return app.screenshot_scale == 5 && app.gif_scale == 6; }},
      {{"-browse_filter", "1"}, [] { return app.browse_filter == 1; }},
      {{"-cdata_path", "/d//e"}, [] { return std::string(pstate.cdata_path) == "/d/e/"; }},
      {{"-accept_future", "1"}, [] { return app.accept_future == 1 && vconfig.accept_future == 1; }},
      {{"-volume", "300"}, [] { return app.volume == 256 && vconfig.sound_volume == 256; }},
      {{"-gif_len", "7", "cart.lua"}, [] { return app.gif_len == 7 && std::string(app.cart_file) == "cart.lua"; }},
  };
  for (const row& r : rows) {
    // The library's values are reset for each row, so a row that should update them shows whether
    // it did.
    vconfig.accept_future = 0;
    vell_config_store_word(vconfig.sound_volume, 100);
    parse(r.words);
    EXPECT_TRUE(r.holds()) << r.words[0];
  }
  // Muted, the library's volume stays muted.
  vell_config_store_word(vconfig.sound_volume, 0);
  parse({"-volume", "40"});
  EXPECT_EQ(app.volume, 40);
  EXPECT_EQ(vconfig.sound_volume, 0);
}

// Keys whose reading does more than store a number, and keys the reader passes over.
TEST_F(App, ConfigReaderKeysWithFollowers) {
  struct row {
    const char* line;
    std::function<bool()> holds;
  };
  const row rows[] = {
      {"volume 40", [] { return app.volume == 40 && vconfig.sound_volume == 40; }},
      {"accept_future 1", [] { return app.accept_future == 1 && vconfig.accept_future == 1; }},
      {"content_filter 1", [] { return app.browse_filter == 0; }},
      {"gif_reset_mode 1", [] { return app.gif_reset_mode == 0; }},
      {"version 9", [] { return app.gif_len == 16; }},
      {"bbs_url https://bbs.example/x", [] { return std::string(app.bbs_url) == "https://bbs.example/x"; }},
      {"bbs_urlx https://bbs.example/x", [] { return app.bbs_url[0] == 0; }},
      {"bbs_cart_server ftp://x", [] { return app.bbs_cart_server[0] == 0; }},
      {"bbs_cart_server\thttp://c", [] { return std::string(app.bbs_cart_server) == "http://c"; }},
      {"shift_glyphs 0", [] { return app.shift_glyphs == 0; }},
      {"enable_gpio 1", [] { return app.enable_gpio == 1; }},
  };
  for (const row& r : rows) {
    set_default_app_config();
    app.browse_filter = 1;
    vconfig.accept_future = 0;
    vell_config_store_word(vconfig.sound_volume, 100);
    mirl6_load_config(r.line);
    EXPECT_TRUE(r.holds()) << r.line;
  }
}

// Every setting the section holds set away from its default: a value written under the wrong key,
// a lost line or a changed comment shows against tests/fixtures/app_config_section_set.txt, and
// the text read back gives the record it was written from.
TEST_F(App, ConfigWriterWritesEverySetting) {
  set_default_app_config();
  std::vector<int32_t*> fields = {
      &app.volume, &app.joystick_index, &app.merge_joysticks, &app.live_notes, &app.cursor_snap, &app.gui_theme,
      &app.screenshot_scale, &app.gif_scale, &app.gif_len, &app.gif_reset_mode, &app.host_framerate_control,
      &app.browse_filter, &app.boot_to_browse, &app.tab_width, &app.draw_tabs, &app.record_activity_log,
      &app.allow_function_keys, &app.check_for_cart_updates, &app.enable_gpio, &app.auto_hide_mouse_cursor,
      &app.aggressive_backups, &app.periodic_backups, &app.transform_screen, &app.gfx_grid_lines,
      &app.capture_timestamps, &app.max_prefetch_threads, &app.accept_future};
  for (int32_t& k : app.button_keys) fields.push_back(&k);
  // Every field gets a different value from 1000 upward, so a value written under another field's
  // key shows up in the golden text and in the read-back.
  int32_t next = 1000;
  for (int32_t* field : fields) *field = next++;
  // Any nonzero value is written as on, so it reads back as 1, not 2.
  app.flip_ampersand = 2;  // written as on
  std::snprintf(app.bbs_url, sizeof app.bbs_url, "https://bbs.example/");
  std::snprintf(app.bbs_cart_server, sizeof app.bbs_cart_server, "http://carts.example/");
  std::snprintf(pstate.root_path, sizeof pstate.root_path, "/root/");
  std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "/cdata/");
  mirl6_test::temp_dir dir("mirl6_cfg");
  const std::string path = (dir.path / "section.txt").string();
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  mirl6_write_config_section(f);
  std::fclose(f);
  const std::string text = mirl6_test::read_file(path);
  EXPECT_EQ(text, mirl6_test::read_file(MIRL6_SOURCE_DIR "/tests/fixtures/app_config_section_set.txt"));

  std::vector<int32_t> written;
  for (int32_t* field : fields) written.push_back(*field);
  set_default_app_config();
  // The paths and library volume are cleared, so only the read-back can restore them.
  pstate.root_path[0] = pstate.cdata_path[0] = 0;
  vell_config_store_word(vconfig.sound_volume, 0);
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    mirl6_load_config(text.substr(at, nl - at).c_str());
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  for (size_t i = 0; i < fields.size(); i++) {
    if (fields[i] == &app.gif_reset_mode || fields[i] == &app.enable_gpio)
      EXPECT_EQ(*fields[i], 0) << "written for the file's reader, never read back; GPIO only where there is GPIO";
    else
      EXPECT_EQ(*fields[i], written[i]) << i;
  }
  EXPECT_EQ(app.flip_ampersand, 1);
  EXPECT_STREQ(app.bbs_url, "https://bbs.example/");
  EXPECT_STREQ(app.bbs_cart_server, "http://carts.example/");
  EXPECT_STREQ(pstate.root_path, "/root/");
  EXPECT_STREQ(pstate.cdata_path, "/cdata/");
}

template <typename F>
std::string printed(F f) {
  // Whatever f writes to stdout is captured and returned as a string.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The config command, one case per kind of setting it offers (a number with its range, an on/off
// switch, a word choice, a setting outside config.txt) with and without a value: the whole
// console output and the field it changes.
TEST_F(App, ConfigCommandOffersTheTablesSettings) {
  struct row {
    const char* text;
    const char* output;
    std::function<bool()> holds;
  };
  // Each row gives a command, the console output expected and a check on the field it changes.
  const row rows[] = {
      {"volume 1000", "set volume: 256\n", [] { return app.volume == 256 && vconfig.sound_volume == 256; }},
      {"volume loud", "set volume: 8\n", [] { return app.volume == 8; }},
      {"volume", "config volume [val]\nval: 8 quiet .. 256 loud\ncurrent volume: 100\n",
       [] { return app.volume == 100; }},
      {"gif_len 0", "set gif_len: 1\n", [] { return app.gif_len == 1; }},
      {"gif_len7", "config gif_len [seconds]\ncurrent gif_len: 16\n", [] { return app.gif_len == 16; }},
      {"gif_reset_mode 5", "set gif_reset_mode: 1\n", [] { return app.gif_reset_mode == 1; }},
      {"gif_reset_mode",
       "config gif_reset_mode [mode]\n 0: don't reset after recording\n 1: reset after each recording\n\n"
       "current gif_reset_mode: 0\n",
       [] { return app.gif_reset_mode == 0; }},
      {"gif_scale -4", "set gif_scale: 1\n", [] { return app.gif_scale == 1; }},
      {"screenshot_scale", "config screenshot_scale [size]\ncurrent screenshot_scale: 3\n", [] { return true; }},
      {"tab_width 3", "set tab_width: 3\n", [] { return app.tab_width == 3 && runner.code_tabs[0]->tab_width == 12; }},
      {"tab_width", "config tab_width [width]\ncurrent tab_width: 1\n", [] { return true; }},
      {"sfx_filters 1", "set sfx_filters: 1\n", [] { return cart_sfx_filters == 1; }},
      {"show_tabs on", "tab characters on\n", [] { return app.draw_tabs == 1; }},
      {"draw_tabs 0", "tab characters off\n", [] { return app.draw_tabs == 0; }},
      {"draw_tabs",
       "config draw_tabs [on | off]\n\nwhen on, tab characters are \ndrawn in the code editor.\n\n"
       "current setting: off\n\n",
       [] { return app.draw_tabs == 0; }},
      {"browse_filter on", "filter on\n", [] { return app.browse_filter == 1; }},
      {"browse_filter maybe",
       "config filter [on | off]\n\nwhen on, cartridges tagged as\nmature will not be downloaded.\n\n"
       "filter is currently: off\n\n",
       [] { return app.browse_filter == 0; }},
      {"theme classic", "set theme to classic\n", [] { return app.gui_theme == 3; }},
      {"themeblue", "set theme to blue\n", [] { return app.gui_theme == 1; }},
      {"theme auto", "set theme to auto\n", [] { return app.gui_theme == 0; }},
      {"theme red", "config theme [value]\n\navailable themes:\nauto\nblue\nclassic\n\n",
       [] { return app.gui_theme == 0; }},
      {"sfx_filters",
       "config [setting]\n\navailable settings:\nvolume\ntheme\ngif_len\ngif_reset_mode\ngif_scale\n"
       "screenshot_scale\nbrowse_filter\ntab_width\ndraw_tabs\n\n",
       [] { return cart_sfx_filters == 0; }},
  };
  for (const row& r : rows) {
    // Every row starts from the defaults with volume 100 on both sides and the filters off,
    // matching the "current" values printed above.
    set_default_app_config();
    app.volume = 100;
    cart_sfx_filters = 0;
    vell_config_store_word(vconfig.sound_volume, 100);
    EXPECT_EQ(printed([&] { run_config(r.text); }), r.output) << r.text;
    EXPECT_TRUE(r.holds()) << r.text;
  }
}

}  // namespace
