mirl6_add_fuzzer(fuzz_api ${CMAKE_CURRENT_SOURCE_DIR}/api.cpp)
