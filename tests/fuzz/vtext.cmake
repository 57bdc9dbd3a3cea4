mirl6_add_fuzzer(fuzz_vtext ${CMAKE_CURRENT_SOURCE_DIR}/vtext.cpp)
