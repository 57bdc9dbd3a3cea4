// The SDL2 platform's report to the log: the renderer, and at start-up the video and render
// drivers and the displays with their modes.
#include "vell/sdl2/sdl2.h"

#include <cstdio>
#include <string>

#include "vell/sdl2/sdl2_shared.h"
#include "vell/core/vell.h"

using namespace sdl2_shared;

namespace {

// Returns a printable name for an SDL pixel format: 0 gives a fixed text, a listed format gives
// its name, and any other value is written in hex into the caller's scratch buffer, which is then
// what is returned. Use the result before scratch is reused. For example, 0x1234 comes back as
// 0x00001234, because %8.8x pads to eight digits.
const char* format_name(uint32_t format, char* scratch, size_t size) {
  static const struct {
    uint32_t format;
    const char* name;
  } names[] = {
      {SDL_PIXELFORMAT_INDEX1LSB, "Index1LSB"}, {SDL_PIXELFORMAT_INDEX1MSB, "Index1MSB"},
      {SDL_PIXELFORMAT_INDEX4LSB, "Index4LSB"}, {SDL_PIXELFORMAT_INDEX4MSB, "Index4MSB"},
      {SDL_PIXELFORMAT_INDEX8, "Index8"},       {SDL_PIXELFORMAT_RGB332, "RGB332"},
      {SDL_PIXELFORMAT_RGB444, "RGB444"},       {SDL_PIXELFORMAT_RGB555, "RGB555"},
      {SDL_PIXELFORMAT_BGR555, "BGR555"},       {SDL_PIXELFORMAT_ARGB4444, "ARGB4444"},
      {SDL_PIXELFORMAT_ABGR4444, "ABGR4444"},   {SDL_PIXELFORMAT_ARGB1555, "ARGB1555"},
      {SDL_PIXELFORMAT_ABGR1555, "ABGR1555"},   {SDL_PIXELFORMAT_RGB565, "RGB565"},
      {SDL_PIXELFORMAT_BGR565, "BGR565"},       {SDL_PIXELFORMAT_RGB24, "RGB24"},
      {SDL_PIXELFORMAT_BGR24, "BGR24"},         {SDL_PIXELFORMAT_RGB888, "RGB888"},
      {SDL_PIXELFORMAT_BGR888, "BGR888"},       {SDL_PIXELFORMAT_RGBX8888, "RGBX8888"},
      {SDL_PIXELFORMAT_BGRX8888, "BGRX8888"},   {SDL_PIXELFORMAT_ARGB8888, "ARGB8888"},
      {SDL_PIXELFORMAT_RGBA8888, "RGBA8888"},   {SDL_PIXELFORMAT_ABGR8888, "ABGR8888"},
      {SDL_PIXELFORMAT_BGRA8888, "BGRA8888"},   {SDL_PIXELFORMAT_ARGB2101010, "ARGB2101010"},
      {SDL_PIXELFORMAT_YV12, "YV12"},           {SDL_PIXELFORMAT_IYUV, "IYUV"},
      {SDL_PIXELFORMAT_YUY2, "YUY2"},           {SDL_PIXELFORMAT_UYVY, "UYVY"},
      {SDL_PIXELFORMAT_YVYU, "YVYU"},           {SDL_PIXELFORMAT_NV12, "NV12"},
      {SDL_PIXELFORMAT_NV21, "NV21"},
  };
  if (format == 0) return "Unknwon";
  for (const auto& n : names)
    if (n.format == format) return n.name;
  std::snprintf(scratch, size, "0x%8.8x", format);
  return scratch;
}

}  // namespace

