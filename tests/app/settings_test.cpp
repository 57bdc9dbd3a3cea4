// The application's command-line options and its config.txt section (reader and golden writer).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "vell/core/vell.h"

namespace {

void parse(std::vector<std::string> words) {
  set_default_app_config();
  std::memset(runner.pending_parameter_string, 0, sizeof runner.pending_parameter_string);
  runner.headless = 0;
  words.insert(words.begin(), "mirl6");
  std::vector<char*> argv;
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
  parse({"-volume", "999"});
  EXPECT_EQ(app.volume, 256);
  parse({"-volume", "-5"});
  EXPECT_EQ(app.volume, 0);
  parse({"a.lua", ">", "b.lua", "-x"});
  EXPECT_EQ(runner.headless, 0) << "parsing stops at a redirection word";
  parse({"-p"});
  EXPECT_STREQ(runner.pending_parameter_string, "");
  parse({"-p", "hello", "one.lua", "two.lua", "-x", "-global_api"});
  EXPECT_STREQ(runner.pending_parameter_string, "hello");
  EXPECT_STREQ(app.cart_file, "one.lua");
  EXPECT_EQ(runner.headless, 1);
  EXPECT_EQ(app.global_api, 1);
  parse({"-gif_len", "abc"});
  EXPECT_EQ(app.gif_len, 0);
  parse({std::string(2000, 'n')});
  EXPECT_STREQ(app.cart_file, "") << "a name longer than the field is not taken cut";
  parse({"-root_path", "/some//where"});
  EXPECT_STREQ(runner.root_path, "/some/where/");
}

TEST_F(App, ConfigReaderTakesKeysByPrefixInFileOrder) {
  set_default_app_config();
  for (const char* line : {"content_filter 2", "tab_width3", "button_keys 4 5", "gif_len", "// comment",
                           "flip_ampersand 1", "max_prefetch_threads -2", "root_path  /a//b "})
    mirl6_load_config(line);
  EXPECT_EQ(app.browse_filter, 1);
  EXPECT_EQ(app.tab_width, 3);
  EXPECT_EQ(app.button_keys[0], 4);
  EXPECT_EQ(app.button_keys[1], 5);
  EXPECT_EQ(app.button_keys[2], 0);
  EXPECT_EQ(app.gif_len, 16) << "no number keeps the value";
  EXPECT_EQ(app.flip_ampersand, 1);
  EXPECT_EQ(app.max_prefetch_threads, -2);
  EXPECT_STREQ(runner.root_path, "/a/b/");
  mirl6_load_config("browse_filter 0");
  EXPECT_EQ(app.browse_filter, 0) << "the later line wins";
  mirl6_load_config(std::string(300, 'v').c_str());
}

// The section as written for the defaults: compared with tests/fixtures/app_config_section.txt.
TEST_F(App, ConfigWriterGolden) {
  set_default_app_config();
  app.volume = 256;
  std::snprintf(runner.root_path, sizeof runner.root_path, "/r/");
  std::snprintf(runner.cdata_path, sizeof runner.cdata_path, "/c/");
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
  app.gif_len = 99;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    mirl6_load_config(text.substr(at, nl - at).c_str());
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  EXPECT_EQ(app.gif_len, written.gif_len);
  EXPECT_EQ(app.max_prefetch_threads, written.max_prefetch_threads);
}

}  // namespace
