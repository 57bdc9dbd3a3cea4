// The capture commands end to end: build/mirl6 -x tests/carts/captures.lua with its own desktop and
// home. The cart prints every frame's screen memory; the GIFs must compose to those frames (17 keeps
// a pixel) and the PNGs must show the last one, and nothing else may land on the desktop.
#include <gif_lib.h>
#include <lodepng.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/capture/capture_fixture.h"

namespace fs = std::filesystem;

namespace {

// Screen memory rows "f<frame> <row> <128 hex digits>" into 128x128 colour indices per frame.
std::map<int, std::vector<uint8_t>> printed_frames(const fs::path& out) {
  std::map<int, std::vector<uint8_t>> frames;
  std::ifstream in(out);
  std::string tag, hex;
  int row = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    if (!(ls >> tag >> row >> hex) || tag.size() < 2 || tag[0] != 'f' || hex.size() != 128 || row < 0 || row > 127)
      continue;
    auto& f = frames[std::stoi(tag.substr(1))];
    f.resize(128 * 128);
    for (int x = 0; x < 64; x++) {
      const int v = std::stoi(hex.substr(size_t(x) * 2, 2), nullptr, 16);
      f[size_t(row) * 128 + 2 * x] = uint8_t(v & 15);
      f[size_t(row) * 128 + 2 * x + 1] = uint8_t(v >> 4);
    }
  }
  return frames;
}

// The last picture of a GIF written by the recorder (index 17 keeps the previous pixel), its side
// in pixels and its frame count.
struct gif_picture {
  std::vector<uint8_t> pixels;
  int side = 0, frames = 0;
};
gif_picture last_picture(const fs::path& file) {
  gif_picture out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (!gif) return out;
  if (DGifSlurp(gif) == GIF_OK && gif->SWidth == gif->SHeight) {
    out.side = gif->SWidth;
    out.frames = gif->ImageCount;
    out.pixels.assign(size_t(out.side) * size_t(out.side), 0);
    for (int f = 0; f < gif->ImageCount; f++)
      for (size_t i = 0; i < out.pixels.size(); i++)
        if (gif->SavedImages[f].RasterBits[i] != 17) out.pixels[i] = gif->SavedImages[f].RasterBits[i];
  }
  DGifCloseFile(gif, &error);
  return out;
}

}  // namespace

// The README's picture is made by the player itself: mirl6_head_gif on a cart that prints text ends
// with the same picture as the player's own capture of that cart, text and all.
TEST(captures_e2e, head_gif_tool_records_what_the_players_capture_shows) {
  mirl6_test::temp_dir work("mirl6_head_gif_e2e");
  const fs::path desk = work.path / "desk", home = work.path / "home", tool_gif = work.path / "tool.gif";
  fs::create_directories(desk);
  fs::create_directories(home);
  const std::string cart = MIRL6_SOURCE_DIR "/tests/carts/gif_text.lua";
  ASSERT_EQ(mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6", "-x", cart, "-p", "save", "-gif_scale", "2", "-desktop",
                                     desk.string(), "-home", home.string()},
                                    mirl6_test::dummy_sdl_env(home)),
            0);
  fs::path player_gif;
  for (const auto& e : fs::directory_iterator(desk))
    if (e.path().extension() == ".gif") player_gif = e.path();
  ASSERT_FALSE(player_gif.empty());
  ASSERT_EQ(mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6_head_gif", tool_gif.string(), cart, "40"},
                                    mirl6_test::dummy_sdl_env(home)),
            0);

  const gif_picture player = last_picture(player_gif), tool = last_picture(tool_gif);
  ASSERT_EQ(player.side, 256);
  ASSERT_EQ(tool.side, 256);
  EXPECT_GT(tool.frames, 30);
  // "score 1234" in colour 7 on colour 1, rows 60-64 of the screen.
  int text = 0;
  for (int y = 120; y < 130; y++)
    for (int x = 80; x < 160; x++) text += player.pixels[size_t(y) * 256 + size_t(x)] == 7;
  EXPECT_GT(text, 40);
  int differ = 0;
  for (size_t i = 0; i < player.pixels.size(); i++) differ += player.pixels[i] != tool.pixels[i];
  EXPECT_EQ(differ, 0);
}

