// The player's writers under a full disk and a read-only folder, through the real program
// (mirl6 -x): one case a writer. A first run without a fault makes the file the writer would
// replace; then, under each fault, the writer reports its failure as it should, that file stays
// whole, no other file is lost, and no temporary file is left behind.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using mirl6_test::fault;

// Paths are relative to the work folder: home/ is HOME, desk/ the desktop.
#define APPDATA "home/.quillmoss/mirl-6"

// How a writer reports its failure: a console line (drawn on the running cart's screen, where the
// cart looks for it), a line on standard output, or nothing.
enum class report { none, console_line, stdout_line };

struct writer_case {
  const char* writer;
  // The cart's code: run once with the parameter "make" (stat(6)) to make the target, then under
  // each fault.
  const char* code;
  const char* target;  // the file the writer replaces
  const char* folder;  // the writer's folder, made read-only
  report how = report::none;
  const char* text = "";  // the report (a console line is matched by its beginning)
  int status = 0;         // the exit status under a fault
  std::vector<std::string> options = {};
  bool run_target = false;  // the runs under a fault run the target, which the first run saved
  // A file written before the target, which must fit on the full disk (else the writer would never
  // reach the target): the disk takes half as much again as this file held after the first run.
  const char* fits = nullptr;
};

// The full disk: no file grows past this, which is less than any writer writes.
constexpr rlim_t kSizeLimit = 16;

const writer_case kCases[] = {
    {"config.txt", "", APPDATA "/config.txt", APPDATA},
    {"cart data", "cartdata('faults') dset(0, stat(6)=='make' and 1 or 2)", APPDATA "/cdata/faults.qvd.txt",
     APPDATA "/cdata"},
    {"save (text cart)", "poke(0, stat(6)=='make' and 1 or 2) save('keep.qv')", APPDATA "/carts/keep.qv",
     APPDATA "/carts", report::console_line, "could not save", 0, {}, true},
    {"save (png cart)", "poke(0, stat(6)=='make' and 1 or 2) save('keep.qv.png')", APPDATA "/carts/keep.qv.png",
     APPDATA "/carts", report::console_line, "could not save", 0, {}, true},
    // A ROM file does not run from the command line: the cart saves over another file.
    {"save (rom)", "poke(0, stat(6)=='make' and 1 or 2) save('keep.qv.rom')", APPDATA "/carts/keep.qv.rom",
     APPDATA "/carts", report::console_line, "could not save"},
    // The cart as a PNG first, then that file as hex text twice its size.
    {"save (@clip)", "poke(0, stat(6)=='make' and 1 or 2) save('@clip')", APPDATA "/_clip.qv.png.hex", APPDATA,
     report::console_line, "failed to save to clipboard", 0, {}, false, APPDATA "/_clip.qv.png"},
    {"save over another cart (its backup first)",
     "if stat(6)=='make' then save('other.qv') else poke(0, 2) save('other.qv') end", APPDATA "/carts/other.qv",
     APPDATA "/backup", report::console_line, "could not save"},
    // A backup is a new file each time: the cart it copies must stay.
    {"backup", "poke(0, stat(6)=='make' and 1 or 2) backup()", APPDATA "/carts/run.qv", APPDATA "/backup",
     report::console_line, "could not back up"},
    {"cstore", "poke(0, stat(6)=='make' and 1 or 2) printh('cstore '..cstore(0, 0, 16, 'store.qv'))",
     APPDATA "/cstore/store.qv", APPDATA "/cstore", report::stdout_line, "cstore 0"},
    {"screenshot", "cls(stat(6)=='make' and 8 or 9) extcmd('set_filename', 'shot') extcmd('screen')", "desk/shot.png",
     "desk"},
    {"gif",
     "extcmd('rec_frames') for i=1,3 do cls(stat(6)=='make' and i or i+3) flip() end "
     "extcmd('set_filename', 'clip') extcmd('video')",
     "desk/clip.gif", "desk"},
    // A headless run has no sound device: the recording is the header alone.
    {"wav (recording)", "extcmd('audio_rec') extcmd('set_filename', 'tune') extcmd('audio_end')", "desk/tune.wav",
     "desk", report::console_line, "could not open file"},
    {"wav (-export)", "", APPDATA "/appdata/mirl-6/sound.wav", APPDATA "/appdata/mirl-6", report::stdout_line,
     "could not open file", 1, {"-export", "sound.wav"}},
};

void PrintTo(const writer_case& c, std::ostream* os) { *os << c.writer; }

