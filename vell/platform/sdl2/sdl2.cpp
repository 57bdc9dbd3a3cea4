// The SDL2 platform: start-up, the window with its renderer (or the window surface when no
// renderer can be made), presentation, displays, the real input source, key names, the fatal
// error exit and the platform table. With vell/sdl2_devices.cpp the only code that talks to SDL.
#include "vell/platform/sdl2/sdl2.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vell/gfx/blit.h"
#include "vell/input/events.h"
#include "vell/input/gui.h"
#include "vell/input/keys.h"
#include "vell/input/mouse.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/platform/platform.h"
#include "vell/platform/video.h"
#include "vell/platform/window.h"
#include "vell/gfx/text.h"

namespace {

// The main window, its renderer and the streaming texture each frame is copied into. sdl_texture_w
// and sdl_texture_h are 0 whenever sdl_texture is null, so the size check in the blit always makes
// a new texture then.
SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
int32_t sdl_texture_w = 0, sdl_texture_h = 0;
// The 128x8 frame-counter overlay. Both exist only on the renderer path; the software path
// destroys the bitmap and draws the counter into the frame instead.
SDL_Texture* fps_texture = nullptr;
vell_bitmap* fps_bmp = nullptr;
// The second, borderless GL window opened by vell_open_display, and its context. Focus and window
// events are matched against it as well as the main window.
SDL_Window* sdl_window_display = nullptr;
SDL_GLContext vell_ctx_display = nullptr;

// The modifier and key numbers pass between SDL and the pump unchanged.
constexpr bool same(uint32_t ours, uint32_t sdl) { return ours == sdl; }
// Compilation stops if any of these sampled numbers differ from SDL's, because events, masks and
// flags are passed through without translation.
static_assert(same(VELL_KMOD_LCTRL, KMOD_LCTRL) && same(VELL_KMOD_RALT, KMOD_RALT) && same(VELL_KMOD_RGUI, KMOD_RGUI));
static_assert(same(VELL_KEYCODE_RIGHT, SDLK_RIGHT) && same(VELL_KEYCODE_KP_ENTER, SDLK_KP_ENTER) &&
              same(VELL_KEYCODE_F11, SDLK_F11));
static_assert(same(VELL_BUTTON_RMASK, SDL_BUTTON_RMASK) && same(VELL_BUTTON_MMASK, SDL_BUTTON_MMASK));
static_assert(same(VELL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED));
static_assert(same(VELL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP) &&
              same(VELL_WINDOW_INPUT_GRABBED, SDL_WINDOW_INPUT_GRABBED) && same(VELL_WINDOW_MAXIMIZED, SDL_WINDOW_MAXIMIZED));

// The video subsystem is not started in headless or framebuffer mode, so calls that need it check
// this first.
bool video_running() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// A current title, when set, wins over the configured window title.
const char* title_text() { return vell_state.current_title ? vell_state.current_title : vell_state.window_title; }

// ---------------------------------------------------------------------------------------------
// The renderer report.

const char* format_name(uint32_t format, char* scratch, size_t size) {
  // Pixel formats not in this table are written as eight hex digits into the caller's scratch
  // buffer, and that buffer is returned. The result lives only as long as scratch does; for
  // example, an unlisted 0x12345678 returns "0x12345678".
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
  // A zero format answers at once, without searching the table.
  if (format == 0) return "Unknwon";
  for (const auto& n : names)
    if (n.format == format) return n.name;
  // scratch needs 11 bytes ("0x", eight digits and the 0) to hold the whole number; the callers
  // pass 64 and 32.
  std::snprintf(scratch, size, "0x%8.8x", format);
  return scratch;
}

// Prints nothing unless a log file is open. With a given info (one entry of the driver list) it
// prints that; with null it asks the current renderer, and returns quietly when there is none or
// the query fails.
void print_renderer(const SDL_RendererInfo* given) {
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
  // Every one of the 32 bits is tested; the loop ends when the top bit shifts out and bit becomes
  // 0. For example, flags 0x0000000E print as "Accelerated | PresentVSync | 0x00000008".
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

  // The real count is printed, but at most 16 names are listed, the size of SDL's texture_formats
  // array.
  std::snprintf(part, sizeof part, "   texture formats (%u): ", info.num_texture_formats);
  text = part;
  for (uint32_t i = 0; i < info.num_texture_formats && i < 16; i++) {
    if (i) text += ", ";
    // part is reused as format_name's scratch; its earlier contents are already copied into text,
    // and each name is appended before the next call can overwrite it.
    text += format_name(info.texture_formats[i], part, sizeof part);
  }
  text += "\n";
  vell_debug(text.c_str());
  // Drivers that report no maximum width get no size line.
  if (info.max_texture_width) {
    std::snprintf(line, sizeof line, "   max texture size: %dx%d\n", info.max_texture_width, info.max_texture_height);
    vell_debug(line);
  }
}

// ---------------------------------------------------------------------------------------------
// Displays, as the placement maths asks for them.

int32_t display_count() {
  // Answers 0 when video is not running or SDL reports an error as a negative count.
  int n = video_running() ? SDL_GetNumVideoDisplays() : 0;
  return n > 0 ? n : 0;
}

// Returns -1 on SDL failure and leaves *out untouched then.
int display_bounds(int32_t d, vell_rect32* out) {
  SDL_Rect r;
  if (SDL_GetDisplayBounds(d, &r) != 0) return -1;
  *out = {r.x, r.y, r.w, r.h};
  return 0;
}

int display_current_mode(int32_t d, int32_t* w, int32_t* h) {
  SDL_DisplayMode m;
  if (SDL_GetCurrentDisplayMode(d, &m) != 0) return -1;
  *w = m.w;
  *h = m.h;
  return 0;
}

// -1 when there is no window; otherwise SDL's index, which is itself negative on error.
int32_t window_display() { return sdl_window ? SDL_GetWindowDisplayIndex(sdl_window) : -1; }

const char* display_name(int32_t d) { return SDL_GetDisplayName(d); }

// A linear scan of the display's mode list looking for an exact width and height. Modes that fail
// to read are skipped, and a negative count from SDL skips the loop and answers 0.
int display_has_mode(int32_t d, int32_t w, int32_t h) {
  const int n = SDL_GetNumDisplayModes(d);
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(d, i, &m) == 0 && m.w == w && m.h == h) return 1;
  }
  return 0;
}

