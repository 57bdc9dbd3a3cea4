# The module reader faces files from outside; the player and writer run on what it accepts.
mirl6_add_fuzzer(fuzz_xm ${CMAKE_CURRENT_SOURCE_DIR}/xm.cpp)