// The cart: a failure report on its screen is looked for by drawing the report's text in the
// same place and comparing which pixels are set (the colour may differ).
std::string cart_text(const writer_case& c) {
  std::string code = std::string(c.code) + "\n";
  if (c.how == report::console_line)
    code += std::string("if said('") + c.text + "') then printh('said: " + c.text + "') end\n";
  return R"(mirl-6 cartridge // https://mirl-6.example
version 43
__lua__
function said(t)
 local shot={}
 for a=0x6000,0x7fff do shot[a-0x6000]=@a end
 cls() print(t,0,0,7)
 local w,n={},#t*2
 for r=0,5 do for i=0,n-1 do w[r*64+i]=@(0x6000+r*64+i) end end
 for y=0,122 do
  local same=true
  for r=0,5 do
   for i=0,n-1 do
    local a,b=shot[(y+r)*64+i],w[r*64+i]
    if (a&15>0)~=(b&15>0) or (a>15)~=(b>15) then same=false break end
   end
   if not same then break end
  end
  if same then return true end
 end
end
cls() cursor(0,0)
)" + code + "printh('end')\n";
}

// A name of a file a writer keeps only while it writes.
bool temporary_name(const std::string& name) {
  for (const char* mark : {".part", ".tmp-", ".download-", ".fetched", "~"})
    if (name.find(mark) != std::string::npos) return true;
  return false;
}

class WriterFault : public ::testing::TestWithParam<writer_case> {};

TEST_P(WriterFault, ReportsTheFailureAndKeepsTheOldFileWhole) {
  const writer_case& c = GetParam();
  mirl6_test::temp_dir made("mirl6_faults_made");
  fs::create_directories(made.path / APPDATA "/carts");
  fs::create_directories(made.path / "desk");
  // The cart lies in the carts folder, where save and backup find it as the working cart.
  const std::string cart = APPDATA "/carts/run.qv";
  mirl6_test::write_file(made.path / cart, cart_text(c));
  auto args_in = [&](const fs::path& work, const std::string& cart_file) {
    std::vector<std::string> args = {MIRL6_BINARY_DIR "/mirl6", "-x", (work / cart_file).string(), "-desktop",
                                     (work / "desk").string() + "/"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    return args;
  };

  std::vector<std::string> make = args_in(made.path, cart);
  make.insert(make.end(), {"-p", "make"});
  const fs::path made_out = made.path.parent_path() / (made.path.filename().string() + ".txt");
  const int made_status = mirl6_test::run_program(make, mirl6_test::dummy_sdl_env(made.path / "home"), made_out, true);
  const std::string made_text = mirl6_test::read_file(made_out);
  fs::remove(made_out);
  ASSERT_EQ(made_status, 0) << made_text;
  ASSERT_TRUE(fs::is_regular_file(made.path / c.target)) << "the first run made no " << c.target << "\n" << made_text;
  const auto before = mirl6_test::files_with_bytes(made.path);

  for (fault f : {fault::disk_full, fault::read_only}) {
    SCOPED_TRACE(mirl6_test::fault_name(f));
    mirl6_test::temp_dir work("mirl6_faults");
    fs::copy(made.path, work.path, fs::copy_options::recursive);
    const fs::path folder = work.path / c.folder;
    // The mode alone: a program run as root gives up the right to ignore it itself.
    if (f == fault::read_only) {
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    const mirl6_test::faulted_run run =
        mirl6_test::run_with_fault(args_in(work.path, c.run_target ? c.target : cart),
                                   mirl6_test::dummy_sdl_env(work.path / "home"), f,
                                   c.fits ? before.at(c.fits).size() * 3 / 2 : kSizeLimit);
    chmod(folder.c_str(), 0755);
    if (run.status == mirl6_test::kFaultSetupFailed) GTEST_SKIP() << "cannot make the fault here: " << run.out;
    SCOPED_TRACE(run.out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos);
    EXPECT_EQ(run.out.find("runtime error"), std::string::npos);
    if (c.status == 0) {
      EXPECT_NE(run.out.find("end\n"), std::string::npos) << "the cart did not run to its end";
    }
    if (c.how == report::console_line) {
      EXPECT_NE(run.out.find(std::string("said: ") + c.text), std::string::npos);
    }
    if (c.how == report::stdout_line) {
      EXPECT_NE(run.out.find(c.text), std::string::npos);
    }

    const auto after = mirl6_test::files_with_bytes(work.path);
    EXPECT_TRUE(after.count(c.target) && after.at(c.target) == before.at(c.target)) << c.target << " is not whole";
    const std::string in_folder = std::string(c.folder) + "/";
    for (const auto& [path, bytes] : before) {
      if (fs::path(path).filename() == "log.txt" || (c.fits && path == c.fits)) continue;
      // Under a full disk nothing may change; in a read-only folder nothing can.
      if (f == fault::disk_full || path.rfind(in_folder, 0) == 0) {
        EXPECT_TRUE(after.count(path) && after.at(path) == bytes) << path << " changed or went";
      }
    }
    for (const auto& [path, bytes] : after) {
      EXPECT_FALSE(temporary_name(fs::path(path).filename().string())) << "left behind: " << path;
      if (!before.count(path) && fs::path(path).filename() != "log.txt") {
        EXPECT_TRUE(f == fault::read_only && path.rfind(in_folder, 0) != 0) << "new file " << path;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterFault, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.writer;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