// The display callbacks handed to vell_place_window and vell_choose_display, in the struct's field
// order.
const vell_display_query sdl_displays = {display_count,  display_bounds, display_current_mode,
                                         window_display, display_name,   display_has_mode};

// ---------------------------------------------------------------------------------------------
// Windows.

void apply_icon() {
  // Needs a window and a 32-bit icon. The masks read each pixel as 0xAARRGGBB, and the pitch is
  // width * 4 with no row padding.
  if (!sdl_window || !window_icon_bmp || window_icon_bmp->depth != 32) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(window_icon_bmp->pixels, window_icon_bmp->width, window_icon_bmp->height,
                                            32, window_icon_bmp->width * 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  if (!s) return;
  SDL_SetWindowIcon(sdl_window, s);
  SDL_FreeSurface(s);
}

// Destroying the renderer frees the textures made from it, so they are only nulled. Resetting the
// stored sizes to 0 forces the next blit to make a new texture.
void destroy_renderer() {
  if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);  // its textures go with it
  sdl_renderer = nullptr;
  sdl_texture = nullptr;
  fps_texture = nullptr;
  sdl_texture_w = sdl_texture_h = 0;
}

// Steps shared by both window makers: placement, the old window's end, the new window.
vell_window_placement make_window(int32_t ww, int32_t wh) {
  // The old window's position and size are only read when one exists. They let the placement keep
  // the new window where the old one was.
  vell_rect32 current{};
  const bool exists = sdl_window != nullptr;
  if (exists) {
    SDL_GetWindowPosition(sdl_window, &current.x, &current.y);
    SDL_GetWindowSize(sdl_window, &current.w, &current.h);
  }
  vell_window_placement p = vell_place_window(ww, wh, sdl_displays, exists ? &current : nullptr);
  // The renderer is torn down before the window it draws to. A screen change always replaces the
  // window rather than resizing it.
  destroy_renderer();
  if (sdl_window) SDL_DestroyWindow(sdl_window);
  sdl_window = SDL_CreateWindow(title_text(), p.x, p.y, p.w, p.h, p.flags);
  // vell_fatal_error ends the program, so the placement is only returned once a window exists.
  if (!sdl_window) vell_fatal_error("Unable to create window");
  return p;
}

