// Services the runner calls whose owners land later (buttons, cart formats, cart data, serial,
// pause menu, config command, browser). One declaration each, with the owner's signature; the
// stand-ins in console/standins_runner.cpp do the least that keeps the runner sane.
#pragma once

#include <cstdint>

struct cart_record;
struct vell_file;

#include "console/machine/buttons.h"
#include "console/machine/serial.h"
// The cart's identity hash: 40 hexadecimal digits and a terminator.
void hash_cart(cart_record* cart, char* out);
// Cart readers: a new record, or null.
cart_record* vell_load_mirl6_cart(const char* path);
cart_record* load_mirl6_cart_png(const char* path);
// A text cart from an open file (headerless_ok 0: the header is required).
cart_record* vell_load_mirl6_cart_from_file(vell_file* file, int headerless_ok);
// Loads a cart file as the working cart; 0 when loaded.
int load_working_cart(const char* name);
// Cart data: saves the running cart's persistent data when it changed.
void save_cdata();
// Pause menu: refresh the cart's items for this frame.
void update_paused_menu();
// The config command.
void run_config(const char* text);
// The browser's animation clock.
void reset_browse_animation();
