// Stand-ins for the services the captures call (declared in console/services.h) until their owners
// land: the application's frame composition draws the extended-palette glitch.
#include "console/services.h"

// Replaced by the application's frame composition.
void draw_extpal_glitch(vell_bitmap*) {}
