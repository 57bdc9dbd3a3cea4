// Ordinary stand-ins for the services the script API calls whose owners (frames, serial, captures,
// browser) have not landed. Each keeps its callers sane: the error path really raises, everything
// else answers "nothing happened".
// An owner deletes its stand-in here in the commit that defines it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/api/api_args.h"
#include "console/standins_runner.h"
#include "console/app/runner.h"
#include "console/machine/cart.h"
#include "console/services.h"
#include "console/machine/state.h"
#include "lua/lua.h"
#include "vell/core/mem.h"
#include "vell/gfx/bitmap.h"
#include "vell/platform/platform.h"
#include "vell/platform/clock.h"
#include "vell/platform/host.h"



