// Stand-ins for the services the development tools use whose owners have not landed: the editor
// view. Each owner deletes its stand-in when it defines the service.
#include "console/services.h"

// The editor entry points replace this (empty in the player as well).
void set_view(int32_t) {}
