mirl6_add_fuzzer(fuzz_bbs_code ${CMAKE_CURRENT_SOURCE_DIR}/bbs_code.cpp)
