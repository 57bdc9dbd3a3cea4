// The entry point of every GoogleTest binary: all of its tests run in a private HOME.
#include <gtest/gtest.h>

#include "tests/support/private_home.h"

int main(int argc, char** argv) {
  mirl6_test::use_private_home();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
