// The SDL2 platform's windows: the window with its renderer (or the window surface when no
// renderer can be made), its icon and title, and the second window on another display.
#include "vell/sdl2/sdl2.h"

#include "vell/core/vell.h"
#include "vell/sdl2/sdl2_shared.h"

namespace sdl2_shared {

// There is one main window at a time. make_window destroys the old one before it creates the next.
SDL_Window* sdl_window = nullptr;
// Stays null on the software path, where frames go into the window surface instead.
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
// Nonzero only while sdl_texture exists, and then equal to the back page size it was made with.
int32_t sdl_texture_w = 0, sdl_texture_h = 0;
SDL_Texture* fps_texture = nullptr;
vell_bitmap* fps_bmp = nullptr;
SDL_Window* sdl_window_display = nullptr;
SDL_GLContext vell_ctx_display = nullptr;

// SDL destroys a renderer's textures along with it, so the texture pointers are only cleared.
// Zeroed sizes mark that no texture exists.
void destroy_renderer() {
  if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);  // its textures go with it
  sdl_renderer = nullptr;
  sdl_texture = nullptr;
  fps_texture = nullptr;
  sdl_texture_w = sdl_texture_h = 0;
}

void apply_icon() {
  // Only a 32-bit icon bitmap is used. Without a window or a suitable icon, this returns and
  // leaves the icon as it was.
  if (!sdl_window || !window_icon_bmp || window_icon_bmp->depth != 32) return;
  // The four masks are SDL's red, green, blue and alpha masks, so each pixel is read with alpha in
  // the top byte and then red, green and blue. The pitch is width * 4 bytes.
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(window_icon_bmp->pixels, window_icon_bmp->width, window_icon_bmp->height,
                                            32, window_icon_bmp->width * 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  if (!s) return;
  SDL_SetWindowIcon(sdl_window, s);
  // The surface only wraps window_icon_bmp's pixels, so freeing it leaves the bitmap intact.
  SDL_FreeSurface(s);
}

}  // namespace sdl2_shared

using namespace sdl2_shared;

namespace {

// The window flags pass between SDL and the placement maths unchanged.
constexpr bool same(uint32_t ours, uint32_t sdl) { return ours == sdl; }
// The placement's position and flags go straight to SDL_CreateWindow, so these values must stay
// equal to SDL's.
static_assert(same(VELL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED));
static_assert(same(VELL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP) &&
              same(VELL_WINDOW_INPUT_GRABBED, SDL_WINDOW_INPUT_GRABBED) && same(VELL_WINDOW_MAXIMIZED, SDL_WINDOW_MAXIMIZED));

// A set current_title takes precedence; otherwise window_title is used.
const char* title_text() { return vell_state.current_title ? vell_state.current_title : vell_state.window_title; }

// Steps shared by both window makers: placement, the old window's end, the new window.
vell_window_placement make_window(int32_t ww, int32_t wh) {
  // Stays all zeros when there is no window. In that case placement gets null instead of the old
  // position and size.
  vell_rect32 current{};
  const bool exists = sdl_window != nullptr;
  if (exists) {
    SDL_GetWindowPosition(sdl_window, &current.x, &current.y);
    SDL_GetWindowSize(sdl_window, &current.w, &current.h);
  }
  vell_window_placement p = vell_place_window(ww, wh, sdl_displays, exists ? &current : nullptr);
  // The renderer belongs to the old window, so it is destroyed before that window.
  destroy_renderer();
  if (sdl_window) SDL_DestroyWindow(sdl_window);
  sdl_window = SDL_CreateWindow(title_text(), p.x, p.y, p.w, p.h, p.flags);
  if (!sdl_window) vell_fatal_error("Unable to create window");
  return p;
}

}  // namespace

// Makes the window with a vsync renderer, a streaming back-page texture of pw x ph, and a 128 x 8
// texture and bitmap for the fps overlay. It returns 0 on every path; failing to create the window
// is fatal instead.
int vell_set_screen_plat(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t depth, int32_t flags) {
  vell_system_active = 1;
  // Once software_blit is set, including by the fallback below, every later call goes straight to
  // the software path.
  if (vconfig.software_blit) return vell_set_screen_software(ww, wh, depth, flags);
  vell_window_placement p = make_window(ww, wh);

  sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!sdl_renderer) {
    vell_debug(" could not create sdl_renderer! dropping down to software_blit\n");
    vconfig.software_blit = 1;
    // Passes the placed size p.w x p.h, not ww x wh, and the software path builds its window
    // again.
    return vell_set_screen_software(p.w, p.h, depth, flags);
  }
  // Nearest filtering is used only when pixel-perfect mode is exactly 1; any other value gives
  // linear.
  const bool nearest = vell_get_pixel_perfect() == 1;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, nearest ? "nearest" : "linear");
  vell_debugf(nearest ? "  setting filter to nearest (screen_mode %d  back page width: %d)\n"
                      : "  setting filter to linear (screen_mode %d  back page width: %d)\n",
              vell_screen_mode, pw);
  // Clears the new window to opaque black once, so it shows no leftover content before the first
  // frame.
  SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_renderer);
  SDL_RenderPresent(sdl_renderer);

  // The old overlay bitmap is released before a new 128 x 8, 32-bit one is made to match
  // fps_texture.
  vell_destroy_bitmap(fps_bmp);
  sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
  sdl_texture_w = sdl_texture ? pw : 0;
  sdl_texture_h = sdl_texture ? ph : 0;
  fps_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 128, 8);
  if (fps_texture) SDL_SetTextureBlendMode(fps_texture, SDL_BLENDMODE_BLEND);
  fps_bmp = vell_create_bitmap(128, 8, 32);
  apply_icon();
  print_renderer(nullptr);
  // Grabs input to the main window only while the second display window exists and the screen mode
  // is nonzero.
  if (sdl_window_display && vell_screen_mode) SDL_SetWindowGrab(sdl_window, SDL_TRUE);
  return 0;
}

int vell_set_screen_software(int32_t ww, int32_t wh, int32_t, int32_t) {
  // When window_size_set is 1, the configured size wins. A side under 32, such as 20 x 600, falls
  // back to 640 x 480. Otherwise the requested size is stored as the configured one.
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
  // The software path draws no fps overlay, so fps_bmp stays null.
  vell_destroy_bitmap(fps_bmp);
  fps_bmp = nullptr;
  apply_icon();
  print_renderer(nullptr);
  return 0;
}

void update_sdl_window_title(const char* text) {
  if (sdl_window && text) SDL_SetWindowTitle(sdl_window, text);
}

// Opens the borderless OpenGL window at the display's top-left corner. A width or height of 0
// takes the display's full bounds. It returns 0 whether or not the display, window or context
// could be made.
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

// The outputs are zeroed first, so without a window the caller gets 0s and a return of 0.
int vell_sdl2_window_geometry(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  *x = *y = *w = *h = 0;
  if (!sdl_window) return 0;
  SDL_GetWindowPosition(sdl_window, x, y);
  SDL_GetWindowSize(sdl_window, w, h);
  return 1;
}

// Returns an empty string rather than null when there is no window.
const char* vell_sdl2_window_title() { return sdl_window ? SDL_GetWindowTitle(sdl_window) : ""; }

int vell_sdl2_has_renderer() { return sdl_renderer != nullptr; }
