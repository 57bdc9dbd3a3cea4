// Writes the contact sheet of the console's assets (all glyphs, the palette, every picture) as PNG.
//   mirl6_assets_preview <assets folder> <output.png>
#include <cstdio>

#include "tools/assets.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <assets folder> <output.png>\n", argv[0]);
    return 2;
  }
  try {
    auto set = mirl6_assets::load_assets(argv[1]);
    mirl6_assets::save_png(mirl6_assets::render_preview(set), argv[2]);
  } catch (const mirl6_assets::asset_error& e) {
    std::remove(argv[2]);  // an old sheet must not pass for the current assets
    std::fprintf(stderr, "mirl6_assets_preview: %s\n", e.what());
    return 1;
  }
  return 0;
}