// ---------------------------------------------------------------------------------------------
// Presentation.

void present_fps_overlay(const SDL_Rect& dest) {
  // Skipped when the destination is smaller than the 128x8 overlay, when the counter is off, or
  // when its bitmap or texture is missing. The overlay goes at the window's top-left corner, not
  // the destination's.
  if (dest.w < 128 || dest.h < 8 || !vconfig.show_fps || !fps_bmp || !fps_texture) return;
  char text[32];
  std::snprintf(text, sizeof text, "%03d fps", vell_get_fps());
  vell_clear_bitmap(fps_bmp);
  vell_draw_text(fps_bmp, text, vell_font2, 1, 1);
  SDL_UpdateTexture(fps_texture, nullptr, fps_bmp->pixels, fps_bmp->width * 4);
  SDL_Rect corner{0, 0, 128, 8};
  SDL_RenderCopy(sdl_renderer, fps_texture, nullptr, &corner);
}

// Only whole-frame presents at the origin are handled; any nonzero source or destination offset
// makes this a no-op. The second bitmap and the trailing sizes are ignored, and an 8-bit frame is
// first converted to 32 bits.
void sdl_blit_to_video(vell_bitmap* frame, vell_bitmap*, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t,
                       int32_t, int32_t) {
  if (sx || sy || dx || dy || !frame || !sdl_window) return;
  vell_bitmap* f = frame->depth == 8 ? vell_frame_to_32(frame) : frame;
  if (!f || f->depth != 32) return;
  int32_t r[4];
  if (!vconfig.software_blit) {
    if (!sdl_renderer) return;
    // A frame size change recreates the texture; for example, a 320x200 texture given a 640x400
    // frame is destroyed and remade at 640x400. If creation fails, both sizes become 0, so the
    // next frame tries again.
    if (!sdl_texture || f->width != sdl_texture_w || f->height != sdl_texture_h) {
      if (sdl_texture) SDL_DestroyTexture(sdl_texture);
      sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f->width,
                                      f->height);
      sdl_texture_w = sdl_texture ? f->width : 0;
      sdl_texture_h = sdl_texture ? f->height : 0;
    }
    // Clearing every frame keeps the bars around the destination in the draw colour, which is set
    // to black when the screen is made.
    SDL_RenderClear(sdl_renderer);
    if (sdl_texture) {
      // The window may have been resized since the texture was made: sample as the rule says now.
      SDL_SetTextureScaleMode(sdl_texture, vell_get_pixel_perfect() == 1 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
      SDL_UpdateTexture(sdl_texture, nullptr, f->pixels, f->width * 4);
      // get_dest_rect fills x, y, w and h. An empty rectangle skips the copy, but the cleared
      // screen is still presented.
      get_dest_rect(r);
      SDL_Rect dest{r[0], r[1], r[2], r[3]};
      if (dest.w > 0 && dest.h > 0) {
        SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &dest);
        present_fps_overlay(dest);
      }
    }
    // Presented even when no texture could be made, so the window shows a cleared frame.
    SDL_RenderPresent(sdl_renderer);
    return;
  }
  // The counter is drawn into the frame presented: the converted copy of an 8-bit page, a 32-bit
  // page itself.
  if (vconfig.show_fps) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", vell_get_fps());
    // The counter is drawn one pixel in from the top-left, in white.
    vell_draw_text_phat(f, text, vell_font1, 1, 1, 1, 0, 0xFFFFFF);
  }
  // Only 4-byte-per-pixel window surfaces receive the scaled frame. With other formats the surface
  // is still locked, unlocked and updated, so the window shows whatever it held. If the lock
  // fails, the frame is dropped without an update.
  SDL_Surface* s = SDL_GetWindowSurface(sdl_window);
  if (!s) return;
  if (SDL_LockSurface(s) != 0) return;
  if (s->pixels && s->format && s->format->BytesPerPixel == 4) {
    get_dest_rect(r);
    vell_scale_into_surface(f, static_cast<uint8_t*>(s->pixels), s->w, s->h, s->pitch, {r[0], r[1], r[2], r[3]});
  }
  SDL_UnlockSurface(s);
  SDL_UpdateWindowSurface(sdl_window);
}

