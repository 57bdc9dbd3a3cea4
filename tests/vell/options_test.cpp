// The library's command-line options: prefix matching, the pending option, flags, the 'x' rule,
// the separators that stop the parse, clamps and value forms.
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "vell/core/vell.h"
#include "vell/lifetime/config.h"

namespace {

// Defaults are restored before every parse so that rows cannot leak into each other. A program
// name is put in front because the parser skips the first argument. args is taken by value, so the
// char pointers from data() stay valid for the whole call.
void parse(std::vector<std::string> args) {
  vell_config_default();
  args.insert(args.begin(), "mirl6");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  vell_process_arguments(int(argv.size()), argv.data());
}

// c refers to the global config, so each row's check reads whatever the latest parse left there.
TEST(Options, Table) {
  const vell_config& c = vconfig;
  struct row {
    std::vector<std::string> args;
    std::function<bool()> holds;
    const char* what;
  };
  // The rows cover several rules. Options match by prefix. An argument starting with '-' is never
  // taken as a value. Clamps apply to timeout (1 to 240) and preblit_scale (0 to 8), but not to
  // volumes. draw_rect fills only the fields given, over 0,0,4096,4096. Any argument whose second
  // character is 'x' sets headless and clears the pending option. The arguments |, & and > end the
  // parse. Text over 1023 characters is dropped.
  const row rows[] = {
      {{"-sound", "0"}, [&] { return c.sound_volume == 0; }, "-sound is sound_volume"},
      {{"-sound_volume", "0"}, [&] { return c.sound_volume == 0; }, "full name"},
      {{"-soundx", "12"}, [&] { return c.sound_volume == 12; }, "prefix: extra characters still match"},
      {{"-music", "300"}, [&] { return c.music_volume == 300; }, "options are not clamped"},
      {{"-music_volume", "-4"}, [&] { return c.music_volume == 256; }, "a value beginning with '-' is not a value"},
      {{"-timeout", "0"}, [&] { return c.timeout == 1; }, "timeout floor"},
      {{"-timeout", "1000"}, [&] { return c.timeout == 240; }, "timeout ceiling"},
      {{"-timeout", "abc"}, [&] { return c.timeout == 1; }, "no digits give 0, clamped to 1"},
      {{"-preblit_scale", "20"}, [&] { return c.preblit_scale == 8; }, "preblit ceiling"},
      {{"-preblit_scale", " -3"}, [&] { return c.preblit_scale == 0; }, "preblit floor (leading blank)"},
      {{"-draw_rect", "10,20"}, [&] { return c.draw_rect[0] == 10 && c.draw_rect[1] == 20 && c.draw_rect[2] == 4096 && c.draw_rect[3] == 4096; }, "draw_rect partial"},
      {{"-draw_rect", "1,2,3,4"}, [&] { return c.draw_rect[2] == 3 && c.draw_rect[3] == 4; }, "draw_rect whole"},
      {{"-draw_rect", "x"}, [&] { return c.draw_rect[0] == 0 && c.draw_rect[2] == 4096; }, "draw_rect defaults only"},
      {{"-width", "-height", "400"}, [&] { return c.window_size[0] == 0 && c.window_size[1] == 400; }, "the later option replaces the pending one"},
      {{"-width", "-nonsense", "400"}, [&] { return c.window_size[0] == 400; }, "an unknown option keeps the pending one"},
      {{"-width"}, [&] { return c.window_size[0] == 0; }, "no value, no change"},
      {{"640", "-width", "800", "900"}, [&] { return c.window_size[0] == 800; }, "values without a pending option are ignored"},
      {{"-headless"}, [&] { return c.headless == 1; }, "headless flag"},
      {{"-x"}, [&] { return c.headless == 1; }, "second character x"},
      {{"-xdisplay", "3"}, [&] { return c.headless == 1 && c.display == -1; }, "-x... matches nothing else"},
      {{"-xyz", "out.bin"}, [&] { return c.headless == 1; }, "any argument whose second character is x"},
      {{"-width", "-x", "5"}, [&] { return c.headless == 1 && c.window_size[0] == 0; }, "a flag clears the pending option"},
      {{"-framebuffer", "7"}, [&] { return c.framebuffer == 1; }, "framebuffer flag"},
      {{"-display", "2"}, [&] { return c.display == 2; }, "after the x test"},
      {{"-software_blitter", "1"}, [&] { return c.software_blit == 1; }, "shared field"},
      {{"-window_x", "5", "-window_y", "6"}, [&] { return c.window_position[0] == 5 && c.window_position[1] == 6; }, "window position"},
      {{"-width", "99999999999999"}, [&] { return c.window_size[0] == INT32_MAX; }, "huge numbers saturate"},
      {{"-width", "12px"}, [&] { return c.window_size[0] == 12; }, "%d reads the leading number"},
      {{"|", "-headless"}, [&] { return c.headless == 0; }, "| first stops at once"},
      {{"-width", "5", "&", "-height", "6"}, [&] { return c.window_size[0] == 5 && c.window_size[1] == 0; }, "& stops"},
      {{"-sound", ">", "3"}, [&] { return c.sound_volume == 256; }, "> stops, even as a value"},
      {{"-home", "/tmp/h"}, [&] { return std::string(c.home) == "/tmp/h"; }, "home is text"},
      {{"-desktop", "/d esk"}, [&] { return std::string(c.desktop_path) == "/d esk"; }, "desktop is text"},
      {{"-home", std::string(1024, 'h')}, [&] { return c.home[0] == 0; }, "an over-long home is ignored"},
      {{"-desktop", std::string(5000, 'd')}, [&] { return c.desktop_path[0] == 0; }, "an over-long desktop is ignored"},
      {{"-home", std::string(1023, 'h')}, [&] { return std::string(c.home).size() == 1023; }, "1023 characters fit"},
      {{"-scancodes"}, [&] { return c.headless == 0; }, "not an option of the library"},
      {{"-perf_timing", "60", "-deferred_dealloc", "1"}, [&] { return c.perf_timing == 60 && c.deferred_dealloc == 1; }, "more fields"},
  };
  for (const row& r : rows) {
    parse(r.args);
    std::string line;
    // Failure messages shorten long arguments to their first 10 characters plus "...". This keeps
    // the 5000-character rows readable.
    for (const std::string& a : r.args) line += (a.size() > 40 ? a.substr(0, 10) + "..." : a) + " ";
    EXPECT_TRUE(r.holds()) << r.what << ": " << line;
  }
  // The global config is left at its defaults for the tests that follow.
  vell_config_default();
}

TEST(Options, FewerThanTwoArgumentsChangeNothing) {
  vell_config_default();
  char name[] = "mirl6";
  // With argc 1, argv[0] is the only argument, and the parse changes nothing.
  char* argv[] = {name, nullptr};
  vell_process_arguments(1, argv);
  // An argc of 0 returns before argv is read, so a null argv is accepted.
  vell_process_arguments(0, nullptr);
  EXPECT_EQ(vconfig.headless, 0);
}

TEST(Options, Defaults) {
  vell_config_default();
  const vell_config& c = vconfig;
  EXPECT_EQ(c.sound_volume, 256);
  EXPECT_EQ(c.music_volume, 256);
  EXPECT_EQ(c.foreground_sleep_ms, 2);
  EXPECT_EQ(c.background_sleep_ms, 10);
  EXPECT_EQ(c.window_position[0], -1);
  EXPECT_EQ(c.display, -1);
  EXPECT_EQ(c.mix_buffer_size, 1024);
  EXPECT_EQ(c.windib, -1);
  EXPECT_EQ(c.fullscreen_method, 1);
  EXPECT_EQ(c.pixel_perfect, -1);
  EXPECT_EQ(c.keep_aspect, 1);
  EXPECT_EQ(c.timeout, 30);
  EXPECT_EQ(c.sessions, 0);
}

}  // namespace
