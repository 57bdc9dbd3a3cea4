mirl6_add_fuzzer(fuzz_print ${CMAKE_CURRENT_SOURCE_DIR}/print.cpp)