// Both forward to the rules as they stand at the moment of the call.
int32_t sdl_pixel_perfect() { return vell_pixel_perfect_now(); }
int32_t sdl_preblit_scale() { return vell_preblit_scale_now(); }

// Installed by vell_use_sdl2, with fields in order blit, pre-blit scale, pixel-perfect test.
const vell_video_ops sdl_video = {sdl_blit_to_video, sdl_preblit_scale, sdl_pixel_perfect};

// ---------------------------------------------------------------------------------------------
// Video start and stop.

int video_init_plat() {
  // The desktop size comes from display 0. It is 0x0 when video is not running or the query fails.
  SDL_DisplayMode m;
  if (video_running() && SDL_GetDesktopDisplayMode(0, &m) == 0) {
    desktop_w = m.w;
    desktop_h = m.h;
  } else {
    desktop_w = desktop_h = 0;
  }
  return 0;
}

// Teardown order: the overlay bitmap, then the renderer with its textures, then the main window,
// then the display window's context before that window.
void video_exit_plat() {
  vell_destroy_bitmap(fps_bmp);
  fps_bmp = nullptr;
  destroy_renderer();
  if (sdl_window) SDL_DestroyWindow(sdl_window);
  sdl_window = nullptr;
  if (vell_ctx_display) SDL_GL_DeleteContext(vell_ctx_display);
  vell_ctx_display = nullptr;
  if (sdl_window_display) SDL_DestroyWindow(sdl_window_display);
  sdl_window_display = nullptr;
}

// Video start, stop and screen setting as the window layer calls them.
const vell_window_ops sdl_window_ops = {video_init_plat, video_exit_plat, vell_set_screen_plat};

// ---------------------------------------------------------------------------------------------
// The input source.

char* pending_drop = nullptr;  // SDL's copy of a dropped path, freed at the next poll

// Only the window events the pump tells apart are mapped; the rest become other, and the raw
// number still travels in window_event_number.
vell_window_change window_change(uint8_t e) {
  switch (e) {
    case SDL_WINDOWEVENT_HIDDEN: return vell_window_change::hidden;
    case SDL_WINDOWEVENT_MINIMIZED: return vell_window_change::minimized;
    case SDL_WINDOWEVENT_FOCUS_LOST: return vell_window_change::focus_lost;
    case SDL_WINDOWEVENT_SHOWN: return vell_window_change::shown;
    case SDL_WINDOWEVENT_MAXIMIZED: return vell_window_change::maximized;
    case SDL_WINDOWEVENT_RESTORED: return vell_window_change::restored;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return vell_window_change::focus_gained;
    case SDL_WINDOWEVENT_CLOSE: return vell_window_change::close;
    default: return vell_window_change::other;
  }
}

