// The SDL2 platform's start-up and stop of SDL itself, its error report and the fatal error exit.
#include "vell/sdl2/sdl2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "vell/core/vell.h"
#include "vell/lifetime/lifetime.h"
#include "vell/sdl2/sdl2_shared.h"

namespace sdl2_shared {

bool video_running() { return sdl_was_init(SDL_INIT_VIDEO); }

}  // namespace sdl2_shared

namespace {

// SDL's drivers that show nothing: it falls back to them when no display answers.
bool shows_nothing(const char* driver) {
  return driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0);
}

// Whether the user's SDL_VIDEODRIVER (a comma-separated list) names the driver that started.
bool driver_named(const char* driver) {
  const char* list = std::getenv("SDL_VIDEODRIVER");
  if (!driver || !list) return false;
  const size_t n = std::strlen(driver);
  for (const char* p = list; *p;) {
    const char* end = std::strchr(p, ',');
    const size_t len = end ? size_t(end - p) : std::strlen(p);
    if (len == n && strncasecmp(p, driver, n) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// A window was asked for but nothing can show it: say so and stop, rather than run unseen until killed.
[[noreturn]] void no_display_exit(const char* driver, uint32_t flags) {
  char line[256];
  std::snprintf(line, sizeof line,
                "mirl6: no display could be opened (video driver: %.100s); to run a cart without a window use -x\n",
                driver);
  std::fputs(line, stderr);
  vell_debugf("** %s", line);
  SDL_QuitSubSystem(flags);
  std::exit(1);
}

}  // namespace

int vell_system_init() {
  uint32_t flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                   SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
  if (vconfig.headless) {
    // Nothing of SDL is needed without a window or a device, so it is not even loaded.
    vell_debug(" running in headless mode\n");
    return 0;
  }
  if (vconfig.framebuffer) {
    flags &= ~uint32_t(SDL_INIT_VIDEO);
    vell_debug(" running in framebuffer mode\n");
  }
  SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "1");
  if (vconfig.read_controllers_in_background) SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  if (SDL_Init(flags) < 0) vell_fatal_error("Unable to initialize SDL");

  SDL_version linked;
  SDL_GetVersion(&linked);
  vell_debugf("Compiled against SDL version: %d.%d.%d\n", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);
  vell_debugf("Linked against SDL version:   %d.%d.%d\n", linked.major, linked.minor, linked.patch);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (vconfig.log_system_info) {
    log_system_info();
  } else {
    vell_debugf("Current video driver: %s\n", driver ? driver : "(none)");
  }
  if (!vconfig.framebuffer && shows_nothing(driver) && !driver_named(driver)) no_display_exit(driver, flags);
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

void checkSDLError() {
  const char* e = SDL_GetError();
  if (e && e[0]) {
    std::printf("SDL Error: %s\n", e);
    std::fflush(stdout);
    SDL_ClearError();
  }
}

void vell_fatal_error(const char* message) {
  // SDL's reason, kept before checkSDLError clears it: a launcher reading standard error sees it too.
  char reason[256] = "";
  if (const char* e = SDL_GetError(); e && e[0]) std::snprintf(reason, sizeof reason, ": %s", e);
  checkSDLError();
  std::printf("\n\n** FATAL ERROR: %s\n\n", message);
  std::fflush(stdout);
  vell_debugf("\n\n** FATAL ERROR: %s\n\n", message);
  std::fprintf(stderr, "mirl6: %s%s\n", message, reason);
  vell_exit();
  // A start-up that failed is a failure to whoever started the player.
  std::exit(1);
}
