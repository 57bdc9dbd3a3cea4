mirl6_add_fuzzer(fuzz_sound ${CMAKE_CURRENT_SOURCE_DIR}/sound.cpp)