namespace sdl2_shared {

// Logs one renderer's name, flags, texture formats and largest texture size, each as its own
// vell_debug line. When given is non-null, that info is printed, as for each render driver. When
// it is null, SDL is asked about the current sdl_renderer, and nothing prints if there is none or
// the query fails.
void print_renderer(const SDL_RendererInfo* given) {
  // No text is formatted and nothing is asked of SDL while neither log file is open.
  if (!vell_state.log_file && !vell_state.second_log_file) return;
  SDL_RendererInfo info;
  if (given) {
    info = *given;
  } else {
    if (!sdl_renderer || SDL_GetRendererInfo(sdl_renderer, &info) != 0) return;
  }
  char line[1024];
  std::snprintf(line, sizeof line, "  renderer %s:\n", info.name ? info.name : "");
  vell_debug(line);

  std::string text;
  char part[64];
  std::snprintf(part, sizeof part, "   flags: 0x%8.8X (", info.flags);
  text = part;
  bool first = true;
  // bit runs 1, 2, 4 up to 0x80000000, and the next shift makes it 0, which ends the loop after 32
  // tests. Flags 0x6 print as (Accelerated | PresentVSync), and flags 0x9 print as (0x00000001 |
  // 0x00000008).
  for (uint32_t bit = 1; bit; bit <<= 1) {
    if (!(info.flags & bit)) continue;
    if (!first) text += " | ";
    first = false;
    if (bit == SDL_RENDERER_ACCELERATED) {
      text += "Accelerated";
    } else if (bit == SDL_RENDERER_PRESENTVSYNC) {
      text += "PresentVSync";
    } else {
      std::snprintf(part, sizeof part, "0x%8.8x", bit);
      text += part;
    }
  }
  text += ")\n";
  vell_debug(text.c_str());

  std::snprintf(part, sizeof part, "   texture formats (%u): ", info.num_texture_formats);
  text = part;
  // SDL_RendererInfo holds 16 texture_formats, so at most 16 are named even when the printed count
  // is higher. part serves as format_name's scratch, and its text is copied into text before the
  // next call overwrites it.
  for (uint32_t i = 0; i < info.num_texture_formats && i < 16; i++) {
    if (i) text += ", ";
    text += format_name(info.texture_formats[i], part, sizeof part);
  }
  text += "\n";
  vell_debug(text.c_str());
  // A zero width leaves this line out.
  if (info.max_texture_width) {
    std::snprintf(line, sizeof line, "   max texture size: %dx%d\n", info.max_texture_width, info.max_texture_height);
    vell_debug(line);
  }
}

}  // namespace sdl2_shared

// The driver and display lines go to vell_debug directly. Renderer blocks go through
// print_renderer, so they appear only while a log file is open.
void log_system_info() {
  std::string line;
  const int nv = SDL_GetNumVideoDrivers();
  if (nv > 0) {
    line = "Built-in video drivers:";
    for (int i = 0; i < nv; i++) {
      const char* name = SDL_GetVideoDriver(i);  // null past the list
      line += ' ';
      line += std::to_string(i);
      line += ' ';
      line += name ? name : "";
    }
    line += "\n";
    vell_debug(line.c_str());
  } else {
    vell_debug("No built-in video drivers\n");
  }
  const char* current = SDL_GetCurrentVideoDriver();
  vell_debugf("Current video driver: %s\n", current ? current : "(none)");

  const int nr = SDL_GetNumRenderDrivers();
  if (nr > 0) {
    vell_debug("Built-in render drivers:\n");
    for (int i = 0; i < nr; i++) {
      SDL_RendererInfo info;
      // A driver whose info cannot be read is skipped without a line.
      if (SDL_GetRenderDriverInfo(i, &info) == 0) print_renderer(&info);
    }
  } else {
    vell_debug("No built-in render drivers\n");
  }
  // Prints nothing if no renderer has been made yet.
  print_renderer(nullptr);

  const int nd = display_count();
  if (nd <= 0) {
    vell_debug("No displays found\n");
    return;
  }
  vell_debug("Displays:\n");
  char part[128];
  for (int d = 0; d < nd; d++) {
    const char* name = SDL_GetDisplayName(d);
    std::snprintf(part, sizeof part, "[%s]\n ", name ? name : "");
    vell_debug(part);
    const int nm = SDL_GetNumDisplayModes(d);
    for (int i = 0; i < nm; i++) {
      SDL_DisplayMode m;
      // A mode that cannot be read is skipped, so the printed indexes can have gaps.
      if (SDL_GetDisplayMode(d, i, &m) != 0) continue;
      char fmt[32];
      // part holds 128 bytes, so snprintf cuts a longer line short. fmt is format_name's scratch
      // for formats missing from its table.
      std::snprintf(part, sizeof part, "  display_mode %d: %d x %d (%d) %s\n", i, m.w, m.h, m.refresh_rate,
                    format_name(m.format, fmt, sizeof fmt));
      vell_debug(part);
    }
  }
}
