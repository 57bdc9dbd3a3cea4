// The SDL2 platform's game pads with their controller mappings (SDL's own database plus
// sdl_controllers.txt).
#include "vell/sdl2/sdl_api.h"

#include <cstdio>
#include <cstring>

#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/platform/host.h"
#include "vell/sdl2/sdl2.h"
#include "vell/sdl2/sdl2_shared.h"

// Nonzero between vell_joystick_init and vell_joystick_exit; while it is 0, pad queries return
// zeros.
int32_t vell_joystick_inited = 0;

namespace {

// One slot per pad, up to 8. connect_joystick sets either controller or joystick, never both.
// instance_id is SDL's id, which vell_disconnect_joystick matches. axis_ok and button_ok record
// which axes and buttons have been seen at rest.
struct metacon_slot {
  SDL_GameController* controller;
  SDL_Joystick* joystick;
  int32_t instance_id;
  int32_t axis_ok[32];
  uint32_t button_ok;
};

metacon_slot metacon[8];
// Set on first occurrence and never reset, not even by vell_joystick_exit, so each message is
// logged at most once per run across all pads.
bool attached_error_shown = false;
bool validated_error_shown = false;
bool button_validated_error_shown = false;

// A slot is in use when it holds either handle; joysticks_open, repack_metacon and
// vell_disconnect_joystick all rely on this test.
bool occupied(const metacon_slot& s) { return s.controller || s.joystick; }

void log_counts(SDL_Joystick* j) {
  vell_debugf(" Number of Axes: %d\n", SDL_JoystickNumAxes(j));
  vell_debugf(" Number of Buttons: %d\n", SDL_JoystickNumButtons(j));
  vell_debugf(" Number of Balls: %d\n", SDL_JoystickNumBalls(j));
}

int32_t joystick_count() {
  if (!sdl_was_init(SDL_INIT_JOYSTICK)) return 0;
  int n = SDL_NumJoysticks();
  return n > 0 ? n : 0;
}

// A pad is readable only after init, and only when its number is below both SDL's current device
// count and the 8 slots.
bool pad_in_range(int32_t pad) { return vell_joystick_inited && pad >= 0 && pad < joystick_count() && pad < 8; }

// The mapping lines of one file; returns 1 when the file could be read.
int read_mappings(const char* path) {
  vell_file* f = vell_fopen(path, "r");
  if (!f) return 0;
  vell_debugf("Reading controller mappings: %s\n", path);
  char line[1024];
  while (vell_fgets(line, 1023, f)) {
    const char* t = vell_trim(line);
    // Skips blank lines and lines starting with '/', such as the header line create_mapping_file
    // writes.
    if (!t[0] || t[0] == '/') continue;
    char mapping[1024];
    vell_copy_text(mapping, sizeof mapping, t);
    // SDL returns 1 for a new mapping, 0 when it replaced the mapping for an existing GUID, and -1
    // on error.
    const int r = SDL_GameControllerAddMapping(mapping);
    if (r == 1) vell_debugf(" added controller mapping: %s\n", mapping);
    else if (r == 0) vell_debugf(" updated controller mapping: %s\n", mapping);
    else vell_debugf(" failed to add controller mapping: %s\n", mapping);
  }
  vell_fclose(f);
  return 1;
}

void create_mapping_file(const char* path) {
  // A file is made only for a name vell_is_legal_filename accepts; it holds just a comment line,
  // giving the user a place to add mappings.
  if (!vell_is_legal_filename(path)) return;
  if (FILE* out = std::fopen(path, "w")) {
    std::fputs("// add SDL2 game controller mappings to this file\n", out);
    std::fclose(out);
  }
}

}  // namespace

void add_sdl_controllers() {
  char program[VELL_PATH_MAX], appdata[VELL_PATH_MAX];
  vell_prefix_with_program_path("sdl_controllers.txt", program);
  vell_prefix_with_appdata_path("sdl_controllers.txt", appdata);
  read_mappings(program);
  // The app-data file comes last so its mappings replace the program folder's for a device.
  if (std::strcmp(program, appdata) == 0) return;
  // A missing app-data file is created for the user; the program folder's file is never created.
  if (!read_mappings(appdata)) create_mapping_file(appdata);
}