// Returns 1 with one event translated, or 0 when the queue is empty or the events subsystem is not
// running. The previous dropped path is freed at the start of each call, so ev->path stays valid
// only until the next poll.
int sdl_poll(vell_event* ev) {
  if (pending_drop) {
    SDL_free(pending_drop);
    pending_drop = nullptr;
  }
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return 0;
  *ev = vell_event{};
  switch (e.type) {
    case SDL_QUIT: ev->type = vell_event_type::quit; break;
    case SDL_WINDOWEVENT:
      ev->type = vell_event_type::window;
      ev->change = window_change(e.window.event);
      ev->window_event_number = e.window.event;
      // True only for events from the display window; events from the main window, or any event
      // while there is no display window, give false.
      ev->second_window = sdl_window_display && e.window.windowID == SDL_GetWindowID(sdl_window_display);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev->type = e.type == SDL_KEYDOWN ? vell_event_type::key_down : vell_event_type::key_up;
      ev->scancode = e.key.keysym.scancode;
      ev->keycode = e.key.keysym.sym;
      break;
    case SDL_TEXTINPUT:
      ev->type = vell_event_type::text_input;
      // The text is copied into the event's own fixed buffer, bounded by its size.
      vell_copy_text(ev->text, sizeof ev->text, e.text.text);
      break;
    case SDL_MOUSEMOTION:
      ev->type = vell_event_type::mouse_motion;
      ev->x = e.motion.x;
      ev->y = e.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      ev->type = e.type == SDL_MOUSEBUTTONDOWN ? vell_event_type::mouse_button_down : vell_event_type::mouse_button_up;
      ev->button = e.button.button;
      break;
    case SDL_MOUSEWHEEL:
      ev->type = vell_event_type::mouse_wheel;
      ev->x = e.wheel.x;
      ev->y = e.wheel.y;
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      ev->type = e.type == SDL_CONTROLLERDEVICEADDED ? vell_event_type::controller_added
                                                     : vell_event_type::controller_removed;
      ev->which = e.cdevice.which;
      break;
    case SDL_DROPFILE:
      ev->type = vell_event_type::drop_file;
      // SDL allocates the dropped path and leaves it to the receiver to free; it is kept here
      // until the next poll frees it.
      pending_drop = e.drop.file;
      ev->path = pending_drop;
      break;
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      SDL_free(e.drop.file);  // SDL's copy of a dragged text is ours to free; nothing reads it
      ev->type = vell_event_type::none;
      break;
    // Unrecognised events still answer 1 with type none, so a caller that loops until 0 keeps
    // draining the queue.
    default: ev->type = vell_event_type::none; break;
  }
  return 1;
}

// SDL's own array, indexed by scancode, with *count entries; the caller neither frees nor keeps it
// past SDL's shutdown.
const uint8_t* sdl_keyboard(int32_t* count) {
  int n = 0;
  const uint8_t* state = SDL_GetKeyboardState(&n);
  *count = n;
  return state;
}

uint32_t sdl_modifiers() { return uint32_t(SDL_GetModState()); }

// Without video, the button mask is 0 and x and y are left unwritten.
uint32_t sdl_mouse(int32_t* x, int32_t* y) {
  if (!video_running()) return 0;
  return SDL_GetMouseState(x, y);
}

// 0x0 when there is no window.
void sdl_window_size(int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (sdl_window) SDL_GetWindowSize(sdl_window, w, h);
}

void sdl_warp(int32_t x, int32_t y) {
  if (sdl_window) SDL_WarpMouseInWindow(sdl_window, x, y);
}

// Keyboard focus on either window counts as having focus.
int sdl_has_focus() {
  if (!video_running()) return 0;
  SDL_Window* focus = SDL_GetKeyboardFocus();
  return focus && (focus == sdl_window || focus == sdl_window_display);
}

void sdl_hide_cursor() {
  if (sdl_window) SDL_ShowCursor(SDL_DISABLE);
}

void sdl_raise() {
  if (sdl_window) SDL_RaiseWindow(sdl_window);
}

// The real input source, with fields in the order of vell_input_source; the joystick entries are
// shared with the device code.
const vell_input_source sdl_source = {
    sdl_poll,    sdl_keyboard,    sdl_modifiers,  sdl_mouse,        sdl_window_size,        sdl_warp,
    sdl_has_focus, sdl_hide_cursor, sdl_raise,    connect_joystick, vell_disconnect_joystick, repack_metacon,
};

}  // namespace

