// GUI elements in a pea pod (stable slots, an order table) and the per-frame pass.
#include "vell/input/gui.h"

#include <cstring>

#include "vell/sound/audio.h"
#include "vell/input/mouse.h"
#include "vell/pods/pod.h"
#include "vell/core/vell.h"
#include "vell/core/clock.h"

// The element table. It is null until vell_gui_init and again after vell_gui_exit, and the lookups
// and the pass return early while it is null.
vell_pod* vell_gui = nullptr;

// Both hold the buttons as the last pass saw them. A press only counts when lmb was 0, so a held
// button never presses again, and lmb_drop lets the pass that sees the buttons go up send a drop.
int32_t lmb = 0, lmb_drop = 0;
// click1_t is the time of the last press, click1b_t the time of the last double click (the base
// for triple clicks), and click2_t the time of the last release.
uint32_t click1_t = 0, click1b_t = 0, click2_t = 0;
int32_t click1_x = 0, click1_y = 0, click2_x = 0, click2_y = 0;

namespace {

// within(now, then, 399) holds for now - then <= 399, so a second press up to 399 ms after the
// first still counts.
constexpr uint32_t kClickMs = 399;
constexpr int32_t kQuickClickMs = 499;

// Unsigned subtraction keeps this right across the clock's wrap: now = 5 and then = 0xFFFFFFFB
// give 10.
bool within(uint32_t now, uint32_t then, uint32_t ms) { return now - then <= ms; }

// The 64-bit differences keep the squares of 32-bit coordinate gaps from overflowing. A gap of (3,
// 4) gives 25.
int64_t dist2(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int64_t dx = int64_t(x0) - x1, dy = int64_t(y0) - y1;
  return dx * dx + dy * dy;
}

// A first int32 of 640 gives radius 10, so a second press must land at a squared distance below
// 100. With no user data the radius is 0, and r * r > d1 never holds, so no double or triple
// clicks are sent.
int32_t radius(const vell_guie* e) { return e->user_data ? *static_cast<const int32_t*>(e->user_data) / 64 : 0; }

void send(vell_guie* e, int32_t x, int32_t y, int32_t b, int32_t message) {
  if (e->handler) e->handler(e, x, y, b, message);
}

// The test is half-open: x = 10, w = 5 covers 10..14. The sums are 64-bit so x + w cannot
// overflow.
bool hits(const vell_guie* e, int32_t x, int32_t y) {
  return x >= e->x && int64_t(x) < int64_t(e->x) + e->w && y >= e->y && int64_t(y) < int64_t(e->y) + e->h;
}

// There is no range or liveness check here. Callers pass slots taken from the order table or
// already checked.
vell_guie* element_in_slot(int32_t slot) { return static_cast<vell_guie*>(vell_gui->items[slot]); }

// The i-th element in element order (i below the count).
vell_guie* element_at(int32_t i) { return element_in_slot(vell_gui->order[i]); }

}  // namespace

int vell_gui_init() {
  // Creates the pod only once, so a second init keeps the existing elements.
  if (!vell_gui) vell_gui = vell_create_pea_pod(VELL_GUI_SLOTS, int32_t(sizeof(vell_guie)));
  return 0;
}

int vell_gui_exit() {
  vell_destroy_pod(vell_gui);
  vell_gui = nullptr;
  return 0;
}

int32_t vell_add_guie(void* user_data, int32_t x, int32_t y, int32_t w, int32_t h, int32_t type,
                      vell_gui_handler handler) {
  const int32_t slot = vpod_get_free_item(vell_gui);  // -1 when full or absent
  if (slot < 0) return -1;
  vell_guie& e = *element_in_slot(slot);
  // Zeroing first means flags and owner words left by a deleted element in this slot do not carry
  // over.
  e = vell_guie{};
  e.user_data = user_data;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  e.type = type;
  e.handler = handler;
  return slot;
}

// The last element in order takes the freed place; the slot is handed out next.
void vell_delete_guie(int32_t slot) { vpod_delete_item(vell_gui, slot); }

void vell_gui_clear() {
  vpod_clear(vell_gui);
  lmb = 1;  // a button still held is not a new press
  lmb_drop = 0;
}

vell_guie* vell_get_gui_element(int32_t slot) {
  // Checks the range only, so a slot that is not live still yields its element.
  if (!vell_gui || slot < 0 || slot >= VELL_GUI_SLOTS) return nullptr;
  return element_in_slot(slot);
}

