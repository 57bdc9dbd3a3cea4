// Host output state of the script API that the runner's per-minute reset clears.
#pragma once

#include <cstdint>

// Empties the printh log list and total and the folder-open count (every 60 seconds).
void reset_printh_rate_limits();
// Log files written since the last reset, and bytes written to them.
int32_t printh_log_file_count();
int32_t printh_log_total();