// ---------------------------------------------------------------------------------------------

int vell_system_init() {
  // Headless starts no SDL subsystem at all (flags 0). Framebuffer drops only video and keeps
  // timer, audio, input and events.
  uint32_t flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                   SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
  if (vconfig.headless) {
    flags = 0;
    vell_debug(" running in headless mode\n");
  } else if (vconfig.framebuffer) {
    flags &= ~uint32_t(SDL_INIT_VIDEO);
    vell_debug(" running in framebuffer mode\n");
  }
  // Hints are set before SDL_Init so they are in force when the subsystems start.
  SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "1");
  if (vconfig.read_controllers_in_background) SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  // SDL_Init reports failure as a negative value, and this ends the program.
  if (SDL_Init(flags) < 0) vell_fatal_error("Unable to initialize SDL");

  SDL_version linked;
  SDL_GetVersion(&linked);
  vell_debugf("Compiled against SDL version: %d.%d.%d\n", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);
  vell_debugf("Linked against SDL version:   %d.%d.%d\n", linked.major, linked.minor, linked.patch);
  // Headless returns before the driver log and the GL attributes, neither of which means anything
  // without video.
  if (vconfig.headless) return 0;
  if (vconfig.log_system_info) {
    log_system_info();
  } else {
    const char* driver = SDL_GetCurrentVideoDriver();
    vell_debugf("Current video driver: %s\n", driver ? driver : "(none)");
  }
  // These attributes ask for double buffering, 8 bits per channel and a 3.3 core profile. They
  // affect GL windows created afterwards, such as the display window and its context.
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  return 0;
}

int vell_system_exit() { return 0; }

// ww and wh size the window, while pw and ph size the texture the back page is streamed into. With
// software_blit set, the window is made by vell_set_screen_software instead.
int vell_set_screen_plat(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t depth, int32_t flags) {
  vell_system_active = 1;
  if (vconfig.software_blit) return vell_set_screen_software(ww, wh, depth, flags);
  vell_window_placement p = make_window(ww, wh);

  // If the renderer cannot be made, software_blit is switched on for good, so this and every later
  // screen change use the window surface. The software window takes the size the placement chose.
  sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!sdl_renderer) {
    vell_debug(" could not create sdl_renderer! dropping down to software_blit\n");
    vconfig.software_blit = 1;
    return vell_set_screen_software(p.w, p.h, depth, flags);
  }
  // The scale-quality hint applies to textures created after it; the blit also sets each texture's
  // scale mode every frame.
  const bool nearest = vell_get_pixel_perfect() == 1;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, nearest ? "nearest" : "linear");
  vell_debugf(nearest ? "  setting filter to nearest (screen_mode %d  back page width: %d)\n"
                      : "  setting filter to linear (screen_mode %d  back page width: %d)\n",
              vell_screen_mode, pw);
  // A black clear and present shows a blank window before the first frame, and leaves black as the
  // draw colour for every later clear.
  SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_renderer);
  SDL_RenderPresent(sdl_renderer);

  // The previous overlay bitmap goes before a new one is made, since this runs on every screen
  // change.
  vell_destroy_bitmap(fps_bmp);
  sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
  sdl_texture_w = sdl_texture ? pw : 0;
  sdl_texture_h = sdl_texture ? ph : 0;
  fps_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 128, 8);
  if (fps_texture) SDL_SetTextureBlendMode(fps_texture, SDL_BLENDMODE_BLEND);
  fps_bmp = vell_create_bitmap(128, 8, 32);
  apply_icon();
  print_renderer(nullptr);
  // Input is grabbed to the main window only when a display window exists and vell_screen_mode is
  // nonzero.
  if (sdl_window_display && vell_screen_mode) SDL_SetWindowGrab(sdl_window, SDL_TRUE);
  return 0;
}