int32_t vell_gui_num_elements() { return vell_gui ? vell_gui->count : 0; }

int32_t vell_gui_cursor_element() {
  if (!vell_gui) return -1;
  // Walks slot numbers from count - 1 down, not the order table, and skips dead slots. It returns
  // the highest slot the last pass flagged as under the mouse.
  for (int32_t slot = vell_gui->count - 1; slot >= 0; slot--)
    if (vpod_slot_live(vell_gui, slot) && (element_in_slot(slot)->flags & VELL_GUIE_OVER)) return slot;
  return -1;
}

void vell_gui_elevate_element(vell_guie* element) {
  if (element) element->flags |= VELL_GUIE_ELEVATED;
}

void vell_gui_set_keyboard_focus(vell_guie* element) {
  if (!vell_gui) return;
  // Clearing every element first leaves at most one focused element after this call. A null
  // element just removes focus.
  for (int32_t i = 0; i < vell_gui->count; i++) element_at(i)->flags &= ~VELL_GUIE_FOCUS;
  if (element) element->flags |= VELL_GUIE_FOCUS;
}

vell_guie* vell_gui_get_keyboard_focus() {
  if (!vell_gui) return nullptr;
  for (int32_t i = 0; i < vell_gui->count; i++) {
    vell_guie* e = element_at(i);
    if (e->flags & VELL_GUIE_FOCUS) return e;
  }
  return nullptr;
}

void vell_gui_key_event(int32_t key) {
  if (!vell_gui) return;
  for (int32_t i = 0; i < vell_gui->count; i++) {
    vell_guie* e = element_at(i);
    // All-keys elements get every key, while text elements get keys only while focused. The key
    // travels in the x argument.
    if (e->type == VELL_GUIE_ALL_KEYS || (e->type == VELL_GUIE_TEXT && (e->flags & VELL_GUIE_FOCUS)))
      send(e, key, 0, 0, VELL_GUI_KEY);
  }
}

void vell_gui_broadcast(int32_t message, int32_t type) {
  if (!vell_gui) return;
  int32_t x = 0, y = 0, b = 0;
  vell_get_mouse(&x, &y, &b);
  for (int32_t i = 0; i < vell_gui->count; i++) {
    vell_guie* e = element_at(i);
    // A type of 0 sends to every element, with the current mouse position and buttons.
    if (type == 0 || e->type == type) send(e, x, y, b, message);
  }
}

void vell_gui_message_ex(int32_t slot, int32_t message, int32_t x, int32_t y, int32_t buttons) {
  // Drops the message when there is no table or the slot is not live.
  if (!vell_gui || slot > vell_gui->count || !vpod_slot_live(vell_gui, slot)) return;
  send(element_in_slot(slot), x, y, buttons, message);
}

void vell_gui_message(int32_t slot, int32_t message) {
  int32_t x = 0, y = 0, b = 0;
  vell_get_mouse(&x, &y, &b);
  vell_gui_message_ex(slot, message, x, y, b);
}