int vell_joystick_init() {
  if (vell_joystick_inited) return 0;
  // Headless, SDL is never started: no controllers, and SDL is not loaded to look for them.
  if (vconfig.headless) return 0;
  // Every slot starts unoccupied, so no stale handle from an earlier run is closed or read.
  std::memset(metacon, 0, sizeof metacon);
  // The built-in mappings are SDL's own controller database, which SDL loads itself.
  add_sdl_controllers();
  vell_debug(">searching for joysticks\n");
  const int32_t n = joystick_count();
  vell_debugf("found %d joysticks\n", n);
  vell_joystick_inited = 1;
  // At start, slot index equals SDL device index; devices past the eighth are left unopened.
  for (int32_t i = 0; i < n && i < 8; i++) connect_joystick(i);
  vell_debug("<ok\n");
  return 0;
}

// Clears the slot first, so any failure below leaves it unoccupied. A device SDL knows as a game
// controller goes through the controller API; if that open fails, it is opened as a raw joystick
// instead.
void connect_joystick(int32_t index) {
  if (index < 0 || index >= 8) return;
  metacon_slot& s = metacon[index];
  std::memset(&s, 0, sizeof s);
  vell_debugf("connecting joystick %d\n", index);
  if (!sdl_was_init(SDL_INIT_JOYSTICK)) return;
  if (SDL_IsGameController(index)) {
    if (SDL_GameController* c = SDL_GameControllerOpen(index)) {
      const char* name = SDL_GameControllerName(c);
      vell_debugf("Controller %d: %s\n", index, name ? name : "");
      s.controller = c;
      SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
      // The slot keeps the controller, but its instance_id stays 0.
      if (!j) return;
      s.instance_id = SDL_JoystickInstanceID(j);
      log_counts(j);
      char* mapping = SDL_GameControllerMapping(c);
      vell_debugf(" Mapping: %s\n", mapping ? mapping : "");
      SDL_free(mapping);
      return;
    }
  }
  if (SDL_Joystick* j = SDL_JoystickOpen(index)) {
    s.joystick = j;
    s.instance_id = SDL_JoystickInstanceID(j);
    const char* name = SDL_JoystickName(j);
    vell_debugf("Unmapped Joystick %d: %s\n", index, name ? name : "");
    log_counts(j);
  }
}

// Closes every open handle and zeroes all slots; pad queries then return zeros until init runs
// again.
int vell_joystick_exit() {
  if (!vell_joystick_inited) return 0;
  for (metacon_slot& s : metacon) {
    if (s.joystick) SDL_JoystickClose(s.joystick);
    if (s.controller) SDL_GameControllerClose(s.controller);
  }
  std::memset(metacon, 0, sizeof metacon);
  vell_joystick_inited = 0;
  return 0;
}

namespace sdl2_shared {

int32_t count_joysticks() { return joystick_count(); }

// Counts occupied slots. This can be fewer than count_joysticks when opens failed or more than 8
// devices are attached.
int32_t joysticks_open() {
  if (!vell_joystick_inited) return 0;
  int32_t n = 0;
  for (const metacon_slot& s : metacon) n += occupied(s) ? 1 : 0;
  return n;
}

}  // namespace sdl2_shared

// Only raw joysticks report a button count; a pad opened as a game controller gives 0.
int32_t vell_count_joystick_buttons(int32_t pad) {
  if (!pad_in_range(pad) || !metacon[pad].joystick) return 0;
  return SDL_JoystickNumButtons(metacon[pad].joystick);
}

