// The runner's tables: the limits of run_program, the CPU charge, the frame-rate control, the
// error texts and the n-th line.
#include <gtest/gtest.h>

#include <string>

#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/clock.h"
#include "tests/app/app_fixture.h"
#include "console/app/resource_meter.h"
#include "console/runtime/errors.h"
#include "console/runtime/run_chain.h"
#include "lua/lhost.h"

namespace {

// Runs run_program on a cart's text; the console lines it printed.
std::string compile_cart(const std::string& text) {
  testing::internal::CaptureStdout();
  // Set to the console first, so the callers can see whether run_program switched the mode to
  // running.
  runner.machine_mode = MODE_CONSOLE;
  run_program(text.c_str(), 0);
  return testing::internal::GetCapturedStdout();
}

TEST_F(App, RunProgramAcceptsExactly65536Characters) {
  // The head is 6 characters and the rest is a comment of 'c', so `at` is exactly 65536 characters
  // and still a valid program.
  const std::string head = "x=1\n--";
  std::string at = head + std::string(65536 - head.size(), 'c');
  EXPECT_EQ(compile_cart(at), "");
  EXPECT_EQ(runner.machine_mode, MODE_RUNNING);
  EXPECT_EQ(runner.code_memory_charge, 3 * 12);
  // One character over prints the limit message and compiles nothing.
  EXPECT_EQ(compile_cart(at + "c"), "program exceeds char limit\n65537 / 65536 chars\n\n");
  EXPECT_EQ(runner.machine_mode, MODE_CONSOLE) << "nothing compiled, the mode unchanged";
}

TEST_F(App, AssembledChunkKeepsCartLinesTwoBelowAndGlyphDefaults) {
  char out[LUA_CODE_BUFFER_SIZE];
  // The arguments are the source, the global-API flag, a string and the output buffer with its
  // size. The return value is the chunk's length.
  const int32_t n = assemble_cart_source("printh(1)", 0, "", out, sizeof out);
  ASSERT_GT(n, 0);
  const std::string chunk(out, size_t(n));
  EXPECT_EQ(chunk.rfind("-- mirl-6 header\n", 0), 0u);
  const size_t code = chunk.find("printh(1)");
  // The header takes two lines, so an error reported at chunk line N refers to cart line N - 2.
  EXPECT_EQ(std::count(chunk.begin(), chunk.begin() + long(code), '\n'), 2) << "cart line 1 is chunk line 3";
  EXPECT_NE(chunk.find("local time,sub,"), std::string::npos);
  const int32_t g = assemble_cart_source("x", 1, "19488", out, sizeof out);
  const std::string global(out, size_t(g));
  EXPECT_EQ(global.find("local time,sub,"), std::string::npos) << "-global_api leaves the alias line out";
  EXPECT_NE(global.find(" nd=0 x"), std::string::npos);
  // A 100-byte buffer cannot hold the header, so the function returns -1 instead of writing past
  // it.
  EXPECT_EQ(assemble_cart_source("x", 0, "", out, 100), -1) << "too small a buffer is refused, not overrun";
}

TEST_F(App, GlyphGlobalsAndTheMainLoopRunInAScriptState) {
  load_code("a=\x81 b=\x83 \x91=7 function _update60() n=(n or 0)+1 end");
  EXPECT_EQ(compile_cart(loaded_cart()->code), "");
  lua_State* L = L0;
  // The slice budget is set large so the first resume runs the top level and one _update60 call
  // before yielding; `n` is then 1.
  lua_set_cpu_cycles_slice_max(0x800000);
  lua_cpu_prepare_for_slice();
  lua_cpu_prepare_for_resume();
  ASSERT_EQ(lua_resume(L, nullptr, 0), LUA_YIELD);
  lua_getglobal(L, "a");
  // Values are 16.16 fixed-point: 23130 << 16 is 0x5a5a, and the 0x8000 fraction is the
  // transparency bit.
  EXPECT_EQ(lua_tonumber(L, -1), (23130 << 16) | 0x8000) << "0x5a5a with the transparency bit";
  lua_getglobal(L, "b");
  EXPECT_EQ(lua_tonumber(L, -1), 3 << 16);
  lua_getglobal(L, "\x91");
  EXPECT_EQ(lua_tonumber(L, -1), 7 << 16) << "a value set by the cart is kept";
  lua_getglobal(L, "n");
  EXPECT_EQ(lua_tonumber(L, -1), 1 << 16);
  // Defining _update60 is what makes the cart run at 60 fps.
  EXPECT_EQ(runner.cart_fps, 60);
  EXPECT_EQ(runner.mainloop_kind, 2);
  lua_settop(L, 0);
}

TEST_F(App, ShellWordsRewriteOneLineProgramsWithTheArgumentEscaped) {
  runner.running_cart_lid[0] = '\0';
  compile_cart("load a\"b\\c");
  const std::string chunk = lua_code_buffer;
  // The quote and the backslash of the argument come out escaped inside the generated load("...")
  // string literal.
  EXPECT_NE(chunk.find(" load(\"a\\\"b\\\\c\")"), std::string::npos) << chunk.substr(chunk.size() - 200);
  compile_cart("dir");
  EXPECT_NE(std::string(lua_code_buffer).find(" ls()"), std::string::npos);
  compile_cart("ls\nx=1");
  // A shell word on the first line of a longer program is left as Lua.
  EXPECT_EQ(std::string(lua_code_buffer).find(" ls()"), std::string::npos) << "only one-line programs";
}

TEST_F(App, SpendCpuChargesTwoCyclesPerUnitAndAtLeastTwo) {
  const struct {
    int units;
    int32_t cycles;
  } cases[] = {{0, 2}, {-1, 0}, {5, 10}, {1, 2}, {0x10000, 0x20000}};
  for (const auto& c : cases) {
    lua_reset_cpu_cycles();
    runner.cycles_since_flip = 0;
    spend_cpu(c.units);
    EXPECT_EQ(lua_get_cpu_cycles(), c.cycles) << c.units;
    // The same charge goes to the frame's own counter, cycles_since_flip.
    EXPECT_EQ(runner.cycles_since_flip, c.cycles) << c.units;
  }
}

TEST_F(App, FrameRateControlHalvesOnOverrunAndRestoresWithRoom) {
  // The rate is only managed when host frame-rate control is on.
  app.host_framerate_control = 1;
  runner.cart_fps = runner.current_fps = 60;
  runner.frame_mark_cycles[0] = 0;
  // 0x10000 cycles is far below a 60 fps frame's budget of 0x800000 / 60 = 139810, so the frame
  // leaves room.
  runner.frame_mark_cycles[2] = 0x10000;  // a light frame
  runner.frame_mark_ms[0] = 0;
  runner.frame_mark_ms[2] = 5;
  app.frame_overrun = 1;
  // An overrun at the cart's rate halves it (60 to 30) and clears the overrun flag.
  update_frame_rate();
  EXPECT_EQ(runner.current_fps, 30);
  EXPECT_EQ(app.frame_overrun, 0);
  app.frame_overrun = 1;
  update_frame_rate();
  EXPECT_EQ(runner.current_fps, 60) << "a second overrun below the cart's rate does not halve again; room restores";
  // A frame that used its whole budget twice keeps the lower rate.
  runner.current_fps = 30;
  // A cycle count equal to a whole 60 fps frame's budget leaves no room to return to 60.
  runner.frame_mark_cycles[2] = 0x800000 / 60;
  update_frame_rate();
  update_frame_rate();
  EXPECT_EQ(runner.current_fps, 30);
  // 30 fps carts drop to 15 on overrun.
  runner.cart_fps = runner.current_fps = 30;
  app.frame_overrun = 1;
  update_frame_rate();
  EXPECT_EQ(runner.current_fps, 15);
}

TEST_F(App, ErrorTextsAndNthLine) {
  // This message is swallowed and nullptr returned. Other messages lose the "[string ...]:line: "
  // prefix, and text without a colon is returned whole.
  EXPECT_EQ(extract_syntax_error("[string \"x\"]:3: '=' expected near '_end_of_program'", 0), nullptr);
  EXPECT_STREQ(extract_syntax_error("[string \"x\"]:3: unexpected symbol near 'end'", 0),
               "unexpected symbol near 'end'");
  EXPECT_STREQ(extract_syntax_error("no colon here", 0), "no colon here");
  EXPECT_STREQ(extract_syntax_error("ends:", 0), "");
  testing::internal::CaptureStdout();
  // With the second argument 1, an unclosed-block message is rewritten and printed to the console,
  // and nullptr is returned.
  EXPECT_EQ(extract_syntax_error("x:5: 'end' expected (to close 'function' at line 2 (tab 1)) near 'y'", 1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unclosed function at line 2 (tab 1)\n\n");

  EXPECT_STREQ(get_nth_line_raw("a\n\nc", 1), "a");
  EXPECT_STREQ(get_nth_line_raw("a\n\nc", 2), "");
  EXPECT_STREQ(get_nth_line_raw("a\n\nc", 3), "c");
  EXPECT_STREQ(get_nth_line_raw("a\n\nc", 4), "<eof>");
  EXPECT_STREQ(get_nth_line_raw("a\n\nc", 0), "<eof>");
  EXPECT_STREQ(get_nth_line_raw("", 1), "<eof>");
  EXPECT_STREQ(get_nth_line_raw(nullptr, 1), "");

  mirl6_assert_message(std::string(300, 'm').c_str());
  // A 300-character message is cut to 254 characters; nullptr clears the message.
  EXPECT_EQ(std::strlen(runner.assert_message), 254u);
  mirl6_assert_message(nullptr);
  EXPECT_STREQ(runner.assert_message, "");
}

TEST_F(App, RunChainKeepsAtMost511AndIdsComeFromFileNames) {
  reset_run_chain();
  // 600 pushes stop at RUN_CHAIN_MAX, and each label is cut to 16 characters.
  for (int i = 0; i < 600; i++) add_run_chain_item("cart.qv", "a label longer than sixteen", 0);
  EXPECT_EQ(run_chain_items, RUN_CHAIN_MAX);
  EXPECT_STREQ(get_run_chain_label(), "a label longer t");
  // The popped count is one less than the full chain.
  EXPECT_EQ(pop_run_chain(), RUN_CHAIN_MAX - 1);
  reset_run_chain();
  EXPECT_EQ(get_run_chain_filename(), nullptr);
  // Every extension is removed, whatever its letter case, along with the directory.
  EXPECT_STREQ(get_lid_from_filename("/x/carts/orbit-run_9.QV.PNG"), "orbit-run_9");
  EXPECT_STREQ(get_lid_from_filename("/xGame.qv"), "ame");
  EXPECT_STREQ(get_lid_from_filename("Game.qv"), "ame");
  // A .lua file and a name that is only ".qv" both give an empty id.
  EXPECT_STREQ(get_lid_from_filename("plain.lua"), "");
  EXPECT_STREQ(get_lid_from_filename(".qv"), "");
}

}  // namespace

namespace {

TEST_F(App, DestroyingTheLiveCartMovesTheDrawTargetOffItsSheet) {
  // Drawing is pointed at the live cart's sprite sheet. Destroying that cart must then send
  // drawing to display 0, so nothing is drawn into freed memory.
  mt::poke(0x5f55, 0x00);
  ASSERT_EQ(pstate.draw_target, pstate.live_cart->sprite_sheet);
  vell_destroy_mirl6_cart(pstate.live_cart);
  EXPECT_EQ(pstate.live_cart, nullptr);
  EXPECT_EQ(pstate.draw_target, pstate.display_bitmap[0]);
  pstate.live_cart = vell_create_mirl6_cart();  // for the fixture's tear-down
}

TEST_F(App, AFailedBreadcrumbLoadRunsNothing) {
  reset_run_chain();
  // The breadcrumb names a file that does not exist, so loading it fails.
  add_run_chain_item("/nowhere/gone.qv", "back", 0);
  runner.pending_request = REQUEST_NONE;
  follow_current_breadcrumb();
  EXPECT_EQ(runner.pending_request, REQUEST_NONE);
  EXPECT_EQ(run_chain_items, 0) << "the breadcrumb is used up either way";
}

}  // namespace

namespace {

TEST_F(App, ResourceRingRecordsCpuUseAndAdvances) {
  runner.cart_fps = runner.current_fps = 60;
  // 63 is the ring's last slot: the next record goes there and the index wraps to 0.
  app.resource_index = 63;
  lua_reset_cpu_cycles();
  lua_add_cpu_cycles(0x800000 / 60);  // exactly one frame's budget
  app.frame_accumulator = 0x18000;
  record_resource_data();
  // A frame that used exactly its budget records 0x10000, which is 1.0 in fixed-point.
  EXPECT_EQ(app.resource_data[63][1], 0x10000);
  EXPECT_EQ(app.resource_data[63][3], 6);
  // The frame accumulator is copied into the slot as it stands.
  EXPECT_EQ(app.resource_data[63][5], 0x18000);
  EXPECT_EQ(app.resource_index, 0) << "the ring wraps";
  // The cycle counter is not reset between records, so the following slots see the same load. Only
  // the overrun flag and the rate change.
  app.frame_overrun = 1;
  record_resource_data();
  EXPECT_EQ(app.resource_data[0][3], 7);
  app.frame_overrun = 0;
  runner.current_fps = 30;
  record_resource_data();
  EXPECT_EQ(app.resource_data[1][3], 14);
  lua_reset_cpu_cycles();
}

TEST_F(App, CpuSpinnerOnlyForLongFramesOfDrawingCartsAfterFourSeconds) {
  vell_bitmap* page = vell_create_bitmap(128, 128, 8);
  // The spinner needs a running cart. The cycles below exceed a 30 fps frame's budget many times
  // over, so they count as a long frame.
  runner.machine_mode = MODE_RUNNING;
  runner.cart_running = 1;
  runner.cart_fps = 30;
  lua_reset_cpu_cycles();
  for (int i = 0; i < 130; i++) lua_add_cpu_cycles(0x800000 / 30);  // 130 frames' worth
  auto drawn = [&] {
    vell_clear_bitmap(page);
    draw_cpu_spinner(page);
    int n = 0;
    // Only the top-left 12 by 12 corner, where the spinner goes, is counted.
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 12; x++) n += page->rows[y][x] != 0;
    return n;
  };
  app.cart_has_draw = 1;
  // With 239 ticks, the four seconds have not yet passed; 240 ticks is the first count that
  // passes.
  runner.tick_count = 239;
  EXPECT_EQ(drawn(), 0) << "not in the first four seconds";
  app.cart_has_draw = 0;
  runner.tick_count = 240;
  EXPECT_EQ(drawn(), 0) << "not for carts without _draw";
  app.cart_has_draw = 1;
  // At clock 0 the first cell's a-test fires: 103 - 103 / 97 = 102 has bit 2 set.
  static const vell_time_source at_zero = {[]() -> uint32_t { return 0; }, [](uint32_t) {}};
  // A clock fixed at 0 makes the spinner's animation frame known, so the dot below can be checked.
  // Passing nullptr restores the normal clock.
  vell_set_time_source(&at_zero);
  EXPECT_GT(drawn(), 0);
  EXPECT_NE(page->rows[4][4], 0) << "the first cell's dot";
  vell_set_time_source(nullptr);
  lua_reset_cpu_cycles();
  EXPECT_EQ(drawn(), 0) << "a short frame shows nothing";
  vell_destroy_bitmap(page);
  runner.machine_mode = MODE_CONSOLE;
}

}  // namespace
