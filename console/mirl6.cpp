// The console application's hooks into the library. A placeholder until the application lands:
// it starts the library as the application must, keeps its config.txt section empty, and quits
// after one frame.
#include "vell/vell.h"

namespace {

int mirl6_load_config(const char*) { return 0; }

int mirl6_save_config(vell_file*) { return 0; }

}  // namespace

void vell_main_init(int, char**) {
  vell_set_application_title("mirl-6");
  vell_set_load_config_func(mirl6_load_config);
  vell_set_save_config_func(mirl6_save_config);
  vell_init();
}

void vell_main_update() { vell_quit = 1; }

void vell_main_draw() {}

void vell_main_exit() { vell_exit(); }
