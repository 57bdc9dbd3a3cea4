// The log: time stamps, nesting, the length limit, open lines, and whole messages across threads.
#include <string>
#include <thread>

#include "test_support.h"
#include "vell/core/vell.h"

namespace {

// A stamp has at least six digits, so 1000000 prints in full. ">" prints at the current depth and
// then raises it; "<" lowers it first and then prints. Each level adds two spaces, and a bare
// ">\n" still writes an empty indented line.
TEST(Log, StampsAndNesting) {
  vt::fake_clock clock(42);
  vt::log_capture log;
  struct row {
    uint32_t at;
    const char* message;
  };
  const row rows[] = {
      {42, ">vell_init\n"},  {43, "platform: Linux\n"}, {1000, "Found config.txt\n"}, {1001, ">\n"},
      {1002, "01 windowed 1\n"}, {1003, "<\n"},          {999999, "<ok\n"},            {1000000, "<still 0\n"},
  };
  for (const row& r : rows) {
    vt::fake_clock::now = r.at;
    vell_debug(r.message);
  }
  EXPECT_EQ(log.text(),
            "[000042] vell_init\n"
            "[000043]   platform: Linux\n"
            "[001000]   Found config.txt\n"
            "[001001]   \n"
            "[001002]     01 windowed 1\n"
            "[001003]   \n"
            "[999999] ok\n"
            "[1000000] still 0\n");
  // "<still 0" at depth 0 does not take the depth below zero.
  EXPECT_EQ(vell_debug_depth(), 0);
}

// 899 characters and a newline make 900 and are accepted; one more is refused. The refusal writes
// a notice line without indent, and the depth of 1 from ">open" stays.
TEST(Log, LengthLimitIs900) {
  vt::fake_clock clock(7);
  vt::log_capture log;
  vell_debug(">open\n");
  std::string ok(899, 'a');
  ok += '\n';
  std::string too_long(900, 'b');
  too_long += '\n';
  vell_debug(ok.c_str());
  vell_debug(too_long.c_str());
  vell_debug("after\n");
  EXPECT_EQ(log.text(), "[000007] open\n[000007]   " + ok + "[000007] [debug string too long!]\n[000007]   after\n");
  EXPECT_EQ(vell_debug_depth(), 1) << "a refused message changes no depth";
}

// After a bare ">" the line stays open, and each later part of it gets the depth's two spaces
// instead of a fresh stamp.
TEST(Log, OpenLinesAndBareMarks) {
  vt::fake_clock clock(5);
  vt::log_capture log;
  vell_debug(">");          // raises the depth, leaves the line open
  vell_debug("same line");  // no stamp, but the depth's blanks
  vell_debug(" end\n");
  vell_debug("<");
  vell_debug("<");  // below 0 stays 0
  // The bare "<" marks close nothing visible, so "x" starts a fresh stamped line at depth 0.
  vell_debug("x\n");
  EXPECT_EQ(log.text(), "[000005]   same line   end\n[000005] x\n");
  EXPECT_EQ(vell_debug_depth(), 0);
}

TEST(Log, ClosingMessageSitsAtTheOpeningDepth) {
  vt::fake_clock clock;
  vt::log_capture log;
  vell_debug(">step\n");
  vell_debug("inside\n");
  vell_debug("<done\n");
  EXPECT_EQ(log.text(), "[000000] step\n[000000]   inside\n[000000] done\n");
}

// vell_assert_failed writes a stamped empty line, and then the assertion text on its own line with
// no stamp.
TEST(Log, FormattedAndAssertions) {
  vt::fake_clock clock;
  vt::log_capture log;
  vell_debugf("items: %d\n", 3);
  vell_assert_failed("Bad vpod_add_item");
  EXPECT_EQ(log.text(), "[000000] items: 3\n[000000] \nAssertion failed: Bad vpod_add_item\n");
}

TEST(Log, NoStreamLosesTheMessageButKeepsTheDepth) {
  // With both streams null, messages are dropped but the nesting marks still count.
  vell_log_set_streams(nullptr, nullptr);
  vell_debug_reset();
  vell_debug(">a\n");
  EXPECT_EQ(vell_debug_depth(), 1);
  // Resetting again keeps the raised depth out of later tests.
  vell_debug_reset();
}

// Each thread writes 300 lines of 200 equal characters. Every line must come out whole: a
// 9-character stamp, then one repeated character. 600 lines in all means none was lost.
TEST(Log, MessagesFromTwoThreadsStayWhole) {
  vt::fake_clock clock;
  vt::log_capture log;
  auto writer = [](char c) {
    std::string line(200, c);
    line += '\n';
    for (int i = 0; i < 300; i++) {
      std::snprintf(vell_debug_string, sizeof vell_debug_string, "%s", line.c_str());
      vell_debug(vell_debug_string);
    }
  };
  std::thread t(writer, 'w');
  writer('m');
  t.join();
  std::string text = log.text();
  size_t lines = 0, pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(pos, end - pos);
    ASSERT_EQ(line.size(), 9u + 200u) << line;
    EXPECT_EQ(line.substr(0, 9), "[000000] ");
    char c = line[9];
    EXPECT_EQ(line.find_first_not_of(c, 9), std::string::npos) << "interleaved: " << line;
    lines++;
    pos = end + 1;
  }
  EXPECT_EQ(lines, 600u);
}

}  // namespace
