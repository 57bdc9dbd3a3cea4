// Services the runner calls whose owners land later (browser). One declaration each, with the
// owner's signature; the stand-ins in console/standins_runner.cpp do the least that keeps the
// runner sane. Buttons, serial, the pause menu and the config command have landed.
#pragma once

#include <cstdint>

#include "console/machine/buttons.h"
#include "console/machine/serial.h"

// Pause menu: refresh the cart's items for this frame.
void update_paused_menu();
// The config command.
void run_config(const char* text);
// The browser's animation clock.
void reset_browse_animation();