// When a window size was set, the configured size overrides the request, and either side below 32
// falls back to 640x480 (20x600 becomes 640x480). Otherwise the requested size is written back
// into the config.
int vell_set_screen_software(int32_t ww, int32_t wh, int32_t, int32_t) {
  if (vell_state.window_size_set == 1) {
    ww = vconfig.window_size[0];
    wh = vconfig.window_size[1];
    if (ww < 32 || wh < 32) {
      ww = 640;
      wh = 480;
    }
    vell_debugf(" vell_set_screen_software() window size: %d %d\n", ww, wh);
  } else {
    vconfig.window_size[0] = ww;
    vconfig.window_size[1] = wh;
  }
  vell_system_active = 1;
  make_window(ww, wh);
  // There is no renderer on this path, so the overlay bitmap is dropped and the blit draws the
  // counter into the frame itself.
  vell_destroy_bitmap(fps_bmp);
  fps_bmp = nullptr;
  apply_icon();
  print_renderer(nullptr);
  return 0;
}

// Only the pointer is stored, so the bitmap must outlive every later window; apply_icon re-applies
// it whenever a new window is made.
void vell_set_window_icon(vell_bitmap* bitmap) {
  if (!bitmap || bitmap->depth != 32) return;
  window_icon_bmp = bitmap;
  apply_icon();
}

void update_sdl_window_title(const char* text) {
  if (sdl_window && text) SDL_SetWindowTitle(sdl_window, text);
}

// Focus is asked only while neither framebuffer mode nor vell_system_active is set, and both
// screen setters set vell_system_active to 1.
int vell_is_app_active() {
  if (vconfig.framebuffer || vell_system_active) return 1;
  return sdl_has_focus();
}

int32_t vell_num_video_displays() { return display_count(); }

// Chooses among SDL's displays with the shared selection rules.
int32_t vell_choose_display(const char* name, int32_t width, int32_t height) {
  return vell_choose_display(sdl_displays, name, width, height);
}

// A zero width or height takes the display's full size, and the window is placed at the display's
// origin. It answers 0 whether or not the bounds, window or context could be had.
int vell_open_display(int32_t display, int32_t width, int32_t height) {
  SDL_Rect b{};
  if (SDL_GetDisplayBounds(display, &b) != 0) return 0;
  if (width == 0) width = b.w;
  if (height == 0) height = b.h;
  vell_debugf("vell_open_display: %d %d (%d %d)\n", b.x, b.y, width, height);
  sdl_window_display = SDL_CreateWindow(title_text(), b.x, b.y, width, height,
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
  if (sdl_window_display) vell_ctx_display = SDL_GL_CreateContext(sdl_window_display);
  return 0;
}

// Returns 0 with all four values zeroed when there is no window, 1 otherwise.
int vell_sdl2_window_geometry(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  *x = *y = *w = *h = 0;
  if (!sdl_window) return 0;
  SDL_GetWindowPosition(sdl_window, x, y);
  SDL_GetWindowSize(sdl_window, w, h);
  return 1;
}

// An empty text when there is no window.
const char* vell_sdl2_window_title() { return sdl_window ? SDL_GetWindowTitle(sdl_window) : ""; }

int vell_sdl2_has_renderer() { return sdl_renderer != nullptr; }

// Lists the video drivers, render drivers and each display's modes to the debug log. Called from
// vell_system_init before any screen exists, its final print_renderer(nullptr) has no renderer to
// report and prints nothing.
void log_system_info() {
  std::string line;
  const int nv = SDL_GetNumVideoDrivers();
  if (nv > 0) {
    line = "Built-in video drivers:";
    for (int i = 0; i < nv; i++) line += " " + std::to_string(i) + " " + SDL_GetVideoDriver(i);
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
      if (SDL_GetRenderDriverInfo(i, &info) == 0) print_renderer(&info);
    }
  } else {
    vell_debug("No built-in render drivers\n");
  }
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
    // Lines are built in a 128-byte buffer, so a longer display name or mode line is cut short.
    std::snprintf(part, sizeof part, "[%s]\n ", name ? name : "");
    vell_debug(part);
    const int nm = SDL_GetNumDisplayModes(d);
    for (int i = 0; i < nm; i++) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(d, i, &m) != 0) continue;
      char fmt[32];
      std::snprintf(part, sizeof part, "  display_mode %d: %d x %d (%d) %s\n", i, m.w, m.h, m.refresh_rate,
                    format_name(m.format, fmt, sizeof fmt));
      vell_debug(part);
    }
  }
}

