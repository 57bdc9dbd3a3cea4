// Linked into every benchmark program: before main it points HOME at a fresh temporary folder, removed
// when the program ends, so that what the code under measure writes (the app-data folder, cart data)
// and what the players and X servers it starts write land there, never in the user's home.
#include "tests/support/private_home.h"

namespace {

struct private_home_first {
  private_home_first() { mirl6_test::use_private_home(); }
};
[[maybe_unused]] const private_home_first made;

}  // namespace
