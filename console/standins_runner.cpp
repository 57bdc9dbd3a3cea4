// Stand-ins for services of later modules that the runner calls (see console/standins_runner.h).
#include "console/standins_runner.h"

#include <cstring>

#include "console/machine/state.h"

