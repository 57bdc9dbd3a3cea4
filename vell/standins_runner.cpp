// Stand-ins for library services that the console's runner calls before their owners land.
#include "vell/standins_runner.h"

#include "vell/text/vtext.h"

// The sound engineer's device start-up: no device until the mixer lands.
int vell_sound_init(int32_t, int32_t) { return 0; }

// The code text field's key and mouse handler: the field takes no events yet.
int vhand_vtextfield(vell_guie*, int32_t, int32_t, int32_t, int32_t) { return 0; }