TEST(captures_e2e, gifs_and_pngs_match_the_printed_frames_and_nothing_else_is_written) {
  mirl6_test::temp_dir work("mirl6_capture_e2e");
  const fs::path desk = work.path / "desk", home = work.path / "home", out = work.path / "out.txt";
  fs::create_directories(desk);
  fs::create_directories(home);
  const int rc = mirl6_test::run_program({MIRL6_BINARY_DIR "/mirl6", "-x", MIRL6_SOURCE_DIR "/tests/carts/captures.lua",
                                          "-desktop", desk.string(), "-home", home.string()},
                                         mirl6_test::dummy_sdl_env(home), out);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(mirl6_test::read_file(out).find("done"), std::string::npos);
  const auto frames = printed_frames(out);
  ASSERT_EQ(frames.size(), 6u);

  std::vector<fs::path> gifs, pngs;
  for (const auto& e : fs::directory_iterator(desk)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".gif") gifs.push_back(e.path());
    else if (ext == ".png") pngs.push_back(e.path());
    else ADD_FAILURE() << "unexpected file " << e.path();
  }
  std::sort(gifs.begin(), gifs.end());
  std::sort(pngs.begin(), pngs.end());
  ASSERT_EQ(gifs.size(), 2u);
  ASSERT_EQ(pngs.size(), 2u);

  std::vector<uint8_t> rgb_of_index(256 * 3);
  for (size_t g = 0; g < 2; g++) {
    const int s = g == 0 ? 1 : 3, side = 128 * s;
    const std::string bytes = mirl6_test::read_file(gifs[g]);
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(uint8_t(bytes[10]), 0x94);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(gifs[g].c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->SWidth, side);
    ASSERT_EQ(gif->ImageCount, 6);
    for (int c = 0; c < 32; c++) {
      rgb_of_index[c * 3] = gif->SColorMap->Colors[c].Red;
      rgb_of_index[c * 3 + 1] = gif->SColorMap->Colors[c].Green;
      rgb_of_index[c * 3 + 2] = gif->SColorMap->Colors[c].Blue;
    }
    std::vector<uint8_t> canvas(size_t(side) * side);
    for (int f = 0; f < 6; f++) {
      const SavedImage& im = gif->SavedImages[f];
      const ExtensionBlock& gce = im.ExtensionBlocks[im.ExtensionBlockCount - 1];
      EXPECT_EQ(std::string(reinterpret_cast<char*>(gce.Bytes), 4), std::string("\x01\x03\x00\x11", 4));
      const auto& want = frames.at(f);
      int wrong = 0, kept = 0;
      for (int i = 0; i < side * side; i++) {
        if (im.RasterBits[i] != 17) canvas[i] = im.RasterBits[i];
        else kept++;
        if (canvas[i] != want[size_t(i / side / s) * 128 + (i % side) / s]) wrong++;
      }
      EXPECT_EQ(wrong, 0) << gifs[g] << " frame " << f;
      if (f == 4) {
        EXPECT_EQ(kept, side * side);
      }
    }
    DGifCloseFile(gif, &error);
  }
  // Default scale 3 first, then scale 1; colour 0 is opaque.
  const auto& last = frames.at(5);
  for (size_t p = 0; p < 2; p++) {
    unsigned char* rgba = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, pngs[p].c_str()), 0u);
    const unsigned s = w / 128;
    EXPECT_TRUE(s == 1 || s == 3);
    int wrong = 0;
    for (unsigned i = 0; i < w * h; i++) {
      const uint8_t c = last[(i / w / s) * 128 + (i % w) / s];
      const int k = c == 0 ? 16 : c;  // the opaque stand-in for colour 0
      const uint8_t* px = rgba + size_t(i) * 4;
      if (px[3] != 255 || px[0] != rgb_of_index[k * 3] || px[1] != rgb_of_index[k * 3 + 1] ||
          px[2] != rgb_of_index[k * 3 + 2])
        wrong++;
    }
    EXPECT_EQ(wrong, 0) << pngs[p];
    std::free(rgba);
  }
  // save("@clip"): the PNG cart and its "[cart]" hex text in the app-data folder.
  fs::path clip_png, clip_hex;
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    const std::string name = e.path().filename().string();
    if (name == "_clip.qv.png") clip_png = e.path();
    else if (name == "_clip.qv.png.hex") clip_hex = e.path();
    const std::string ext = e.path().extension().string();
    EXPECT_TRUE((ext != ".gif" && ext != ".png" && ext != ".wav") || name == "_clip.qv.png") << e.path();
    EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
  }
  ASSERT_FALSE(clip_png.empty());
  ASSERT_FALSE(clip_hex.empty());
  const std::string png = mirl6_test::read_file(clip_png), hex = mirl6_test::read_file(clip_hex);
  ASSERT_EQ(hex.size(), 6 + 2 * png.size() + 7);
  EXPECT_EQ(hex.substr(0, 6), "[cart]");
  EXPECT_EQ(hex.substr(hex.size() - 7), "[/cart]");
  std::string decoded;
  for (size_t i = 6; i + 7 < hex.size(); i += 2) decoded += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_TRUE(decoded == png);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// -export renders every sound effect of the command-line cart through the mixer into the file output
