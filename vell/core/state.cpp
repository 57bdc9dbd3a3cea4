// The library's static records: the settings, their snapshot, the library state, the quit word and
// the live-object count.
#include "vell/core/vell.h"

vell_config vconfig;
vell_config vconfig0;
vell_state_record vell_state;
int32_t vell_quit = 0;
std::atomic<int32_t> vell_items_created{0};