// Returns a static buffer that the next call overwrites. Scancodes outside 0 to SDL_NUM_SCANCODES
// - 1, and those SDL leaves unnamed, give "?". ASCII lower case is raised, so "Left Ctrl" becomes
// "LEFT CTRL".
const char* vell_get_key_name(int32_t scancode) {
  static char name[256];
  const char* given = (scancode >= 0 && scancode < SDL_NUM_SCANCODES) ? SDL_GetScancodeName(SDL_Scancode(scancode)) : "";
  if (!given || !given[0]) given = "?";
  vell_copy_text(name, sizeof name, given);
  for (char* c = name; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  return name;
}

// Prints SDL's pending error once and clears it, so a later check does not repeat it.
void checkSDLError() {
  const char* e = SDL_GetError();
  if (e && e[0]) {
    std::printf("SDL Error: %s\n", e);
    std::fflush(stdout);
    SDL_ClearError();
  }
}

// The message goes to stdout and the debug log before vell_exit shuts the library down. The
// process then ends with status 0.
void vell_fatal_error(const char* message) {
  checkSDLError();
  std::printf("\n\n** FATAL ERROR: %s\n\n", message);
  std::fflush(stdout);
  vell_debugf("\n\n** FATAL ERROR: %s\n\n", message);
  vell_exit();
  std::exit(0);
}

// ---------------------------------------------------------------------------------------------
// The platform table.

const vell_platform_ops vell_sdl2_platform = [] {
  // Entries not set here stay null, among them the clipboard and open_audio_device entries, which
  // the seam treats as absent.
  vell_platform_ops ops{};
  ops.system_init = vell_system_init;
  ops.gui_init = vell_gui_init;
  ops.keys_init = vell_keys_init;
  ops.text_init = vell_text_init;
  ops.text_exit = vell_text_exit;
  ops.video_init = vell_video_init;
  ops.mouse_init = vell_mouse_init;
  ops.joystick_init = vell_joystick_init;
  ops.handle_system_messages = vell_handle_system_messages;
  ops.process_gui = vell_process_gui;
  ops.get_mouse = vell_get_mouse;
  ops.register_frame_start_for_fps = vell_register_frame_start_for_fps;
  ops.blit_back_page = vell_blit_back_page;
  ops.register_frame_end_for_fps = vell_register_frame_end_for_fps;
  ops.update_window_title = update_sdl_window_title;
  ops.get_windowed = vell_get_windowed;
  ops.get_key_name = vell_get_key_name;
  ops.video_exit = vell_video_exit;
  ops.joystick_exit = vell_joystick_exit;
  ops.keys_exit = vell_keys_exit;
  ops.gui_exit = vell_gui_exit;
  ops.system_exit = vell_system_exit;
  ops.lock_audio_device = vell_lock_audio_device;
  ops.unlock_audio_device = vell_unlock_audio_device;
  // The scancode viewer gets an 800x480, 32-bit screen; the last argument is passed through as
  // flags.
  ops.scancode_screen = [] { vell_set_screen(800, 480, 32, 4); };
  ops.scancode_frame = vell_scancode_viewer_frame;
  return ops;
}();

// Installs all four SDL tables: platform, video, window and input. The platform header asks for
// this before vell_main.
void vell_use_sdl2() {
  vell_set_platform(&vell_sdl2_platform);
  vell_set_video_ops(&sdl_video);
  vell_set_window_ops(&sdl_window_ops);
  vell_set_input_source(&sdl_source);
}
