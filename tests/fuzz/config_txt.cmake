mirl6_add_fuzzer(fuzz_config_txt ${CMAKE_CURRENT_SOURCE_DIR}/config_txt.cpp)
