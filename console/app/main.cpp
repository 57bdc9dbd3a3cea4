// Process entry: the base library owns the process from here on, on the SDL2 platform. A headless
// run's status (program ended, cart not loaded, error, signal) is the process's.
#include "console/app/app.h"
#include "vell/core/vell.h"
#include "vell/sdl2/sdl2.h"
#include "vell/lifetime/lifetime.h"

int main(int argc, char** argv) {
  vell_use_sdl2();
  const int status = vell_main(argc, argv);
  return status ? status : mirl6_exit_status;
}
