// Stand-ins for services of later modules that the runner calls (see console/standins_runner.h).
#include "console/standins_runner.h"

#include <cstring>

#include "console/machine/state.h"

// Buttons are not read yet: nothing held, nothing blocked.
void block_buttons() {}
void update_buttons() {}
void read_buttons() {}

void serial_end_frame() {}
void serial_init_runtime() {}
void reset_serial_file_buffers() {}
void gpio_open() {}
void gpio_close() {}

void update_paused_menu() {}
void run_config(const char*) {}