// With a controller, the axis numbers are SDL_GameControllerAxis values; with a raw joystick, they
// are raw axis indices. Values are SDL's signed 16-bit readings, and both outputs stay 0 for a pad
// that is out of range or not readable.
void vell_get_joystick_axes(int32_t pad, int32_t axis_a, int32_t axis_b, int32_t* a, int32_t* b) {
  if (a) *a = 0;
  if (b) *b = 0;
  if (!pad_in_range(pad)) return;
  metacon_slot& s = metacon[pad];
  int32_t va = 0, vb = 0;
  if (s.controller && SDL_GameControllerGetAttached(s.controller)) {
    va = SDL_GameControllerGetAxis(s.controller, SDL_GameControllerAxis(axis_a));
    vb = SDL_GameControllerGetAxis(s.controller, SDL_GameControllerAxis(axis_b));
  } else if (s.controller && !s.joystick) {
    if (!attached_error_shown) {
      attached_error_shown = true;
      vell_debugf("** could not read joystick %d (not attached)\n", pad);
    }
    return;
  } else if (s.joystick) {
    va = SDL_JoystickGetAxis(s.joystick, axis_a);
    vb = SDL_JoystickGetAxis(s.joystick, axis_b);
  } else {
    return;
  }
  // An axis counts once it has been seen near rest: a trigger resting at an end reads 0 until then.
  auto validate = [&](int32_t axis, int32_t v) {
    if (axis < 0 || axis >= 32) return 0;
    if (!s.axis_ok[axis]) {
      if (v < -16383 || v > 16383) {
        validated_error_shown = true;
        return 0;
      }
      s.axis_ok[axis] = 1;
    }
    return v;
  };
  va = validate(axis_a, va);
  vb = validate(axis_b, vb);
  if (a) *a = va;
  if (b) *b = vb;
}

namespace sdl2_shared {

// Buttons 0 to 14 become bits of *buttons. A button counts only after it has once been seen
// released: held since connection it reads 0; one released read sets its button_ok bit; the next
// press sets its bit in the result.
void read_joystick(int32_t pad, int32_t* x, int32_t* y, uint32_t* buttons) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (buttons) *buttons = 0;
  if (!pad_in_range(pad)) return;
  metacon_slot& s = metacon[pad];
  if (!occupied(s)) return;
  vell_get_joystick_axes(pad, 0, 1, x, y);
  uint32_t result = 0;
  const bool attached = s.controller && SDL_GameControllerGetAttached(s.controller);
  for (int b = 0; b < 15; b++) {
    int pressed;
    if (attached) pressed = SDL_GameControllerGetButton(s.controller, SDL_GameControllerButton(b));
    else if (s.joystick) pressed = SDL_JoystickGetButton(s.joystick, b);
    else continue;
    if (!pressed) {
      s.button_ok |= 1u << b;
    } else if (s.button_ok & (1u << b)) {
      result |= 1u << b;
    } else if (attached && !button_validated_error_shown) {
      button_validated_error_shown = true;
      vell_debugf("** button %d not validated on joystick %d\n", b, pad);
    }
  }
  if (buttons) *buttons = result;
}

}  // namespace sdl2_shared

// Prints to stdout, not to the debug log.
void debug_metacon_state() {
  std::printf(":: controllers:");
  for (int i = 0; i < 8; i++)
    if (occupied(metacon[i])) std::printf(" %d: %s\n", i, metacon[i].joystick ? "joystick" : "controller");
  std::fflush(stdout);
}

// Shifts occupied slots down over the gaps, keeping their order: slots 0, 2 and 5 in use become 0,
// 1 and 2. After this, pad numbers no longer match SDL device indices.
void repack_metacon() {
  int32_t to = 0;
  for (int32_t i = 0; i < 8; i++) {
    if (!occupied(metacon[i])) continue;
    if (to != i) {
      metacon[to] = metacon[i];
      std::memset(&metacon[i], 0, sizeof metacon[i]);
    }
    to++;
  }
}

// Matches on SDL's instance id, because device indices shift when a device is removed. Returns the
// freed slot's index, or -1 when none matches. The gap it leaves stays until repack_metacon runs.
int32_t vell_disconnect_joystick(int32_t instance_id) {
  for (int32_t i = 0; i < 8; i++) {
    metacon_slot& s = metacon[i];
    if (!occupied(s) || s.instance_id != instance_id) continue;
    if (s.joystick) SDL_JoystickClose(s.joystick);
    if (s.controller) SDL_GameControllerClose(s.controller);
    std::memset(&s, 0, sizeof s);
    return i;
  }
  return -1;
}
