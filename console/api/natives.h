// The script API's native functions are declared with the registration table in api.h.
#pragma once

#include "console/api/api.h"