void vell_process_gui() {
  if (!vell_gui || vell_gui->count == 0) return;
  int32_t mx = 0, my = 0, b = 0;
  vell_get_mouse(&mx, &my, &b);
  const uint32_t now = vell_get_time();
  // The distance is taken before this pass records a new press, so a press compares against the
  // previous one.
  const int64_t d1 = dist2(mx, my, click1_x, click1_y);
  // The lock is held for the whole pass, handlers included, and released when the function
  // returns.
  vell_audio_lock lock;

  // Hit test: the last element in order that holds the mouse, unless an elevated one came first.
  vell_guie* hit = nullptr;
  for (int32_t i = 0; i < vell_gui->count; i++) {
    vell_guie* e = element_at(i);
    // Once an elevated element is chosen, no later element can replace it. Otherwise the last hit
    // in order wins.
    if (hits(e, mx, my) && !(hit && (hit->flags & VELL_GUIE_ELEVATED))) hit = e;
  }

  // Handlers may add or delete elements: walk a copy of the order taken now.
  int32_t order[VELL_GUI_SLOTS];
  const int32_t n = vell_gui->count;
  std::memcpy(order, vell_gui->order, sizeof(int32_t) * size_t(n));

  for (int32_t i = n - 1; i >= 0; i--) {
    // Skips elements that a handler deleted earlier in this pass.
    if (!vpod_slot_live(vell_gui, order[i])) continue;
    vell_guie* e = element_in_slot(order[i]);
    // Elements not under the mouse get one leave and lose elevation on every pass in which they
    // are not hit.
    if (e != hit) {
      if (e->flags & VELL_GUIE_OVER) {
        e->flags &= ~VELL_GUIE_OVER;
        send(e, mx, my, b, VELL_GUI_LEAVE);
      }
      e->flags &= ~VELL_GUIE_ELEVATED;
      continue;
    }
    // A new press needs the buttons down, the element not already pressed, and no button down on
    // the last pass.
    if (b != 0 && !(e->flags & VELL_GUIE_PRESSED) && lmb == 0) {
      e->flags |= VELL_GUIE_PRESSED;
      send(e, mx, my, b, VELL_GUI_PRESS);
      const int64_t r = radius(e);
      // The triple test runs before the double test moves click1b_t. Presses at 0, 200 and 350 ms
      // on one spot give a double at 200 (click1b_t = 200), then at 350 a triple (150 ms later)
      // and another double.
      if (within(now, click1b_t, kClickMs) && r * r > d1) send(e, mx, my, b, VELL_GUI_TRIPLE_CLICK);
      if (within(now, click1_t, kClickMs) && r * r > d1) {
        send(e, mx, my, b, VELL_GUI_DOUBLE_CLICK);
        click1b_t = now;
      }
      click1_t = now;
      click1_x = mx;
      click1_y = my;
    }
    // Hover is sent only while no button is down.
    if (b == 0 && !(e->flags & VELL_GUIE_PRESSED)) send(e, mx, my, b, VELL_GUI_HOVER);
    if (!(e->flags & VELL_GUIE_OVER)) {
      e->flags |= VELL_GUIE_OVER;
      send(e, mx, my, b, VELL_GUI_ENTER);
    }
    // Zeroing the wheel after the hit element takes it means only one element gets each wheel
    // step.
    if (vell_state.wheel_x || vell_state.wheel_y) {
      send(e, vell_state.wheel_x, vell_state.wheel_y, b, VELL_GUI_WHEEL);
      vell_state.wheel_x = 0;
      vell_state.wheel_y = 0;
    }
  }

  // The platform's quick click counts for 499 ms after its time.
  const bool quick_click = vell_state.quick_click_button != 0 &&
                           within(now, uint32_t(vell_state.quick_click_time), uint32_t(kQuickClickMs));
  auto release_test = [&](vell_guie* e) {
    // A second release counts as a double-click release when it comes within 399 ms of the
    // previous release and within a squared distance of 399 of it.
    if (within(now, click2_t, kClickMs) && dist2(mx, my, click2_x, click2_y) <= 399)
      send(e, mx, my, lmb, VELL_GUI_DOUBLE_CLICK_RELEASE);
    click2_t = now;
    click2_x = mx;
    click2_y = my;
  };
  // A front-to-back walk over the same copy of the order.
  for (int32_t i = 0; i < n; i++) {
    if (!vpod_slot_live(vell_gui, order[i])) continue;
    vell_guie* e = element_in_slot(order[i]);
    if ((e->flags & VELL_GUIE_PRESSED) && b == 0) {
      e->flags &= ~VELL_GUIE_PRESSED;
      send(e, mx, my, 0, VELL_GUI_RELEASE);
      // A click needs the release within 399 ms of the last press, which may be the one recorded
      // this pass, and within squared distance 399 of it.
      if (within(now, click1_t, kClickMs) && d1 <= 399) send(e, mx, my, lmb, VELL_GUI_CLICK);
      release_test(e);
    } else if ((e->flags & VELL_GUIE_OVER) && quick_click) {
      // A quick click over the element stands in for a press: lmb takes its button, and the click
      // and release test follow.
      lmb = vell_state.quick_click_button;
      send(e, mx, my, lmb, VELL_GUI_CLICK);
      release_test(e);
    }
    if ((e->flags & VELL_GUIE_PRESSED) && b != 0) send(e, mx, my, b, VELL_GUI_DRAG);
    // A drop is sent to elements under the mouse on the pass where buttons held last pass go up.
    if ((e->flags & VELL_GUIE_OVER) && lmb_drop != 0 && b == 0) send(e, mx, my, b, VELL_GUI_DROP);
  }

  // The quick click is used up, and the buttons seen now become the last pass's state for the next
  // one.
  vell_state.quick_click_button = 0;
  lmb = b;
  lmb_drop = b;
}
