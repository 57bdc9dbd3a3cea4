// Process entry: the base library owns the process from here on, on the SDL2 platform.
#include "vell/platform/sdl2/sdl2.h"
#include "vell/core/vell.h"

int main(int argc, char** argv) {
  vell_use_sdl2();
  return vell_main(argc, argv);
}
