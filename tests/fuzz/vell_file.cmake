mirl6_add_fuzzer(fuzz_vell_file ${CMAKE_CURRENT_SOURCE_DIR}/vell_file.cpp)
