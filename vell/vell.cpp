// Main loop and library lifetime (placeholder until the library core lands).
#include "vell/vell.h"

int vell_main(int, char**) { return 0; }
