// The file output folder through the real program: the player beside a data.pod whose program
// title is awkward (a '/', "..", nothing) runs a cart (mirl6 -x) that writes a printh log and a
// screenshot into the output folder. Both land in one folder directly under "appdata", named by
// the title when it is a plain name and by its cleaned form otherwise; nothing else is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"
#include "vell/pods/pod.h"

namespace fs = std::filesystem;

namespace {

// The build's data.pod with resource item 4 (the program title) replaced, written to out.
bool write_data_pod_with_title(const fs::path& out, const std::string& title) {
  vell_pod* data = vell_load_pod(MIRL6_BINARY_DIR "/data.pod");
  if (!data) return false;
  bool ok = false;
  if (auto* resources_file = static_cast<vell_file*>(vpod_get_item(data, 1, VPOD_FILE))) {
    resources_file->position = 0;
    if (vell_pod* resources = vell_load_pod_file("", resources_file)) {
      if (auto* title_file = static_cast<vell_file*>(vpod_get_item(resources, 4, VPOD_FILE))) {
        vell_clear_buffer(title_file);
        vell_fwrite(title.c_str(), 1, int32_t(title.size() + 1), title_file);
        vell_clear_buffer(resources_file);
        ok = vell_save_pod_file("", resources, resources_file) == 0 && vell_save_pod(out.c_str(), data) == 0;
      }
      vell_destroy_pod(resources);
    }
  }
  vell_destroy_pod(data);
  return ok;
}

// Every file below root, as paths relative to it.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), root).string());
  return out;
}

TEST(ApiOutputFolder, PrinthAndCapturesShareOneFolderNamedByTheTitle) {
  const struct {
    const char* title;
    const char* folder;
  } cases[] = {
      {"Moon Base: 2!", "Moon Base: 2!"},  // a plain name is used as it is
      {"Space/Time", "Space Time"},
      {"a/../../x", "a       x"},
      {"..", "  "},
      {"", "MIRL-6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    mirl6_test::temp_dir tmp("mirl6_output_folder");
    const fs::path player = tmp.path / "player", home = tmp.path / "home";
    fs::create_directories(player);
    fs::create_directories(home);
    ASSERT_TRUE(write_data_pod_with_title(player / "data.pod", c.title));
    std::error_code ec;
    fs::create_hard_link(MIRL6_BINARY_DIR "/mirl6", player / "mirl6", ec);
    if (ec) fs::copy_file(MIRL6_BINARY_DIR "/mirl6", player / "mirl6");
    mirl6_test::write_file(player / "cart.lua", "printh('one', 'log') printh('two', 'log') extcmd('screen', 1, 1) printh('done')");

    const fs::path out = tmp.path / "out.txt";
    const int status = mirl6_test::run_program({(player / "mirl6").string(), "-x", (player / "cart.lua").string()},
                                               mirl6_test::dummy_sdl_env(home), out);
    EXPECT_EQ(status, 0);
    EXPECT_NE(mirl6_test::read_file(out).find("done\n"), std::string::npos) << mirl6_test::read_file(out);

    const fs::path appdata = home / ".quillmoss" / "mirl-6" / "appdata";
    const fs::path folder = appdata / c.folder;
    EXPECT_EQ(mirl6_test::read_file(folder / "log.qvl"), "one\ntwo\n");
    std::vector<std::string> written = files_below(appdata);
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& f : written) EXPECT_EQ(fs::path(f).parent_path().string(), c.folder) << f;
    // Nothing lands beside the player or the home folder.
    for (const auto& e : fs::directory_iterator(tmp.path))
      EXPECT_TRUE(e.path() == player || e.path() == home || e.path() == out) << e.path();
    EXPECT_EQ(files_below(player).size(), 3u);
  }
}

}  // namespace
