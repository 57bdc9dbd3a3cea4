// The runtime's hook table with its safe defaults (see hooks.h).
#include "console/runtime/hooks.h"

runtime_hooks runtime_hook = {
    .register_api = [](lua_State*) {},
    .register_system_api = [](lua_State*) {},
    .run_config = [](const char*) {},
    .reset_browse_animation = [] {},
};
