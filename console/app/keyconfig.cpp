// The key configuration screen and the pause menu's controls page. The screen asks for one key per
// entry and waits for every key to be released between entries, so a held key is never taken
// twice; leaving before the last entry puts the old bindings back.
#include "console/app/keyconfig.h"

#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/gfx/gfx.h"
#include "console/machine/buttons.h"
#include "console/machine/state.h"
#include "vell/pods/pod.h"
#include "vell/gfx/bitmap.h"
#include "vell/gfx/blit.h"
#include "vell/text/font.h"
#include "vell/input/keys.h"
#include "vell/input/mouse.h"
#include "vell/platform/input_source.h"
#include "vell/platform/platform.h"

// The screen's progress and the bindings it saved when it opened; init, update, keypress, close
// and draw all share this one record.
keyconfig_record keyconfig;

// Entry names in the order of app.button_keys: six for player 1, six for player 2, then pause.
// Each is padded with spaces so the " : " column lines up in the drawn table.
const char* const button_name[KEYCONFIG_ENTRIES] = {
    "p1 left    ", "p1 right   ", "p1 up      ", "p1 down    ", "p1 \x8e      ", "p1 \x97      ",
    "p2 left    ", "p2 right   ", "p2 up      ", "p2 down    ", "p2 \x8e      ", "p2 \x97      ",
    "pause      "};
// Shown in place of a key name when an entry's binding is 0, which means the default keys.
const char* const default_key_name[KEYCONFIG_ENTRIES] = {
    "left", "right", "up", "down", "z / c / n", "x / v / m", "s", "f", "e", "d", "tab", "q", "p / enter"};

namespace {

// Pressing either of these scancodes for an entry stores 0 (the default keys) instead of the
// scancode.
constexpr int32_t SC_BACKSPACE = 42;
constexpr int32_t SC_DELETE = 76;

// Draws nothing while no font pod is loaded.
void text(vell_bitmap* b, const char* t, int32_t x, int32_t y, int32_t colour) {
  if (pstate.font_pod) vell_draw_text_ex(b, t, pstate.font_pod, x, y, VELL_TEXT_MASK, uint32_t(colour));
}

// Null when no resource pod is loaded; otherwise whatever vpod_get_item returns for the item asked
// for as a bitmap.
vell_bitmap* resource(int32_t item) {
  if (!pstate.resource_pod) return nullptr;
  return static_cast<vell_bitmap*>(vpod_get_item(pstate.resource_pod, item, VPOD_BITMAP));
}

// A resource picture at its own size (colour 0 transparent); nothing when it is missing or not in
// console colours.
void picture(vell_bitmap* b, int32_t item, int32_t x, int32_t y) {
  vell_bitmap* s = resource(item);
  if (s && s->depth == b->depth) vell_draw_sprite(s, b, 0, 0, x, y, s->width, s->height);
}

// Lowercases ASCII letters in place; every other byte, console glyphs included, passes through
// unchanged.
void lower(char* s) {
  for (; *s; s++)
    if (*s >= 'A' && *s <= 'Z') *s = char(*s - 'A' + 'a');
}

// The key's own name for a bound entry; a name the platform does not give reads as "?".
const char* key_name(int32_t scancode) {
  // Clamps to 0..255 before asking the platform, so -3 asks for key 0 and 300 asks for key 255.
  const int32_t k = scancode < 0 ? 0 : scancode > 255 ? 255 : scancode;
  const char* name = vell_get_key_name(k);
  return name && name[0] ? name : "?";
}

// Copies the whole 16-word snapshot back, so the table's first 16 entries are restored, not only
// the 13 configured ones.
void restore_saved() { std::memcpy(app.button_keys, keyconfig.saved, sizeof keyconfig.saved); }

// A button counts as held when its bound key is down or its button reading is above 128.
bool held(int32_t b, int32_t player) { return player_key(b, player) != 0 || player_button(b, player) > 128; }

// One 7x7 indicator with the button's glyph; pressed ones sink a pixel.
void indicator(vell_bitmap* bitmap, int32_t glyph, bool down, int32_t x, int32_t y) {
  picture(bitmap, down ? 248 : 247, x, y);
  const char g[2] = {char(glyph), '\0'};
  text(bitmap, g, x + 2, y + 1 + (down ? 1 : 0), 7);
}

// Glyphs indexed by the button number 0-6 that draw_controls_button checks.
constexpr int32_t kGlyphs[7] = {'l' + 31, 'r' + 31, 'u' + 31, 'd' + 31, 142, 151, 'p' + 31};

}  // namespace

