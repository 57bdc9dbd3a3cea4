// Ordinary stand-ins for the services the cart files call whose owners (the runner, the
// application, the cart browser) land later. Each does the least that keeps callers sane.
#include <cstdio>
#include <cstring>

#include "console/machine/cart.h"
#include "console/carts/cart_image.h"
#include "console/carts/text_cart.h"
#include "console/services.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/files/image.h"
#include "vell/files/pod.h"
#include "vell/core/strings.h"

