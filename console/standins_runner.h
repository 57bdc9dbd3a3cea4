// Services the runner calls whose owners land later (buttons, serial, pause menu, config
// command, browser). One declaration each, with the owner's signature; the
// stand-ins in console/standins_runner.cpp do the least that keeps the runner sane.
#pragma once

#include <cstdint>

// Buttons: block every button until released; advance the frame's states; sample the devices.
void block_buttons();
void update_buttons();
void read_buttons();
// Serial channels and GPIO around a run.
void serial_end_frame();
void serial_init_runtime();
void reset_serial_file_buffers();
void gpio_open();
void gpio_close();
// Pause menu: refresh the cart's items for this frame.
void update_paused_menu();
// The config command.
void run_config(const char* text);
// The browser's animation clock.
void reset_browse_animation();