// Starts at entry 0 in the not-ready state, so the first update waits until every key is released;
// it also snapshots the bindings for restore_saved.
void keyconfig_init() {
  keyconfig.key_index = 0;
  keyconfig.ready = 0;
  std::memcpy(keyconfig.saved, app.button_keys, sizeof keyconfig.saved);
}

// Alternates between two phases. While not ready it only waits for a frame with no key held; once
// ready it binds the lowest-numbered held key to the current entry and drops back to not ready.
// For example, key 4 held across frames binds entry 0 on the first frame, then the screen waits
// until the key is let go.
void keyconfig_update() {
  if (keyconfig.ready == 0) {
    // After the last entry nothing more happens here; only a keypress leaves the screen.
    if (keyconfig.key_index >= KEYCONFIG_ENTRIES) return;
    bool any = false;
    // The loop stops at the first held key it finds.
    for (int32_t k = 0; k < VELL_NUM_KEYS && !any; k++) any = vell_get_key_state(k) != 0;
    if (!any) keyconfig.ready = 1;
    return;
  }
  if (keyconfig.key_index >= KEYCONFIG_ENTRIES) return;
  for (int32_t k = 0; k < VELL_NUM_KEYS; k++) {
    if (!vell_get_key_state(k)) continue;
    app.button_keys[keyconfig.key_index] = k == SC_DELETE || k == SC_BACKSPACE ? 0 : k;
    keyconfig.key_index++;
    keyconfig.ready = 0;
    if (keyconfig.key_index == KEYCONFIG_ENTRIES)
      while (vell_keypressed()) vell_readkey();  // the last press must not also close the screen
    return;
  }
}

// Key 27 (the ASCII escape code) before the last entry restores the old bindings and redraws them
// at once, then leaves. After the last entry, any key leaves and keeps the new bindings.
void keyconfig_keypress(int32_t key) {
  if (key == 27) {
    if (keyconfig.key_index < KEYCONFIG_ENTRIES) {
      restore_saved();
      if (pstate.draw_target) keyconfig_draw(pstate.draw_target);
    }
    app.submode = 0;
    return;
  }
  if (keyconfig.key_index >= KEYCONFIG_ENTRIES) {
    app.submode = 0;
    pstate.draw_state.cursor_y = 120;
  }
}

// Leaving before every entry is set puts the old bindings back, matching escape in
// keyconfig_keypress.
void keyconfig_close() {
  if (keyconfig.key_index < KEYCONFIG_ENTRIES) restore_saved();
}

// Draws only on an 8-bit page.
void keyconfig_draw(vell_bitmap* b) {
  if (!b || b->depth != 8) return;
  vell_rectfill(b, 0, 0, 127, 127, 1);
  vell_rectfill(b, 4, 41, 123, 124, 6);
  vell_rectfill(b, 0, 0, 127, 6, 7);
  text(b, "player key config", 6, 1, 12);
  const int32_t at = keyconfig.key_index;
  // Picture 168 once finished, 175 for the pause entry, otherwise 169 plus the entry's place among
  // its player's six; p2 up (entry 8) uses 171.
  picture(b, at >= KEYCONFIG_ENTRIES ? 168 : at == 12 ? 175 : 169 + at % 6, 6, 8);
  if (at < KEYCONFIG_ENTRIES) {
    text(b, "press key for:", 60, 12, 6);
    // A negative index falls back to entry 0's name.
    text(b, button_name[at < 0 ? 0 : at], 60, 19, 7);
    text(b, "del for default", 60, 26, 13);
    text(b, "esc to cancel", 60, 33, 13);
  } else {
    text(b, "saved config.", 60, 12, 11);
    text(b, "press escape", 60, 22, 12);
    text(b, "to continue", 60, 29, 12);
  }
  for (int32_t i = 0; i < KEYCONFIG_ENTRIES; i++) {
    const int32_t y = 44 + 6 * i;
    const int32_t key = app.button_keys[i];
    char line[96];
    // A bound entry shows the platform's key name and 0 shows the default list. The whole line is
    // lowercased after formatting, so a name in capitals reads in lower case.
    std::snprintf(line, sizeof line, "%s : %s", button_name[i], key ? key_name(key) : default_key_name[i]);
    lower(line);
    // The current entry gets a highlight bar and colour-1 text.
    if (i == at) vell_rectfill(b, 7, y - 1, 120, y + 5, 14);
    text(b, line, 10, y, i == at ? 1 : 5);
  }
}

