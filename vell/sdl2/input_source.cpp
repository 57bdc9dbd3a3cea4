// The SDL2 platform's input source: events, keyboard, mouse, focus and pads as the pump reads
// them, and key names.
#include "vell/sdl2/sdl2.h"

#include "vell/core/strings.h"
#include "vell/sdl2/sdl2_shared.h"

using namespace sdl2_shared;

namespace {

// The modifier and key numbers pass between SDL and the pump unchanged.
constexpr bool same(uint32_t ours, uint32_t sdl) { return ours == sdl; }
// Compile-time checks on sample values: sdl_poll and sdl_modifiers pass SDL's numbers through
// untranslated, so the build stops if these ever differ.
static_assert(same(VELL_KMOD_LCTRL, KMOD_LCTRL) && same(VELL_KMOD_RALT, KMOD_RALT) && same(VELL_KMOD_RGUI, KMOD_RGUI));
static_assert(same(VELL_KEYCODE_RIGHT, SDLK_RIGHT) && same(VELL_KEYCODE_KP_ENTER, SDLK_KP_ENTER) &&
              same(VELL_KEYCODE_F11, SDLK_F11));
static_assert(same(VELL_BUTTON_RMASK, SDL_BUTTON_RMASK) && same(VELL_BUTTON_MMASK, SDL_BUTTON_MMASK));

char* pending_drop = nullptr;  // SDL's copy of a dropped path, freed at the next poll

// Anything not listed, such as moved, resized or exposed, becomes other; the raw SDL id still
// reaches the pump in window_event_number.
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

// Returns 1 with ev filled for each SDL event taken, including ignored ones typed none, and 0 once
// the queue is empty or events are not initialised; callers loop until 0.
int sdl_poll(vell_event* ev) {
  // The path handed out with the previous drop event is freed here, so a consumer must copy
  // ev->path before polling again.
  if (pending_drop) {
    SDL_free(pending_drop);
    pending_drop = nullptr;
  }
  if (!sdl_was_init(SDL_INIT_EVENTS)) return 0;
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return 0;
  *ev = vell_event{};
  switch (e.type) {
    case SDL_QUIT: ev->type = vell_event_type::quit; break;
    case SDL_WINDOWEVENT:
      ev->type = vell_event_type::window;
      // Any window event, whatever its kind, makes the next present redraw instead of skipping an
      // unchanged frame.
      sdl_repaint_due = true;
      ev->change = window_change(e.window.event);
      ev->window_event_number = e.window.event;
      // True only for events on the display window, not the main window.
      ev->second_window = sdl_window_display && e.window.windowID == SDL_GetWindowID(sdl_window_display);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev->type = e.type == SDL_KEYDOWN ? vell_event_type::key_down : vell_event_type::key_up;
      ev->scancode = e.key.keysym.scancode;
      ev->keycode = e.key.keysym.sym;
      ev->repeat = e.key.repeat ? 1 : 0;
      break;
    case SDL_TEXTINPUT:
      ev->type = vell_event_type::text_input;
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
      pending_drop = e.drop.file;
      ev->path = pending_drop;
      break;
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      SDL_free(e.drop.file);  // SDL's copy of a dragged text is ours to free; nothing reads it
      ev->type = vell_event_type::none;
      break;
    default: ev->type = vell_event_type::none; break;
  }
  return 1;
}

// Before SDL is loaded, returns a static all-zero array of SDL_NUM_SCANCODES entries, so any
// scancode can be indexed and every key reads as up.
const uint8_t* sdl_keyboard(int32_t* count) {
  static const uint8_t none[SDL_NUM_SCANCODES] = {};
  if (!sdl_api_loaded()) {
    *count = SDL_NUM_SCANCODES;
    return none;
  }
  int n = 0;
  const uint8_t* state = SDL_GetKeyboardState(&n);
  *count = n;
  return state;
}

uint32_t sdl_modifiers() { return sdl_api_loaded() ? uint32_t(SDL_GetModState()) : 0; }

uint32_t sdl_mouse(int32_t* x, int32_t* y) {
  if (!video_running()) return 0;
  return SDL_GetMouseState(x, y);
}

void sdl_window_size(int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (sdl_window) SDL_GetWindowSize(sdl_window, w, h);
}

void sdl_warp(int32_t x, int32_t y) {
  if (sdl_window) SDL_WarpMouseInWindow(sdl_window, x, y);
}

// True when either the main window or the display window has keyboard focus.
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

}  // namespace

namespace sdl2_shared {

// Positional initialisation: the order must follow vell_input_source's fields. The joystick
// entries are defined in joysticks.cpp.
const vell_input_source sdl_source = {
    sdl_poll,      sdl_keyboard,    sdl_modifiers, sdl_mouse,       sdl_window_size,          sdl_warp,
    sdl_has_focus, sdl_hide_cursor, sdl_raise,     connect_joystick, vell_disconnect_joystick, repack_metacon,
    count_joysticks, joysticks_open, read_joystick,
};

// Returns a static buffer that the next call overwrites; out-of-range or unnamed scancodes give
// "?", and ASCII letters are upper-cased, so "Left Ctrl" becomes "LEFT CTRL".
const char* key_name(int32_t scancode) {
  static char name[256];
  const char* given = (scancode >= 0 && scancode < SDL_NUM_SCANCODES) ? SDL_GetScancodeName(SDL_Scancode(scancode)) : "";
  if (!given || !given[0]) given = "?";
  vell_copy_text(name, sizeof name, given);
  for (char* c = name; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  return name;
}

}  // namespace sdl2_shared
