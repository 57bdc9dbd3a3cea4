// The application record (see app_state.h).
#include "console/machine/app_state.h"

// A global, so it is zero-initialised and every setting starts at 0.
app_state app;

int32_t mirl6_single_display_forced() { return app.force_single_display; }

int32_t get_console_submode() { return app.submode; }
void set_console_submode(int32_t submode) { app.submode = submode; }