// Writes fallback first and keeps it when no entry in the group is bound, or for entries 0-3 bound
// to 80, 79, 82, 81. Otherwise it builds seven spaces with one character at every other column for
// each bound entry: a one-character key name, lowercased, or char 16. For example, group 4-5 with
// only entry 5 bound to a key named "X" gives "  x    ".
void controls_hint(int32_t first, int32_t count, const char* fallback, char* out) {
  // The 16 in the bound means out must hold at least 16 bytes.
  std::snprintf(out, 16, "%s", fallback);
  bool any = false;
  for (int32_t j = 0; j < count; j++) any = any || app.button_keys[first + j] != 0;
  if (!any) return;
  if (first == 0 && app.button_keys[0] == 80 && app.button_keys[1] == 79 && app.button_keys[2] == 82 &&
      app.button_keys[3] == 81)
    return;  // the arrow keys in their own order
  std::memset(out, ' ', 7);
  out[7] = '\0';
  // The 2 * j < 7 bound allows at most four entries, at columns 0, 2, 4 and 6.
  for (int32_t j = 0; j < count && 2 * j < 7; j++) {
    const int32_t key = app.button_keys[first + j];
    if (!key) continue;
    const char* name = key_name(key);
    char c = char(16);
    if (std::strlen(name) == 1) c = name[0] >= 'A' && name[0] <= 'Z' ? char(name[0] - 'A' + 'a') : name[0];
    out[2 * j] = c;
  }
}

void draw_controls_button(vell_bitmap* bitmap, int32_t b, int32_t player, int32_t x, int32_t y) {
  // A null page or a button number outside 0-6 draws nothing.
  if (!bitmap || b < 0 || b >= 7) return;
  indicator(bitmap, kGlyphs[b], held(b, player), x, y);
}

void draw_paused_controls_menu(vell_bitmap* b) {
  if (!b || b->depth != 8) return;
  vell_bitmap* back = resource(246);
  // The panel is centred on the size of picture 246; when the picture is missing, w and h are 0
  // and everything collapses onto the centre.
  const int32_t w = back ? back->width / 2 : 0, h = back ? back->height / 2 : 0;
  draw_tinted_rect_adaptive(b, 63 - w, 63 - h, 64 + w, 64 + h, 1);
  vell_rect(b, 64 - w, 64 - h, 63 + w, 63 + h, 7);
  picture(b, 246, 64 - w, 64 - h);
  static constexpr struct {
    int32_t first, count;
    const char* fallback;
    int32_t y;
  } hints[4] = {{0, 4, "cursors", 34}, {4, 2, "z x/c v", 44}, {6, 4, "s f e d", 61}, {10, 2, "tab q w", 72}};
  for (const auto& hint : hints) {
    char line[16];
    controls_hint(hint.first, hint.count, hint.fallback, line);
    // x = 90 - 2 * length, so a seven-character hint starts at x 76.
    text(b, line, 90 - 2 * int32_t(std::strlen(line)), hint.y, 13);
  }
  for (int32_t player = 0; player < 2; player++) {
    // Player 1's indicators use rows 78 and 89 and player 2's use 105 and 116, each moved up by
    // half the picture's height.
    const int32_t row = player ? 105 : 78, row2 = player ? 116 : 89;
    for (int32_t k = 0; k < 4; k++) draw_controls_button(b, k, player, 82 - w + 8 * k, row - h);
    draw_controls_button(b, 4, player, 82 - w, row2 - h);
    draw_controls_button(b, 5, player, 90 - w, row2 - h);
  }
  char line[48];
  std::snprintf(line, sizeof line, "%d joysticks detected", int(vell_count_joysticks()));
  text(b, line, 69 - w, 144 - h, 13);
  int32_t mx, my, mb;
  vell_get_mouse(&mx, &my, &mb);
  // The pointer picture is drawn centred on the mouse, and only when its depth matches the page.
  if (vell_bitmap* pointer = resource(89))
    if (pointer->depth == b->depth)
      vell_draw_sprite(pointer, b, 0, 0, mx - pointer->width / 2, my - pointer->height / 2, pointer->width,
                       pointer->height);
}
