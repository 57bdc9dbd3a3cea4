/*
 * Checks that vell_main, given no arguments and a null argument list, returns 0.
 */
#include <gtest/gtest.h>
#include "vell/vell.h"

TEST(Smoke, MainReturns) { EXPECT_EQ(vell_main(0, nullptr), 0); }