// folder: whole RIFF files of 32 chunks a speed step, and the shell learns of a failure.
TEST(captures_e2e, export_option_writes_64_wavs_and_reports_failures_by_exit_status) {
  mirl6_test::temp_dir work("mirl6_export_e2e");
  const fs::path home = work.path / "home", out = work.path / "out.txt";
  // A text cart of 64 short sound effects: sfx 0 speed 2 with audible notes, the rest speed 1.
  std::string text = "mirl-6 cartridge // https://mirl-6.example\nversion 43\n__lua__\n__sfx__\n";
  for (int n = 0; n < 64; n++) {
    text += n == 0 ? "00020000" : "00010000";
    for (int k = 0; k < 32; k++) text += n == 0 ? "18350" : "00000";
    text += "\n";
  }
  const std::string cart = (work.path / "short.qv").string();
  mirl6_test::write_file(cart, text);
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {MIRL6_BINARY_DIR "/mirl6", cart, "-home", home.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return mirl6_test::run_program(args, mirl6_test::dummy_sdl_env(work.path), out);
  };
  // With -x the console lines reach standard output.
  ASSERT_EQ(run({"-x", "-export", "sfx_%d.wav"}), 0);
  const std::string printed = mirl6_test::read_file(out);
  EXPECT_NE(printed.find("sfx 0 :: ticks 64\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("wrote 64 files\n"), std::string::npos) << printed;
  std::map<int, fs::path> wavs;
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("sfx_", 0) == 0 && e.path().extension() == ".wav") wavs[std::stoi(name.substr(4))] = e.path();
  }
  ASSERT_EQ(wavs.size(), 64u);
  for (const auto& [n, path] : wavs) {
    const std::string wav = mirl6_test::read_file(path);
    ASSERT_GT(wav.size(), 44u) << n;
    const size_t data = wav.size() - 44;
    EXPECT_EQ(data % (366 * 32), 0u) << n;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    uint32_t riff = 0, size = 0;
    std::memcpy(&riff, wav.data() + 4, 4);
    std::memcpy(&size, wav.data() + 40, 4);
    EXPECT_EQ(size, data) << n;
    EXPECT_EQ(riff, data + 36) << n;
  }
  const std::string sfx0 = mirl6_test::read_file(wavs.at(0));
  EXPECT_EQ(sfx0.size(), 44u + 366u * 32u * 2u);
  EXPECT_EQ(mirl6_test::read_file(wavs.at(63)).size(), 44u + 366u * 32u);
  EXPECT_NE(sfx0.find_first_not_of('\0', 44), std::string::npos) << "a headless export renders sound, not silence";

  EXPECT_EQ(run({"-export", "missing/x.wav"}), 1);
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name != "x.wav" && name != "x.ogg" && name.find(".tmp-") == std::string::npos) << e.path();
  }
}
