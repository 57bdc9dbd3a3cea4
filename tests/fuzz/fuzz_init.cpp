// The start-up every fuzz target shares (libFuzzer calls it once; so does the replay program): a
// private HOME for whatever an input makes the program write (cstore, printh files, captures, the
// BBS cache), and no program to start: a folder opener or downloader is not found.
#include <cstdlib>

#include "tests/support/private_home.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PATH", mirl6_test::use_private_home().c_str(), 1);
  return 0;
}
