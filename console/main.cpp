// Process entry: the base library owns the process from here on.
#include "vell/vell.h"

int main(int argc, char** argv) { return vell_main(argc, argv); }
